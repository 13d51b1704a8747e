#pragma once

#include "Form1.h"
#include "LinkedChartWindows.h"
#include "Station.h"

#include <QLineEdit>
#include <QPushButton>

#include <cstdio>
#include <memory>

// The measurement window made as the program makes it, on the simulated tube (30 CPM, seed 1)
// with a record, shown, with the history window open beside it when asked, and measuring: the
// set-up the window benchmarks share. `fast` hands the seconds over as fast as the window
// takes them instead of once a second.
class SimulatedWindow
{
public:
    SimulatedWindow(const QString &recordFile, bool history, bool fast, const char *program)
    {
        StationSettings settings;
        settings.input.kind = SourceKind::Simulation;
        settings.input.simulatedCountsPerMinute = 30.0;
        settings.input.seed = 1;
        settings.input.fast = fast;
        settings.recordFile = recordFile;
        settings.recordSource = SourceKind::Simulation;
        QString error;
        m_station = Station::create(settings, &error);
        if (!m_station) {
            std::fprintf(stderr, "%s: %s\n", program, qUtf8Printable(error));
            return;
        }
        m_window = std::make_unique<Form1>(*m_station);
        m_window->setChartWindows(&LinkedChartWindows::instance());
        m_window->setHistoryRecord(settings.recordFile, settings.recordSource, m_station->recorder());
        m_window->show();
        if (history)
            m_window->showHistory();
    }

    // Null when the station could not be made (said on standard error).
    Station *station() const { return m_station.get(); }
    Form1 &window() const { return *m_window; }

    // Start, with the tube's sensitivity, without which Start asks for one.
    void start() const
    {
        m_window->Text7->setText(QStringLiteral("100"));
        m_window->cmdRec->click();
    }
    void stop() const { m_window->cmdStop->click(); }

private:
    std::unique_ptr<Station> m_station;
    std::unique_ptr<Form1> m_window;
};
