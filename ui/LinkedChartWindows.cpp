/*
 * Builds the history window and the suggestion dialog from their classes, ties the caller's
 * callbacks to their signals, and passes span reads and writes straight to the window.
 */
#include "LinkedChartWindows.h"

#include "HistoryWindow.h"
#include "SuggestionDialog.h"

LinkedChartWindows &LinkedChartWindows::instance()
{
    static LinkedChartWindows windows;
    return windows;
}

HistoryWindow *LinkedChartWindows::openHistory(MeasurementSession &session, const HistoryStart &start,
                                               QWidget *parent, QString *)
{
    auto *window = new HistoryWindow(session, start.recordPath, start.source, parent);
    window->setRecorder(start.recorder);
    window->setSpan(start.spanSeconds);
    // Connected only after setSpan(), so the starting span is not reported back to the caller; an
    // empty callback is left unconnected.
    if (start.spanChanged)
        QObject::connect(window, &HistoryWindow::spanChanged, window, start.spanChanged);
    return window;
}

std::int64_t LinkedChartWindows::historySpan(const HistoryWindow &window)
{
    return window.span();
}

void LinkedChartWindows::setHistorySpan(HistoryWindow &window, std::int64_t spanSeconds)
{
    window.setSpan(spanSeconds);
}

SuggestionDialog *LinkedChartWindows::openSuggestion(
    MeasurementSession &session, std::function<void(const ThresholdSuggestion::Settings &)> accepted,
    QWidget *parent, QString *)
{
    auto *dialog = new SuggestionDialog(session, parent);
    // The dialog deletes itself once closed, so the returned pointer must not be used after that.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(dialog, &SuggestionDialog::settingsAccepted, dialog, std::move(accepted));
    return dialog;
}
