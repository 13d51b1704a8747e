/*
 * Runs one listening session in a nested event loop and reports what it suggests. listen builds
 * the session and the listener, queues the start and waits in m_loop. The listener's end, a failed
 * session, a replay that runs out and stop() all lead to finish, which ends the listening once and
 * lets the loop return. run turns the outcome into a report and an exit status.
 */
#include "SettingsSuggester.h"

#include "CaptureComponent.h"
#include "MeasurementSession.h"
#include "StandardOutput.h"
#include "SuggestionReport.h"

#include <QJsonDocument>
#include <QLocale>
#include <QTimer>

#include <cstdio>

SettingsSuggester::SettingsSuggester(CaptureComponent *capture, const MeterOptions &options, QObject *parent)
    : QObject(parent)
    , m_capture(capture)
    , m_options(options)
{
}

std::optional<ThresholdSuggestion::Result> SettingsSuggester::listen()
{
    // Fixed for the whole run: the lambda below holds its own copy and gives the session the same
    // texts at each call.
    MeasurementSession::Inputs inputs;
    inputs.fields.threshold = m_options.threshold.toStdString();
    inputs.fields.deadBand = m_options.deadBand.toStdString();
    inputs.fields.sampleStep = m_options.sampleStep.toStdString();
    inputs.fields.sensitivity = m_options.sensitivity.toStdString();
    inputs.invertInput = m_options.invertInput;

    m_session = new MeasurementSession(m_capture, NumberText(QLocale::system().decimalPoint().toStdString()),
                                       [inputs] { return inputs; }, this);
    const bool wholeReplay = !m_options.duration && m_options.fast
        && m_capture->sourceKind() == SourceKind::Replay;
    // A duration that was given wins, even for a fast replay. Without one, a live input or a
    // replay that is not fast leaves this empty, and the listener's own limits hold.
    const std::optional<qint64> wanted = wholeReplay ? std::optional<qint64>(maximumReplaySeconds) : m_options.duration;
    m_listener = new SuggestionListener(*m_session, this);
    m_listener->setFixedSeconds(wanted);
    m_listener->listen();
    connect(m_listener, &SuggestionListener::finished, this, [this] { finish(); });
    connect(m_session, &MeasurementSession::failed, this, [this](const QString &message) {
        std::fprintf(stderr, "%s\n", qUtf8Printable(message));
        m_failed = true;
        // Queued, so that finish does not shut the session down while it is still emitting
        // `failed`.
        QTimer::singleShot(0, this, [this] { finish(); });
    });
    // The end of a replay before the wanted seconds: analyse what there is.
    connect(m_session, &MeasurementSession::capturingChanged, this, [this](bool capturing) {
        // Before start has returned true, a false here is not the end of a replay and is passed
        // over.
        if (!capturing && m_started)
            finish();
    });
    if (wholeReplay)
        std::fprintf(stderr, "Listening to the whole replay (at most %lld s)%s...\n",
                     static_cast<long long>(maximumReplaySeconds), m_options.invertInput ? " (inverted)" : "");
    else if (wanted)
        std::fprintf(stderr, "Listening to %lld s of sound%s...\n", static_cast<long long>(*wanted),
                     m_options.invertInput ? " (inverted)" : "");
    else
        std::fprintf(stderr, "Listening for %lld s or more, until %zu pulses are seen (at most %lld s)%s...\n",
                     static_cast<long long>(SuggestionListener::minimumSeconds), ThresholdSuggestion::pulsesWanted,
                     static_cast<long long>(SuggestionListener::maximumSeconds), m_options.invertInput ? " (inverted)" : "");
    // The analysis needs no dose, so any sensitivity text starts; a text of spaces shows none.
    const QString sensitivity = m_options.sensitivity.isEmpty() ? QStringLiteral(" ") : m_options.sensitivity;
    QTimer::singleShot(0, this, [this, sensitivity] { m_started = m_session->start(sensitivity); });
    // exit has no effect on a loop that is not running yet, so after an early finish exec would
    // wait for an exit already spent.
    if (!m_finished)
        m_loop.exec();
    // A failure outweighs what was heard: nothing is returned even if the listener has a result.
    if (m_failed)
        return std::nullopt;
    if (!m_listener->result()) {
        std::fprintf(stderr, "No sound arrived to analyse.\n");
        return std::nullopt;
    }
    return m_listener->result();
}

int SettingsSuggester::run()
{
    const std::optional<ThresholdSuggestion::Result> result = listen();
    if (!result)
        return 1;
    // Compact JSON has no line end of its own, so both forms are given one.
    const QByteArray report = m_options.json
        ? QJsonDocument(SuggestionReport::json(*result)).toJson(QJsonDocument::Compact) + '\n'
        : (SuggestionReport::lines(*result, m_options.invertInput).join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8();
    const QString failure = StandardOutput::write(report);
    if (!failure.isEmpty()) {
        std::fprintf(stderr, "kovarin: Cannot write to standard output (%s).\n", qUtf8Printable(failure));
        return 1;
    }
    return 0;
}

void SettingsSuggester::stop()
{
    m_stopRequested = true;
    finish();
}

void SettingsSuggester::finish()
{
    if (m_finished || !m_session)
        return;
    // Set before the calls below, so that a signal they set off which leads back here returns at
    // the test above.
    m_finished = true;
    // Ended early (a replay's end, a stop signal): what was heard is analysed.
    if (m_listener)
        m_listener->finishNow();
    m_session->shutDown();
    m_loop.exit(0);
}
