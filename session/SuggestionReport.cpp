#include "SuggestionReport.h"

#include "SoundFormat.h"

#include <QJsonArray>

QString SuggestionReport::verdict(ThresholdSuggestion::Verdict verdict)
{
    switch (verdict) {
    case ThresholdSuggestion::Verdict::Confident:
        return tr("confident");
    case ThresholdSuggestion::Verdict::TooFewPulses:
        return tr("too few pulses");
    case ThresholdSuggestion::Verdict::NoPlateau:
        return tr("no steady threshold");
    case ThresholdSuggestion::Verdict::NoiseTooHigh:
        return tr("noise too high");
    case ThresholdSuggestion::Verdict::NoPulses:
        return tr("no pulses seen");
    }
    return {};
}

QString SuggestionReport::verdictKey(ThresholdSuggestion::Verdict verdict)
{
    switch (verdict) {
    case ThresholdSuggestion::Verdict::Confident:
        return QStringLiteral("confident");
    case ThresholdSuggestion::Verdict::TooFewPulses:
        return QStringLiteral("too_few_pulses");
    case ThresholdSuggestion::Verdict::NoPlateau:
        return QStringLiteral("no_plateau");
    case ThresholdSuggestion::Verdict::NoiseTooHigh:
        return QStringLiteral("noise_too_high");
    case ThresholdSuggestion::Verdict::NoPulses:
        return QStringLiteral("no_pulses");
    }
    return {};
}

QString SuggestionReport::remedy(ThresholdSuggestion::Verdict verdict)
{
    switch (verdict) {
    case ThresholdSuggestion::Verdict::Confident:
        return {};
    case ThresholdSuggestion::Verdict::TooFewPulses:
        return tr("Listen longer: at a background of 20 to 30 CPM, 30 pulses take one to two minutes; a check "
                  "source near the tube brings them sooner.");
    case ThresholdSuggestion::Verdict::NoPlateau:
        return tr("Every threshold counts differently: raise the input level (the recording level of the sound "
                  "card, or the microphone boost), so that the pulses reach further from the baseline.");
    case ThresholdSuggestion::Verdict::NoiseTooHigh:
        return tr("The noise or the mains hum reaches as far as the pulses: raise the input level, use the line "
                  "input rather than the microphone input, keep the cable short and away from mains leads, and "
                  "power a laptop from its battery to break a ground loop.");
    case ThresholdSuggestion::Verdict::NoPulses:
        return tr("Nothing sharp leaves the noise: check that the counter is on and clicking, that its cable is in "
                  "the input being measured, and that the input is not muted or set to its lowest level.");
    }
    return {};
}

QString SuggestionReport::settingsText(const ThresholdSuggestion::Settings &settings)
{
    return tr("threshold %1, dead band %2, sampling step %3, input %4")
        .arg(settings.threshold)
        .arg(settings.deadBand)
        .arg(settings.sampleStep)
        .arg(settings.invert ? tr("inverted") : tr("not inverted"));
}

QString SuggestionReport::autoSettingsLine(const ThresholdSuggestion::Result &result)
{
    const QString heard = tr("%1 s, %2 pulses seen")
                              .arg(double(result.samplesAnalysed) / SoundFormat::samplesPerSecond, 0, 'f', 0)
                              .arg(result.pulsesSeen);
    if (result.verdict == ThresholdSuggestion::Verdict::Confident && result.settings)
        return tr("Auto settings: %1 (confident after %2).").arg(settingsText(*result.settings), heard);
    return tr("Auto settings: the suggestion is not confident (%1 after %2), so the given settings stay. %3")
        .arg(verdict(result.verdict), heard, remedy(result.verdict));
}

QStringList SuggestionReport::lines(const ThresholdSuggestion::Result &result, bool inverted)
{
    const PulseCensus::Noise &noise = result.noise;
    QStringList lines;
    lines << tr("Listened to: %1 s of sound%2.")
                 .arg(double(result.samplesAnalysed) / SoundFormat::samplesPerSecond, 0, 'f', 0)
                 .arg(inverted ? tr(", inverted (255 - sample)") : QString());
    lines << tr("Baseline: %1; noise band: %2 to %3.")
                 .arg(noise.baseline)
                 .arg(std::max(noise.baseline - noise.halfWidth, 0))
                 .arg(std::min(noise.baseline + noise.halfWidth, 255));
    if (noise.baselineHigh - noise.baselineLow > 2)
        lines << tr("The baseline itself moves between %1 and %2 (hum or drift).").arg(noise.baselineLow).arg(noise.baselineHigh);
    if (result.pulsesSeen == 0) {
        lines << tr("Pulses seen: none.");
    } else {
        lines << (result.pulsesGoUp != inverted ? tr("Pulses seen: %1, going up from the baseline, typically %2 levels.")
                                                : tr("Pulses seen: %1, going down from the baseline, typically %2 levels."))
                     .arg(result.pulsesSeen)
                     .arg(result.typicalDepth);
    }
    if (result.plateau && result.settings) {
        const ThresholdSuggestion::Plateau &plateau = *result.plateau;
        const auto [fewest, most] = std::minmax_element(plateau.counts.begin(), plateau.counts.end());
        lines << tr("Counting is steady for thresholds %1 to %2: %3 to %4 pulses.")
                     .arg(plateau.low)
                     .arg(plateau.high)
                     .arg(*fewest)
                     .arg(*most);
        const ThresholdSuggestion::Settings &settings = *result.settings;
        lines << tr("Suggested settings: %1.").arg(settingsText(settings));
        if (settings.deadBand < 0)
            lines << tr("The negative dead band arms the detector below %1 and counts a pulse once the sound is back "
                        "above %2, so ripple between the two never counts twice.")
                         .arg(settings.threshold + settings.deadBand)
                         .arg(settings.threshold - settings.deadBand);
    } else {
        lines << tr("Suggested settings: none.");
    }
    lines << tr("Verdict: %1.").arg(verdict(result.verdict));
    if (result.verdict == ThresholdSuggestion::Verdict::TooFewPulses)
        lines << tr("%1 of the %2 pulses wanted were seen.").arg(result.pulsesSeen).arg(ThresholdSuggestion::pulsesWanted);
    const QString todo = remedy(result.verdict);
    if (!todo.isEmpty())
        lines << todo;
    return lines;
}

QJsonObject SuggestionReport::json(const ThresholdSuggestion::Result &result)
{
    QJsonObject object;
    const std::optional<ThresholdSuggestion::Settings> &settings = result.settings;
    object.insert(QStringLiteral("threshold"), settings ? QJsonValue(settings->threshold) : QJsonValue());
    object.insert(QStringLiteral("dead_band"), settings ? QJsonValue(settings->deadBand) : QJsonValue());
    object.insert(QStringLiteral("sample_step"), settings ? QJsonValue(settings->sampleStep) : QJsonValue());
    object.insert(QStringLiteral("invert"), settings ? QJsonValue(settings->invert) : QJsonValue());
    object.insert(QStringLiteral("verdict"), verdictKey(result.verdict));
    object.insert(QStringLiteral("pulses_seen"), qint64(result.pulsesSeen));
    object.insert(QStringLiteral("pulses_go_up"), result.pulsesGoUp);
    object.insert(QStringLiteral("seconds"), qint64(result.samplesAnalysed / std::size_t(SoundFormat::samplesPerSecond)));
    object.insert(QStringLiteral("baseline"), result.noise.baseline);
    object.insert(QStringLiteral("noise_half_width"), result.noise.halfWidth);
    object.insert(QStringLiteral("typical_depth"), result.typicalDepth);
    if (result.plateau) {
        QJsonArray counts;
        for (const std::int64_t count : result.plateau->counts)
            counts.append(qint64(count));
        object.insert(QStringLiteral("plateau"), QJsonObject{{QStringLiteral("low"), result.plateau->low},
                                                             {QStringLiteral("high"), result.plateau->high},
                                                             {QStringLiteral("counts"), counts}});
    } else {
        object.insert(QStringLiteral("plateau"), QJsonValue());
    }
    return object;
}
