#pragma once

#include "SourceKind.h"

#include <QByteArray>
#include <QJsonObject>
#include <QMap>
#include <QNetworkRequest>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

class QNetworkAccessManager;
class QNetworkReply;
class RecordReader;

// Sends the station's readings to one public radiation map, from a queue fed by the record:
// the intervals after the last one the network accepted, each the mean of the seconds recorded
// in it, oldest first. While the network or the link is down nothing is lost: once it answers
// again the intervals it missed are sent with their own times (where the network takes a time;
// otherwise only the latest is sent), in order, each once. Requests never come closer than the
// network allows; a reply the network documents as a refusal is understood and said once; a
// failed request is tried again after 1, 2, 4 … s up to `lastRetryMilliseconds`.
//
// Subclasses say how a network's requests are made and its replies read.
class Uploader : public QObject
{
    Q_OBJECT

public:
    // One upload interval: [start, end) and what the record holds inside it.
    struct Interval
    {
        std::int64_t startUtcMilliseconds = 0;
        std::int64_t endUtcMilliseconds = 0;
        std::int64_t counts = 0;
        std::int64_t countedSeconds = 0;
        double doseSum = 0.0;
        std::int64_t doseSeconds = 0;
        // The mean CPM of the 5 and 15 minutes before the end, for the networks that ask.
        std::optional<double> cpm5;
        std::optional<double> cpm15;

        double countsPerMinute() const { return countedSeconds > 0 ? 60.0 * double(counts) / double(countedSeconds) : 0.0; }
        // µSv/h, absent without a second of usable sensitivity.
        std::optional<double> dose() const
        {
            return doseSeconds > 0 ? std::optional<double>(doseSum / double(doseSeconds)) : std::nullopt;
        }
    };

    // What a network's reply means.
    enum class Outcome {
        Accepted,     // the intervals are taken: go on after them
        TooSoon,      // asked again too early: the same intervals after the network's interval
        LoginRefused, // the account, key or id is wrong: tried again, slowly, until fixed
        Rejected,     // the network refuses these values for good: skipped, and said
        Failed,       // the server or the link failed: tried again with a growing delay
    };
    struct Reply
    {
        Outcome outcome = Outcome::Failed;
        QString text; // the network's own words, short, for the state and the log
    };

    // A request to send: its method ("GET", "POST"), the request with its headers, and the body.
    struct Request
    {
        QByteArray method = "GET";
        QNetworkRequest request;
        QByteArray body;
    };

    struct Settings
    {
        // The section's keys, as read from the uploads file (and the environment).
        QMap<QString, QString> keys;
        std::int64_t intervalSeconds = 60;
        QUrl baseUrl;
        // The station id, for the networks that name the sender.
        QString stationId;
        // The least time between two requests, and the longest a request may take.
        std::int64_t spacingMilliseconds = 30'000;
        int timeoutMilliseconds = 30'000;
        // The delay after a failure doubles from the first to the last; after a refused login
        // it is at least loginRetryMilliseconds, since asking again soon does not mend one.
        std::int64_t firstRetryMilliseconds = 1000;
        std::int64_t lastRetryMilliseconds = 900'000;
        std::int64_t loginRetryMilliseconds = 60'000;
        // How far back a queue reaches after a long stop.
        std::int64_t catchUpSeconds = 7 * 86400;
        // Whose runs are sent: only what the sound card measured is a measurement of the
        // place; a replayed file or the simulated tube is not.
        SourceKind source = SourceKind::SoundCard;
    };

    // The state, for the window's menu, the log, /api/uploads and the metrics.
    struct State
    {
        std::optional<std::int64_t> lastSentUtcMilliseconds;   // when the last accepted request went
        std::optional<std::int64_t> sentUntilUtcMilliseconds;  // the end of the last interval taken
        std::int64_t queued = 0;                                 // intervals with data waiting, about
        QString lastReply;                                       // the network's last words, or the failure
        bool failing = false;
    };

    // The most a reply may hold; a longer one is cut off as a failure.
    static constexpr qint64 mostReplyBytes = 64 * 1024;
    // The record keeps its newest seconds in batches of up to 10 s: an interval is sent once it
    // ended this long ago, so that all its seconds are in the record.
    static constexpr std::int64_t recordLagMilliseconds = 12'000;
    // How often the queue's length is counted again while nothing is sent.
    static constexpr std::int64_t queueCountMilliseconds = 10'000;

    using WallClock = std::function<std::int64_t()>;

    ~Uploader() override;

    // The network's name in the uploads file, the state and the log ("radmon", …).
    virtual QString network() const = 0;

    // Reads the record at `recordPath`; starts from `sentUntil` (the end of the last interval
    // the network took, kept from an earlier run), or from now on a first run.
    void start(const QString &recordPath, std::optional<std::int64_t> sentUntilUtcMilliseconds);
    void setWallClock(WallClock clock) { m_wallClock = std::move(clock); }
    const Settings &settings() const { return m_settings; }
    const State &state() const { return m_state; }
    QJsonObject stateJson() const;
    // A request is on its way.
    bool isSending() const { return !m_reply.isNull(); }
    // Looks for intervals to send now (it also does so every second by itself).
    void poll();

signals:
    // An interval or a batch was taken: `sentUntil` is to be kept for the next run.
    void progressed(std::int64_t sentUntilUtcMilliseconds);
    // Something to tell the user, in English, said once for each new reason: refused, failing,
    // sending again, caught up.
    void notice(const QString &message);
    void stateChanged();

protected:
    Uploader(Settings settings, QNetworkAccessManager *network, QObject *parent);

    // Whether the network takes a time with each value: then missed intervals are sent later.
    virtual bool takesTime() const = 0;
    // The most intervals one request carries.
    virtual int batchSize() const { return 1; }
    // Whether the intervals need their 5- and 15-minute means.
    virtual bool trailingMeans() const { return false; }
    virtual Request request(const std::vector<Interval> &intervals) const = 0;
    virtual Reply read(int httpStatus, const QByteArray &body) const = 0;

    // A key of the section ("" when absent).
    QString key(const QString &name) const { return m_settings.keys.value(name); }
    // The network's URL: the base with `path` (when the base has no path of its own) and a query.
    QUrl url(const QString &path, const QList<std::pair<QString, QString>> &query) const;
    // Times as networks write them: ISO 8601 UTC with a Z, and "YYYY-MM-DD HH:MM:SS" UTC.
    static QString isoTime(std::int64_t utcMilliseconds);
    static QString plainTime(std::int64_t utcMilliseconds);
    // A value with `decimals` decimals and no exponent.
    static QString number(double value, int decimals);

private:
    // The next intervals with data after m_sentUntil that have ended, at most batchSize().
    std::vector<Interval> pending(std::int64_t now);
    void addTrailingMeans(std::vector<Interval> &intervals, RecordReader &record);
    void send(std::vector<Interval> intervals);
    void onFinished();
    void finish(const Reply &reply);
    void countQueued(std::int64_t now);
    RecordReader *reader();

    Settings m_settings;
    QNetworkAccessManager *m_network;
    WallClock m_wallClock;
    QString m_recordPath;
    std::unique_ptr<RecordReader> m_reader;
    std::int64_t m_sentUntil = 0;
    State m_state;
    QTimer m_tick;
    QPointer<QNetworkReply> m_reply;
    std::vector<Interval> m_inFlight;
    // No request before this time: the network's spacing, or the delay after a failure.
    std::int64_t m_nextRequestAt = 0;
    std::int64_t m_retryMilliseconds = 0;
    std::int64_t m_queuedCountedAt = std::numeric_limits<std::int64_t>::min() / 2;
    Outcome m_lastOutcome = Outcome::Accepted;
    QString m_lastSaid;
    bool m_started = false;
};
