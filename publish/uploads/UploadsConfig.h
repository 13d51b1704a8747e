#pragma once

#include "Uploader.h"

#include <QString>

#include <optional>
#include <vector>

// The uploads file: a section per network with its keys, as in
//
//     [radmon]
//     user = station-name
//     password = …
//     interval = 60
//
// Lines starting with # or ; are comments; values are taken as written, up to the line's end.
// The file holds secrets, so it is refused when its group or others may read it; each secret
// may come from the environment instead (KOVARIN_RADMON_PASSWORD, KOVARIN_SAFECAST_API_KEY,
// KOVARIN_OPENSENSEMAP_TOKEN, KOVARIN_THINGSPEAK_API_KEY).
class UploadsConfig
{
public:
    struct Target
    {
        QString network;
        Uploader::Settings settings;
    };

    // $XDG_CONFIG_HOME/kovarin/uploads.conf.
    static QString defaultPath();

    // The networks of the file at `path`, checked key by key; nothing, with the reason (and the
    // line) in `error`, for a file that cannot be read, that others may read, or that holds an
    // unknown network, an unknown or missing key or an unusable value.
    static std::optional<std::vector<Target>> read(const QString &path, QString *error);
    // The same from the file's text, `source` naming it in messages.
    static std::optional<std::vector<Target>> parse(const QByteArray &text, const QString &source, QString *error);
};
