#pragma once

#include <array>
#include <optional>
#include <string_view>

// What kind of input a measurement comes from. The record keeps each kind's runs apart, so
// that a replay or a simulation never mixes into a live station's history.
enum class SourceKind { SoundCard, Replay, Simulation };

inline constexpr std::array<SourceKind, 3> sourceKinds{SourceKind::SoundCard, SourceKind::Replay,
                                                       SourceKind::Simulation};

// The one name of each kind, wherever a kind is written down or read: the record, --source,
// the JSON lines, MQTT and the metrics ("sound-card", "replay", "simulation").
const char *sourceKindName(SourceKind kind);
std::optional<SourceKind> sourceKindFromName(std::string_view name);
