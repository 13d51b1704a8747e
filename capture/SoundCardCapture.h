#pragma once

#include "BufferedCapture.h"
#include "InputDescription.h"
#include "PulseConnection.h"
#include "SoundLossDetector.h"

#include <QByteArray>
#include <QList>
#include <QStringList>
#include <QTimer>

#include <functional>

// The live input: a sound card input read through the sound server as unsigned 8-bit mono
// at 22,050 samples/s (the server converts when the hardware runs otherwise).
//
// The input is lost when the server dies, when the input is removed, when the server moves
// the recording to another input (the chosen one unplugged), or when no sound arrives for
// StallTimeoutMs while this process runs (a time in which the process itself was held up, by
// a stop signal, a suspend or a heavy load, does not count). A lost input ends capture with
// errorOccurred and a posted StateChanged; with recovery on, capture goes on instead: the
// stream is closed, inputInterrupted says why, and the chosen input is tried again after
// 1, 2, 4, … up to LongestRetryDelayMs, until it delivers sound again (inputResumed) or capture
// is stopped.
//
// The sound is read a second at a time: once what the server had sent is read, the connection
// is left unread until the second being filled has been recorded and handed over, so the
// process wakes about once a second rather than for every piece of sound.
//
// Sound that never arrived is found by SoundLossDetector against CLOCK_BOOTTIME, which runs
// through stalls and suspends alike, and reported through samplesDropped: what the server
// could not keep while the process was held up, a suspend, the time the input was lost.
class SoundCardCapture : public BufferedCapture, public InputDescription
{
    Q_OBJECT

public:
    // A live input always delivers sound; this long without any, while the process runs,
    // means it is gone.
    static constexpr int StallTimeoutMs = 5000;
    // What the server keeps for this process while it does not read, in samples (10 s): a
    // stall shorter than this loses nothing.
    static constexpr int ServerBufferSamples = 10 * SamplesPerSecond;
    static constexpr int FirstRetryDelayMs = 1000;
    static constexpr int LongestRetryDelayMs = 30000;

    // deviceText: empty for the default input, otherwise the input whose id is exactly it, or
    // else the first whose description or id contains it (case-insensitive).
    explicit SoundCardCapture(const QString &deviceText = {}, QObject *parent = nullptr);
    ~SoundCardCapture() override;

    // The server's inputs, waited for; empty with the reason in `error` when it cannot be
    // asked. For a caller whose event loop is not running yet (the console's listing).
    static QList<PulseConnection::Source> inputs(QString *error);
    // One line per input, "description  [id]", the default one marked "(default)".
    static QStringList inputDescriptions(QString *error);
    using InputsListed = std::function<void(const QList<PulseConnection::Source> &inputs, const QString &error)>;
    // The same without waiting: `listed` is called later, on this thread, unless `context` has
    // gone by then.
    static void listInputs(QObject *context, InputsListed listed);

    // Which input the next OpenDevice chooses (see the constructor).
    void setDeviceText(const QString &deviceText);
    QString deviceText() const { return m_deviceText; }
    // Whether a lost input is tried again instead of ending capture (off at first).
    void setRecovering(bool recovering) { m_recovering = recovering; }

    // "": the live input needs no caption.
    QString sourceLabel() const override;
    // The input chosen at OpenDevice, "description  [id]" as the device list shows it.
    QString inputDescription() const override;
    SourceKind sourceKind() const override { return SourceKind::SoundCard; }

protected:
    QString openSource() override;
    QString startSource() override;
    void stopSource() override;
    void closeSource() override;
    qint64 samplesInTransit() const override;

private:
    // What the connection is waiting for. Starting the input takes three answers from the
    // server (connected, the inputs listed, the recording started), none of them waited for.
    enum class Phase { None, Connecting, Listing, Starting, Recording };

    // Sets the chosen input from `inputs` by the device text; returns an error message or "".
    QString chooseInput(const QList<PulseConnection::Source> &inputs);
    // Connects afresh for a start or a retry; returns an error when that cannot even begin.
    QString connectInput();
    void attach(std::unique_ptr<PulseConnection> connection);
    void dropConnection();
    void serverConnected();
    void inputsListed(const QList<PulseConnection::Source> &inputs);
    void recordingStarted();
    void connectionFailed(const QString &reason);
    void takeSound(const std::uint8_t *samples, qsizetype count, qint64 holeSamples);
    // All the server had sent is read: watches, and leaves the server's sound unread until the
    // second being filled is due.
    void soundDrained();
    void inputMoved(const QByteArray &sourceName);
    // Looks for lost sound and a stalled input; the timer looks again after `nextWatchMs`.
    void watch(int nextWatchMs);
    void loseInput(const QString &message);
    void retry();
    QString inputName() const;

    QString m_deviceText;
    bool m_recovering = false;
    // The input chosen at OpenDevice, by the server's id: what a recovery goes back to.
    QByteArray m_chosenName;
    QString m_chosenDescription;
    PulseConnection *m_connection = nullptr; // child of this while open
    Phase m_phase = Phase::None;
    bool m_recording = false;                // m_connection has a running stream from the chosen input
    bool m_retrying = false;                 // the connection is a retry after a lost input
    // The input the server moved the stream to, while its description is being asked for.
    QByteArray m_movedTo;

    SoundLossDetector m_loss{SamplesPerSecond};
    QTimer m_watchTimer;
    qint64 m_lastWatchAt = 0; // CLOCK_BOOTTIME, nanoseconds
    qint64 m_lastSoundAt = 0;

    QTimer m_retryTimer;
    int m_retryDelayMs = FirstRetryDelayMs;
    QString m_interruption; // why the input is lost, while it is being tried again
};
