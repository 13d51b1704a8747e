/*
 * Moves sample buffers between the capture component and the meter. start() queues the buffers; a
 * finished one comes back through onBufferDone(), is read, measured and normally queued again.
 * stop() or a test asks the capture to end, and the state change that follows closes the device
 * before listeners hear of it.
 */
#include "MeasurementSession.h"

MeasurementSession::MeasurementSession(CaptureComponent *capture, NumberText numbers, InputReader readInputs,
                                       QObject *parent)
    : QObject(parent)
    , m_capture(capture)
    , m_readInputs(std::move(readInputs))
    , m_meter(std::move(numbers))
{
    m_scratchFile.open();
    connect(m_capture, &CaptureComponent::BufferDone, this, &MeasurementSession::onBufferDone);
    connect(m_capture, &CaptureComponent::StateChanged, this, &MeasurementSession::onStateChanged);
    connect(m_capture, &CaptureComponent::errorOccurred, this, &MeasurementSession::failed);
    connect(m_capture, &CaptureComponent::samplesDropped, this, &MeasurementSession::soundDropped);
}

MeasurementSession::~MeasurementSession()
{
    shutDown();
}

bool MeasurementSession::start(const QString &sensitivityText)
{
    const bool startable = m_meter.start(sensitivityText.toStdString());
    // Sent even when the start is refused, so the fields are reset either way.
    emit countersReset(QString::fromStdString(m_meter.resetText()));
    if (!startable)
        return false;

    m_capture->OpenDevice();
    // Must precede the queueing, as onBufferDone() reads into the meter's buffer.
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
    // Set before the calls below, so a slot they trigger can call shutDown() again without
    // repeating them.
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
    if (byteCount > 0)
        m_capture->ReadBuffer(m_meter.sampleBuffer(), index, byteCount);
    const Inputs inputs = m_readInputs();
    const Meter::BufferReport report = m_meter.takeBuffer(byteCount, m_capture->BufferSize(), inputs.fields);
    // Handed back before the signal, so slow listeners don't keep the component short of a buffer.
    if (noRequeue == 0)
        m_capture->QueueBuffer(index);
    emit bufferHandled(report);

    if (inputs.testRequested) {
        // Emitted before finishTest(), while the meter still holds this buffer's state.
        emit testPlotRequested(m_meter.state());
        m_capture->StopCapture();
        m_meter.finishTest();
    }
}

void MeasurementSession::onStateChanged()
{
    const bool capturing = m_capture->IsCapturing();
    if (!capturing)
        m_capture->CloseDevice();
    emit capturingChanged(capturing);
}
