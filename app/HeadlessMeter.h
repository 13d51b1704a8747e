#pragma once

#include "MeasurementSession.h"
#include "MeterOptions.h"
#include "ModuleEntries.h"
#include "Station.h"

#include <QEventLoop>
#include <QLibrary>
#include <QObject>

#include <array>
#include <memory>
#include <string>

class ClickOutput;

// The console mode, the station's face without a window: one measurement of its Station,
// printing after each handled second the four result texts (elapsed seconds, total count,
// CPM, dose), tab-separated, one flushed line each; or, with --json, the whole judged reading as
// one JSON object a line.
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

    // Measures with the detector settings of `options`; `station` must outlive the meter.
    HeadlessMeter(Station &station, const MeterOptions &options, QObject *parent = nullptr);

    // Runs the measurement to its end (end of a replay, the duration, a stop signal, a test
    // plot or a failure) and returns the exit status.
    int run();
    // A stop signal: the run ends cleanly, with the status the signal calls for.
    void stopOnSignal(int signalNumber);

private:
    void reportCondition(const QString &kind, bool active, const QString &detail);

    void printLine(const Reading &reading, const StationWatch::Verdict &verdict);
    // The reading as one JSON line, as every output gives it, with the alarm and health state
    // judged on it, and the dead time the intervals show so far.
    QByteArray jsonLine(const Reading &reading, const StationWatch::Verdict &verdict) const;
    void savePlot(std::span<const std::uint8_t> samples, std::int16_t threshold, std::int16_t deadBand, bool inverted);
    void finish(int status);

    Station &m_station;
    MeterOptions m_options;
    MeasurementSession *m_session;
    ClickOutput *m_clicks = nullptr; // with --click
    std::unique_ptr<QLibrary> m_plotModule; // with --plot
    decltype(&kovarinPlotPng) m_plotPng = nullptr;
    // Elapsed seconds, total count, CPM and dose, as the window's result fields would show.
    std::array<std::string, 4> m_texts{"0", "0", "0", "0"};
    qint64 m_handledBuffers = 0;
    bool m_started = false;
    bool m_finished = false;
    int m_status = statusDone;
    QEventLoop m_loop;
};
