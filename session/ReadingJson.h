#pragma once

#include "Reading.h"

#include <QByteArray>
#include <QJsonObject>

#include <QString>

#include <cstddef>

// The machine-readable form of a reading, the one every output uses (the console's --json
// lines, the MQTT state, the station's page): one JSON object with every number of the reading,
// the counting uncertainty of each rate (the 95 % interval of its N counts, PoissonInterval), the
// averages with their bounds as rates and as doses, the background and the net rates, and the
// dead-time corrected rate; with a judgement, the station's verdict on it too. The keys are
// listed in the README.
class ReadingJson
{
public:
    // What the station's watch made of a reading, as plain values, so that the reading's form
    // needs nothing above the session.
    struct Judgement
    {
        // {"alarm": {…}, "health": {…}}, the object's "station".
        QJsonObject station;
        // False during a noise storm or saturation, whose rate is no dose: no dose figure then.
        bool ratesAreDoses = true;
    };

    // The averages' names in the object: "1min", "5min", "15min", "60min", then "sinceStart"
    // for window RateAverages::windowSeconds.size().
    static constexpr std::size_t windowCount = 5;
    static QString windowName(std::size_t window);

    static QJsonObject object(const Reading &reading);
    static QJsonObject object(const Reading &reading, const Judgement &judgement);
    // The object as one compact line of UTF-8, without a line end.
    static QByteArray line(const Reading &reading);
    static QByteArray line(const Reading &reading, const Judgement &judgement);
};
