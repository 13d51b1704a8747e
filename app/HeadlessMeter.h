#pragma once

#include "MeasurementSession.h"
#include "MeterOptions.h"
#include "StationWatch.h"

#include <QEventLoop>
#include <QObject>

#include <array>
#include <string>

class CaptureComponent;
class ClickPlayer;

// The console mode: one measurement with no window, through the same session as the window,
// printing after each handled second the four result texts (elapsed seconds, total count,
// CPM, dose), tab-separated, one flushed line each; or, with --json, the whole reading as one
// JSON object a line.
class HeadlessMeter : public QObject
{
    Q_OBJECT

public:
    // Exit statuses: the run ended as asked (end of a replay, --duration, the test plot,
    // SIGINT or SIGTERM); the input was lost or a write failed (standard output, the plot);
    // a bad option or file refused before anything started. A hangup or SIGQUIT ends the
    // run as cleanly, with the shell's status for that signal (128 + its number).
    static constexpr int statusDone = 0;
    static constexpr int statusFailed = 1;
    static constexpr int statusBadInput = 2;

    HeadlessMeter(CaptureComponent *capture, const MeterOptions &options, QObject *parent = nullptr);

    // Runs the measurement to its end (end of a replay, the duration, a stop signal, a test
    // plot or a failure) and returns the exit status.
    int run();

    // The alarms and tube health of this run, judged on the session's readings.
    StationWatch &stationWatch() { return *m_watch; }

signals:
    // The session is made, its watch follows it, and it has not started yet: every other
    // consumer of its readings (the record, the publishers) subscribes now.
    void sessionReady(MeasurementSession *session);

private:
    void reportCondition(const QString &kind, bool active, const QString &detail);

    void printLine(const Reading &reading);
    // The reading as one JSON line, with the alarm and health state judged on it.
    QByteArray jsonLine(const Reading &reading) const;
    void savePlot(std::span<const std::uint8_t> samples, std::int16_t threshold, std::int16_t deadBand, bool inverted);
    void stopOnSignal(int signalNumber);
    void finish(int status);

    CaptureComponent *m_capture;
    MeterOptions m_options;
    MeasurementSession *m_session = nullptr;
    StationWatch *m_watch = nullptr;
    ClickPlayer *m_clicks = nullptr; // with --click
    // Elapsed seconds, total count, CPM and dose, as the window's result fields would show.
    std::array<std::string, 4> m_texts{"0", "0", "0", "0"};
    qint64 m_handledBuffers = 0;
    bool m_started = false;
    bool m_finished = false;
    int m_status = statusDone;
    QEventLoop m_loop;
};
