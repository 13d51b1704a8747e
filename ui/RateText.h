#pragma once

#include <QCoreApplication>
#include <QString>

#include <optional>

// How the windows write a rate or a dose with its 95 % interval: by the interval's two ends,
// since at low counts it is far from symmetric about the rate, all to the decimals that give
// half its width two significant digits, so the figures say no more than the counts know.
class RateText
{
    Q_DECLARE_TR_FUNCTIONS(RateText)

public:
    // The decimals that give `halfWidth` two significant digits (0–6); `fallbackDecimals`
    // when it is 0.
    static int decimalsFor(double halfWidth, int fallbackDecimals);
    // The decimals for an interval from `lower` to `upper` (from `lower` on, without an upper
    // end) around `value`.
    static int decimalsFor(double value, double lower, std::optional<double> upper, int fallbackDecimals);
    // `value` to `decimals`, in the window's locale.
    static QString number(double value, int decimals);
    // "17.0–45.8", or "from 17.0" without an upper end, to `decimals`.
    static QString range(double lower, std::optional<double> upper, int decimals);
    // "31.2 (17.0–45.8)", or "31.2 (from 17.0)": for a line that says it shows 95 % intervals.
    static QString withRange(double value, double lower, std::optional<double> upper, int fallbackDecimals);
};
