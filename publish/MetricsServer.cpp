/*
 * Turns the station's current state into a metrics page, built afresh for each GET of /metrics and
 * kept nowhere between requests. The handler set up in the constructor calls metricsText(), which
 * reads the station status and, if set, the uploads, and appends to one Exposition. There,
 * family() must come before the samples that belong to it, as it sets the name they are written
 * under. Station-wide figures come first; those of the last reading follow only once there is one.
 * A figure that is not known is left out rather than written as 0.
 */
#include "MetricsServer.h"

#include "StationStatus.h"
#include "StationWatch.h"
#include "UploadSet.h"
#include "Uploader.h"

#include <QLocale>

#include <array>
#include <cmath>
#include <tuple>

namespace {

// Builds the exposition text one metric family at a time.
class Exposition
{
public:
    // Opens a family: its name is kept for the sample() calls that follow, until the next
    // family(). The help text goes in unescaped, so it must hold no backslash or line break.
    void family(const char *name, const char *type, const char *help)
    {
        m_name = QByteArray(name);
        m_text += "# HELP " + m_name + ' ' + help + "\n# TYPE " + m_name + ' ' + type + '\n';
    }
    // Writes one line under the current family's name. Several labels must come already joined
    // with commas, as only the braces are added here; with no labels the braces are left out too.
    void sample(double value, const QByteArray &labels = {})
    {
        m_text += m_name;
        if (!labels.isEmpty())
            m_text += '{' + labels + '}';
        m_text += ' ' + number(value) + '\n';
    }
    static QByteArray label(const char *name, const QString &value)
    {
        // The backslash must be doubled first: a quote in a"b becomes \" and, were backslashes
        // replaced after that, the added one would be doubled too and the quote would end the
        // value early.
        QString escaped = value;
        escaped.replace(QLatin1Char('\\'), QStringLiteral("\\\\"))
            .replace(QLatin1Char('"'), QStringLiteral("\\\""))
            .replace(QLatin1Char('\n'), QStringLiteral("\\n"));
        return QByteArray(name) + "=\"" + escaped.toUtf8() + '"';
    }
    QByteArray text() const { return m_text; }

private:
    static QByteArray number(double value)
    {
        // The text format spells these values NaN, +Inf and -Inf, so they are written by hand
        // rather than left to Qt's number formatting.
        if (std::isnan(value))
            return "NaN";
        if (std::isinf(value))
            return value > 0 ? "+Inf" : "-Inf";
        // The fewest digits that read back as the same double: 0.1 gives "0.1", without the tail
        // of digits a fixed high precision would add.
        return QByteArray::number(value, 'g', QLocale::FloatingPointShortest);
    }
    QByteArray m_name;
    QByteArray m_text;
};

} // namespace

MetricsServer::MetricsServer(const StationStatus *status, QObject *parent)
    : QObject(parent)
    , m_status(status)
    , m_server(QStringLiteral("Metrics"))
{
    // The handler captures this, which holds because m_server is a member and goes when this
    // object does. The status is not owned and must outlive the server, as each request reads it
    // again.
    m_server.get(QStringLiteral("/metrics"), [this](const HttpRequest &) {
        HttpResponse response;
        response.contentType = contentType;
        response.body = metricsText();
        return response;
    });
    connect(&m_server, &BoundedHttpServer::notice, this, &MetricsServer::notice);
}

void MetricsServer::listen(const QHostAddress &address, quint16 port)
{
    m_server.listen(address, port);
}

QByteArray MetricsServer::metricsText() const
{
    const StationStatus &status = *m_status;
    const StationWatch::Verdict &verdict = status.verdict();
    Exposition out;

    out.family("kovarin_build_info", "gauge", "The meter's version and its station id.");
    // The value is a constant 1; what there is to know is in the two labels, joined here by the
    // comma that sample() does not add.
    out.sample(1, Exposition::label("version", QStringLiteral(KOVARIN_VERSION)) + ',' +
                      Exposition::label("station", status.stationId()));
    out.family("kovarin_pulses_total", "counter", "Pulses counted since the program started, over all measurements.");
    out.sample(double(status.pulsesSinceLaunch()));
    out.family("kovarin_sound_lost_seconds_total", "counter",
               "Sound lost since the program started (not counted), in seconds.");
    out.sample(status.soundLostSeconds());

    out.family("kovarin_alarm", "gauge", "1 while the alarm of this level is raised.");
    // The one list of conditions is walked twice, here for the alarms and below for the rest, so
    // that each condition lands in exactly one of the two families. Inactive ones are written as
    // 0, which keeps their series present.
    for (const StationWatch::Condition condition : StationWatch::conditions) {
        if (StationWatch::isAlarm(condition))
            out.sample(verdict.isActive(condition) ? 1 : 0, Exposition::label("level", StationWatch::key(condition)));
    }
    out.family("kovarin_alarm_level_microsieverts_per_hour", "gauge", "The dose rate at which each alarm is raised.");
    out.sample(status.watch().settings().warnLevel, Exposition::label("level", QStringLiteral("warn")));
    out.sample(status.watch().settings().alertLevel, Exposition::label("level", QStringLiteral("alert")));
    out.family("kovarin_alarms_available", "gauge", "1 while the last reading had a usable sensitivity for the alarms.");
    out.sample(verdict.alarmsAvailable ? 1 : 0);
    out.family("kovarin_health_problem", "gauge", "1 while this tube-health condition is reported.");
    for (const StationWatch::Condition condition : StationWatch::conditions) {
        if (!StationWatch::isAlarm(condition))
            out.sample(verdict.isActive(condition) ? 1 : 0, Exposition::label("condition", StationWatch::key(condition)));
    }

    // The dose received, as the record last gave it.
    if (const std::optional<DoseReceived::Totals> &dose = status.doseTotals()) {
        // Four periods by three figures: the outer loop takes a figure and the inner one the
        // periods, because the format wants all lines of a family together under its HELP and
        // TYPE.
        const std::pair<const char *, const DoseReceived::Result *> periods[] = {
            {"day", &dose->day}, {"month", &dose->month}, {"year", &dose->year}, {"since", &dose->since}};
        using Part = double DoseReceived::Result::*;
        // Each row pairs a family with the member of Result it shows, so a new figure needs only a
        // row here.
        const std::tuple<const char *, const char *, Part> parts[] = {
            {"kovarin_dose_received_microsieverts",
             "Dose received in the UTC day, month and year so far, and since the start date.",
             &DoseReceived::Result::microsieverts},
            {"kovarin_dose_received_uncertainty_microsieverts",
             "Its standard uncertainty, from counting and from the sensitivity.", &DoseReceived::Result::uncertainty},
            {"kovarin_dose_received_missing_hours", "Hours of the period without a dose (gaps).",
             &DoseReceived::Result::missingHours},
        };
        for (const auto &[family, help, part] : parts) {
            out.family(family, "gauge", help);
            for (const auto &[period, result] : periods)
                out.sample(result->*part, Exposition::label("period", QString::fromLatin1(period)));
        }
    }

    // With no uploads set, or none configured, the upload families are left out altogether,
    // headers included.
    if (m_uploads && !m_uploads->uploaders().empty()) {
        // Writes one family with a sample for each network. The value function gives nothing where
        // a network has no figure, and that network then has no line, though the family's header
        // still stands.
        const auto each = [&out, this](const char *name, const char *help, auto value) {
            out.family(name, "gauge", help);
            for (const Uploader *uploader : m_uploads->uploaders()) {
                if (const std::optional<double> sample = value(uploader->state()))
                    out.sample(*sample, Exposition::label("network", uploader->network()));
            }
        };
        each("kovarin_upload_queued_intervals", "Upload intervals with readings waiting to be sent, about.",
             [](const Uploader::State &state) { return std::optional<double>(double(state.queued)); });
        each("kovarin_upload_failing", "1 while the network refuses or cannot be reached.",
             [](const Uploader::State &state) { return std::optional<double>(state.failing ? 1.0 : 0.0); });
        each("kovarin_upload_last_sent_timestamp_seconds", "When the network last took a request, Unix time.",
             [](const Uploader::State &state) {
                 // Milliseconds become seconds with the fraction kept: 1500 gives 1.5. A network
                 // that has taken no request yet has no sample, not a time of 0, which would read
                 // as 1970.
                 return state.lastSentUtcMilliseconds ? std::optional<double>(double(*state.lastSentUtcMilliseconds) / 1000.0)
                                                      : std::nullopt;
             });
    }

    // Everything below dereferences the last reading, so the page ends here until there is one.
    const std::optional<Reading> &last = status.lastReading();
    if (!last)
        return out.text();
    const Meter::BufferReport &report = last->report;
    const std::optional<double> sensitivity = status.doseSensitivity();

    out.family("kovarin_last_reading_timestamp_seconds", "gauge", "When the last second was handled, Unix time.");
    out.sample(double(last->endedUtcMilliseconds) / 1000.0);
    out.family("kovarin_elapsed_seconds", "gauge", "Seconds handled since Start.");
    out.sample(double(report.elapsedSeconds));
    out.family("kovarin_pulses_since_start", "gauge", "Pulses counted since Start, as the total field shows.");
    out.sample(double(report.totalCount));
    out.family("kovarin_cpm", "gauge", "Counts per minute, as the CPM field shows.");
    out.sample(StationStatus::fromSingle(report.countsPerMinute));
    // The dose is dereferenced without a check of its own: the sensitivity stands for it, so the
    // two must be present together.
    if (sensitivity) {
        out.family("kovarin_dose_microsieverts_per_hour", "gauge", "Dose rate, as the dose field shows.");
        out.sample(StationStatus::fromSingle(*last->dose()));
    }

    // Each window's mean and 95 % bounds, one family each, in counts per minute and, with a
    // usable sensitivity, in µSv/h.
    using Bound = double (*)(const RateAverages::Average &);
    struct BoundFamily
    {
        const char *suffix;
        const char *help;
        Bound bound;
    };
    // The suffix completes the family's name and the help its sentence: the empty one gives
    // kovarin_average_cpm itself, the next kovarin_average_cpm_lower95. All three functions give
    // counts per second, left to the caller's scale to convert.
    const std::array<BoundFamily, 3> bounds{{
        {"", " over the window: the mean.", [](const RateAverages::Average &a) { return a.countsPerSecond; }},
        {"_lower95", " over the window: the lower 95 % bound.", [](const RateAverages::Average &a) { return a.lower95(); }},
        {"_upper95", " over the window: the upper 95 % bound.", [](const RateAverages::Average &a) { return a.upper95(); }},
    }};
    // Writes three families, the mean and its two bounds, each with a sample for every filled
    // window. The scale turns counts per second into the family's unit and applies to the bounds
    // as to the mean.
    const auto averages = [&](const char *name, const char *what, double scale) {
        for (const auto &[suffix, helpEnd, bound] : bounds) {
            // Both joined strings are named locals because family() takes bare pointers, which
            // must stay valid during the call; it copies what it needs.
            const QByteArray family = QByteArray(name) + suffix;
            const QByteArray help = QByteArray(what) + helpEnd;
            out.family(family.constData(), "gauge", help.constData());
            for (std::size_t w = 0; w < StationStatus::windowCount; ++w) {
                const RateAverages::Average &average = StationStatus::windowAverage(last->averages, w);
                // A window without counted seconds enough has no rate: no sample, never a
                // rate of 0, nor a "60-minute" mean of the first seconds.
                if (!StationStatus::isWindowFilled(average, w))
                    continue;
                out.sample(bound(average) * scale, Exposition::label("window", StationStatus::windowKey(w)));
            }
        }
    };
    // A mean of 0.5 counts per second gives 0.5 * 60 = 30 CPM. With a sensitivity of 2 counts per
    // second for each µSv/h, the same mean gives 0.5 / 2 = 0.25 µSv/h below.
    averages("kovarin_average_cpm", "Counts per minute", 60.0);
    if (sensitivity)
        averages("kovarin_average_dose_microsieverts_per_hour", "Dose rate", 1.0 / *sensitivity);
    // Written for every window, filled or not, so the page still shows how far a window has come
    // while its averages are absent.
    out.family("kovarin_average_counted_seconds", "gauge", "Seconds counted within the window.");
    for (std::size_t w = 0; w < StationStatus::windowCount; ++w)
        out.sample(double(StationStatus::windowAverage(last->averages, w).countedSeconds),
                   Exposition::label("window", StationStatus::windowKey(w)));

    // The net rate of each window above the learned background (ISO 11929-1), once there is one.
    if (last->background) {
        out.family("kovarin_background_cpm", "gauge", "The background learned from the record, counts per minute.");
        out.sample(last->background->countsPerSecond() * 60.0);
        using Figure = std::optional<double> (*)(const NetRate::Result &);
        // The figures are functions giving an optional, not member pointers as for the dose,
        // because the detection limit may itself be missing while the other three are plain
        // numbers.
        const std::tuple<const char *, const char *, Figure> figures[] = {
            {"kovarin_net_cpm", "Net count rate above the background over the window, counts per minute.",
             [](const NetRate::Result &r) { return std::optional<double>(r.net); }},
            {"kovarin_net_cpm_uncertainty", "Its standard uncertainty.",
             [](const NetRate::Result &r) { return std::optional<double>(r.uncertainty); }},
            {"kovarin_net_decision_threshold_cpm", "The decision threshold y*: a net rate above it is a rise.",
             [](const NetRate::Result &r) { return std::optional<double>(r.decisionThreshold); }},
            {"kovarin_net_detection_limit_cpm", "The detection limit y#: the least rise called 95 times in 100.",
             [](const NetRate::Result &r) { return r.detectionLimit; }},
        };
        for (const auto &[family, help, figure] : figures) {
            out.family(family, "gauge", help);
            for (std::size_t w = 0; w < last->net.size(); ++w) {
                // Two things can be missing, the window's whole result or the one figure in it;
                // either way no sample is written. The index w also picks the window's label, so
                // net must keep the order of the windows.
                if (const std::optional<double> value = last->net[w] ? figure(*last->net[w]) : std::nullopt)
                    out.sample(*value * 60.0, Exposition::label("window", StationStatus::windowKey(w)));
            }
        }
        out.family("kovarin_above_background", "gauge", "1 while the window's net rate is above its decision threshold.");
        for (std::size_t w = 0; w < last->net.size(); ++w) {
            // A window without a result gets no sample, since a 0 would claim that it had been
            // compared with the background and found not above it.
            if (last->net[w])
                out.sample(last->net[w]->aboveBackground ? 1 : 0, Exposition::label("window", StationStatus::windowKey(w)));
        }
    }
    return out.text();
}
