/*
 * Sends intervals in one of two ways, chosen by whether a channel is given: a JSON batch with a
 * time for each interval, or a plain GET with one interval and no time. Both take their values
 * from fields(), so a field has the same meaning and rounding either way. request() and read()
 * both ask takesTime(), and must agree, as the answers to the two ways are judged differently.
 */
#include "ThingSpeakUploader.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// The four fields of an interval; a value that is not there is left out, never sent as 0.
QList<std::pair<QString, QString>> fields(const Uploader::Interval &interval)
{
    const auto text = [](double value, int decimals) { return QString::number(value, 'f', decimals); };
    QList<std::pair<QString, QString>> fields{{QStringLiteral("field1"), text(interval.countsPerMinute(), 2)}};
    if (interval.dose())
        fields.append({QStringLiteral("field2"), text(*interval.dose(), 4)});
    // The trailing means are there because trailingMeans() is true; without it pending() leaves
    // both empty.
    if (interval.cpm5)
        fields.append({QStringLiteral("field3"), text(*interval.cpm5, 2)});
    if (interval.cpm15)
        fields.append({QStringLiteral("field4"), text(*interval.cpm15, 2)});
    return fields;
}

} // namespace

Uploader::Request ThingSpeakUploader::request(const std::vector<Interval> &intervals) const
{
    Request request;
    // batchSize() is 1 in this case, so no interval after the first is lost.
    if (!takesTime()) {
        QList<std::pair<QString, QString>> query{{QStringLiteral("api_key"), key(QStringLiteral("api_key"))}};
        query.append(fields(intervals.front()));
        request.request.setUrl(url(QStringLiteral("/update"), query));
        return request;
    }
    QJsonArray updates;
    for (const Interval &interval : intervals) {
        QJsonObject update{{QStringLiteral("created_at"), isoTime(interval.endUtcMilliseconds)}};
        // The same rounded text as in the GET, made a number again: 23.4567 becomes 23.46 in both.
        for (const auto &[field, value] : fields(interval))
            update[field] = value.toDouble();
        updates.append(update);
    }
    request.method = "POST";
    request.request.setUrl(url(QStringLiteral("/channels/%1/bulk_update.json").arg(key(QStringLiteral("channel"))), {}));
    request.request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    request.body = QJsonDocument(QJsonObject{{QStringLiteral("write_api_key"), key(QStringLiteral("api_key"))},
                                             {QStringLiteral("updates"), updates}})
                       .toJson(QJsonDocument::Compact);
    return request;
}

Uploader::Reply ThingSpeakUploader::read(int httpStatus, const QByteArray &body) const
{
    const QString text = QString::fromUtf8(body).simplified().left(120);
    if (httpStatus == 401 || httpStatus == 403)
        return {Outcome::LoginRefused, QStringLiteral("HTTP %1").arg(httpStatus)};
    if (httpStatus == 429)
        return {Outcome::TooSoon, QStringLiteral("HTTP 429")};
    if (httpStatus == 400)
        return {Outcome::Rejected, QStringLiteral("HTTP 400 %1").arg(text)};
    if (httpStatus != 200 && httpStatus != 202)
        return {Outcome::Failed, QStringLiteral("HTTP %1").arg(httpStatus)};
    // Only the single update is judged by an entry number; for a batch the status is enough.
    if (takesTime())
        return {Outcome::Accepted, QStringLiteral("HTTP %1").arg(httpStatus)};
    // The single update answers the new entry's number, or 0 when it took nothing: sent too
    // soon after the last one, or a wrong key.
    bool number = false;
    const qint64 entry = text.toLongLong(&number);
    if (number && entry > 0)
        return {Outcome::Accepted, QStringLiteral("entry %1").arg(entry)};
    // TooSoon keeps the interval unsent and waits at least one interval's length before the next
    // request.
    if (number)
        return {Outcome::TooSoon, QStringLiteral("0: nothing taken")};
    return {Outcome::Failed, text.isEmpty() ? QStringLiteral("an empty answer") : text};
}
