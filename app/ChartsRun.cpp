#include "ModuleEntries.h"

#include "LinkedChartWindows.h"

ChartWindows *kovarinChartWindows()
{
    return &LinkedChartWindows::instance();
}
