#pragma once

#include "FakeCapture.h"
#include "MeasurementSession.h"
#include "Recorder.h"
#include "RecorderWait.h"
#include "TestSupport.h"

#include <QString>

#include <gtest/gtest.h>
#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <memory>

// Writes a record whose every second is known: a fake capture hands the session seconds of
// clean pulses, on a wall clock the test sets, and a real Recorder keeps them in `path`.
// The session and the recorder read the same clock, so run starts and seconds land exactly
// where the test puts them. The recorder writes on a thread of its own; each step here waits
// until it has handled what the step handed it, so a test sees the record, and what the
// recorder said, as of that step. Needs a working directory of its own (the session's
// scratch file).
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
        settle();
    }
    // One second with `pulses` pulses, ending 1 s after the clock's last reading.
    void second(int pulses)
    {
        now += 1000;
        capture.returnBuffer(m_nextBuffer, secondWithPulses(pulses));
        m_nextBuffer = std::int16_t((m_nextBuffer + 1) % FakeCapture::bufferTotal);
        settle();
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
        settle();
    }
    // Keeps an event, as the station's watch hands one over.
    void event(const QString &kind, const QString &detail)
    {
        recorder->recordEvent(kind, detail);
        settle();
    }
    // Writes what the recorder holds, and waits until it has.
    void commit()
    {
        EXPECT_TRUE(commitAndWait(*recorder, settleMilliseconds));
        settle();
    }
    // Waits until the recorder has handled everything handed to it, and has said what came of it.
    void settle()
    {
        EXPECT_TRUE(waitUntil([this] { return recorder->isSettled(); }, settleMilliseconds));
        QCoreApplication::sendPostedEvents(recorder.get(), QEvent::MetaCall);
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
    // Above the few busy waits of a write the record's lock holds up.
    static constexpr int settleMilliseconds = 20'000;
    std::int16_t m_nextBuffer = 0;
};
