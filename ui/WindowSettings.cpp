/*
 * Loads and saves the window's settings as keys of an INI file. read() starts from a
 * default-constructed WindowSettings and replaces a value when the file holds a usable one, so a
 * missing file or a bad entry leaves defaults behind. write() clears the keys this code owns, sets
 * them afresh and syncs, so the file mirrors the object while other owners' groups stay. Both
 * share the key names below, which must stay the same for existing files to be understood.
 */
#include "WindowSettings.h"

#include "DeadTime.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

#include <algorithm>
#include <array>
#include <cmath>

namespace {

// The keys of the file, grouped as the window's menus are.
const QString thresholdKey = QStringLiteral("fields/threshold");
const QString deadBandKey = QStringLiteral("fields/deadBand");
const QString sampleStepKey = QStringLiteral("fields/sampleStep");
const QString sensitivityKey = QStringLiteral("fields/sensitivity");
const QString presetKey = QStringLiteral("tube/preset");
const QString deadTimeKey = QStringLiteral("tube/deadTimeSeconds");
const QString warnKey = QStringLiteral("alarms/warnLevel");
const QString alertKey = QStringLiteral("alarms/alertLevel");
const QString alarmWindowKey = QStringLiteral("alarms/windowSeconds");
const QString alarmSoundKey = QStringLiteral("alarms/sound");
const QString deviceKey = QStringLiteral("input/device");
const QString invertKey = QStringLiteral("input/invert");
const QString spanKey = QStringLiteral("history/span");
const QString placesGroup = QStringLiteral("places");

// The spans that read() accepts; a number in the file that is not one of these leaves the default
// span.
constexpr std::array<std::int64_t, 5> spans{HistoryBins::tenMinutes, HistoryBins::oneHour, HistoryBins::oneDay,
                                            HistoryBins::sevenDays, HistoryBins::everything};

} // namespace

QString WindowSettings::defaultPath()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
        .filePath(QStringLiteral("kovarin/kovarin.conf"));
}

WindowSettings WindowSettings::read(const QString &path)
{
    WindowSettings settings;
    if (!QFileInfo::exists(path))
        return settings;
    const QSettings file(path, QSettings::IniFormat);
    // The fallback is for an absent key; a key that is present but empty gives an empty text, so a
    // field the user cleared stays cleared.
    const auto text = [&file](const QString &key, const QString &fallback) {
        const QVariant value = file.value(key);
        return value.isValid() ? value.toString() : fallback;
    };
    settings.threshold = text(thresholdKey, settings.threshold);
    settings.deadBand = text(deadBandKey, settings.deadBand);
    settings.sampleStep = text(sampleStepKey, settings.sampleStep);
    settings.sensitivity = text(sensitivityKey, settings.sensitivity);
    // A preset by name: one of the built-in tubes or a calibrated one; the window takes it as
    // Custom when it has no such tube any more.
    settings.preset = text(presetKey, QString()).trimmed();

    bool ok = false;
    // An absent key and the empty text that write() stores for "no dead time" both fail the
    // conversion, which leaves deadTimeSeconds unset.
    const double deadTime = file.value(deadTimeKey).toDouble(&ok);
    if (ok && DeadTime::isUsable(deadTime))
        settings.deadTimeSeconds = deadTime;

    // Read into a separate copy, so that a bad value never leaves settings.alarms half changed.
    // With a warn level of 0.3 and an alert level of 0.2 in the file, settingsProblem() objects
    // and the window length is dropped along with both levels.
    StationWatch::Settings alarms;
    alarms.warnLevel = file.value(warnKey, alarms.warnLevel).toDouble(&ok);
    // The next conversion overwrites ok, so the result so far is gathered in usable.
    bool usable = ok;
    alarms.alertLevel = file.value(alertKey, alarms.alertLevel).toDouble(&ok);
    usable = usable && ok;
    alarms.windowSeconds = file.value(alarmWindowKey, qint64(alarms.windowSeconds)).toLongLong(&ok);
    usable = usable && ok;
    // The levels go together: one that does not fit the other leaves both at their defaults.
    if (usable && StationWatch::settingsProblem(alarms).isEmpty())
        settings.alarms = alarms;
    settings.alarmSound = file.value(alarmSoundKey, settings.alarmSound).toBool();

    settings.device = text(deviceKey, settings.device);
    settings.invertInput = file.value(invertKey, settings.invertInput).toBool();
    const std::int64_t span = file.value(spanKey, qint64(settings.historySpan)).toLongLong(&ok);
    if (ok && std::find(spans.begin(), spans.end(), span) != spans.end())
        settings.historySpan = span;

    for (const QString &key : file.allKeys()) {
        // The part after the slash is the window's object name: "places/Form1" loses its first 6 +
        // 1 characters and becomes "Form1".
        if (key.startsWith(placesGroup + QLatin1Char('/')))
            settings.places.insert(key.mid(placesGroup.size() + 1), file.value(key).toByteArray());
    }
    return settings;
}

QString WindowSettings::write(const QString &path) const
{
    QSettings file(path, QSettings::IniFormat);
    // Everything but what others keep in the same file: the calibrated tubes (CustomTubes) and
    // the figures' start date and background span (FiguresWindow) are the user's data, which
    // neither a save nor a reset to defaults throws away.
    for (const QString &key : file.allKeys()) {
        // Removing the old keys first makes a place that is no longer in the map vanish from the
        // file too; setValue() alone would leave it there.
        if (!key.startsWith(QLatin1String("tubes/")) && !key.startsWith(QLatin1String("figures/")))
            file.remove(key);
    }
    file.setValue(thresholdKey, threshold);
    file.setValue(deadBandKey, deadBand);
    file.setValue(sampleStepKey, sampleStep);
    file.setValue(sensitivityKey, sensitivity);
    file.setValue(presetKey, preset);
    // No dead time is stored as an empty text, not as 0, so that read() can tell it from a number.
    file.setValue(deadTimeKey, deadTimeSeconds ? QVariant(*deadTimeSeconds) : QVariant(QString()));
    file.setValue(warnKey, alarms.warnLevel);
    file.setValue(alertKey, alarms.alertLevel);
    file.setValue(alarmWindowKey, qint64(alarms.windowSeconds));
    file.setValue(alarmSoundKey, alarmSound);
    file.setValue(deviceKey, device);
    file.setValue(invertKey, invertInput);
    file.setValue(spanKey, qint64(historySpan));
    for (auto place = places.cbegin(); place != places.cend(); ++place)
        file.setValue(placesGroup + QLatin1Char('/') + place.key(), place.value());
    // setValue() may only change the copy in memory; syncing here makes a failure to write show in
    // status() while it can still be returned.
    file.sync();
    switch (file.status()) {
    case QSettings::NoError:
        return {};
    case QSettings::AccessError:
        return QStringLiteral("%1 cannot be written").arg(path);
    case QSettings::FormatError:
        break;
    }
    return QStringLiteral("%1 is not a settings file").arg(path);
}
