/*
 * Posts the latest interval as a list of typed values, with the sensor named in the headers and
 * not in the body, and takes the outcome from the answer's HTTP status.
 */
#include "SensorCommunityUploader.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

Uploader::Request SensorCommunityUploader::request(const std::vector<Interval> &intervals) const
{
    // takesTime() is false, so pending() gives one interval at most, the newest that is ready.
    const Interval &interval = intervals.front();
    // Each value goes out as a JSON string, numbers included, in an object of its own.
    const auto value = [](const char *type, const QString &value) {
        return QJsonObject{{QStringLiteral("value_type"), QLatin1String(type)}, {QStringLiteral("value"), value}};
    };
    // The sample time covers the counted seconds alone: 147 of them in an interval of 150 s give
    // 147000, which matches the counts beside it.
    const QJsonObject data{
        {QStringLiteral("software_version"), QStringLiteral("Kovarin %1").arg(KOVARIN_VERSION)},
        {QStringLiteral("sensordatavalues"),
         QJsonArray{value("counts_per_minute", number(interval.countsPerMinute(), 2)),
                    value("counts", QString::number(interval.counts)),
                    value("sample_time_ms", QString::number(interval.countedSeconds * 1000))}},
    };
    Request request;
    request.method = "POST";
    request.request.setUrl(url(QStringLiteral("/v1/push-sensor-data/"), {}));
    request.request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    // The sensor is known to the network by this name; pin 19 is where it files radiation counters.
    const QString sensor = key(QStringLiteral("sensor")).isEmpty() ? QStringLiteral("kovarin-") + settings().stationId
                                                                   : key(QStringLiteral("sensor"));
    request.request.setRawHeader("X-Sensor", sensor.toUtf8());
    request.request.setRawHeader("X-PIN", "19");
    request.body = QJsonDocument(data).toJson(QJsonDocument::Compact);
    return request;
}

Uploader::Reply SensorCommunityUploader::read(int httpStatus, const QByteArray &body) const
{
    const QString text = QString::fromUtf8(body).simplified().left(120);
    if (httpStatus == 200 || httpStatus == 201)
        return {Outcome::Accepted, QStringLiteral("HTTP %1").arg(httpStatus)};
    if (httpStatus == 401 || httpStatus == 403)
        return {Outcome::LoginRefused, QStringLiteral("HTTP %1 %2").arg(httpStatus).arg(text)};
    // Rejected makes finish() move past the interval; after a refused login or a failure it is
    // tried again until a newer one takes its place.
    if (httpStatus == 400)
        return {Outcome::Rejected, QStringLiteral("HTTP 400 %1").arg(text)};
    return {Outcome::Failed, QStringLiteral("HTTP %1").arg(httpStatus)};
}
