/*
 * Plain functions through which the sound card module is entered; each passes its call on to
 * SoundCard.
 */
#include "ModuleEntries.h"

#include "CaptureComponent.h"
#include "ClickOutput.h"
#include "SoundCard.h"

#include <QStringList>

CaptureComponent *kovarinMakeSoundCardCapture(const QString &deviceText, bool recovering)
{
    QString unused;
    // release gives up ownership: the caller has to delete the component.
    return SoundCard::makeCapture(deviceText, recovering, &unused).release();
}

QStringList kovarinSoundCardInputs(QString *error)
{
    return SoundCard::inputDescriptions(error);
}

ClickOutput *kovarinMakeClickOutput(QObject *parent)
{
    QString unused;
    return SoundCard::makeClickOutput(parent, &unused);
}
