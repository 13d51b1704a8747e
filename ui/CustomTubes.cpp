/*
 * Reads and writes the user's tubes as one QSettings array, "tubes", in the window's INI file.
 * Nothing is held between calls: load() parses the array afresh, and save() goes through load(),
 * changes the list and writes the whole array back. An entry that load() turns down is therefore
 * not carried over by the next save().
 */
#include "CustomTubes.h"

#include "WindowSettings.h"

#include <QSettings>

#include <algorithm>

QString CustomTubes::settingsPath()
{
    return WindowSettings::defaultPath();
}

QList<CustomTubes::Tube> CustomTubes::load()
{
    QSettings settings(settingsPath(), QSettings::IniFormat);
    QList<Tube> tubes;
    // Gives 0 when the array is absent, so a first start yields an empty list.
    const int count = settings.beginReadArray(QStringLiteral("tubes"));
    for (int i = 0; i < count; ++i) {
        settings.setArrayIndex(i);
        Tube tube;
        tube.name = settings.value(QStringLiteral("name")).toString();
        tube.sensitivity = settings.value(QStringLiteral("sensitivity")).toDouble();
        tube.relativeUncertainty = settings.value(QStringLiteral("relativeUncertainty")).toDouble();
        tube.isotope = settings.value(QStringLiteral("isotope")).toString();
        tube.method = settings.value(QStringLiteral("method")).toString();
        tube.calibratedUtc = settings.value(QStringLiteral("calibratedUtc")).toDateTime();
        // A hand-edited entry without a usable figure is no tube.
        if (!tube.name.isEmpty() && tube.sensitivity > 0.0 && tube.relativeUncertainty >= 0.0)
            tubes.append(tube);
    }
    settings.endArray();
    // QString's < compares code units, so "Z" sorts before "a", whatever the locale.
    std::sort(tubes.begin(), tubes.end(), [](const Tube &a, const Tube &b) { return a.name < b.name; });
    return tubes;
}

bool CustomTubes::save(const Tube &tube)
{
    QList<Tube> tubes = load();
    // Removes each entry of that name, so duplicates in the file shrink to the one appended below.
    tubes.erase(std::remove_if(tubes.begin(), tubes.end(), [&](const Tube &kept) { return kept.name == tube.name; }),
                tubes.end());
    tubes.append(tube);
    QSettings settings(settingsPath(), QSettings::IniFormat);
    settings.beginWriteArray(QStringLiteral("tubes"), int(tubes.size()));
    for (int i = 0; i < tubes.size(); ++i) {
        settings.setArrayIndex(i);
        settings.setValue(QStringLiteral("name"), tubes[i].name);
        settings.setValue(QStringLiteral("sensitivity"), tubes[i].sensitivity);
        settings.setValue(QStringLiteral("relativeUncertainty"), tubes[i].relativeUncertainty);
        settings.setValue(QStringLiteral("isotope"), tubes[i].isotope);
        settings.setValue(QStringLiteral("method"), tubes[i].method);
        settings.setValue(QStringLiteral("calibratedUtc"), tubes[i].calibratedUtc);
    }
    settings.endArray();
    // Writes now, so that the status read next covers this write and not just the reading.
    settings.sync();
    return settings.status() == QSettings::NoError;
}
