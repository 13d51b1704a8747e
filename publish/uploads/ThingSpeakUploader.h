#pragma once

#include "Uploader.h"

// ThingSpeak: field1 CPM, field2 dose, field3 the 5-minute and field4 the 15-minute CPM, never
// more often than every 15 s. With the channel given, through the bulk update (POST
// channels/CHANNEL/bulk_update.json, each update with its created_at), so missed intervals are
// sent later; without it, GET update?api_key=K&field1=… with the latest only.
class ThingSpeakUploader : public Uploader
{
public:
    static constexpr const char *name = "thingspeak";
    static constexpr int mostUpdates = 960;
    ThingSpeakUploader(Settings settings, QNetworkAccessManager *network, QObject *parent = nullptr)
        : Uploader(std::move(settings), network, parent)
    {
    }
    QString network() const override { return QString::fromLatin1(name); }

protected:
    bool takesTime() const override { return !key(QStringLiteral("channel")).isEmpty(); }
    int batchSize() const override { return takesTime() ? mostUpdates : 1; }
    bool trailingMeans() const override { return true; }
    Request request(const std::vector<Interval> &intervals) const override;
    Reply read(int httpStatus, const QByteArray &body) const override;
};
