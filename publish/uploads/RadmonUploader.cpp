/*
 * Submits one interval as the query of a GET request and finds the outcome in the wording of the
 * answer, since a status of 200 alone does not count as success here.
 */
#include "RadmonUploader.h"

#include <cmath>

Uploader::Request RadmonUploader::request(const std::vector<Interval> &intervals) const
{
    // finish() moves on past the last interval of a batch, so a batch of more than one would lose
    // those after the first.
    const Interval &interval = intervals.front();
    // The counters themselves send whole counts per minute; the time is the interval's end, UTC.
    Request request;
    request.request.setUrl(url(QStringLiteral("/radmon.php"),
                               {{QStringLiteral("function"), QStringLiteral("submit")},
                                {QStringLiteral("user"), key(QStringLiteral("user"))},
                                {QStringLiteral("password"), key(QStringLiteral("password"))},
                                {QStringLiteral("value"), number(std::round(interval.countsPerMinute()), 0)},
                                {QStringLiteral("unit"), QStringLiteral("CPM")},
                                {QStringLiteral("datetime"), plainTime(interval.endUtcMilliseconds)}}));
    return request;
}

Uploader::Reply RadmonUploader::read(int httpStatus, const QByteArray &body) const
{
    const QString text = QString::fromUtf8(body).simplified().left(120);
    if (httpStatus != 200)
        return {Outcome::Failed, QStringLiteral("HTTP %1").arg(httpStatus)};
    if (text.contains(QLatin1String("Incorrect login"), Qt::CaseInsensitive))
        return {Outcome::LoginRefused, text};
    if (text.contains(QLatin1String("Too soon"), Qt::CaseInsensitive))
        return {Outcome::TooSoon, text};
    // OK counts only at the start of the text, while the two refusals are looked for anywhere in
    // its first 120 characters.
    if (text.startsWith(QLatin1String("OK"), Qt::CaseInsensitive))
        return {Outcome::Accepted, QStringLiteral("OK")};
    return {Outcome::Failed, text.isEmpty() ? QStringLiteral("an empty answer") : text};
}
