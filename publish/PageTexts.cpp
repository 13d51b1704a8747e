#include "PageTexts.h"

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
    {"warn", QT_TRANSLATE_NOOP("StationPage", "WARN")},
    {"alert", QT_TRANSLATE_NOOP("StationPage", "ALERT")},
    {"rise", QT_TRANSLATE_NOOP("StationPage", "RISE")},
    {"alarmsOff", QT_TRANSLATE_NOOP("StationPage", "Alarms off: no usable sensitivity")},
    {"health", QT_TRANSLATE_NOOP("StationPage", "Tube health")},
    {"healthy", QT_TRANSLATE_NOOP("StationPage", "No problem")},
    {"no_pulses", QT_TRANSLATE_NOOP("StationPage", "no pulses")},
    {"missed_pulses", QT_TRANSLATE_NOOP("StationPage", "missed pulses")},
    {"flat", QT_TRANSLATE_NOOP("StationPage", "flat input")},
    {"clipping", QT_TRANSLATE_NOOP("StationPage", "clipping")},
    {"storm", QT_TRANSLATE_NOOP("StationPage", "noise storm")},
    {"saturated", QT_TRANSLATE_NOOP("StationPage", "saturated")},
    {"not_poisson", QT_TRANSLATE_NOOP("StationPage", "counts not Poisson")},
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
    const QTranslator *translator = language == Language::Japanese ? japanese() : nullptr;
    QJsonObject texts;
    for (const Text &text : pageTexts) {
        QString shown = translator ? translator->translate("StationPage", text.english) : QString();
        if (shown.isEmpty())
            shown = QString::fromUtf8(text.english);
        texts.insert(QLatin1String(text.key), shown);
    }
    return texts;
}
