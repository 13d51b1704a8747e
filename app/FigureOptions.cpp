#include "FigureOptions.h"

#include "ArgumentText.h"
#include "CsvExporter.h"

#include <cmath>

namespace {

QString text(const char *latin1)
{
    return QString::fromLatin1(latin1);
}

// The number given for `name`, if it lies in [lowest, highest]; `error` says why not.
std::optional<double> number(const QCommandLineParser &parser, const char *name, double lowest, double highest,
                             QString *error)
{
    bool ok = false;
    const double value = ArgumentText::number(parser.value(text(name))).toDouble(&ok);
    if (!ok || !std::isfinite(value) || value < lowest || value > highest) {
        *error = QStringLiteral("--%1 needs a number from %2 to %3, not \"%4\".")
                     .arg(text(name))
                     .arg(lowest)
                     .arg(highest)
                     .arg(parser.value(text(name)));
        return std::nullopt;
    }
    return value;
}

std::optional<std::int64_t> time(const QCommandLineParser &parser, const char *name, QString *error)
{
    const std::optional<std::int64_t> utc = CsvExporter::parseUtcTime(parser.value(text(name)));
    if (!utc)
        *error = QStringLiteral("--%1 needs an ISO 8601 time such as 2026-12-22 or 2026-12-22T14:49:12+09:00, not \"%2\".")
                     .arg(text(name), parser.value(text(name)));
    return utc;
}

} // namespace

QStringList FigureOptions::addOptions(QCommandLineParser &parser)
{
    QStringList names;
    const auto option = [&parser, &names](const char *name, const QString &description,
                                          const char *valueName = nullptr) {
        parser.addOption(valueName ? QCommandLineOption(text(name), description, text(valueName))
                                   : QCommandLineOption(text(name), description));
        names << text(name);
    };
    option("background-days",
           QStringLiteral("Learn the background from the record's last <days> days (default %1).")
               .arg(RecordFigures::defaultBackgroundDays),
           "days");
    option("background-from", QStringLiteral("Learn the background from the record from this ISO 8601 time on ..."),
           "time");
    option("background-to", QStringLiteral("... up to this one (both together)."), "time");
    option("dose-since",
           QStringLiteral("Count the dose received since this ISO 8601 time (default: since the record began)."), "time");
    option("sensitivity-uncertainty",
           QStringLiteral("The sensitivity's relative standard uncertainty in percent, for the dose's (default 0: "
                          "unknown)."),
           "percent");
    option("until-precision",
           QStringLiteral("End once the mean since Start is known to ±<percent> at 95 %, e.g. 5 (console mode)."),
           "percent");
    option("calibrate",
           QStringLiteral("Work out the tube's sensitivity from the record and exit: \"reference\" (a reference dose "
                          "rate over a span) or \"source\" (a check source over a span, the background over "
                          "--background-from/--background-to)."),
           "method");
    option("calibrate-from", QStringLiteral("With --calibrate, the span of the record from this ISO 8601 time ..."), "time");
    option("calibrate-to", QStringLiteral("... up to this one."), "time");
    option("reference-dose",
           QStringLiteral("With --calibrate, the reference's mean dose rate over the span, or the source's at its "
                          "reference distance, in µSv/h."),
           "usv_h");
    option("reference-uncertainty", QStringLiteral("Its relative standard uncertainty in percent (default 0)."), "percent");
    option("source-distance", QStringLiteral("The distance the source's dose rate is given at (any unit)."), "distance");
    option("tube-distance", QStringLiteral("The distance of the tube from the source, in the same unit."), "distance");
    option("distance-uncertainty", QStringLiteral("The tube distance's standard uncertainty (default 0)."), "distance");
    option("isotope", QStringLiteral("The isotope the sensitivity holds for, to name it (e.g. Cs-137)."), "name");
    option("dose-summary",
           QStringLiteral("With --export, write the dose received per day, month and year instead of the seconds."));
    return names;
}

std::optional<FigureOptions> FigureOptions::read(const QCommandLineParser &parser, QString *error)
{
    FigureOptions options;
    const auto isSet = [&parser](const char *name) { return parser.isSet(text(name)); };
    if (isSet("background-days")) {
        const auto days = number(parser, "background-days", 1, 365, error);
        if (!days || *days != std::floor(*days)) {
            *error = QStringLiteral("--background-days needs a whole number of days from 1 to 365, not \"%1\".")
                         .arg(parser.value(QStringLiteral("background-days")));
            return std::nullopt;
        }
        options.record.backgroundDays = int(*days);
    }
    if (isSet("background-from") != isSet("background-to")) {
        *error = QStringLiteral("--background-from and --background-to mark a span together.");
        return std::nullopt;
    }
    if (isSet("background-from")) {
        if (isSet("background-days")) {
            *error = QStringLiteral("--background-days does not go with a marked span (--background-from, --background-to).");
            return std::nullopt;
        }
        const auto from = time(parser, "background-from", error);
        const auto to = from ? time(parser, "background-to", error) : std::nullopt;
        if (!from || !to)
            return std::nullopt;
        if (*from >= *to) {
            *error = QStringLiteral("--background-from must come before --background-to.");
            return std::nullopt;
        }
        options.record.backgroundFromUtcMilliseconds = *from;
        options.record.backgroundToUtcMilliseconds = *to;
    }
    if (isSet("dose-since")) {
        const auto since = time(parser, "dose-since", error);
        if (!since)
            return std::nullopt;
        options.record.doseSinceUtcMilliseconds = *since;
    }
    if (isSet("sensitivity-uncertainty")) {
        const auto percent = number(parser, "sensitivity-uncertainty", 0, 100, error);
        if (!percent)
            return std::nullopt;
        options.record.sensitivityRelativeUncertainty = *percent / 100.0;
    }
    if (isSet("until-precision")) {
        const auto percent = number(parser, "until-precision", 0.1, 100, error);
        if (!percent)
            return std::nullopt;
        options.untilPrecisionShare = *percent / 100.0;
    }
    options.doseSummary = isSet("dose-summary");

    const char *const calibrationOnly[] = {"calibrate-from",  "calibrate-to",  "reference-dose",      "reference-uncertainty",
                                           "source-distance", "tube-distance", "distance-uncertainty", "isotope"};
    if (!isSet("calibrate")) {
        for (const char *name : calibrationOnly) {
            if (isSet(name)) {
                *error = QStringLiteral("--%1 works only with --calibrate.").arg(text(name));
                return std::nullopt;
            }
        }
        return options;
    }
    Calibrating calibrating;
    const QString method = parser.value(QStringLiteral("calibrate"));
    if (method == QLatin1String("source"))
        calibrating.method = Calibrating::Method::CheckSource;
    else if (method != QLatin1String("reference")) {
        *error = QStringLiteral("--calibrate needs reference or source, not \"%1\".").arg(method);
        return std::nullopt;
    }
    for (const char *needed : {"calibrate-from", "calibrate-to", "reference-dose"}) {
        if (!isSet(needed)) {
            *error = QStringLiteral("--calibrate needs --%1.").arg(text(needed));
            return std::nullopt;
        }
    }
    const auto from = time(parser, "calibrate-from", error);
    const auto to = from ? time(parser, "calibrate-to", error) : std::nullopt;
    if (!from || !to)
        return std::nullopt;
    if (*from >= *to) {
        *error = QStringLiteral("--calibrate-from must come before --calibrate-to.");
        return std::nullopt;
    }
    calibrating.fromUtcMilliseconds = *from;
    calibrating.toUtcMilliseconds = *to;
    const auto dose = number(parser, "reference-dose", 1e-6, 1e6, error);
    if (!dose)
        return std::nullopt;
    calibrating.reference.referenceMicrosievertsPerHour = *dose;
    if (isSet("reference-uncertainty")) {
        const auto percent = number(parser, "reference-uncertainty", 0, 100, error);
        if (!percent)
            return std::nullopt;
        calibrating.reference.referenceRelativeUncertainty = *percent / 100.0;
    }
    const bool source = calibrating.method == Calibrating::Method::CheckSource;
    if (source && (!isSet("source-distance") || !isSet("tube-distance"))) {
        *error = QStringLiteral("--calibrate source needs --source-distance and --tube-distance.");
        return std::nullopt;
    }
    for (const char *distance : {"source-distance", "tube-distance", "distance-uncertainty"}) {
        if (!source && isSet(distance)) {
            *error = QStringLiteral("--%1 goes with --calibrate source.").arg(text(distance));
            return std::nullopt;
        }
    }
    if (source) {
        if (!options.record.backgroundFromUtcMilliseconds) {
            *error = QStringLiteral("--calibrate source needs the background's span: --background-from and --background-to.");
            return std::nullopt;
        }
        const auto sourceDistance = number(parser, "source-distance", 1e-9, 1e9, error);
        const auto tubeDistance = sourceDistance ? number(parser, "tube-distance", 1e-9, 1e9, error) : std::nullopt;
        if (!sourceDistance || !tubeDistance)
            return std::nullopt;
        calibrating.reference.referenceDistance = *sourceDistance;
        calibrating.reference.tubeDistance = *tubeDistance;
        if (isSet("distance-uncertainty")) {
            const auto uncertainty = number(parser, "distance-uncertainty", 0, *tubeDistance, error);
            if (!uncertainty)
                return std::nullopt;
            calibrating.reference.tubeDistanceUncertainty = *uncertainty;
        }
    }
    calibrating.isotope = parser.value(QStringLiteral("isotope"));
    options.calibration = calibrating;
    return options;
}
