#pragma once

#include <QString>
#include <QStringList>

#include <memory>

class CaptureComponent;
class ClickOutput;
class QObject;

// What of the program needs the sound server's library (libpulse, which brings X11, D-Bus and
// systemd's client with it): the live input, the list of its inputs and the click output.
// Defined twice: linked in (SoundCardLinked.cpp) for the window and the tests, and in the
// console module, which loads them from a module of their own only when a run uses them, so
// that a replay or a simulation never maps the sound server's libraries.
class SoundCard
{
public:
    // The live input (SoundCardCapture) on the input `deviceText` chooses, trying a lost input
    // again when `recovering`; or nothing, with the reason in `error`.
    static std::unique_ptr<CaptureComponent> makeCapture(const QString &deviceText, bool recovering, QString *error);
    // One line per input of the sound server, as SoundCardCapture::inputDescriptions.
    static QStringList inputDescriptions(QString *error);
    // A ClickPlayer owned by `parent`; or null, with the reason in `error`.
    static ClickOutput *makeClickOutput(QObject *parent, QString *error);
};
