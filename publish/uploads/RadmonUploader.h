#pragma once

#include "Uploader.h"

// Radmon: GET radmon.php?function=submit&user=U&password=P&value=CPM&unit=CPM&datetime=…, one
// interval a request, every 30–1,800 s; it answers "OK", "Incorrect login" or "Too soon".
class RadmonUploader : public Uploader
{
public:
    static constexpr const char *name = "radmon";
    RadmonUploader(Settings settings, QNetworkAccessManager *network, QObject *parent = nullptr)
        : Uploader(std::move(settings), network, parent)
    {
    }
    QString network() const override { return QString::fromLatin1(name); }

protected:
    bool takesTime() const override { return true; }
    Request request(const std::vector<Interval> &intervals) const override;
    Reply read(int httpStatus, const QByteArray &body) const override;
};
