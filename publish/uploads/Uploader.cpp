/*
 * Cuts the recorded seconds into intervals of fixed length and sends them to one network, oldest
 * first, one request at a time. A timer started by start() runs poll(), which collects what is due
 * with pending() and passes it to send(); the subclass builds the request and reads the answer,
 * and finish() decides whether to move on and how long to wait. The queue itself is not stored: it
 * is what the record holds between m_sentUntil and the newest finished interval, so that one time
 * is enough to resume from.
 */
#include "Uploader.h"

#include "RecordReader.h"
#include "RecordSchema.h"

#include <QDateTime>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSet>
#include <QUrlQuery>

#include <algorithm>
#include <cmath>

namespace {

// Rounds down to a multiple of `step`, below zero too, where plain division would round up: with a
// step of 60000, 130000 gives 120000 and -1 gives -60000. `step` must be above 0, so an interval
// needs at least one second.
std::int64_t floorTo(std::int64_t value, std::int64_t step)
{
    const std::int64_t quotient = value / step;
    return (value % step != 0 && value < 0 ? quotient - 1 : quotient) * step;
}

} // namespace

Uploader::Uploader(Settings settings, QNetworkAccessManager *network, QObject *parent)
    : QObject(parent)
    , m_settings(std::move(settings))
    , m_network(network)
    , m_wallClock([] { return QDateTime::currentMSecsSinceEpoch(); })
{
    m_tick.setInterval(1000);
    connect(&m_tick, &QTimer::timeout, this, &Uploader::poll);
}

Uploader::~Uploader()
{
    if (m_reply) {
        // abort() emits finished at once, which would run onFinished() on an object being
        // destroyed; so the signals are cut first.
        m_reply->disconnect(this);
        m_reply->abort();
        m_reply->deleteLater();
    }
}

void Uploader::start(const QString &recordPath, std::optional<std::int64_t> sentUntilUtcMilliseconds)
{
    m_recordPath = recordPath;
    // Started at 12:07:30 with 300 s, a first run begins at 12:05:00, so the interval under way is
    // the first to be sent.
    const std::int64_t intervalMilliseconds = m_settings.intervalSeconds * 1000;
    // A first run sends what comes from now on, not the whole record.
    m_sentUntil = sentUntilUtcMilliseconds.value_or(floorTo(m_wallClock(), intervalMilliseconds));
    if (sentUntilUtcMilliseconds)
        m_state.sentUntilUtcMilliseconds = m_sentUntil;
    m_started = true;
    m_tick.start();
    countQueued(m_wallClock());
}

QJsonObject Uploader::stateJson() const
{
    // A time not known yet is given as null, so the key is there from the start.
    const auto time = [](const std::optional<std::int64_t> &utc) {
        return utc ? QJsonValue(isoTime(*utc)) : QJsonValue(QJsonValue::Null);
    };
    return {
        {QStringLiteral("network"), network()},
        {QStringLiteral("intervalSeconds"), qint64(m_settings.intervalSeconds)},
        {QStringLiteral("lastSent"), time(m_state.lastSentUtcMilliseconds)},
        {QStringLiteral("sentUntil"), time(m_state.sentUntilUtcMilliseconds)},
        {QStringLiteral("queued"), qint64(m_state.queued)},
        {QStringLiteral("lastReply"), m_state.lastReply},
        {QStringLiteral("failing"), m_state.failing},
    };
}

// Opens the record on first need and gives null while it cannot, trying again at each call, so the
// record may appear after start(). m_reader keeps ownership, and pending() drops it after a failed
// read, so the pointer must not be stored.
RecordReader *Uploader::reader()
{
    if (!m_reader && RecordSchema::inspect(m_recordPath) == RecordSchema::FileKind::Ours) {
        QString error;
        m_reader = RecordReader::open(m_recordPath, &error);
    }
    return m_reader.get();
}

// Collects the intervals from m_sentUntil up to the last one that ended at least
// recordLagMilliseconds ago. With 300 s, a lag of 5 s and the time 12:07:30, the last ends at
// 12:05:00. Changes nothing in the queue: the same intervals come again until finish() moves
// m_sentUntil.
std::vector<Uploader::Interval> Uploader::pending(std::int64_t now)
{
    const std::int64_t length = m_settings.intervalSeconds * 1000;
    const std::int64_t readyEnd = floorTo(now - recordLagMilliseconds, length);
    std::int64_t from = std::max(m_sentUntil, readyEnd - m_settings.catchUpSeconds * 1000);
    // Without a time of its own a value is taken as now: only the latest interval is still true.
    if (!takesTime())
        from = std::max(from, readyEnd - length);
    std::vector<Interval> intervals;
    RecordReader *record = reader();
    if (from >= readyEnd || !record)
        return intervals;
    const std::size_t most = std::size_t(std::max(1, batchSize()));
    const bool read = record->forEachSecond(from, readyEnd, m_settings.source, [&](const RecordReader::Second &second) {
        // An interval is only made by a counted second, so a gap in the measurement gives none and
        // countedSeconds is at least 1.
        if (!second.counted)
            return true;
        const std::int64_t start = floorTo(second.endedUtcMilliseconds, length);
        if (intervals.empty() || intervals.back().startUtcMilliseconds != start) {
            // Stops at the first second of the interval after the batch, so the last one taken is
            // whole; the rest waits for the next request.
            if (intervals.size() == most)
                return false;
            intervals.push_back(Interval{start, start + length, 0, 0, 0.0, 0, std::nullopt, std::nullopt});
        }
        Interval &interval = intervals.back();
        interval.counts += second.pulses;
        ++interval.countedSeconds;
        // As the record's sums count a dose: the seconds whose dose field showed one.
        if (second.doseMicrosievertsPerHour && second.sensitivity && *second.sensitivity > 0.0) {
            // Each second is divided by its own sensitivity, so a change within the interval is
            // counted rightly.
            interval.doseSum += double(second.pulses) / *second.sensitivity;
            ++interval.doseSeconds;
        }
        return true;
    });
    if (read && !intervals.empty() && trailingMeans())
        addTrailingMeans(intervals, *record);
    if (!read) {
        // Opened again at the next look.
        m_reader.reset();
        // A half-read interval must not go out: once accepted, it would be passed over with counts
        // missing.
        intervals.clear();
    }
    return intervals;
}

// Fills the 5- and 15-minute means with one more walk over the record, starting 15 minutes before
// the first interval's end, which covers the windows of the later ones too. `intervals` must not
// be empty, and the seconds must come in order of time for the binary search.
void Uploader::addTrailingMeans(std::vector<Interval> &intervals, RecordReader &record)
{
    constexpr std::int64_t fiveMinutes = 300'000;
    constexpr std::int64_t fifteenMinutes = 900'000;
    struct Counted
    {
        std::int64_t end;
        std::int32_t pulses;
    };
    std::vector<Counted> seconds;
    record.forEachSecond(intervals.front().endUtcMilliseconds - fifteenMinutes, intervals.back().endUtcMilliseconds,
                         m_settings.source, [&seconds](const RecordReader::Second &second) {
                             if (second.counted)
                                 seconds.push_back({second.endedUtcMilliseconds, second.pulses});
                             return true;
                         });
    // The mean over [from, to) by counted seconds, not by the window's length: 75 pulses in 150
    // counted seconds of a 300 s window give 60 * 75 / 150 = 30 per minute, not 15. No counted
    // second gives nothing.
    const auto mean = [&seconds](std::int64_t from, std::int64_t to) -> std::optional<double> {
        const auto first = std::lower_bound(seconds.begin(), seconds.end(), from,
                                            [](const Counted &c, std::int64_t t) { return c.end < t; });
        const auto last = std::lower_bound(first, seconds.end(), to,
                                           [](const Counted &c, std::int64_t t) { return c.end < t; });
        if (first == last)
            return std::nullopt;
        std::int64_t pulses = 0;
        for (auto it = first; it != last; ++it)
            pulses += it->pulses;
        return 60.0 * double(pulses) / double(last - first);
    };
    for (Interval &interval : intervals) {
        interval.cpm5 = mean(interval.endUtcMilliseconds - fiveMinutes, interval.endUtcMilliseconds);
        interval.cpm15 = mean(interval.endUtcMilliseconds - fifteenMinutes, interval.endUtcMilliseconds);
    }
}

// The range must be worked out as in pending(), or the number told would differ from what is sent.
void Uploader::countQueued(std::int64_t now)
{
    const std::int64_t length = m_settings.intervalSeconds * 1000;
    const std::int64_t readyEnd = floorTo(now - recordLagMilliseconds, length);
    std::int64_t from = std::max(m_sentUntil, readyEnd - m_settings.catchUpSeconds * 1000);
    if (!takesTime())
        from = std::max(from, readyEnd - length);
    std::int64_t queued = 0;
    RecordReader *record = reader();
    if (record && from < readyEnd) {
        // From the per-minute sums, so that a long queue costs little to count; an interval
        // shorter than a minute is counted as the minute's share.
        QSet<std::int64_t> starts;
        record->forEachMinute(from, readyEnd, m_settings.source, [&](const RecordReader::Bin &minute) {
            if (minute.countedSeconds <= 0)
                return true;
            // The set counts an interval once however many of its minutes hold counts: at 300 s,
            // five minutes give one start. A minute that began before `from` is moved up to it, so
            // that it does not add an interval already sent. At 10 s each minute adds 60000 /
            // 10000 = 6.
            if (length >= 60'000)
                starts.insert(floorTo(std::max(minute.startUtcMilliseconds, from), length));
            else
                queued += 60'000 / length;
            return true;
        });
        queued += starts.size();
    }
    m_queuedCountedAt = now;
    if (queued != m_state.queued) {
        m_state.queued = queued;
        emit stateChanged();
    }
}

void Uploader::poll()
{
    if (!m_started)
        return;
    const std::int64_t now = m_wallClock();
    // The queue's length is told while it waits too, from the per-minute sums.
    if (now - m_queuedCountedAt >= queueCountMilliseconds)
        countQueued(now);
    // m_inFlight and m_reply have room for one request, so a second must not start before the
    // first is finished.
    if (m_reply || now < m_nextRequestAt)
        return;
    std::vector<Interval> intervals = pending(now);
    if (intervals.empty()) {
        countQueued(now);
        return;
    }
    send(std::move(intervals));
}

void Uploader::send(std::vector<Interval> intervals)
{
    // The request is built before the intervals are moved into m_inFlight, which leaves them empty
    // here; finish() needs them there to know how far the batch reached.
    Request outgoing = request(intervals);
    outgoing.request.setTransferTimeout(m_settings.timeoutMilliseconds);
    outgoing.request.setHeader(QNetworkRequest::UserAgentHeader, QStringLiteral("Kovarin/%1").arg(KOVARIN_VERSION));
    m_inFlight = std::move(intervals);
    m_reply = m_network->sendCustomRequest(outgoing.request, outgoing.method, outgoing.body);
    QNetworkReply *reply = m_reply;
    // A reply larger than any network's answer is cut off before it is held.
    connect(reply, &QNetworkReply::readyRead, this, [reply] {
        if (reply->bytesAvailable() > mostReplyBytes) {
            // Set before abort(), which emits finished at once; onFinished() could not otherwise
            // tell this from a timeout, as both end as a cancelled operation.
            reply->setProperty("tooLarge", true);
            reply->abort();
        }
    });
    connect(reply, &QNetworkReply::finished, this, &Uploader::onFinished);
}

void Uploader::onFinished()
{
    QNetworkReply *reply = m_reply;
    if (!reply)
        return;
    // Deleted later, as this runs inside the reply's own signal and the reply is still read below.
    reply->deleteLater();
    m_reply = nullptr;
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    Reply understood;
    if (reply->property("tooLarge").toBool()) {
        understood = {Outcome::Failed, QStringLiteral("a reply of more than %1 KiB").arg(mostReplyBytes / 1024)};
    } else if (reply->error() == QNetworkReply::OperationCanceledError ||
               reply->error() == QNetworkReply::TimeoutError) {
        understood = {Outcome::Failed, QStringLiteral("no answer within %1 s").arg(m_settings.timeoutMilliseconds / 1000)};
    } else if (!status.isValid()) {
        understood = {Outcome::Failed, reply->errorString()};
    } else {
        // An HTTP error such as 401 also sets error(), but it has a status and so comes here,
        // where the subclass can tell its meaning.
        understood = read(status.toInt(), reply->readAll().left(mostReplyBytes));
    }
    finish(understood);
}

void Uploader::finish(const Reply &reply)
{
    const std::int64_t now = m_wallClock();
    const std::vector<Interval> intervals = std::move(m_inFlight);
    m_inFlight.clear();
    const QString name = network();
    const auto sayOnce = [this](const QString &message) {
        if (message == m_lastSaid)
            return;
        m_lastSaid = message;
        emit notice(message);
    };
    m_state.lastReply = reply.text;
    const Outcome previous = m_lastOutcome;
    m_lastOutcome = reply.outcome;
    switch (reply.outcome) {
    case Outcome::Accepted:
    case Outcome::Rejected:
        // Refused values are passed over like accepted ones, or they would hold up the queue
        // behind them. The answer counts for the batch as a whole, hence its last interval.
        m_sentUntil = intervals.back().endUtcMilliseconds;
        m_state.sentUntilUtcMilliseconds = m_sentUntil;
        m_retryMilliseconds = 0;
        m_nextRequestAt = now + m_settings.spacingMilliseconds;
        m_state.failing = reply.outcome == Outcome::Rejected;
        if (reply.outcome == Outcome::Accepted) {
            m_state.lastSentUtcMilliseconds = now;
            // Said on the change to Accepted only: the text may differ each time, like an entry
            // number, and would get past sayOnce().
            if (previous != Outcome::Accepted || m_lastSaid.isEmpty())
                sayOnce(QStringLiteral("%1: sending (%2).").arg(name, reply.text));
        } else {
            sayOnce(QStringLiteral("%1 refused the values up to %2 and they are skipped: %3")
                        .arg(name, isoTime(m_sentUntil), reply.text));
        }
        emit progressed(m_sentUntil);
        break;
    case Outcome::TooSoon:
        // m_sentUntil stays, so the same readings are due again after the wait.
        m_nextRequestAt = now + std::max(m_settings.spacingMilliseconds, m_settings.intervalSeconds * 1000);
        sayOnce(QStringLiteral("%1 says the reading came too soon (%2); waiting %3 s.")
                    .arg(name, reply.text)
                    .arg((m_nextRequestAt - now) / 1000));
        break;
    case Outcome::LoginRefused:
    case Outcome::Failed: {
        // The wait doubles up to the last delay, but is never below the first one for its kind.
        // Say the first is 10 s, the login's 600 s and the last 3600 s: two failures wait 10 s and
        // 20 s, then a refused login gives min(40, 3600) = 40, raised to 600.
        const std::int64_t first = reply.outcome == Outcome::LoginRefused
            ? std::max(m_settings.loginRetryMilliseconds, m_settings.firstRetryMilliseconds)
            : m_settings.firstRetryMilliseconds;
        m_retryMilliseconds = m_retryMilliseconds == 0 ? first
                                                       : std::min(m_retryMilliseconds * 2, m_settings.lastRetryMilliseconds);
        m_retryMilliseconds = std::max(m_retryMilliseconds, first);
        m_nextRequestAt = now + m_retryMilliseconds;
        m_state.failing = true;
        sayOnce(reply.outcome == Outcome::LoginRefused
                    ? QStringLiteral("%1 refused the login (%2): check its section of the uploads file; trying again "
                                     "from time to time, the readings waiting.")
                          .arg(name, reply.text)
                    : QStringLiteral("%1 cannot be reached (%2); trying again with a growing delay, the readings "
                                     "waiting.")
                          .arg(name, reply.text));
        break;
    }
    }
    countQueued(now);
    emit stateChanged();
    // Catching up goes on as soon as the spacing allows.
    if (now >= m_nextRequestAt)
        QTimer::singleShot(0, this, &Uploader::poll);
}

QUrl Uploader::url(const QString &path, const QList<std::pair<QString, QString>> &query) const
{
    QUrl url = m_settings.baseUrl;
    QString base = url.path();
    // The paths given here begin with a slash, so those at the end of the base are taken off.
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    url.setPath(base + path);
    // Values are encoded beforehand, as QUrlQuery would leave a plus sign as it is, which servers
    // often read as a space; it goes out as %2B.
    QUrlQuery items;
    for (const auto &[name, value] : query)
        items.addQueryItem(name, QString::fromLatin1(QUrl::toPercentEncoding(value)));
    url.setQuery(items);
    return url;
}

// Whole seconds with a Z for UTC: 0 gives 1970-01-01T00:00:00Z.
QString Uploader::isoTime(std::int64_t utcMilliseconds)
{
    return QDateTime::fromMSecsSinceEpoch(utcMilliseconds, Qt::UTC).toString(Qt::ISODate);
}

QString Uploader::plainTime(std::int64_t utcMilliseconds)
{
    return QDateTime::fromMSecsSinceEpoch(utcMilliseconds, Qt::UTC).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// Fixed notation with a decimal point in every locale, never an exponent: 0.00001 with 4 decimals
// gives 0.0000.
QString Uploader::number(double value, int decimals)
{
    return QString::number(value, 'f', decimals);
}
