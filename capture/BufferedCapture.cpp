#include "BufferedCapture.h"

#include <QMetaObject>

#include <algorithm>
#include <chrono>
#include <cstring>

namespace {
// Real-time pacing wakes this often and produces whatever the clock says is due; the
// amount comes from the elapsed time, so late wake-ups do not accumulate drift.
constexpr int RealTimeTickMs = 50;
// Fast pacing makes buffers for this long before letting the event loop run: short enough
// for timers, signals and the window to be served as promptly as a person notices.
constexpr std::chrono::milliseconds FastPassDuration{4};
}

BufferedCapture::BufferedCapture(Pacing pacing, QObject *parent)
    : CaptureComponent(parent)
    , m_pacing(pacing)
    , m_pacingClock([] {
        return qint64(std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::steady_clock::now().time_since_epoch())
                          .count());
    })
{
    if (m_pacing == Pacing::RealTime) {
        m_pumpTimer.setTimerType(Qt::PreciseTimer);
        m_pumpTimer.setInterval(RealTimeTickMs);
        connect(&m_pumpTimer, &QTimer::timeout, this, &BufferedCapture::pumpRealTime);
    } else if (m_pacing == Pacing::Fast) {
        // A zero-interval single shot: one buffer per pass, the event loop runs in between.
        m_pumpTimer.setSingleShot(true);
        m_pumpTimer.setInterval(0);
        connect(&m_pumpTimer, &QTimer::timeout, this, &BufferedCapture::pumpFast);
    }
    if (m_pacing != Pacing::Pushed)
        m_scratch.resize(BufferBytes);
}

void BufferedCapture::OpenDevice()
{
    if (m_state == State::Capturing)
        return;
    if (m_state == State::Open) {
        // Opening again starts the source afresh (a replay from its beginning).
        closeSource();
        m_state = State::Closed;
    }
    m_queue.clear();
    m_filledBytes = 0;

    const QString error = openSource();
    if (!error.isEmpty()) {
        closeSource();
        m_ring = {};
        emit errorOccurred(error);
        postStateChanged();
        return;
    }
    m_ring.assign(std::size_t(RingBuffers) * BufferBytes, 0);
    m_state = State::Open;
}

std::int32_t BufferedCapture::BufferSize() const
{
    return BufferBytes;
}

std::int16_t BufferedCapture::BufferCount() const
{
    return RingBuffers;
}

void BufferedCapture::QueueBuffer(std::int16_t index)
{
    if (m_state == State::Closed || index < 0 || index >= RingBuffers)
        return;
    if (std::find(m_queue.begin(), m_queue.end(), index) != m_queue.end())
        return;
    m_queue.push_back(index);
    if (m_pacing == Pacing::Fast && m_state == State::Capturing)
        scheduleFastPump();
}

void BufferedCapture::StartCapture()
{
    if (m_state != State::Open)
        return;
    m_state = State::Capturing;
    ++m_session;
    m_filledBytes = 0;
    m_backlog.clear();

    const QString error = startSource();
    if (!error.isEmpty()) {
        failCapture(error);
        return;
    }
    if (m_state != State::Capturing)
        return; // the source failed while starting and has already reported it

    if (m_pacing == Pacing::RealTime) {
        m_samplesProduced = 0;
        m_startedAtMs = m_pacingClock();
        m_pumpTimer.start();
    } else if (m_pacing == Pacing::Fast) {
        scheduleFastPump();
    }
    postStateChanged();
}

void BufferedCapture::StopCapture()
{
    if (m_state == State::Capturing)
        endCapture();
    postStateChanged();
}

void BufferedCapture::CloseDevice()
{
    const bool wasCapturing = m_state == State::Capturing;
    if (wasCapturing)
        endCapture();
    if (m_state == State::Open)
        closeSource();
    m_state = State::Closed;
    m_queue.clear();
    m_filledBytes = 0;
    m_ring = {};
    if (wasCapturing)
        postStateChanged();
}

bool BufferedCapture::IsCapturing() const
{
    return m_state == State::Capturing;
}

void BufferedCapture::ReadBuffer(std::vector<std::uint8_t> &array, std::int16_t index, std::int32_t count)
{
    if (m_ring.empty() || index < 0 || index >= RingBuffers || count <= 0)
        return;
    const std::size_t bytes = std::min({std::size_t(count), array.size(), std::size_t(BufferBytes)});
    std::copy_n(bufferData(index), bytes, array.begin());
}

qint64 BufferedCapture::samplesUntilBufferFull() const
{
    return m_queue.empty() ? BufferBytes : BufferBytes - m_filledBytes;
}

qint64 BufferedCapture::samplesWaiting() const
{
    if (m_state != State::Capturing || m_pacing == Pacing::Fast)
        return 0;
    const qint64 inRing = m_filledBytes + m_unfilledInDelivery + qint64(m_backlog.size());
    if (m_pacing == Pacing::Pushed)
        return inRing + samplesInTransit();
    // Everything in the ring was produced already; the clock may have made more due since.
    return inRing + std::max<qint64>(samplesDue() - m_samplesProduced, 0);
}

qint64 BufferedCapture::produce(std::uint8_t *, qint64)
{
    return 0;
}

void BufferedCapture::deliver(const std::uint8_t *samples, qsizetype count)
{
    if (m_state != State::Capturing || count <= 0)
        return;
    if (m_delivering) {
        // A handler ran a nested event loop and more sound arrived: keep it in order
        // behind what is still being handed out.
        m_backlog.insert(m_backlog.end(), samples, samples + count);
        return;
    }
    m_delivering = true;
    fill(samples, count);
    while (m_state == State::Capturing && !m_backlog.empty()) {
        std::vector<std::uint8_t> pending;
        pending.swap(m_backlog);
        fill(pending.data(), qsizetype(pending.size()));
    }
    m_backlog.clear();
    m_delivering = false;
}

void BufferedCapture::finishStream()
{
    if (m_state != State::Capturing)
        return;
    if (m_filledBytes > 0 && !m_queue.empty()) {
        const std::int16_t index = m_queue.front();
        const std::int32_t bytes = m_filledBytes;
        const quint64 session = m_session;
        m_queue.pop_front();
        m_filledBytes = 0;
        emit BufferDone(index, bytes, 0);
        if (m_session != session)
            return; // the handler already stopped or closed
    }
    StopCapture();
}

void BufferedCapture::failCapture(const QString &message)
{
    if (m_state == State::Capturing)
        endCapture();
    emit errorOccurred(message);
    postStateChanged();
}

void BufferedCapture::endCapture()
{
    m_state = State::Open;
    ++m_session;
    m_queue.clear();
    m_filledBytes = 0;
    m_backlog.clear();
    m_pumpTimer.stop();
    stopSource();
}

void BufferedCapture::postStateChanged()
{
    QMetaObject::invokeMethod(this, [this] { emit StateChanged(); }, Qt::QueuedConnection);
}

void BufferedCapture::fill(const std::uint8_t *samples, qsizetype count)
{
    const quint64 session = m_session;
    qint64 dropped = 0;
    while (count > 0) {
        if (m_queue.empty()) {
            dropped = count;
            break;
        }
        const std::int16_t index = m_queue.front();
        const qsizetype take = std::min<qsizetype>(count, BufferBytes - m_filledBytes);
        std::memcpy(bufferData(index) + m_filledBytes, samples, std::size_t(take));
        m_filledBytes += std::int32_t(take);
        samples += take;
        count -= take;
        if (m_filledBytes == BufferBytes) {
            m_queue.pop_front();
            m_filledBytes = 0;
            m_unfilledInDelivery = count;
            emit BufferDone(index, BufferBytes, 0);
            m_unfilledInDelivery = 0;
            if (m_session != session)
                return; // stopped or closed by the handler: the rest is not recorded
        }
    }
    if (dropped > 0)
        emit samplesDropped(dropped);
}

void BufferedCapture::scheduleFastPump()
{
    if (!m_pumpTimer.isActive())
        m_pumpTimer.start();
}

void BufferedCapture::pumpFast()
{
    // Buffers are made one after another for a few milliseconds, then the event loop has its
    // turn: a pass per buffer would cost a poll of the loop for every second of sound.
    const auto passEnds = std::chrono::steady_clock::now() + FastPassDuration;
    while (m_state == State::Capturing && !m_queue.empty()) {
        const quint64 session = m_session;
        const qint64 wanted = BufferBytes - m_filledBytes;
        const qint64 made = std::min(produce(m_scratch.data(), wanted), wanted);
        if (m_session != session)
            return; // the source failed inside produce()
        if (made <= 0) {
            finishStream();
            return;
        }
        deliver(m_scratch.data(), qsizetype(made));
        if (m_session != session)
            return;
        if (std::chrono::steady_clock::now() >= passEnds) {
            if (!m_queue.empty())
                scheduleFastPump();
            return;
        }
    }
    // The queue ran dry: the next QueueBuffer schedules the next pass.
}

void BufferedCapture::pumpRealTime()
{
    if (m_state != State::Capturing)
        return;
    const quint64 session = m_session;
    qint64 due = samplesDue() - m_samplesProduced;
    while (due > 0) {
        const qint64 wanted = std::min<qint64>(due, BufferBytes);
        const qint64 made = std::min(produce(m_scratch.data(), wanted), wanted);
        if (m_session != session)
            return;
        if (made <= 0) {
            finishStream();
            return;
        }
        m_samplesProduced += made;
        due -= made;
        deliver(m_scratch.data(), qsizetype(made));
        if (m_session != session)
            return;
    }
}

qint64 BufferedCapture::samplesDue() const
{
    return (m_pacingClock() - m_startedAtMs) * SamplesPerSecond / 1000;
}

std::uint8_t *BufferedCapture::bufferData(std::int16_t index)
{
    return m_ring.data() + std::size_t(index) * BufferBytes;
}
