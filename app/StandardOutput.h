#pragma once

#include <QByteArray>
#include <QString>

// Standard output for everything the meter prints there: a write that fails (a full disk, a
// reader that has gone away) is always found out, never taken for success.
class StandardOutput
{
public:
    // Writes `text` and flushes it; returns the system's reason when that failed, else "".
    static QString write(const QByteArray &text);
    // Help, the version or the device list: one that cannot be written is a failure, said on
    // standard error; returns whether it was written.
    static bool answer(const QString &text);
};
