#pragma once

#include "ThresholdSuggestion.h"

#include <QCoreApplication>
#include <QJsonObject>
#include <QString>
#include <QStringList>

// The suggested detector settings put into words, the same for the window and the console:
// one finding a line, then what to do, in English unless a translation is installed (the
// "SuggestionReport" context); and as one JSON object for scripts.
class SuggestionReport
{
    Q_DECLARE_TR_FUNCTIONS(SuggestionReport)

public:
    static QString verdict(ThresholdSuggestion::Verdict verdict);
    // The verdict's name in the JSON: "confident", "too_few_pulses", "no_plateau",
    // "noise_too_high", "no_pulses".
    static QString verdictKey(ThresholdSuggestion::Verdict verdict);
    // What to do about a verdict short of confident; empty when confident.
    static QString remedy(ThresholdSuggestion::Verdict verdict);
    // "threshold 98, dead band 0, sampling step 1, input not inverted".
    static QString settingsText(const ThresholdSuggestion::Settings &settings);
    // What a console station does with a suggestion, in one line: the settings it measures
    // with, chosen or kept, and why.
    static QString autoSettingsLine(const ThresholdSuggestion::Result &result);
    // `inverted`: whether the sound listened to had been inverted already.
    static QStringList lines(const ThresholdSuggestion::Result &result, bool inverted);
    // {threshold, dead_band, sample_step, invert (null without settings), verdict, pulses_seen,
    //  pulses_go_up, seconds, baseline, noise_half_width, typical_depth, plateau: null or
    //  {low, high, counts}}.
    static QJsonObject json(const ThresholdSuggestion::Result &result);
};
