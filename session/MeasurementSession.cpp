#include "MeasurementSession.h"

#include "BufferedCapture.h"

#include <algorithm>

MeasurementSession::MeasurementSession(CaptureComponent *capture, NumberText numbers, InputReader readInputs,
                                       QObject *parent)
    : QObject(parent)
    , m_capture(capture)
    , m_readInputs(std::move(readInputs))
    , m_wallClock(systemWallClock)
    , m_meter(std::move(numbers))
{
    qRegisterMetaType<Reading>();
    m_scratchFile.open();
    connect(m_capture, &CaptureComponent::BufferDone, this, &MeasurementSession::onBufferDone);
    connect(m_capture, &CaptureComponent::StateChanged, this, &MeasurementSession::onStateChanged);
    connect(m_capture, &CaptureComponent::errorOccurred, this, &MeasurementSession::failed);
    connect(m_capture, &CaptureComponent::samplesDropped, this, &MeasurementSession::onSamplesDropped);
    connect(m_capture, &CaptureComponent::inputInterrupted, this, &MeasurementSession::inputInterrupted);
    connect(m_capture, &CaptureComponent::inputResumed, this, &MeasurementSession::inputResumed);
}

MeasurementSession::~MeasurementSession()
{
    shutDown();
}

bool MeasurementSession::start(const QString &sensitivityText)
{
    const bool startable = m_meter.start(sensitivityText.toStdString());
    emit countersReset(QString::fromStdString(m_meter.resetText()));
    if (!startable)
        return false;

    m_averages.reset();
    m_sharp.reset();
    m_samplesLostSinceReading = 0;
    m_soundMilliseconds = 0;
    m_lastEndedUtcMilliseconds = std::numeric_limits<std::int64_t>::min();
    m_startedUtcMilliseconds = m_wallClock();
    emit measurementStarted();

    m_capture->OpenDevice();
    m_meter.prepareBuffer(m_capture->BufferSize());
    const std::int16_t bufferCount = m_capture->BufferCount();
    for (std::int16_t index = 0; index < bufferCount; ++index)
        m_capture->QueueBuffer(index);
    m_capture->StartCapture();
    return true;
}

void MeasurementSession::stop()
{
    m_capture->StopCapture();
}

void MeasurementSession::shutDown()
{
    if (m_shutDown)
        return;
    m_shutDown = true;
    m_capture->StopCapture();
    m_capture->CloseDevice();
    disconnect(m_capture, nullptr, this, nullptr);
    m_scratchFile.remove();
}

void MeasurementSession::onBufferDone(std::int16_t index, std::int32_t byteCount, std::int16_t noRequeue)
{
    if (m_meter.ignoresBuffers())
        return;
    // Where this second ends on the sound's own clock: every second handled and all sound lost.
    const std::int64_t soundMilliseconds =
        m_soundMilliseconds + 1000 + m_samplesLostSinceReading * 1000 / SoundFormat::samplesPerSecond;
    // Dated first, before the second's own handling takes any time.
    const std::int64_t endedUtcMilliseconds = endOfSecondUtcMilliseconds(soundMilliseconds);
    const Inputs inputs = m_readInputs();
    Reading reading;
    if (byteCount > 0) {
        std::vector<std::uint8_t> &samples = m_meter.sampleBuffer();
        m_capture->ReadBuffer(samples, index, byteCount);
        const std::size_t filled = std::min(samples.size(), static_cast<std::size_t>(byteCount));
        if (inputs.invertInput) {
            std::transform(samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(filled), samples.begin(),
                           [](std::uint8_t sample) { return static_cast<std::uint8_t>(255 - sample); });
        }
        const std::span<const std::uint8_t> taken(samples.data(), filled);
        reading.samples = SampleStatistics::of(taken);
        reading.sharp = m_sharp.count(taken);
    }
    reading.report = m_meter.takeBuffer(byteCount, m_capture->BufferSize(), inputs.fields);
    if (noRequeue == 0)
        m_capture->QueueBuffer(index);

    reading.endedUtcMilliseconds = endedUtcMilliseconds;
    reading.samplesLost = m_samplesLostSinceReading;
    m_samplesLostSinceReading = 0;
    m_soundMilliseconds = soundMilliseconds;
    reading.soundMilliseconds = m_soundMilliseconds;
    reading.source = m_capture->sourceKind();
    reading.inputLabel = m_capture->sourceLabel();
    reading.invertInput = inputs.invertInput;
    reading.deadTimeSeconds = inputs.deadTimeSeconds;
    reading.averages =
        m_averages.add(reading.soundMilliseconds, reading.report.bufferPulses, reading.report.counted);
    const RateAverages::Average &lastMinute = reading.averages.windows[0];
    if (inputs.deadTimeSeconds && lastMinute.countedSeconds > 0)
        reading.deadTimeCorrected = DeadTime::correct(lastMinute, *inputs.deadTimeSeconds);
    reading.background = m_background;
    if (m_background) {
        for (std::size_t w = 0; w < reading.net.size(); ++w) {
            const RateAverages::Average &window = reading.averages.windows[w];
            if (window.countedSeconds > 0)
                reading.net[w] = NetRate::judge({window.counts, double(window.countedSeconds)}, *m_background);
        }
    }
    emit readingReady(reading);

    const MeasurementState &state = m_meter.state();
    if (reading.report.counted)
        emit secondSamples(state.sampleBuffer, state.threshold, state.deadBand);
    if (inputs.testRequested) {
        emit testPlotRequested(state.sampleBuffer, state.threshold, state.deadBand, inputs.invertInput);
        m_capture->StopCapture();
        m_meter.finishTest();
    }
}

std::int64_t MeasurementSession::endOfSecondUtcMilliseconds(std::int64_t soundMilliseconds)
{
    // Sound that comes as fast as it is taken is ahead of every clock: six hours of it are
    // handed over in seconds. It is dated as it would have been heard live, from the Start.
    if (runsAheadOfClock())
        return m_startedUtcMilliseconds + soundMilliseconds;

    // The second's last sample was taken before the sound that has been recorded after it and
    // is still on its way: after a stall the seconds that were waiting arrive all at once and
    // are handed over within milliseconds, yet they ended a second apart.
    const std::int64_t handedOver = m_wallClock();
    const std::int64_t estimate = handedOver - m_capture->samplesWaiting() * 1000 / SoundFormat::samplesPerSecond;
    // What is waiting comes from the input's own queues and clocks, read a moment apart from the
    // wall clock, and the sound server's buffer is not in it, so the estimate can come out a
    // little early or late. It is kept where the second must lie: seconds follow one another, so
    // none ends before the one handed over before it, and none ends after its own hand-over.
    // Should the wall clock have been set back past the previous second, it is taken as it reads.
    const std::int64_t ended = std::min(std::max(estimate, m_lastEndedUtcMilliseconds), handedOver);
    m_lastEndedUtcMilliseconds = ended;
    return ended;
}

bool MeasurementSession::runsAheadOfClock() const
{
    const auto *buffered = qobject_cast<const BufferedCapture *>(m_capture);
    return buffered && buffered->runsAheadOfClock();
}

void MeasurementSession::onStateChanged()
{
    const bool capturing = m_capture->IsCapturing();
    if (!capturing)
        m_capture->CloseDevice();
    emit capturingChanged(capturing);
}

void MeasurementSession::onSamplesDropped(qint64 sampleCount)
{
    m_samplesLostSinceReading += sampleCount;
    // The sound after the gap does not follow on from the sound before it.
    m_sharp.reset();
    emit soundDropped(sampleCount);
}
