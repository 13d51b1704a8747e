#include "SoundCard.h"

#include "ClickPlayer.h"
#include "SoundCardCapture.h"

// The sound card linked into the program that uses it (the window, the tests). The console
// module has its own definitions of these, which load the sound card's module instead; this
// object is then not linked at all, and neither is anything that only it uses.
std::unique_ptr<CaptureComponent> SoundCard::makeCapture(const QString &deviceText, bool recovering, QString *)
{
    auto capture = std::make_unique<SoundCardCapture>(deviceText);
    capture->setRecovering(recovering);
    return capture;
}

QStringList SoundCard::inputDescriptions(QString *error)
{
    return SoundCardCapture::inputDescriptions(error);
}

ClickOutput *SoundCard::makeClickOutput(QObject *parent, QString *)
{
    return new ClickPlayer(parent);
}
