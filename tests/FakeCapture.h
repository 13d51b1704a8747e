#pragma once

#include "CaptureComponent.h"

#include <QMetaObject>
#include <QStringList>

#include <algorithm>
#include <array>
#include <vector>

// A capture component that records every call and lets a test hand buffers back by hand.
class FakeCapture : public CaptureComponent
{
public:
    static constexpr std::int32_t bufferBytes = 22050;
    static constexpr std::int16_t bufferTotal = 4;

    QStringList calls;
    bool capturing = false;
    QString label;
    SourceKind kind = SourceKind::SoundCard;

    void OpenDevice() override { calls << QStringLiteral("OpenDevice"); }
    std::int32_t BufferSize() const override { return bufferBytes; }
    std::int16_t BufferCount() const override { return bufferTotal; }
    void QueueBuffer(std::int16_t index) override { calls << QStringLiteral("QueueBuffer %1").arg(index); }
    void StartCapture() override
    {
        calls << QStringLiteral("StartCapture");
        capturing = true;
        postStateChanged();
    }
    void StopCapture() override
    {
        calls << QStringLiteral("StopCapture");
        capturing = false;
        postStateChanged();
    }
    void CloseDevice() override { calls << QStringLiteral("CloseDevice"); }
    bool IsCapturing() const override { return capturing; }
    void ReadBuffer(std::vector<std::uint8_t> &array, std::int16_t index, std::int32_t count) override
    {
        calls << QStringLiteral("ReadBuffer %1 %2").arg(index).arg(count);
        const auto &source = buffers[std::size_t(index)];
        std::copy_n(source.begin(), std::min({array.size(), source.size(), std::size_t(count)}), array.begin());
    }
    QString sourceLabel() const override { return label; }
    SourceKind sourceKind() const override { return kind; }

    // Fills buffer `index` with `samples` and raises BufferDone for it.
    void returnBuffer(std::int16_t index, const std::vector<std::uint8_t> &samples, std::int16_t noRequeue = 0)
    {
        buffers[std::size_t(index)] = samples;
        emit BufferDone(index, std::int32_t(samples.size()), noRequeue);
    }
    void fail(const QString &message)
    {
        capturing = false;
        emit errorOccurred(message);
        postStateChanged();
    }

    std::array<std::vector<std::uint8_t>, bufferTotal> buffers;

private:
    void postStateChanged()
    {
        QMetaObject::invokeMethod(this, [this] { emit StateChanged(); }, Qt::QueuedConnection);
    }
};

// A second of baseline with `pulses` clean dips that the default settings each count once.
inline std::vector<std::uint8_t> secondWithPulses(int pulses, std::uint8_t baseline = 128)
{
    std::vector<std::uint8_t> samples(FakeCapture::bufferBytes, baseline);
    // More pulses than a second holds throw rather than write past it.
    for (int k = 0; k < pulses; ++k)
        samples.at(std::size_t(1 + 50 * k)) = 0;
    return samples;
}
