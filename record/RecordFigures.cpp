/*
 * Works out the background and the dose totals from the record file and keeps the latest of each.
 * Every refresh opens a reader, asks learnBackground and doseTotals for new figures, stores both
 * and then signals; the reader is gone when refresh returns. The timer set up in the constructor
 * runs only after start, while setSettings refreshes at once. Where the record cannot be read,
 * both figures become empty instead of keeping their old values.
 */
#include "RecordFigures.h"

#include "RecordReader.h"
#include "RecordSchema.h"

#include <QDateTime>
#include <QFileInfo>

#include <memory>

QStringList RecordFigures::excludedConditions()
{
    // These must match the kind text of the record's events exactly, as raisedPeriods compares
    // them as strings; a name that matches no event excludes nothing.
    return {QStringLiteral("warn"),  QStringLiteral("alert"),     QStringLiteral("rise"),
            QStringLiteral("storm"), QStringLiteral("saturated"), QStringLiteral("not_poisson")};
}

RecordFigures::RecordFigures(QString recordFile, Settings settings, QObject *parent)
    : QObject(parent)
    , m_recordFile(std::move(recordFile))
    , m_settings(settings)
    , m_wallClock([] { return QDateTime::currentMSecsSinceEpoch(); })
{
    m_timer.setInterval(refreshMilliseconds);
    connect(&m_timer, &QTimer::timeout, this, &RecordFigures::refresh);
}

RecordFigures::~RecordFigures() = default;

void RecordFigures::setSettings(const Settings &settings)
{
    m_settings = settings;
    refresh();
}

void RecordFigures::start()
{
    // The timer first fires after a full interval, so the figures are read once here rather than a
    // minute late.
    refresh();
    m_timer.start();
}

std::optional<NetRate::Counting> RecordFigures::learnBackground(const RecordReader &reader,
                                                                std::int64_t fromUtcMilliseconds,
                                                                std::int64_t toUtcMilliseconds,
                                                                SourceKind source)
{
    const auto excluded = reader.raisedPeriods(fromUtcMilliseconds, toUtcMilliseconds, source, excludedConditions());
    // Without the list of raised periods an alarm's hours could pass for background, so a failed
    // read gives no background at all.
    if (!excluded)
        return std::nullopt;
    const auto sums = reader.hourSumsOutside(fromUtcMilliseconds, toUtcMilliseconds, source, *excluded);
    // Exactly 3600 counted seconds are enough. A single hour with one second uncounted has 3599
    // and gives none.
    if (!sums || sums->countedSeconds < leastBackgroundSeconds)
        return std::nullopt;
    return NetRate::Counting{sums->counts, double(sums->countedSeconds)};
}

std::optional<DoseReceived::Totals> RecordFigures::doseTotals(const RecordReader &reader, std::int64_t nowUtcMilliseconds,
                                                              const Settings &settings)
{
    DoseReceived::Totals totals;
    // No start date set: since the record of this input began.
    std::int64_t since = settings.doseSinceUtcMilliseconds;
    if (since <= 0) {
        const auto extent = reader.extent(settings.source);
        // A second is taken off before rounding down, so a first time of exactly 11:00:00 gives
        // the hour from 10:00. With no recorded seconds the span starts now.
        since = extent ? RecordSchema::binOf(extent->first - 1000, RecordSchema::hourMilliseconds) : nowUtcMilliseconds;
    }
    totals.sinceUtcMilliseconds = since;
    // The hours recorded so far: the current one is in the sums as far as it is committed.
    const std::int64_t end = RecordSchema::binOf(nowUtcMilliseconds, RecordSchema::hourMilliseconds)
                             + RecordSchema::hourMilliseconds;
    const auto resultOf = [&](const RecordReader::Bin &sums, std::int64_t fromUtcMilliseconds) {
        // Elapsed time runs to now, not to the end of the current hour, and is held at zero for a
        // start that lies ahead.
        const std::int64_t elapsed = std::max<std::int64_t>(0, nowUtcMilliseconds - fromUtcMilliseconds) / 1000;
        return DoseReceived::of({sums.doseSum, sums.counts, sums.countedSeconds, sums.doseSeconds, elapsed},
                                settings.sensitivityRelativeUncertainty);
    };
    const std::pair<RecordReader::Calendar, DoseReceived::Result DoseReceived::Totals::*> calendars[] = {
        {RecordReader::Calendar::Day, &DoseReceived::Totals::day},
        {RecordReader::Calendar::Month, &DoseReceived::Totals::month},
        {RecordReader::Calendar::Year, &DoseReceived::Totals::year},
    };
    const QDate today = QDateTime::fromMSecsSinceEpoch(nowUtcMilliseconds, Qt::UTC).date();
    for (const auto &[calendar, member] : calendars) {
        // The period holding now, from its first hour: one period of sums, or none recorded yet.
        const QDate first = calendar == RecordReader::Calendar::Day     ? today
                            : calendar == RecordReader::Calendar::Month ? QDate(today.year(), today.month(), 1)
                                                                        : QDate(today.year(), 1, 1);
        const std::int64_t start = QDateTime(first, QTime(0, 0), Qt::UTC).toMSecsSinceEpoch();
        // The end is at most the next full hour, which never passes the end of the UTC day, month
        // or year, so one period at most comes back.
        const auto periods = reader.calendarSums(start, end, settings.source, calendar);
        if (!periods)
            return std::nullopt;
        totals.*member = resultOf(periods->empty() ? RecordReader::Bin{} : periods->back(), start);
    }
    // Nothing is excluded here: hours with an alarm are no background, but their dose was still
    // received.
    const auto sinceSums = reader.hourSumsOutside(since, end, settings.source, {});
    if (!sinceSums)
        return std::nullopt;
    totals.since = resultOf(*sinceSums, since);
    return totals;
}

void RecordFigures::refresh()
{
    // A record this station cannot write gets nothing new from it, and a reader would leave
    // SQLite's files beside it: it is not read.
    QString error;
    const std::unique_ptr<RecordReader> reader =
        QFileInfo(m_recordFile).isWritable() ? RecordReader::open(m_recordFile, &error) : nullptr;
    std::optional<NetRate::Counting> background;
    std::optional<DoseReceived::Totals> dose;
    if (reader) {
        const std::int64_t now = m_wallClock();
        // The cast comes before the multiplication because 25 days in milliseconds already exceed
        // a 32-bit int. Each end of the span falls back on its own, so a marked start without a
        // marked end runs to now.
        const std::int64_t from = m_settings.backgroundFromUtcMilliseconds.value_or(
            now - std::int64_t(m_settings.backgroundDays) * 86'400'000);
        const std::int64_t to = m_settings.backgroundToUtcMilliseconds.value_or(now);
        background = learnBackground(*reader, from, to, m_settings.source);
        dose = doseTotals(*reader, now, m_settings);
    }
    // The counts are compared only when both old and new hold a value: if just one did, the first
    // test has already decided.
    const bool backgroundMoved = background.has_value() != m_background.has_value()
                                 || (background && (background->counts != m_background->counts
                                                    || background->seconds != m_background->seconds));
    // Both are stored before either signal, so a slot that calls background() or doseTotals() sees
    // figures of the same reading.
    m_background = background;
    m_dose = dose;
    if (backgroundMoved)
        emit backgroundChanged(m_background);
    // Sent after every refresh, changed or not, as elapsed time moves on even when the sums do
    // not.
    emit doseTotalsChanged();
}
