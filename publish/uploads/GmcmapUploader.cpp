/*
 * Sends a single interval's mean, and its dose where there is one, as the query of a GET request,
 * and reads the outcome from the ERR code in the answer's text.
 */
#include "GmcmapUploader.h"

#include <cmath>

Uploader::Request GmcmapUploader::request(const std::vector<Interval> &intervals) const
{
    // takesTime() is false, so pending() gives one interval at most and the first is the only one.
    const Interval &interval = intervals.front();
    QList<std::pair<QString, QString>> query{
        {QStringLiteral("AID"), key(QStringLiteral("account"))},
        {QStringLiteral("GID"), key(QStringLiteral("counter"))},
        // CPM as the counters send it, a whole number; ACPM the same mean with its decimals.
        {QStringLiteral("CPM"), number(std::round(interval.countsPerMinute()), 0)},
        {QStringLiteral("ACPM"), number(interval.countsPerMinute(), 2)},
    };
    if (const std::optional<double> dose = interval.dose())
        query.append({QStringLiteral("uSV"), number(*dose, 4)});
    Request request;
    request.request.setUrl(url(QStringLiteral("/log2.asp"), query));
    return request;
}

Uploader::Reply GmcmapUploader::read(int httpStatus, const QByteArray &body) const
{
    const QString text = QString::fromUtf8(body).simplified().left(120);
    if (httpStatus != 200)
        return {Outcome::Failed, QStringLiteral("HTTP %1").arg(httpStatus)};
    // The numbered codes are tested before the bare ERR, which is part of them all; tested first,
    // it would turn even ERR0 into Rejected.
    if (text.contains(QLatin1String("ERR0")))
        return {Outcome::Accepted, QStringLiteral("OK.ERR0")};
    if (text.contains(QLatin1String("ERR1")))
        return {Outcome::LoginRefused, QStringLiteral("ERR1: no such user")};
    if (text.contains(QLatin1String("ERR2")))
        return {Outcome::LoginRefused, QStringLiteral("ERR2: no such counter")};
    if (text.contains(QLatin1String("ERR")))
        return {Outcome::Rejected, text};
    return {Outcome::Failed, text.isEmpty() ? QStringLiteral("an empty answer") : text};
}
