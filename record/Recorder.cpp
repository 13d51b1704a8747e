#include "Recorder.h"

#include "InputDescription.h"
#include "MeasurementSession.h"
#include "Reading.h"
#include "RecordWriter.h"

#include <QCoreApplication>
#include <QDeadlineTimer>

namespace {

// Which input a run measures from, as the record keeps it: the input's own full description
// where it gives one, else its label.
QString inputOf(const CaptureComponent *capture)
{
    if (const auto *described = dynamic_cast<const InputDescription *>(capture)) {
        if (QString description = described->inputDescription(); !description.isEmpty())
            return description;
    }
    return capture->sourceLabel();
}

} // namespace

Recorder::Recorder(const QString &path, QObject *parent)
    : QObject(parent)
    , m_path(path)
    , m_wallClock(systemWallClock)
    , m_writer(std::make_unique<RecordWriter>(path))
{
    m_handTimer.setSingleShot(true);
    m_handTimer.setInterval(commitAfterMilliseconds);
    connect(&m_handTimer, &QTimer::timeout, this, [this] { commit(); });
    m_thread.setObjectName(QStringLiteral("record"));
    m_writer->moveToThread(&m_thread);
    // Queued: each reaches this thread in the order the writer said it.
    connect(m_writer.get(), &RecordWriter::problem, this, &Recorder::problem, Qt::QueuedConnection);
    connect(m_writer.get(), &RecordWriter::resumed, this, &Recorder::resumed, Qt::QueuedConnection);
    connect(m_writer.get(), &RecordWriter::committed, this, &Recorder::committed, Qt::QueuedConnection);
    connect(
        m_writer.get(), &RecordWriter::recordingChanged, this, [this](bool recording) { m_recording = recording; },
        Qt::QueuedConnection);
    m_thread.start();
}

Recorder::~Recorder()
{
    handSeconds();
    const std::int64_t now = m_wallClock();
    QThread *home = thread();
    RecordWriter *writer = m_writer.get();
    // Everything handed over before is handled first, in order.
    QMetaObject::invokeMethod(
        writer, [writer, now, home] { writer->finish(now, home); }, Qt::BlockingQueuedConnection);
    m_thread.quit();
    m_thread.wait();
    // What the writer said on its way out reaches the listeners before the recorder goes.
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
    m_writer.reset();
}

void Recorder::hand(std::function<void(RecordWriter &)> work, std::function<void()> then)
{
    ++m_handed;
    RecordWriter *writer = m_writer.get();
    QMetaObject::invokeMethod(
        writer,
        [this, writer, work = std::move(work), then = std::move(then)] {
            work(*writer);
            // After whatever the work said has been posted here, so that a listener that sees
            // the count has only this thread's queue to wait for.
            {
                const QMutexLocker locked(&m_progressMutex);
                m_handled.fetch_add(1, std::memory_order_release);
            }
            m_progress.wakeAll();
            if (then)
                QMetaObject::invokeMethod(this, then, Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
}

void Recorder::keepUpWith(const MeasurementSession *session)
{
    QDeadlineTimer deadline(session->runsAheadOfClock() ? QDeadlineTimer(QDeadlineTimer::Forever)
                                                        : QDeadlineTimer(liveWaitMilliseconds));
    const QMutexLocker locked(&m_progressMutex);
    while (!isSettled()) {
        if (!m_progress.wait(&m_progressMutex, deadline))
            return;
    }
}

void Recorder::follow(MeasurementSession *session)
{
    connect(session, &MeasurementSession::measurementStarted, this,
            [this, session] { onMeasurementStarted(session); });
    connect(session, &MeasurementSession::readingReady, this,
            [this, session](const Reading &reading) { onReading(session, reading); });
    connect(session, &MeasurementSession::capturingChanged, this,
            [this, session](bool capturing) { onCapturingChanged(session, capturing); });
}

void Recorder::onMeasurementStarted(const MeasurementSession *session)
{
    handSeconds();
    const MeasurementSession::Inputs inputs = session->currentInputs();
    RecordSchema::RunRow run;
    run.source = session->capture()->sourceKind();
    run.inputLabel = inputOf(session->capture());
    m_inputLabel = run.inputLabel;
    run.startUtcMilliseconds = session->startedUtcMilliseconds();
    run.thresholdText = QString::fromStdString(inputs.fields.threshold);
    run.deadBandText = QString::fromStdString(inputs.fields.deadBand);
    run.sampleStepText = QString::fromStdString(inputs.fields.sampleStep);
    run.sensitivityText = QString::fromStdString(inputs.fields.sensitivity);
    run.invertInput = inputs.invertInput;
    run.deadTimeSeconds = inputs.deadTimeSeconds;
    hand([run](RecordWriter &writer) { writer.beginRun(run); });
    // The run's row is written at once, so even a run killed in its first seconds is seen.
    keepUpWith(session);
}

void Recorder::onReading(const MeasurementSession *session, const Reading &reading)
{
    const Meter::BufferReport &report = reading.report;
    RecordSchema::SecondRow second;
    second.endedUtcMilliseconds = reading.endedUtcMilliseconds;
    second.elapsedSeconds = report.elapsedSeconds;
    second.pulses = report.bufferPulses;
    second.totalCount = report.totalCount;
    second.countsPerMinute = report.countsPerMinute;
    second.doseMicrosievertsPerHour = reading.dose();
    second.counted = report.counted;
    second.threshold = report.threshold;
    second.deadBand = report.deadBand;
    second.sampleStep = report.sampleStep;
    second.sensitivity = report.sensitivity;
    second.samplesLost = reading.samplesLost;
    // Only a run still without a name is looked at again: a run's input does not change.
    if (m_inputLabel.isEmpty())
        relabelIfChanged(session);
    m_unhanded.push_back({second, reading.doseSensitivity()});
    // The seconds go over a batch at a time, when the writer commits them anyway: handing each
    // on its own would wake the writer's thread every second, and this one waiting for it,
    // for nothing, and a fast run would slow by a third. A batch that stops growing (a lost
    // input) is written after commitAfterMilliseconds, as the writer would. While recording is
    // stopped each second goes at once, so that the writer counts it as not recorded, as it
    // was measured, rather than keep it once a retry succeeds.
    if (m_recording && m_unhanded.size() < std::size_t(commitEveryReadings)) {
        if (!m_handTimer.isActive())
            m_handTimer.start();
        return;
    }
    handSeconds();
    keepUpWith(session);
}

void Recorder::handSeconds()
{
    m_handTimer.stop();
    if (m_unhanded.empty())
        return;
    hand([seconds = std::move(m_unhanded)](RecordWriter &writer) { writer.addSeconds(seconds); });
    m_unhanded.clear();
}

void Recorder::onCapturingChanged(const MeasurementSession *session, bool capturing)
{
    handSeconds();
    if (capturing) {
        relabelIfChanged(session);
        return;
    }
    const std::int64_t now = m_wallClock();
    hand([now](RecordWriter &writer) { writer.endRun(now); });
}

void Recorder::relabelIfChanged(const MeasurementSession *session)
{
    // The input actually measured from (the sound server's input, not "the default"), known
    // once capturing or, for a sound card, once the server has answered: by the first second.
    const QString input = inputOf(session->capture());
    // A closed input no longer says what it was: the run keeps the name it measured under.
    if (input.isEmpty() || input == m_inputLabel)
        return;
    m_inputLabel = input;
    hand([input](RecordWriter &writer) { writer.relabelRun(input); });
}

void Recorder::recordEvent(const QString &kind, const QString &detail)
{
    handSeconds();
    const std::int64_t now = m_wallClock();
    hand([now, kind, detail](RecordWriter &writer) { writer.addEvent(now, kind, detail); });
}

void Recorder::commit(std::function<void()> then)
{
    handSeconds();
    hand([](RecordWriter &writer) { writer.commit(); }, std::move(then));
}
