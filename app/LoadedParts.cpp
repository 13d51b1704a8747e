// The console module's own definitions of what the station and the sound card would otherwise
// link in (StationServicesLinked.cpp, SoundCardLinked.cpp): each loads its module the first
// time a run uses it, so that a replay without a record or a publisher maps neither Qt SQL nor
// Qt Network's TLS nor libmosquitto, and one from a file or a simulation no libpulse. Being
// defined here, in the module's own objects, they are the ones linked.
#include "ModuleEntries.h"
#include "ProgramModule.h"
#include "CaptureComponent.h"
#include "ClickOutput.h"
#include "SoundCard.h"
#include "StationServices.h"

#include <QLibrary>

namespace {

// The entry `name` of the module of `part`, or null with the reason in `error`.
template <typename Entry>
Entry loadedEntry(ProgramModule::Part part, const char *name, QString *error)
{
    QLibrary *module = ProgramModule::loadOnce(part, error);
    if (!module)
        return nullptr;
    const auto entry = ProgramModule::entry<Entry>(*module, name);
    if (!entry)
        *error = ProgramModule::missingEntryText(*module, name);
    return entry;
}

} // namespace

std::unique_ptr<StationServices> StationServices::make(const Parts &parts, QString *error)
{
    const auto makeServices = loadedEntry<decltype(&kovarinMakeStationServices)>(
        ProgramModule::Part::Services, "kovarinMakeStationServices", error);
    return std::unique_ptr<StationServices>(makeServices ? makeServices(parts) : nullptr);
}

std::unique_ptr<CaptureComponent> SoundCard::makeCapture(const QString &deviceText, bool recovering, QString *error)
{
    const auto makeCapture = loadedEntry<decltype(&kovarinMakeSoundCardCapture)>(
        ProgramModule::Part::SoundCard, "kovarinMakeSoundCardCapture", error);
    return std::unique_ptr<CaptureComponent>(makeCapture ? makeCapture(deviceText, recovering) : nullptr);
}

QStringList SoundCard::inputDescriptions(QString *error)
{
    const auto describe = loadedEntry<decltype(&kovarinSoundCardInputs)>(ProgramModule::Part::SoundCard,
                                                                           "kovarinSoundCardInputs", error);
    return describe ? describe(error) : QStringList();
}

ClickOutput *SoundCard::makeClickOutput(QObject *parent, QString *error)
{
    const auto makeClicks = loadedEntry<decltype(&kovarinMakeClickOutput)>(ProgramModule::Part::SoundCard,
                                                                            "kovarinMakeClickOutput", error);
    return makeClicks ? makeClicks(parent) : nullptr;
}
