#pragma once

#include "Uploader.h"

// GMCmap: GET log2.asp?AID=account&GID=counter&CPM=n&ACPM=mean&uSV=dose, every 300 s by default;
// it takes no time, so only the latest interval is sent. It answers "OK.ERR0", or ERR1 (no such
// user), ERR2 (no such counter) or another ERRn.
class GmcmapUploader : public Uploader
{
public:
    static constexpr const char *name = "gmcmap";
    GmcmapUploader(Settings settings, QNetworkAccessManager *network, QObject *parent = nullptr)
        : Uploader(std::move(settings), network, parent)
    {
    }
    QString network() const override { return QString::fromLatin1(name); }

protected:
    bool takesTime() const override { return false; }
    Request request(const std::vector<Interval> &intervals) const override;
    Reply read(int httpStatus, const QByteArray &body) const override;
};
