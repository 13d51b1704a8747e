#pragma once

#include "Reading.h"

#include <QByteArray>
#include <QJsonObject>

// The machine-readable form of a reading: one JSON object with every number of the reading, the
// counting uncertainty of each rate (the 95 % interval of its N counts, PoissonInterval), the averages and the
// dead-time corrected rate. The console mode prints it a line a second; anything that publishes
// readings can send the same object. The keys are listed in the README.
class ReadingJson
{
public:
    static QJsonObject object(const Reading &reading);
    // The object as one compact line of UTF-8, without a line end.
    static QByteArray line(const Reading &reading);
};
