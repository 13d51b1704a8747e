#include "ShowProbePlugin.h"

#include <QCoreApplication>
#include <QEvent>
#include <QMetaObject>
#include <QWindow>

#include <cstdio>

namespace {

// The line the start-up benchmark waits for on standard error.
constexpr const char *shownLine = "kovarin-bench: window shown\n";

// Watches every event of the program for the first expose of a top-level window. The window
// paints while it handles that event, so the line is written from a queued call: it comes
// out once the expose (and the paint) is done and the event loop is idle again.
class ShowProbe : public QObject
{
public:
    // Qt deletes the objects its generic plugins make when the application ends.
    ShowProbe()
    {
        QCoreApplication::instance()->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Expose) {
            const auto *window = qobject_cast<QWindow *>(watched);
            if (window && window->isTopLevel() && window->isExposed()) {
                QCoreApplication::instance()->removeEventFilter(this);
                QMetaObject::invokeMethod(
                    this,
                    [] {
                        std::fputs(shownLine, stderr);
                        std::fflush(stderr);
                    },
                    Qt::QueuedConnection);
            }
        }
        return false;
    }
};

} // namespace

QObject *ShowProbePlugin::create(const QString &key, const QString &)
{
    if (key.compare(QLatin1String("kovarinshowprobe"), Qt::CaseInsensitive) != 0)
        return nullptr;
    return new ShowProbe;
}
