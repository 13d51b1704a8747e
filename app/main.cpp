#include "HeadlessMeter.h"
#include "MeterOptions.h"
#include "ModuleEntries.h"
#include "ProgramModule.h"
#include "StandardOutput.h"

#include <QCoreApplication>
#include <QLibrary>
#include <QString>

#include <csignal>
#include <cstdio>
#include <memory>
#include <optional>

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
        } else if (options->headless || options->suggestSettings || options->listDevices
                   || !options->exportFile.isEmpty() || options->figures.calibration) {
            const std::unique_ptr<QLibrary> module = ProgramModule::load(ProgramModule::Part::Console);
            const auto run = module ? ProgramModule::entry<decltype(&kovarinRunWithoutWindow)>(
                                          *module, "kovarinRunWithoutWindow")
                                    : nullptr;
            status = run ? run(*options) : HeadlessMeter::statusFailed;
        } else if (const std::unique_ptr<QLibrary> module = ProgramModule::load(ProgramModule::Part::Window); !module) {
            status = HeadlessMeter::statusFailed;
        } else if (const auto run = ProgramModule::entry<decltype(&kovarinRunWindow)>(*module, "kovarinRunWindow");
                   !run) {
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
