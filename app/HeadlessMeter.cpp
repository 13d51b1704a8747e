#include "HeadlessMeter.h"

#include "ClickOutput.h"
#include "ModuleEntries.h"
#include "ProgramModule.h"
#include "CountedPulseTimes.h"
#include "PoissonInterval.h"
#include "ReadingJson.h"
#include "SoundCard.h"
#include "SoundFormat.h"
#include "StandardError.h"
#include "StandardOutput.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QTimer>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// At the end, the last second's clicks are played out for at most this long: the sound still
// queued (up to 3 s) and the output's own latency (up to 2 s), with room to spare.
constexpr int clickDrainMilliseconds = 6000;

QString systemError(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

// Writes `bytes` to the file named by `path` (the bytes given on the command line); returns
// the system's reason on failure, and then removes a regular file rather than leave a cut
// plot behind.
QString writeWhole(const QByteArray &path, const QByteArray &bytes)
{
    const int descriptor = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (descriptor < 0)
        return systemError(errno);
    int failure = 0;
    for (qsizetype done = 0; done < bytes.size() && failure == 0;) {
        const ssize_t written = ::write(descriptor, bytes.constData() + done, std::size_t(bytes.size() - done));
        if (written > 0)
            done += written;
        else if (errno != EINTR)
            failure = errno;
    }
    struct stat file{};
    const bool regular = ::fstat(descriptor, &file) == 0 && S_ISREG(file.st_mode);
    if (regular && failure == 0 && ::fsync(descriptor) != 0)
        failure = errno;
    if (::close(descriptor) != 0 && failure == 0)
        failure = errno;
    if (failure != 0 && regular)
        ::unlink(path.constData());
    return failure == 0 ? QString() : systemError(failure);
}

} // namespace

HeadlessMeter::HeadlessMeter(Station &station, const MeterOptions &options, QObject *parent)
    : QObject(parent)
    , m_station(station)
    , m_options(options)
    , m_session(&station.session())
{
}

int HeadlessMeter::run()
{
    // The plot's module (and with it Qt Gui) only for a run that saves the plot, and before
    // anything is measured, so that one that could not save it says so at once.
    if (!m_options.plotFile.isEmpty()) {
        m_plotModule = ProgramModule::load(ProgramModule::Part::Plot);
        m_plotPng = m_plotModule ? ProgramModule::entry<decltype(&kovarinPlotPng)>(*m_plotModule, "kovarinPlotPng")
                                 : nullptr;
        if (!m_plotPng)
            return statusFailed;
    }
    MeasurementSession::Inputs inputs;
    inputs.fields.threshold = m_options.threshold.toStdString();
    inputs.fields.deadBand = m_options.deadBand.toStdString();
    inputs.fields.sampleStep = m_options.sampleStep.toStdString();
    inputs.fields.sensitivity = m_options.sensitivity.toStdString();
    inputs.testRequested = !m_options.plotFile.isEmpty();
    inputs.invertInput = m_options.invertInput;
    inputs.deadTimeSeconds = m_options.deadTimeSeconds;

    m_station.setInputReader([inputs] { return inputs; });
    connect(&m_station.watch(), &StationWatch::stateChanged, this, &HeadlessMeter::reportCondition);
    connect(&m_station.watch(), &StationWatch::alarmsUnavailable, this,
            [](const QString &reason) { StandardError::error(QStringLiteral("Alarms off: %1.").arg(reason)); });
    if (m_options.click) {
        const auto sayUnavailable = [](const QString &reason) {
            StandardError::error(QStringLiteral("No click: the sound output cannot be used (%1); measuring goes on.").arg(reason));
        };
        QString error;
        m_clicks = SoundCard::makeClickOutput(this, &error);
        if (!m_clicks) {
            sayUnavailable(error);
        } else {
            connect(&m_station.pulseTimes(), &CountedPulseTimes::secondCounted, m_clicks,
                    [this](const std::vector<std::int32_t> &positions) { m_clicks->play(positions); });
            connect(m_clicks, &ClickOutput::unavailable, this, sayUnavailable);
        }
    }
    if (m_session->scratchFile().status() != ScratchFile::Status::Open)
        StandardError::error(QStringLiteral("Scratch file not held, measuring on: %1")
                       .arg(QString::fromStdString(m_session->scratchFile().error())));

    connect(m_session, &MeasurementSession::countersReset, this, [this](const QString &text) {
        m_texts[0] = m_texts[1] = text.toStdString();
    });
    // Each reading comes judged, so a JSON line carries the alarm and health state of its own second.
    connect(&m_station, &Station::readingJudged, this, &HeadlessMeter::printLine);
    connect(m_session, &MeasurementSession::testPlotRequested, this, &HeadlessMeter::savePlot);
    connect(m_session, &MeasurementSession::soundDropped, this, [](qint64 samples) {
        StandardError::error(QStringLiteral("Sound lost: %1 s (%2 samples) was not measured; the seconds counted are seconds of "
                                  "sound.")
                       .arg(QLocale::c().toString(double(samples) / SoundFormat::samplesPerSecond, 'f', 2))
                       .arg(samples));
    });
    connect(m_session, &MeasurementSession::failed, this, [this](const QString &message) {
        StandardError::error(message);
        m_status = statusFailed;
        // The component may not report the end of capture when it never started.
        QTimer::singleShot(0, this, [this] { finish(m_status); });
    });
    // Once started, any report that capture is off is the end: a very short replay may have
    // ended before the report that it began is handled.
    connect(m_session, &MeasurementSession::capturingChanged, this, [this](bool capturing) {
        if (!capturing && m_started)
            finish(m_status);
    });

    QTimer::singleShot(0, this, [this] { m_started = m_session->start(m_options.sensitivity); });
    const int status = m_finished ? m_status : m_loop.exec();
    // Once the measurement has ended, its last second included: nothing is held up by the wait.
    if (m_clicks)
        m_clicks->finish(clickDrainMilliseconds);
    return status;
}

void HeadlessMeter::printLine(const Reading &reading, const StationWatch::Verdict &verdict)
{
    const Meter::BufferReport &report = reading.report;
    if (m_finished)
        return;
    m_texts[0] = report.elapsedText;
    if (report.totalText)
        m_texts[1] = *report.totalText;
    m_texts[2] = report.cpmText;
    m_texts[3] = report.doseText;
    const std::string line = m_options.json
        ? jsonLine(reading, verdict).toStdString() + '\n'
        : m_texts[0] + '\t' + m_texts[1] + '\t' + m_texts[2] + '\t' + m_texts[3] + '\n';
    // A line that cannot be written (a full disk, a reader that has gone away) ends the run:
    // measuring on would only lose every line after it.
    if (const QString failure = StandardOutput::write(QByteArray::fromStdString(line)); !failure.isEmpty()) {
        StandardError::error(QStringLiteral("Cannot write to standard output (%1); stopped after %2 s.")
                       .arg(failure)
                       .arg(m_handledBuffers));
        finish(statusFailed);
        return;
    }

    ++m_handledBuffers;
    if (m_options.figures.untilPrecisionShare) {
        // The spot check: the mean since Start, once its interval is as narrow as asked.
        const RateAverages::Average &mean = reading.averages.sinceStart;
        const double relative = PoissonInterval::relativeHalfWidth(mean.counts);
        if (mean.countedSeconds > 0 && relative <= *m_options.figures.untilPrecisionShare) {
            const QLocale c = QLocale::c();
            StandardError::error(QStringLiteral("Precision reached: %1 CPM (95 %: %2-%3, ±%4 %) from %5 counts in %6 s.")
                           .arg(c.toString(mean.countsPerMinute(), 'f', 2), c.toString(mean.lower95() * 60.0, 'f', 2),
                                c.toString(mean.upper95() * 60.0, 'f', 2), c.toString(relative * 100.0, 'f', 2))
                           .arg(mean.counts)
                           .arg(mean.countedSeconds));
            finish(m_status);
            return;
        }
    }
    if (m_options.duration && m_handledBuffers >= *m_options.duration)
        finish(m_status);
}

QByteArray HeadlessMeter::jsonLine(const Reading &reading, const StationWatch::Verdict &verdict) const
{
    QJsonObject object = ReadingJson::object(reading, verdict.judgement());
    // The dead time the intervals between counts show, once enough have been heard.
    const std::optional<IntervalDeadTime::Estimate> estimate = m_station.intervals().estimate();
    object.insert(QStringLiteral("deadTimeFromIntervals"),
                  estimate ? QJsonValue(QJsonObject{{QStringLiteral("seconds"), estimate->deadTimeSeconds},
                                                    {QStringLiteral("uncertaintySeconds"), estimate->uncertaintySeconds},
                                                    {QStringLiteral("intervals"), qint64(estimate->intervals)}})
                           : QJsonValue());
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

void HeadlessMeter::savePlot(std::span<const std::uint8_t> samples, std::int16_t threshold, std::int16_t deadBand,
                             bool inverted)
{
    QByteArray png;
    const QString failure = m_plotPng(samples.data(), samples.size(), threshold, deadBand, inverted, &png)
                                ? writeWhole(m_options.plotFile, png)
                                : QStringLiteral("the image could not be made");
    if (!failure.isEmpty()) {
        StandardError::error(QStringLiteral("Cannot write the plot to \"%1\": %2.")
                       .arg(QString::fromLocal8Bit(m_options.plotFile), failure));
        m_status = statusFailed;
    }
}

void HeadlessMeter::stopOnSignal(int signalNumber)
{
    finish(signalNumber == SIGHUP || signalNumber == SIGQUIT ? 128 + signalNumber : statusDone);
}

// One line on standard error when an alarm or a tube-health condition starts or ends, in
// capitals when it starts; and the terminal's bell with it unless told to keep quiet.
void HeadlessMeter::reportCondition(const QString &kind, bool active, const QString &detail)
{
    const bool alarm = kind == StationWatch::key(StationWatch::Condition::Warn) ||
                       kind == StationWatch::key(StationWatch::Condition::Alert);
    const QString what = alarm ? QStringLiteral("alarm") : QStringLiteral("tube health");
    const QString line = active ? QStringLiteral("%1 %2 raised: %3").arg(what.toUpper(), kind, detail)
                                : QStringLiteral("%1 %2 cleared: %3").arg(what, kind, detail);
    StandardError::error(line);
    if (active && m_options.station.alarmSound && ::isatty(STDERR_FILENO)) {
        std::fputc('\a', stderr);
        std::fflush(stderr);
    }
}

void HeadlessMeter::finish(int status)
{
    if (m_finished)
        return;
    m_finished = true;
    m_status = status;
    m_station.shutDown();
    m_loop.exit(m_status);
}
