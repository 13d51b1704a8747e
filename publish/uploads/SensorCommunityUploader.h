#pragma once

#include "Uploader.h"

// sensor.community: POST v1/push-sensor-data/ with "X-Sensor: kovarin-<station>" and "X-PIN: 19",
// the counts per minute, the counts and the counted time of the interval, every 150 s; it takes
// no time, so only the latest interval is sent.
class SensorCommunityUploader : public Uploader
{
public:
    static constexpr const char *name = "sensor.community";
    SensorCommunityUploader(Settings settings, QNetworkAccessManager *network, QObject *parent = nullptr)
        : Uploader(std::move(settings), network, parent)
    {
    }
    QString network() const override { return QString::fromLatin1(name); }

protected:
    bool takesTime() const override { return false; }
    Request request(const std::vector<Interval> &intervals) const override;
    Reply read(int httpStatus, const QByteArray &body) const override;
};
