#include "ProgramModule.h"

#include "StandardError.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QString>
#include <QStringList>

namespace {

QString fileName(ProgramModule::Part part)
{
    switch (part) {
    case ProgramModule::Part::Console:
        return QStringLiteral(KOVARIN_CONSOLE_MODULE_FILE);
    case ProgramModule::Part::Window:
        return QStringLiteral(KOVARIN_WINDOW_MODULE_FILE);
    case ProgramModule::Part::Plot:
        break;
    }
    return QStringLiteral(KOVARIN_PLOT_MODULE_FILE);
}

QString description(ProgramModule::Part part)
{
    switch (part) {
    case ProgramModule::Part::Console:
        return QStringLiteral("console");
    case ProgramModule::Part::Window:
        return QStringLiteral("window");
    case ProgramModule::Part::Plot:
        break;
    }
    return QStringLiteral("plot");
}

} // namespace

// Looked for only beside the program (the build tree) and where the install puts it, relative
// to the program's own file: never in the current folder, a variable of the environment or
// PATH, which others could point elsewhere.
std::unique_ptr<QLibrary> ProgramModule::load(Part part)
{
    const QString programFolder = QCoreApplication::applicationDirPath();
    const QString name = fileName(part);
    const QStringList candidates{
        programFolder + QLatin1Char('/') + name,
        programFolder + QStringLiteral("/" KOVARIN_INSTALLED_MODULE_FOLDER "/") + name,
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
        StandardError::error(
            QStringLiteral("cannot load the %1 module: %2").arg(description(part), module->errorString()));
        return nullptr;
    }
    return module;
}

void ProgramModule::reportMissingEntry(const QLibrary &module, const char *name)
{
    StandardError::error(QStringLiteral("the module %1 has no %2.").arg(module.fileName(), QLatin1String(name)));
}
