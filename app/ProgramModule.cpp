#include "ProgramModule.h"

#include "StandardError.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QString>
#include <QStringList>

namespace {

struct ModuleFile
{
    QString fileName;
    QString description; // as the error line names it
};

ModuleFile moduleFile(ProgramModule::Part part)
{
    switch (part) {
    case ProgramModule::Part::Console:
        return {QStringLiteral(KOVARIN_CONSOLE_MODULE_FILE), QStringLiteral("console")};
    case ProgramModule::Part::Window:
        return {QStringLiteral(KOVARIN_WINDOW_MODULE_FILE), QStringLiteral("window")};
    case ProgramModule::Part::Charts:
        return {QStringLiteral(KOVARIN_CHARTS_MODULE_FILE), QStringLiteral("charts")};
    case ProgramModule::Part::Plot:
        break;
    }
    return {QStringLiteral(KOVARIN_PLOT_MODULE_FILE), QStringLiteral("plot")};
}

} // namespace

// Looked for only beside the program (the build tree) and where the install puts it, relative
// to the program's own file: never in the current folder, a variable of the environment or
// PATH, which others could point elsewhere.
std::unique_ptr<QLibrary> ProgramModule::load(Part part, QString *reason)
{
    const QString programFolder = QCoreApplication::applicationDirPath();
    const ModuleFile file = moduleFile(part);
    const QString &name = file.fileName;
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
        const QString failure =
            QStringLiteral("cannot load the %1 module: %2").arg(file.description, module->errorString());
        StandardError::error(failure);
        if (reason)
            *reason = failure;
        return nullptr;
    }
    return module;
}

void ProgramModule::reportMissingEntry(const QLibrary &module, const char *name)
{
    StandardError::error(QStringLiteral("the module %1 has no %2.").arg(module.fileName(), QLatin1String(name)));
}
