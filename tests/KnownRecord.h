#pragma once

#include "FakeCapture.h"
#include "MeasurementSession.h"
#include "Recorder.h"
#include "TestSupport.h"

#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <memory>

// Writes a record whose every second is known: a fake capture hands the session seconds of
// clean pulses, on a wall clock the test sets, and a real Recorder keeps them in `path`.
// The session and the recorder read the same clock, so run starts and seconds land exactly
// where the test puts them. Needs a working directory of its own (the session's scratch file).
class KnownRecord
{
public:
    explicit KnownRecord(const QString &path,
                         SourceKind kind = SourceKind::SoundCard)
    {
        capture.kind = kind;
        inputs.fields = {"30", "3", "5", "100"};
        session = std::make_unique<MeasurementSession>(&capture, NumberText(), [this] { return inputs; });
        session->setWallClock([this] { return now; });
        recorder = std::make_unique<Recorder>(path);
        recorder->setWallClock([this] { return now; });
        recorder->follow(session.get());
        QObject::connect(recorder.get(), &Recorder::problem,
                         [this](const QString &message) { problems << message; });
        QObject::connect(session.get(), &MeasurementSession::readingReady, [this] { ++readingsHandedOn; });
    }

    // Presses Start at `utcMilliseconds`.
    void start(std::int64_t utcMilliseconds)
    {
        now = utcMilliseconds;
        session->start(QString::fromStdString(inputs.fields.sensitivity));
        QCoreApplication::processEvents();
    }
    // One second with `pulses` pulses, ending 1 s after the clock's last reading.
    void second(int pulses)
    {
        now += 1000;
        capture.returnBuffer(m_nextBuffer, secondWithPulses(pulses));
        m_nextBuffer = std::int16_t((m_nextBuffer + 1) % FakeCapture::bufferTotal);
    }
    // `count` seconds of `pulses` pulses each.
    void seconds(int count, int pulses)
    {
        for (int i = 0; i < count; ++i)
            second(pulses);
    }
    // Presses Stop; the run ends once the capture reports it.
    void stop()
    {
        session->stop();
        QCoreApplication::processEvents();
    }

    std::int64_t now = 0;
    // What the recorder said through problem(), in order, and the readings the session handed
    // on, recorded or not. Declared before the recorder, so they hear what it says as it goes.
    QStringList problems;
    std::size_t readingsHandedOn = 0;
    FakeCapture capture;
    MeasurementSession::Inputs inputs;
    std::unique_ptr<MeasurementSession> session;
    std::unique_ptr<Recorder> recorder;

private:
    std::int16_t m_nextBuffer = 0;
};
