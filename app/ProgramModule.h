#pragma once

#include <QLibrary>

#include <memory>

// Finds and loads one of the program's modules, each holding what only some runs need, so that
// a run maps only the libraries it uses: the console mode never maps the window's, only a run
// that saves the test plot maps Qt Gui, and the window maps Qt Charts only once it opens a chart.
class ProgramModule
{
public:
    enum class Part {
        Console, // the console mode, the export, the calibration, the suggestion, the device list
        Window,  // the measurement window
        Plot,    // the test plot saved as a PNG
        Charts,  // the window's history window and suggestion dialog, which draw with Qt Charts
    };

    // The loaded module, or nothing with one line on standard error (missing, or not loadable),
    // which `reason` also gets when given.
    static std::unique_ptr<QLibrary> load(Part part, QString *reason = nullptr);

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
