#pragma once

#include "CaptureComponent.h"
#include "Meter.h"
#include "ScratchFile.h"

#include <QObject>
#include <QString>

#include <functional>

// Drives one capture component for one meter: Start, Stop, the component's two events and the
// closing, plus the scratch file's life. The window and the console mode each show what it
// reports; the order of calls to the component lives here and only here.
class MeasurementSession : public QObject
{
    Q_OBJECT

public:
    // What the settings fields and the test box hold when a buffer arrives.
    struct Inputs
    {
        Meter::FieldTexts fields;
        bool testRequested = false;
    };
    using InputReader = std::function<Inputs()>;

    // Opens the scratch file at once, in the working directory.
    MeasurementSession(CaptureComponent *capture, NumberText numbers, InputReader readInputs,
                       QObject *parent = nullptr);
    ~MeasurementSession() override;

    const Meter &meter() const { return m_meter; }
    const ScratchFile &scratchFile() const { return m_scratchFile; }
    CaptureComponent *capture() const { return m_capture; }

    // Start: resets the counters; with an exactly empty sensitivity returns false and calls
    // nothing on the component; otherwise opens it, queues every buffer and starts capture.
    bool start(const QString &sensitivityText);
    // Stop: asks the component to stop; the following StateChanged ends the measurement.
    void stop();
    // Closing: stops and closes the component and removes the scratch file. Idempotent.
    void shutDown();

signals:
    // Start has reset the elapsed seconds and the total count; both fields show `text`.
    void countersReset(const QString &text);
    void bufferHandled(const Meter::BufferReport &report);
    // The test step: the buffer just handled, with the levels the detector used, is to be
    // plotted; the capture is being stopped.
    void testPlotRequested(const MeasurementState &state);
    // The component reported capturing (true) or its end (false, device already closed).
    void capturingChanged(bool capturing);
    // A component call or the device failed; the measurement ends with the last values kept.
    void failed(const QString &message);
    // Sound was lost because no buffer was free.
    void soundDropped(qint64 sampleCount);

private:
    void onBufferDone(std::int16_t index, std::int32_t byteCount, std::int16_t noRequeue);
    void onStateChanged();

    CaptureComponent *m_capture;
    InputReader m_readInputs;
    Meter m_meter;
    ScratchFile m_scratchFile;
    bool m_shutDown = false;
};
