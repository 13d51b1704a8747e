#pragma once

#include <QLibrary>

#include <memory>

// Finds and loads one of the program's modules, each holding what only some runs need, so that
// a run maps only the libraries it uses: the console mode never maps the window's, and only a
// run that saves the test plot maps Qt Gui.
class ProgramModule
{
public:
    enum class Part {
        Console, // the console mode, the export, the calibration, the suggestion, the device list
        Window,  // the measurement window
        Plot,    // the test plot saved as a PNG
    };

    // The loaded module, or nothing with one line on standard error (missing, or not loadable).
    static std::unique_ptr<QLibrary> load(Part part);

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

private:
    static void reportMissingEntry(const QLibrary &module, const char *name);
};
