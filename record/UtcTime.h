#pragma once

#include <QString>

#include <cstdint>
#include <optional>

// The times the command line and the record's readers are given, read in UTC whatever the
// local time zone; Qt Core only, so the options are read without the record's SQL side.
class UtcTime
{
public:
    // An ISO 8601 (RFC 3339) date and time, in milliseconds since the epoch: YYYY-MM-DD,
    // YYYY-MM-DDTHH:MM or YYYY-MM-DDTHH:MM:SS with an optional fraction, a space allowed in
    // place of the T, each with an optional Z or ±HH:MM offset of at most 14:00
    // ("2026-12-22T05:49:12Z", "2026-12-22T14:49:12+09:00", "2026-12-22"). Without an offset
    // it is UTC, never the local time. Nothing for any other text: a field out of range
    // (hour 24, second 60, day 31 of a 30-day month), an offset without its colon, text after
    // the time. Spaces around it are ignored.
    static std::optional<std::int64_t> parse(const QString &text);
};
