#include "PageTexts.h"

#include "StationWatch.h"

#include <QJsonArray>
#include <QList>
#include <QTranslator>

#include <memory>
#include <optional>
#include <utility>

namespace {

struct Text
{
    const char *key;
    const char *english;
};

// The keys are what page.js looks texts up by.
constexpr Text pageTexts[] = {
    {"title", QT_TRANSLATE_NOOP("StationPage", "Kovarin station")},
    {"elapsed", QT_TRANSLATE_NOOP("StationPage", "Elapsed time (s)")},
    {"total", QT_TRANSLATE_NOOP("StationPage", "Total count")},
    {"cpm", QT_TRANSLATE_NOOP("StationPage", "CPM")},
    {"dose", QT_TRANSLATE_NOOP("StationPage", "Dose rate (µSv/h)")},
    {"averages", QT_TRANSLATE_NOOP("StationPage", "Averages with their 95 % intervals")},
    {"window", QT_TRANSLATE_NOOP("StationPage", "Over")},
    {"counts", QT_TRANSLATE_NOOP("StationPage", "Counts")},
    {"window1m", QT_TRANSLATE_NOOP("StationPage", "1 minute")},
    {"window5m", QT_TRANSLATE_NOOP("StationPage", "5 minutes")},
    {"window15m", QT_TRANSLATE_NOOP("StationPage", "15 minutes")},
    {"window60m", QT_TRANSLATE_NOOP("StationPage", "60 minutes")},
    {"windowSinceStart", QT_TRANSLATE_NOOP("StationPage", "Since Start")},
    {"alarm", QT_TRANSLATE_NOOP("StationPage", "Alarm")},
    {"noAlarm", QT_TRANSLATE_NOOP("StationPage", "No alarm")},
    {"alarmsOff", QT_TRANSLATE_NOOP("StationPage", "Alarms off: no usable sensitivity")},
    {"health", QT_TRANSLATE_NOOP("StationPage", "Tube health")},
    {"healthy", QT_TRANSLATE_NOOP("StationPage", "No problem")},
    //: Between the names of the alarms, or of the tube problems, that hold together.
    {"separator", QT_TRANSLATE_NOOP("StationPage", ", ")},
    {"net", QT_TRANSLATE_NOOP("StationPage", "Above the background, over 5 minutes")},
    {"netCpm", QT_TRANSLATE_NOOP("StationPage", "Net rate (CPM)")},
    {"decisionThreshold", QT_TRANSLATE_NOOP("StationPage", "Decision threshold y* (CPM)")},
    {"detectionLimit", QT_TRANSLATE_NOOP("StationPage", "Detection limit y# (CPM)")},
    {"aboveBackground", QT_TRANSLATE_NOOP("StationPage", "above background")},
    {"background", QT_TRANSLATE_NOOP("StationPage", "Background")},
    {"backgroundFigures",
     QT_TRANSLATE_NOOP("StationPage", "%1 CPM, from %2 counts in %3 hours of the record (alarms and storms left out)")},
    {"noBackground",
     QT_TRANSLATE_NOOP("StationPage", "No background learned yet: the record needs an hour of this input.")},
    {"riseDesign", QT_TRANSLATE_NOOP("StationPage", "Rise alarm: one false alarm in %1 years at this background; a "
                                                    "doubling is expected to be called after about %2 s, ten times "
                                                    "after about %3 s.")},
    {"riseWaiting", QT_TRANSLATE_NOOP("StationPage", "Rise alarm: off until a background is learned.")},
    {"riseOff", QT_TRANSLATE_NOOP("StationPage", "Rise alarm: off.")},
    {"uncertainty", QT_TRANSLATE_NOOP("StationPage", "± one standard uncertainty.")},
    {"doseReceived", QT_TRANSLATE_NOOP("StationPage", "Dose received")},
    {"period", QT_TRANSLATE_NOOP("StationPage", "Period")},
    {"hoursMissing", QT_TRANSLATE_NOOP("StationPage", "Hours missing")},
    {"today", QT_TRANSLATE_NOOP("StationPage", "Today (UTC)")},
    {"thisMonth", QT_TRANSLATE_NOOP("StationPage", "This month")},
    {"thisYear", QT_TRANSLATE_NOOP("StationPage", "This year")},
    {"since", QT_TRANSLATE_NOOP("StationPage", "Since %1")},
    {"noDose", QT_TRANSLATE_NOOP("StationPage", "No dose received: the station keeps no record.")},
    {"history", QT_TRANSLATE_NOOP("StationPage", "History")},
    {"span600", QT_TRANSLATE_NOOP("StationPage", "10 minutes")},
    {"span3600", QT_TRANSLATE_NOOP("StationPage", "1 hour")},
    {"span86400", QT_TRANSLATE_NOOP("StationPage", "24 hours")},
    {"span604800", QT_TRANSLATE_NOOP("StationPage", "7 days")},
    {"spanall", QT_TRANSLATE_NOOP("StationPage", "Everything")},
    {"band", QT_TRANSLATE_NOOP("StationPage", "95 % interval")},
    {"runStart", QT_TRANSLATE_NOOP("StationPage", "Run began")},
    {"noHistory", QT_TRANSLATE_NOOP("StationPage", "Nothing was measured in this span.")},
    {"station", QT_TRANSLATE_NOOP("StationPage", "Station")},
    {"input", QT_TRANSLATE_NOOP("StationPage", "Input")},
    {"tube", QT_TRANSLATE_NOOP("StationPage", "Tube")},
    {"customTube", QT_TRANSLATE_NOOP("StationPage", "custom, %1 cps/(µSv/h)")},
    {"noSensitivity", QT_TRANSLATE_NOOP("StationPage", "no usable sensitivity")},
    {"sound-card", QT_TRANSLATE_NOOP("StationPage", "sound card")},
    {"replay", QT_TRANSLATE_NOOP("StationPage", "replayed file")},
    {"simulation", QT_TRANSLATE_NOOP("StationPage", "simulated tube")},
    {"defaultInput", QT_TRANSLATE_NOOP("StationPage", "default input")},
    {"live", QT_TRANSLATE_NOOP("StationPage", "Live")},
    {"stale", QT_TRANSLATE_NOOP("StationPage", "No live readings: the measurement is stopped or its input is lost.")},
    {"waiting", QT_TRANSLATE_NOOP("StationPage", "Waiting for the first reading…")},
    {"lost", QT_TRANSLATE_NOOP("StationPage", "The connection to the station is lost; trying again…")},
    {"uploads", QT_TRANSLATE_NOOP("StationPage", "Public maps")},
    {"lastSent", QT_TRANSLATE_NOOP("StationPage", "Last sent")},
    {"queued", QT_TRANSLATE_NOOP("StationPage", "Waiting")},
    {"lastReply", QT_TRANSLATE_NOOP("StationPage", "Last reply")},
    {"never", QT_TRANSLATE_NOOP("StationPage", "never")},
};

// The page's name of each condition the watch judges: a switch over every one, so that the
// compiler says so when a new condition would reach the page unnamed.
const char *conditionName(StationWatch::Condition condition)
{
    switch (condition) {
    case StationWatch::Condition::Warn:
        return QT_TRANSLATE_NOOP("StationPage", "WARN");
    case StationWatch::Condition::Alert:
        return QT_TRANSLATE_NOOP("StationPage", "ALERT");
    case StationWatch::Condition::Rise:
        return QT_TRANSLATE_NOOP("StationPage", "RISE");
    case StationWatch::Condition::NoPulses:
        return QT_TRANSLATE_NOOP("StationPage", "no pulses");
    case StationWatch::Condition::MissedPulses:
        return QT_TRANSLATE_NOOP("StationPage", "missed pulses");
    case StationWatch::Condition::Flat:
        return QT_TRANSLATE_NOOP("StationPage", "flat input");
    case StationWatch::Condition::Clipping:
        return QT_TRANSLATE_NOOP("StationPage", "clipping");
    case StationWatch::Condition::Storm:
        return QT_TRANSLATE_NOOP("StationPage", "noise storm");
    case StationWatch::Condition::Saturated:
        return QT_TRANSLATE_NOOP("StationPage", "saturated");
    case StationWatch::Condition::NotPoisson:
        return QT_TRANSLATE_NOOP("StationPage", "counts not Poisson");
    }
    return "";
}

// The page's Japanese, loaded once: the one translation file compiled into the program.
const QTranslator *japanese()
{
    static const std::unique_ptr<QTranslator> translator = [] {
        auto loaded = std::make_unique<QTranslator>();
        if (!loaded->load(QStringLiteral(":/i18n/kovarin_ja.qm")))
            loaded.reset();
        return loaded;
    }();
    return translator.get();
}

// `english` in `language`; the English where the translation lacks it.
QString translated(PageTexts::Language language, const char *english)
{
    const QTranslator *translator = language == PageTexts::Language::Japanese ? japanese() : nullptr;
    const QString shown = translator ? translator->translate("StationPage", english) : QString();
    return shown.isEmpty() ? QString::fromUtf8(english) : shown;
}

} // namespace

PageTexts::Language PageTexts::fromAcceptLanguage(const QByteArray &header)
{
    // The first of the highest weight among the languages we have wins.
    double bestWeight = 0.0;
    Language best = Language::English;
    for (const QByteArray &item : header.split(',')) {
        const QList<QByteArray> parts = item.split(';');
        const QByteArray tag = parts.value(0).trimmed().toLower();
        double weight = 1.0;
        for (qsizetype i = 1; i < parts.size(); ++i) {
            const QByteArray parameter = parts[i].trimmed();
            if (parameter.startsWith("q=")) {
                bool ok = false;
                weight = parameter.mid(2).toDouble(&ok);
                if (!ok)
                    weight = 0.0;
            }
        }
        const QByteArray primary = tag.split('-').value(0);
        std::optional<Language> language;
        if (primary == "ja")
            language = Language::Japanese;
        else if (primary == "en")
            language = Language::English;
        if (language && weight > bestWeight) {
            bestWeight = weight;
            best = *language;
        }
    }
    return best;
}

QString PageTexts::code(Language language)
{
    return language == Language::Japanese ? QStringLiteral("ja") : QStringLiteral("en");
}

QJsonObject PageTexts::texts(Language language)
{
    QJsonObject texts;
    for (const Text &text : pageTexts)
        texts.insert(QLatin1String(text.key), translated(language, text.english));
    return texts;
}

QJsonObject PageTexts::watch(Language language)
{
    QJsonArray conditions;
    for (const StationWatch::Condition condition : StationWatch::conditions) {
        conditions.append(QJsonObject{{QStringLiteral("key"), StationWatch::key(condition)},
                                      {QStringLiteral("alarm"), StationWatch::isAlarm(condition)},
                                      {QStringLiteral("name"), translated(language, conditionName(condition))}});
    }
    return QJsonObject{{QStringLiteral("conditions"), conditions},
                       {QStringLiteral("confirmSeconds"), qint64(StationWatch::confirmSeconds)}};
}
