#pragma once

#include "ChartWindows.h"

// The chart windows of the classes linked with it: what the charts module hands the program,
// and what the tests open the windows with.
class LinkedChartWindows : public ChartWindows
{
public:
    // The one instance; it holds nothing.
    static LinkedChartWindows &instance();

    HistoryWindow *openHistory(MeasurementSession &session, const HistoryStart &start, QWidget *parent,
                               QString *why) override;
    std::int64_t historySpan(const HistoryWindow &window) override;
    void setHistorySpan(HistoryWindow &window, std::int64_t spanSeconds) override;
    SuggestionDialog *openSuggestion(MeasurementSession &session,
                                     std::function<void(const ThresholdSuggestion::Settings &)> accepted,
                                     QWidget *parent, QString *why) override;
};
