#include "UploadsMenu.h"

#include "UploadSet.h"
#include "Uploader.h"

#include <QDateTime>

UploadsMenu::UploadsMenu(const UploadSet *uploads, QWidget *parent)
    : QMenu(tr("Public maps"), parent)
    , m_uploads(uploads)
{
    setObjectName(QStringLiteral("uploadsMenu"));
    for (std::size_t i = 0; i < uploads->uploaders().size(); ++i)
        addAction(QString())->setEnabled(false);
    connect(uploads, &UploadSet::stateChanged, this, &UploadsMenu::refresh);
    refresh();
}

void UploadsMenu::refresh()
{
    const QList<QAction *> entries = actions();
    for (std::size_t i = 0; i < m_uploads->uploaders().size() && qsizetype(i) < entries.size(); ++i) {
        const Uploader &uploader = *m_uploads->uploaders()[i];
        const Uploader::State &state = uploader.state();
        const QString sent = state.lastSentUtcMilliseconds
            ? QDateTime::fromMSecsSinceEpoch(*state.lastSentUtcMilliseconds).toString(QStringLiteral("MM-dd HH:mm:ss"))
            : tr("never");
        QString text = tr("%1: last sent %2, %n interval(s) waiting", nullptr, int(state.queued)).arg(uploader.network(), sent);
        if (!state.lastReply.isEmpty())
            text += tr(", reply: %1").arg(state.lastReply);
        if (state.failing)
            text = tr("%1 (failing)").arg(text);
        entries[qsizetype(i)]->setText(text);
    }
}
