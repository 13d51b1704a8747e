#include "HistoryModel.h"

#include "HistoryBins.h"
#include "MeasurementSession.h"
#include "RecordReader.h"
#include "RecordSchema.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

namespace {

constexpr std::int64_t nothingRecorded = std::numeric_limits<std::int64_t>::min();

} // namespace

HistoryModel::HistoryModel(const MeasurementSession &session, QString recordPath, QObject *parent)
    : QObject(parent)
    , m_session(session)
    , m_recordPath(std::move(recordPath))
    , m_wallClock(systemWallClock)
{
    connect(&m_session, &MeasurementSession::readingReady, this, &HistoryModel::takeReading);
    connect(&m_session, &MeasurementSession::measurementStarted, this, &HistoryModel::takeMeasurementStart);
}

HistoryModel::~HistoryModel() = default;

bool HistoryModel::openRecord()
{
    if (m_reader)
        return true;
    m_recordError.clear();
    if (m_recordPath.isEmpty()) {
        m_recordState = RecordState::NotRecording;
        return false;
    }
    // The recorder may not have created the file yet; try again at the next query. A record
    // that is not there yet is no fault: it begins with the first Start.
    if (RecordSchema::inspect(m_recordPath) == RecordSchema::FileKind::Missing) {
        m_recordState = RecordState::NothingYet;
        return false;
    }
    m_reader = RecordReader::open(m_recordPath, &m_recordError);
    m_recordState = m_reader ? RecordState::Read : RecordState::Unreadable;
    return bool(m_reader);
}

RecordReader *HistoryModel::openReader()
{
    return openRecord() ? m_reader.get() : nullptr;
}

void HistoryModel::refresh(std::int64_t spanSeconds, SourceKind source)
{
    m_source = source;
    m_spanSeconds = spanSeconds;
    const std::int64_t now = m_wallClock();
    const bool live = source == m_session.capture()->sourceKind();
    const bool recorded = openRecord();

    std::optional<std::pair<std::int64_t, std::int64_t>> extent;
    if (recorded) {
        m_recordState = RecordState::Read;
        m_recordError.clear();
        extent = m_reader->extent(source);
        // Nothing of this kind: say so, and what the record does hold.
        if (!extent) {
            m_recordState = RecordState::NoneOfTheKind;
            m_recordError = m_reader->describeHoldings();
        }
    }
    if (live) {
        // What the record has committed needs no laying over any more.
        const std::int64_t recordedUntil = extent ? extent->second : nothingRecorded;
        while (!m_pending.empty() && m_pending.front().endedUtcMilliseconds <= recordedUntil)
            m_pending.pop_front();
        // A run's row is written before its seconds, so the record shows it by now.
        std::erase_if(m_pendingRunStarts, [recordedUntil](std::int64_t start) { return start <= recordedUntil; });
    }

    std::optional<std::int64_t> first;
    // Everything reaches the last second recorded, even one ahead of now: a fast replay's
    // seconds are dated as they would have been heard, from its Start on.
    std::optional<std::int64_t> last;
    if (spanSeconds == HistoryBins::everything) {
        if (extent) {
            first = extent->first;
            last = extent->second;
        }
        if (live && !m_pending.empty()) {
            first = std::min(first.value_or(m_pending.front().endedUtcMilliseconds),
                             m_pending.front().endedUtcMilliseconds);
            last = std::max(last.value_or(m_pending.back().endedUtcMilliseconds),
                            m_pending.back().endedUtcMilliseconds);
        }
    }
    const HistoryBins::Bins shown = HistoryBins::at(now, spanSeconds, first, last);
    m_binSeconds = shown.binSeconds;
    const std::int64_t binMilliseconds = m_binSeconds * 1000;
    const std::int64_t from = shown.fromUtcMilliseconds;
    const std::int64_t to = shown.toUtcMilliseconds;

    std::vector<RecordReader::Bin> bins;
    std::vector<std::int64_t> runStarts;
    if (recorded) {
        bins = m_reader->bins(from, to, m_binSeconds, source);
        for (const RecordReader::Run &run : m_reader->runs(from, to, source))
            runStarts.push_back(run.startUtcMilliseconds);
        if (std::int64_t(bins.size()) != shown.count()) {
            // Drawn as gaps for now; the next query opens the record afresh, unless an export is
            // still reading through this reader.
            m_recordState = RecordState::Unreadable;
            m_recordError = m_reader->lastError();
            if (!m_readerHeld)
                m_reader.reset();
            bins.clear();
        }
    }
    if (bins.empty()) {
        for (std::int64_t start = from; start < to; start += binMilliseconds)
            bins.push_back(RecordReader::Bin{start, m_binSeconds, 0, 0, 0.0, 0, 0});
    }
    if (live) {
        // A start the record already shows (its clock read within a second of ours) is drawn once.
        std::erase_if(m_pendingRunStarts, [&runStarts](std::int64_t pending) {
            return std::any_of(runStarts.begin(), runStarts.end(),
                               [pending](std::int64_t recorded) { return std::llabs(recorded - pending) <= 1000; });
        });
    }
    m_plot = HistoryPlot(std::move(bins), std::move(runStarts));
    if (live) {
        for (const HistoryPlot::Second &second : m_pending)
            m_plot.add(second);
        for (const std::int64_t start : m_pendingRunStarts)
            m_plot.addRunStart(start);
    }
}

void HistoryModel::takeMeasurementStart()
{
    const std::int64_t now = m_wallClock();
    m_pendingRunStarts.push_back(now);
    if (m_source == m_session.capture()->sourceKind()) {
        m_plot.addRunStart(now);
        emit changed();
    }
}

void HistoryModel::takeReading(const Reading &reading)
{
    const HistoryPlot::Second second = HistoryPlot::Second::fromReading(reading);
    m_pending.push_back(second);
    if (m_pending.size() > mostPendingSeconds)
        m_pending.pop_front();
    if (m_source != reading.source)
        return;
    if (m_plot.add(second))
        emit changed();
    else if (passes(second))
        emit spanPassed();
}

bool HistoryModel::passes(const HistoryPlot::Second &second) const
{
    return second.endedUtcMilliseconds >= m_plot.toUtcMilliseconds()
           && (m_spanSeconds == HistoryBins::everything || second.endedUtcMilliseconds <= m_wallClock());
}
