/*
 * Packs many intervals into one JSON array and posts it, so that a long queue goes out in few
 * requests. batchSize() bounds how many intervals the base class hands to request(), and must stay
 * in step with how many values request() writes for each. read() goes by the HTTP status, and its
 * outcome counts for the whole batch.
 */
#include "OpenSenseMapUploader.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

// With a dose sensor, 2500 / 2 = 1250 intervals make at most 2500 values; an interval without a
// dose gives one and leaves room.
int OpenSenseMapUploader::batchSize() const
{
    // Each interval gives one value, or two with a dose sensor.
    return key(QStringLiteral("dose_sensor")).isEmpty() ? mostValues : mostValues / 2;
}

Uploader::Request OpenSenseMapUploader::request(const std::vector<Interval> &intervals) const
{
    QJsonArray values;
    for (const Interval &interval : intervals) {
        const QString at = isoTime(interval.endUtcMilliseconds);
        values.append(QJsonObject{{QStringLiteral("sensor"), key(QStringLiteral("sensor"))},
                                  {QStringLiteral("value"), number(interval.countsPerMinute(), 2).toDouble()},
                                  {QStringLiteral("createdAt"), at}});
        if (!key(QStringLiteral("dose_sensor")).isEmpty() && interval.dose())
            values.append(QJsonObject{{QStringLiteral("sensor"), key(QStringLiteral("dose_sensor"))},
                                      {QStringLiteral("value"), number(*interval.dose(), 4).toDouble()},
                                      {QStringLiteral("createdAt"), at}});
    }
    Request request;
    request.method = "POST";
    request.request.setUrl(url(QStringLiteral("/boxes/%1/data").arg(key(QStringLiteral("box"))), {}));
    request.request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    request.request.setRawHeader("Authorization", key(QStringLiteral("token")).toUtf8());
    request.body = QJsonDocument(values).toJson(QJsonDocument::Compact);
    return request;
}

Uploader::Reply OpenSenseMapUploader::read(int httpStatus, const QByteArray &body) const
{
    const QString text = QString::fromUtf8(body).simplified().left(120);
    if (httpStatus == 201 || httpStatus == 200)
        return {Outcome::Accepted, text.isEmpty() ? QStringLiteral("HTTP %1").arg(httpStatus) : text};
    if (httpStatus == 401 || httpStatus == 403)
        return {Outcome::LoginRefused, QStringLiteral("HTTP %1 %2").arg(httpStatus).arg(text)};
    // Rejected makes finish() pass over the whole batch, where LoginRefused and Failed keep it for
    // another try.
    if (httpStatus == 422 || httpStatus == 400)
        return {Outcome::Rejected, QStringLiteral("HTTP %1 %2").arg(httpStatus).arg(text)};
    if (httpStatus == 429)
        return {Outcome::TooSoon, QStringLiteral("HTTP 429")};
    return {Outcome::Failed, QStringLiteral("HTTP %1").arg(httpStatus)};
}
