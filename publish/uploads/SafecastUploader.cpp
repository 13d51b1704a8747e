/*
 * Posts one interval as a JSON measurement with the place taken from the settings, and sorts the
 * answer by its HTTP status into sent, login refused, values refused or to be tried again.
 */
#include "SafecastUploader.h"

#include <QJsonDocument>
#include <QJsonObject>

Uploader::Request SafecastUploader::request(const std::vector<Interval> &intervals) const
{
    const Interval &interval = intervals.front();
    QJsonObject measurement{
        {QStringLiteral("captured_at"), isoTime(interval.endUtcMilliseconds)},
        {QStringLiteral("device_id"), key(QStringLiteral("device_id")).toLongLong()},
        {QStringLiteral("value"), number(interval.countsPerMinute(), 2).toDouble()},
        {QStringLiteral("unit"), QStringLiteral("cpm")},
        {QStringLiteral("latitude"), key(QStringLiteral("latitude")).toDouble()},
        {QStringLiteral("longitude"), key(QStringLiteral("longitude")).toDouble()},
    };
    // Left out when not given: an empty text would be converted to 0, which is a real height.
    if (!key(QStringLiteral("height")).isEmpty())
        measurement[QStringLiteral("height")] = key(QStringLiteral("height")).toDouble();
    if (!key(QStringLiteral("location_name")).isEmpty())
        measurement[QStringLiteral("location_name")] = key(QStringLiteral("location_name"));
    Request request;
    request.method = "POST";
    request.request.setUrl(url(QStringLiteral("/measurements.json"), {{QStringLiteral("api_key"), key(QStringLiteral("api_key"))}}));
    request.request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    request.body = QJsonDocument(measurement).toJson(QJsonDocument::Compact);
    return request;
}

Uploader::Reply SafecastUploader::read(int httpStatus, const QByteArray &body) const
{
    const QString text = QString::fromUtf8(body).simplified().left(120);
    if (httpStatus == 200 || httpStatus == 201)
        return {Outcome::Accepted, QStringLiteral("HTTP %1").arg(httpStatus)};
    if (httpStatus == 401 || httpStatus == 403)
        return {Outcome::LoginRefused, QStringLiteral("HTTP %1 %2").arg(httpStatus).arg(text)};
    // 422 makes finish() skip the interval; a status not named here is Failed, and the interval is
    // tried again.
    if (httpStatus == 422)
        return {Outcome::Rejected, QStringLiteral("HTTP 422 %1").arg(text)};
    return {Outcome::Failed, QStringLiteral("HTTP %1").arg(httpStatus)};
}
