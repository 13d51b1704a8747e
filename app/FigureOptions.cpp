#include "FigureOptions.h"

#include "ArgumentText.h"
#include "UtcTime.h"
#include "MeterOptions.h"

#include <cmath>

namespace {

using Option = CommandLineOption;

// A number from `lowest` to `highest`.
Option::Reader<double> within(double lowest, double highest)
{
    return [lowest, highest](const QString &name, const QString &text, QString *why) -> std::optional<double> {
        bool ok = false;
        const double value = ArgumentText::number(text).toDouble(&ok);
        if (!ok || !std::isfinite(value) || value < lowest || value > highest) {
            *why = QStringLiteral("--%1 needs a number from %2 to %3, not \"%4\".").arg(name).arg(lowest).arg(highest).arg(text);
            return std::nullopt;
        }
        return value;
    };
}

// An ISO 8601 time, in milliseconds since the epoch.
std::optional<std::int64_t> readTime(const QString &name, const QString &text, QString *why)
{
    const std::optional<std::int64_t> utc = UtcTime::parse(text);
    if (!utc)
        *why = QStringLiteral("--%1 needs an ISO 8601 time such as 2026-12-22 or 2026-12-22T14:49:12+09:00, not \"%2\".")
                   .arg(name, text);
    return utc;
}

FigureOptions::Calibrating &calibrating(MeterOptions &options)
{
    return options.figures.calibration ? *options.figures.calibration : options.figures.calibration.emplace();
}

} // namespace

QList<CommandLineOption> FigureOptions::table()
{
    constexpr unsigned notListening = Option::NotWhenSuggesting;
    const auto percent = [](double lowest) { return within(lowest, 100.0); };
    return {
        Option::value<int>(QStringLiteral("background-days"), QStringLiteral("days"),
                           QStringLiteral("Learn the background from the record's last <days> days (default %1).")
                               .arg(RecordFigures::defaultBackgroundDays),
                           Option::wholeNumber(1, 365),
                           [](MeterOptions &o, int days) { o.figures.record.backgroundDays = days; },
                           notListening | Option::NotWhenExporting),
        Option::value<std::int64_t>(QStringLiteral("background-from"), QStringLiteral("time"),
                                    QStringLiteral("Learn the background from the record from this ISO 8601 time on ..."),
                                    readTime,
                                    [](MeterOptions &o, std::int64_t t) { o.figures.record.backgroundFromUtcMilliseconds = t; },
                                    notListening),
        Option::value<std::int64_t>(QStringLiteral("background-to"), QStringLiteral("time"),
                                    QStringLiteral("... up to this one (both together)."), readTime,
                                    [](MeterOptions &o, std::int64_t t) { o.figures.record.backgroundToUtcMilliseconds = t; },
                                    notListening),
        Option::value<std::int64_t>(QStringLiteral("dose-since"), QStringLiteral("time"),
                                    QStringLiteral("Count the dose received since this ISO 8601 time (default: since the "
                                                   "record began)."),
                                    readTime, [](MeterOptions &o, std::int64_t t) { o.figures.record.doseSinceUtcMilliseconds = t; },
                                    notListening),
        Option::value<double>(QStringLiteral("sensitivity-uncertainty"), QStringLiteral("percent"),
                              QStringLiteral("The sensitivity's relative standard uncertainty in percent, for the dose's "
                                             "(default 0: unknown)."),
                              percent(0.0),
                              [](MeterOptions &o, double p) { o.figures.record.sensitivityRelativeUncertainty = p / 100.0; },
                              notListening),
        Option::value<double>(QStringLiteral("until-precision"), QStringLiteral("percent"),
                              QStringLiteral("End once the mean since Start is known to ±<percent> at 95 %, e.g. 5 "
                                             "(console mode)."),
                              percent(0.1), [](MeterOptions &o, double p) { o.figures.untilPrecisionShare = p / 100.0; },
                              Option::NotInWindow | notListening | Option::NotWhenExporting),
        Option::flag(QStringLiteral("dose-summary"),
                     QStringLiteral("With --export, write the dose received per day, month and year instead of the seconds."),
                     [](MeterOptions &o, bool) { o.figures.doseSummary = true; }, notListening),
        Option::value<QString>(QStringLiteral("calibrate"), QStringLiteral("method"),
                               QStringLiteral("Work out the tube's sensitivity from the record and exit: \"reference\" (a "
                                              "reference dose rate over a span) or \"source\" (a check source over a span, "
                                              "the background over --background-from/--background-to)."),
                               [](const QString &name, const QString &text, QString *why) -> std::optional<QString> {
                                   if (text != QLatin1String("reference") && text != QLatin1String("source")) {
                                       *why = QStringLiteral("--%1 needs reference or source, not \"%2\".").arg(name, text);
                                       return std::nullopt;
                                   }
                                   return text;
                               },
                               [](MeterOptions &o, const QString &method) {
                                   calibrating(o).method = method == QLatin1String("source")
                                                               ? Calibrating::Method::CheckSource
                                                               : Calibrating::Method::Reference;
                               },
                               notListening | Option::NotWhenExporting),
        Option::value<std::int64_t>(QStringLiteral("calibrate-from"), QStringLiteral("time"),
                                    QStringLiteral("With --calibrate, the span of the record from this ISO 8601 time ..."),
                                    readTime, [](MeterOptions &o, std::int64_t t) { calibrating(o).fromUtcMilliseconds = t; }),
        Option::value<std::int64_t>(QStringLiteral("calibrate-to"), QStringLiteral("time"),
                                    QStringLiteral("... up to this one."), readTime,
                                    [](MeterOptions &o, std::int64_t t) { calibrating(o).toUtcMilliseconds = t; }),
        Option::value<double>(QStringLiteral("reference-dose"), QStringLiteral("usv_h"),
                              QStringLiteral("With --calibrate, the reference's mean dose rate over the span, or the "
                                             "source's at its reference distance, in µSv/h."),
                              within(1e-6, 1e6),
                              [](MeterOptions &o, double v) { calibrating(o).reference.referenceMicrosievertsPerHour = v; }),
        Option::value<double>(QStringLiteral("reference-uncertainty"), QStringLiteral("percent"),
                              QStringLiteral("Its relative standard uncertainty in percent (default 0)."), percent(0.0),
                              [](MeterOptions &o, double p) { calibrating(o).reference.referenceRelativeUncertainty = p / 100.0; }),
        Option::value<double>(QStringLiteral("source-distance"), QStringLiteral("distance"),
                              QStringLiteral("The distance the source's dose rate is given at (any unit)."), within(1e-9, 1e9),
                              [](MeterOptions &o, double d) { calibrating(o).reference.referenceDistance = d; }),
        Option::value<double>(QStringLiteral("tube-distance"), QStringLiteral("distance"),
                              QStringLiteral("The distance of the tube from the source, in the same unit."), within(1e-9, 1e9),
                              [](MeterOptions &o, double d) { calibrating(o).reference.tubeDistance = d; }),
        Option::value<double>(QStringLiteral("distance-uncertainty"), QStringLiteral("distance"),
                              QStringLiteral("The tube distance's standard uncertainty (default 0)."), within(0.0, 1e9),
                              [](MeterOptions &o, double d) { calibrating(o).reference.tubeDistanceUncertainty = d; }),
        Option::value<QString>(QStringLiteral("isotope"), QStringLiteral("name"),
                               QStringLiteral("The isotope the sensitivity holds for, to name it (e.g. Cs-137)."),
                               Option::textNeeding(QStringLiteral("the name of an isotope"), true),
                               [](MeterOptions &o, const QString &name) { calibrating(o).isotope = name; }),
    };
}

QString FigureOptions::complete(const QStringList &given, const MeterOptions &options) const
{
    const auto isGiven = [&given](const char *name) { return given.contains(QLatin1String(name)); };
    if (isGiven("background-from") != isGiven("background-to"))
        return QStringLiteral("--background-from and --background-to mark a span together.");
    if (isGiven("background-from")) {
        if (isGiven("background-days"))
            return QStringLiteral("--background-days does not go with a marked span (--background-from, --background-to).");
        if (*record.backgroundFromUtcMilliseconds >= *record.backgroundToUtcMilliseconds)
            return QStringLiteral("--background-from must come before --background-to.");
    }
    if (doseSummary && !isGiven("export"))
        return QStringLiteral("--dose-summary works only with --export.");

    const char *const calibrationOnly[] = {"calibrate-from",  "calibrate-to",  "reference-dose",      "reference-uncertainty",
                                           "source-distance", "tube-distance", "distance-uncertainty", "isotope"};
    if (!isGiven("calibrate")) {
        for (const char *name : calibrationOnly) {
            if (isGiven(name))
                return QStringLiteral("--%1 works only with --calibrate.").arg(QLatin1String(name));
        }
        return {};
    }
    if (options.headless || options.recordFile.isEmpty())
        return QStringLiteral("--calibrate reads the record and measures nothing; it cannot go with --headless or "
                              "--no-record.");
    for (const char *needed : {"calibrate-from", "calibrate-to", "reference-dose"}) {
        if (!isGiven(needed))
            return QStringLiteral("--calibrate needs --%1.").arg(QLatin1String(needed));
    }
    if (calibration->fromUtcMilliseconds >= calibration->toUtcMilliseconds)
        return QStringLiteral("--calibrate-from must come before --calibrate-to.");
    const bool source = calibration->method == Calibrating::Method::CheckSource;
    if (source) {
        if (!isGiven("source-distance") || !isGiven("tube-distance"))
            return QStringLiteral("--calibrate source needs --source-distance and --tube-distance.");
        if (!record.backgroundFromUtcMilliseconds)
            return QStringLiteral("--calibrate source needs the background's span: --background-from and --background-to.");
        if (calibration->reference.tubeDistanceUncertainty > calibration->reference.tubeDistance)
            return QStringLiteral("--distance-uncertainty cannot be more than --tube-distance.");
    } else {
        for (const char *distance : {"source-distance", "tube-distance", "distance-uncertainty"}) {
            if (isGiven(distance))
                return QStringLiteral("--%1 goes with --calibrate source.").arg(QLatin1String(distance));
        }
    }
    return {};
}
