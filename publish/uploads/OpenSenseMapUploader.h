#pragma once

#include "Uploader.h"

// openSenseMap: POST boxes/BOX/data with "Authorization: TOKEN" and a JSON array of
// {"sensor", "value", "createdAt"}, up to 2,500 values a request: the CPM sensor, and the dose
// sensor when one is given.
class OpenSenseMapUploader : public Uploader
{
public:
    static constexpr const char *name = "opensensemap";
    static constexpr int mostValues = 2500;
    OpenSenseMapUploader(Settings settings, QNetworkAccessManager *network, QObject *parent = nullptr)
        : Uploader(std::move(settings), network, parent)
    {
    }
    QString network() const override { return QString::fromLatin1(name); }

protected:
    bool takesTime() const override { return true; }
    int batchSize() const override;
    Request request(const std::vector<Interval> &intervals) const override;
    Reply read(int httpStatus, const QByteArray &body) const override;
};
