#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

// The tubes the user has calibrated, kept with the window's settings in
// $XDG_CONFIG_HOME/kovarin/kovarin.conf, so that Settings → Tube preset offers them again at
// the next start. The console takes the same figures by option (--sensitivity,
// --sensitivity-uncertainty).
class CustomTubes
{
public:
    struct Tube
    {
        QString name;
        double sensitivity = 0.0;         // cps per µSv/h
        double relativeUncertainty = 0.0; // standard, 0–1
        QString isotope;                  // what the figure holds for
        QString method;                   // how it was calibrated, in the window's language
        QDateTime calibratedUtc;
    };

    // The settings file, where the window's settings live (WindowSettings::defaultPath()); the
    // tubes are its group "tubes", which the window's own saving leaves alone.
    static QString settingsPath();
    // Every tube kept, by name.
    static QList<Tube> load();
    // Keeps `tube`, replacing one of the same name. False when the file cannot be written.
    static bool save(const Tube &tube);
};
