#pragma once

#include <QLibrary>

#include <memory>

// Finds and loads one of the program's modules, each holding what only some runs need, so that
// a run maps only the libraries it uses: the console mode never maps the window's, only a run
// that saves the test plot maps Qt Gui, only one that records or publishes maps Qt SQL, Qt
// Network's TLS and libmosquitto, only one that uses the sound card maps libpulse, and the
// window maps Qt Charts only once it opens a window drawn with it.
class ProgramModule
{
public:
    enum class Part {
        Console,   // the console mode, the suggestion, the device list
        Window,    // the measurement window
        Plot,      // the test plot saved as a PNG
        Services,  // the console mode's record and publishers, the export, the calibration
        SoundCard, // the console mode's sound card input, its input list and the click
        Charts,    // the window's history window and suggestion dialog, which draw with Qt Charts
    };

    // The loaded module, or nothing with one line on standard error (missing, or not loadable),
    // or with that line in `error` when one is given.
    static std::unique_ptr<QLibrary> load(Part part, QString *error = nullptr);
    // The same, loaded the first time and kept to the end of the process, for a part that a run
    // reaches from more than one place.
    static QLibrary *loadOnce(Part part, QString *error);

    // One of the module's entries, or nothing with one line on standard error: a module of
    // another build.
    template <typename Entry>
    static Entry entry(QLibrary &module, const char *name)
    {
        const auto found = reinterpret_cast<Entry>(module.resolve(name));
        if (!found)
            reportMissingEntry(module, name);
        return found;
    }

    // What is said of a module that lacks the entry `name`.
    static QString missingEntryText(const QLibrary &module, const char *name);

private:
    static void reportMissingEntry(const QLibrary &module, const char *name);
};
