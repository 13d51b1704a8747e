#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <memory>

class PulseEventLoop;
struct pa_context;
struct pa_stream;

// One connection to the sound server, and at most one recording stream on it, through
// libpulse. Nothing here waits: connecting, listing the inputs and starting a recording each
// answer later through a signal, and each is given up after TimeoutMs, so the event loop is
// never held up by a slow or hung server.
//
// libpulse runs on this thread's own Qt event loop (PulseEventLoop): the server's socket is
// watched by the thread's own poll, and sound is handed over from the server's memory as it
// is read, with no second thread, copy or posted event, so the meter itself stays on one
// thread. Every signal is emitted on the thread that made this object.
//
// Qt Multimedia is not used for the live input: its one process-wide server connection never
// comes back once the server has died, and it neither says when the server moves a stream to
// another input nor ends a stream cleanly after a failure.
class PulseConnection : public QObject
{
    Q_OBJECT

public:
    struct Source
    {
        QByteArray name;     // the server's id of the input
        QString description; // what the user sees
        bool isDefault = false;
    };

    // The longest wait for an answer from the server; a healthy local one answers in
    // milliseconds.
    static constexpr int TimeoutMs = 5000;
    // The server hands sound over in pieces of at most this much.
    static constexpr int PieceMilliseconds = 100;

    // Starts connecting to the server that the user's sound settings name; connected() or
    // failed() follows. Returns nothing, with the reason in `error`, only when libpulse itself
    // cannot start.
    static std::unique_ptr<PulseConnection> connectToServer(QString *error);
    ~PulseConnection() override;

    // Once connected: asks for the server's inputs; sourcesListed() or failed() follows.
    void listSources();
    // Once connected: starts recording `sourceName` as unsigned 8-bit mono (0–255) at
    // `samplesPerSecond`, handed over in pieces of PieceMilliseconds; the server keeps up to
    // `serverBufferSamples` while this process does not read. recordingStarted() or failed()
    // follows.
    void record(const QByteArray &sourceName, int samplesPerSecond, int serverBufferSamples);

    // Leaves the server's sound unread for the next `milliseconds` (what it sends waits for
    // this process, up to `serverBufferSamples`); to be asked for from soundDrained().
    void restReading(int milliseconds);

    // Ends the stream and the connection at once (callable from one of this object's own
    // signals); nothing is reported afterwards. The destructor does the same.
    void shutDown();

    // Sound already recorded that soundArrived has not reported yet, in samples (a hole counts
    // as its length: it is time that passed): what libpulse has received and not handed out.
    // What the server itself still holds for the stream is not known here.
    qint64 samplesInTransit() const;

    // The inputs as one blocking call, for a caller with no event loop of its own running (the
    // console's listing): empty with the reason in `error` on failure.
    static QList<Source> sourcesNow(QString *error);

signals:
    void connected();
    void sourcesListed(const QList<PulseConnection::Source> &sources);
    void recordingStarted();
    // Sound arrived: `count` samples, valid only while the signal is being emitted (they are
    // the server's own memory); `holeSamples` more were announced by the server as missing.
    void soundArrived(const std::uint8_t *samples, qsizetype count, qint64 holeSamples);
    // Everything the server had sent has been handed over by soundArrived, and nothing more
    // is waiting.
    void soundDrained();
    // Connecting, listing or starting failed, or later the connection or the stream did (the
    // server died, the input was removed); the reason is a whole sentence.
    void failed(const QString &reason);
    // The server moved the recording stream to the input `sourceName`.
    void moved(const QByteArray &sourceName);

private:
    enum class Step { None, Connecting, Listing, Starting };

    PulseConnection();

    // Runs `report` unless the connection is closing.
    void report(const std::function<void()> &report);
    void begin(Step step);
    void finishStep(Step step);
    void stepFailed(Step step, const QString &reason);
    void failLater(Step step, const QString &reason);
    void expire();
    void endStream();
    QString serverError(const QString &what) const;

    static void contextStateChanged(pa_context *context, void *self);
    static void streamStateChanged(pa_stream *stream, void *self);
    static void streamReadable(pa_stream *stream, std::size_t bytes, void *self);
    static void streamMoved(pa_stream *stream, void *self);

    // Freed only with this object, never inside one of its own callbacks: the owner deletes
    // this object later.
    std::unique_ptr<PulseEventLoop> m_loop;
    pa_context *m_context = nullptr;
    pa_stream *m_stream = nullptr;
    // Set while this object itself ends the connection, so that is not reported as a failure.
    bool m_closing = false;
    // Set once the connection was ready, so a later loss of it is a failure to report.
    bool m_ready = false;
    // The request waiting for the server, and the deadline it is given up at.
    Step m_step = Step::None;
    QTimer m_deadline;
    // The stream reached its ready state, so a later failure of it is a loss to report.
    bool m_streamReady = false;
    // The listing being gathered: written by libpulse's callbacks until the last one reports it.
    struct Listing;
    std::unique_ptr<Listing> m_listing;
    // Samples being handed over by soundArrived right now. They are still in libpulse's queue
    // until the signal returns, but are the receiver's from its start.
    qint64 m_handingOver = 0;
    // Sound was handed over since the last soundDrained.
    bool m_soundSinceDrained = false;
};
