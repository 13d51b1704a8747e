#include "HeadlessMeter.h"
#include "MeterOptions.h"
#include "MeterRun.h"
#include "StandardOutput.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLibrary>
#include <QString>
#include <QStringList>

#include <csignal>
#include <cstdio>
#include <memory>
#include <optional>

namespace {

// The module with everything after the options, looked for only beside the program (the build
// tree) and where the install puts it, relative to the program's own file: never in the
// current folder, a variable of the environment or PATH, which others could point elsewhere.
std::unique_ptr<QLibrary> loadMeterModule()
{
    const QString programFolder = QCoreApplication::applicationDirPath();
    const QStringList candidates{
        programFolder + QStringLiteral("/" KOVARIN_MODULE_FILE),
        programFolder + QStringLiteral("/" KOVARIN_INSTALLED_MODULE_FOLDER "/" KOVARIN_MODULE_FILE),
    };
    QString path = candidates.constLast();
    for (const QString &candidate : candidates) {
        if (QFileInfo::exists(candidate)) {
            path = candidate;
            break;
        }
    }
    auto module = std::make_unique<QLibrary>(path);
    if (!module->load()) {
        std::fprintf(stderr, "kovarin: cannot load the meter's module: %s\n", qUtf8Printable(module->errorString()));
        return nullptr;
    }
    return module;
}

// One of the module's entries, or nothing with a line on standard error: a module of another
// build.
template <typename Entry>
Entry entryOf(QLibrary &module, const char *name)
{
    const auto entry = reinterpret_cast<Entry>(module.resolve(name));
    if (!entry)
        std::fprintf(stderr, "kovarin: the meter's module %s has no %s.\n", qUtf8Printable(module.fileName()), name);
    return entry;
}

} // namespace

int main(int argc, char **argv)
{
    // A write to a reader that has gone away fails with EPIPE, and one past the file-size limit
    // (ulimit -f, systemd's LimitFSIZE=) with EFBIG; each is said like any failed write (the
    // record's like a full disk), rather than end the process unseen with its scratch file left.
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
    QCoreApplication::setApplicationName(QStringLiteral("kovarin"));
    QCoreApplication::setApplicationVersion(QStringLiteral(KOVARIN_VERSION));
    int status = 0;
    {
        // The options are read before any window system is touched: help, the version, the
        // device list, the export, a refused option and the console mode all work without a
        // display.
        auto core = std::make_unique<QCoreApplication>(argc, argv);
        QString error;
        const std::optional<MeterOptions> options = MeterOptions::parse(argc, argv, &error);
        if (!options) {
            std::fprintf(stderr, "kovarin: %s\nTry 'kovarin --help'.\n", qUtf8Printable(error));
            status = HeadlessMeter::statusBadInput;
        } else if (!options->answer.isEmpty()) {
            status = StandardOutput::answer(options->answer) ? HeadlessMeter::statusDone : HeadlessMeter::statusFailed;
        } else if (const std::unique_ptr<QLibrary> module = loadMeterModule(); !module) {
            status = HeadlessMeter::statusFailed;
        } else if (options->headless || options->suggestSettings || options->listDevices
                   || !options->exportFile.isEmpty() || options->figures.calibration) {
            const auto run = entryOf<decltype(&kovarinRunWithoutWindow)>(*module, "kovarinRunWithoutWindow");
            status = run ? run(*options) : HeadlessMeter::statusFailed;
        } else if (const auto run = entryOf<decltype(&kovarinRunWindow)>(*module, "kovarinRunWindow"); !run) {
            status = HeadlessMeter::statusFailed;
        } else {
            core.reset(); // one application object at a time: the window's replaces it
            status = run(argc, argv, *options);
        }
    }
    // Everything of ours is closed by now: capture stopped, device closed, scratch file
    // removed, the record committed. Skip the static destructors of the libraries, so that
    // a clean run always ends with its own status.
    std::fflush(nullptr);
    std::_Exit(status);
}
