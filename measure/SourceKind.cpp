#include "SourceKind.h"

const char *sourceKindName(SourceKind kind)
{
    switch (kind) {
    case SourceKind::Replay:
        return "replay";
    case SourceKind::Simulation:
        return "simulation";
    case SourceKind::SoundCard:
        break;
    }
    return "sound-card";
}

std::optional<SourceKind> sourceKindFromName(std::string_view name)
{
    for (const SourceKind kind : sourceKinds) {
        if (name == sourceKindName(kind))
            return kind;
    }
    return std::nullopt;
}
