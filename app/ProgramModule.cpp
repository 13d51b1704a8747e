#include "ProgramModule.h"

#include "StandardError.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QString>
#include <QStringList>

#include <map>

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
    case ProgramModule::Part::Services:
        return {QStringLiteral(KOVARIN_SERVICES_MODULE_FILE), QStringLiteral("record and publishing")};
    case ProgramModule::Part::SoundCard:
        return {QStringLiteral(KOVARIN_SOUND_CARD_MODULE_FILE), QStringLiteral("sound card")};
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
std::unique_ptr<QLibrary> ProgramModule::load(Part part, QString *error)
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
    // The modules the console mode loads in its turn (the record and the publishers, the sound
    // card, the plot) link some of the same libraries: they use its one copy of each class they
    // share with it (one meta-object, one set of signals), not a second one of their own.
    if (part == Part::Console)
        module->setLoadHints(QLibrary::ExportExternalSymbolsHint);
    if (!module->load()) {
        const QString reason =
            QStringLiteral("cannot load the %1 module: %2").arg(file.description, module->errorString());
        if (error)
            *error = reason;
        else
            StandardError::error(reason);
        return nullptr;
    }
    return module;
}

QLibrary *ProgramModule::loadOnce(Part part, QString *error)
{
    struct Loaded
    {
        std::unique_ptr<QLibrary> module;
        QString error;
    };
    static std::map<Part, Loaded> loaded;
    auto found = loaded.find(part);
    if (found == loaded.end()) {
        Loaded once;
        once.module = load(part, &once.error);
        found = loaded.emplace(part, std::move(once)).first;
    }
    if (!found->second.module)
        *error = found->second.error;
    return found->second.module.get();
}

QString ProgramModule::missingEntryText(const QLibrary &module, const char *name)
{
    return QStringLiteral("the module %1 has no %2.").arg(module.fileName(), QLatin1String(name));
}

void ProgramModule::reportMissingEntry(const QLibrary &module, const char *name)
{
    StandardError::error(missingEntryText(module, name));
}
