#include "ChartModule.h"

#include "ModuleEntries.h"
#include "ProgramModule.h"
#include "StandardError.h"

#include <utility>

ChartWindows *ChartModule::loaded(QString *why)
{
    if (m_windows)
        return m_windows;
    std::unique_ptr<QLibrary> module = ProgramModule::load(ProgramModule::Part::Charts, why);
    if (!module) {
        StandardError::error(*why);
        return nullptr;
    }
    const auto entry = ProgramModule::entry<decltype(&kovarinChartWindows)>(*module, "kovarinChartWindows");
    if (!entry) {
        *why = ProgramModule::missingEntryText(*module, "kovarinChartWindows");
        return nullptr;
    }
    m_windows = entry();
    // Never unloaded: the windows it made may outlive this object, until the run ends.
    m_module = std::move(module);
    return m_windows;
}

HistoryWindow *ChartModule::openHistory(MeasurementSession &session, const HistoryStart &start, QWidget *parent,
                                        QString *why)
{
    ChartWindows *windows = loaded(why);
    return windows ? windows->openHistory(session, start, parent, why) : nullptr;
}

std::int64_t ChartModule::historySpan(const HistoryWindow &window)
{
    return m_windows->historySpan(window);
}

void ChartModule::setHistorySpan(HistoryWindow &window, std::int64_t spanSeconds)
{
    m_windows->setHistorySpan(window, spanSeconds);
}

SuggestionDialog *ChartModule::openSuggestion(MeasurementSession &session,
                                              std::function<void(const ThresholdSuggestion::Settings &)> accepted,
                                              QWidget *parent, QString *why)
{
    ChartWindows *windows = loaded(why);
    return windows ? windows->openSuggestion(session, std::move(accepted), parent, why) : nullptr;
}
