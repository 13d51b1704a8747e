#pragma once

#include "Uploader.h"

// Safecast: POST measurements.json?api_key=K with one measurement as JSON, its captured_at the
// interval's end (the server de-duplicates by it), every 300 s by default.
class SafecastUploader : public Uploader
{
public:
    static constexpr const char *name = "safecast";
    SafecastUploader(Settings settings, QNetworkAccessManager *network, QObject *parent = nullptr)
        : Uploader(std::move(settings), network, parent)
    {
    }
    QString network() const override { return QString::fromLatin1(name); }

protected:
    bool takesTime() const override { return true; }
    Request request(const std::vector<Interval> &intervals) const override;
    Reply read(int httpStatus, const QByteArray &body) const override;
};
