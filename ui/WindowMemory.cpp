/*
 * Restores the kept settings and window places at launch and saves them as they change. The
 * constructor reads the file into m_kept, applies it to the window and then starts listening:
 * setting changes go through keepSettings(), while an application-wide event filter sees the kept
 * windows show and hide. A first show puts a window back in its place; a hide, or the destructor
 * for windows still visible, records the place and writes the file.
 */
#include "WindowMemory.h"

#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QWidget>

#include <array>

namespace {

// The windows whose place is kept, by object name, and whether their size is their own (set
// in twips by the window itself) rather than the user's.
struct KeptWindow
{
    const char *name;
    bool ownSize;
};
constexpr std::array<KeptWindow, 4> keptWindows{{
    {"Form1", true},
    {"Form2", true},
    {"historyWindow", false},
    {"pulseView", false},
}};

const KeptWindow *keptWindow(const QObject *object)
{
    const auto *widget = qobject_cast<const QWidget *>(object);
    if (!widget || !widget->isWindow())
        return nullptr;
    for (const KeptWindow &kept : keptWindows) {
        if (widget->objectName() == QLatin1String(kept.name))
            return &kept;
    }
    return nullptr;
}

} // namespace

WindowMemory::WindowMemory(Form1 &window, QString path, WindowSettings::CommandLineParts commandLine, QObject *parent)
    : QObject(parent)
    , m_window(window)
    , m_path(std::move(path))
    , m_kept(WindowSettings::read(m_path))
{
    // Applied before settingsChanged is connected, so that restoring the settings does not come
    // back here as a change to write.
    m_window.applySettings(m_kept, commandLine);
    connect(&m_window, &Form1::settingsChanged, this, &WindowMemory::keepSettings);
    connect(&m_window, &Form1::settingsReset, this, [this] { m_kept.places.clear(); });
    qApp->installEventFilter(this);
}

WindowMemory::~WindowMemory()
{
    qApp->removeEventFilter(this);
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (keptWindow(window) && window->isVisible())
            keepPlace(window);
    }
    write();
}

void WindowMemory::keepSettings()
{
    WindowSettings kept = m_window.keptSettings();
    // The places are tracked here through show and hide, so they are carried over before m_kept is
    // replaced.
    kept.places = m_kept.places;
    m_kept = kept;
    write();
}

void WindowMemory::write()
{
    QDir().mkpath(QFileInfo(m_path).absolutePath());
    m_writeProblem = m_kept.write(m_path);
    if (!m_writeProblem.isEmpty())
        qWarning("settings: %s; they are not kept", qUtf8Printable(m_writeProblem));
}

void WindowMemory::keepPlace(QWidget *window)
{
    m_kept.places.insert(window->objectName(), window->saveGeometry());
}

bool WindowMemory::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::Show && event->type() != QEvent::Hide)
        return false;
    const KeptWindow *kept = keptWindow(watched);
    if (!kept)
        return false;
    auto *window = static_cast<QWidget *>(watched);
    if (event->type() == QEvent::Hide) {
        keepPlace(window);
        write();
        return false;
    }
    if (m_placed.contains(window))
        return false;
    // Marked even when no place is kept for the window, so that a later show does not move it.
    m_placed.insert(window);
    // The pointer serves as a key; left in the set, it would make a new window at the same address
    // count as already placed.
    connect(window, &QObject::destroyed, this, [this, window] { m_placed.remove(window); });
    const auto place = m_kept.places.constFind(window->objectName());
    if (place == m_kept.places.constEnd())
        return false;
    // restoreGeometry() sets position and size together, so a window that owns its size gets this
    // one back afterwards.
    const QSize size = window->size();
    window->restoreGeometry(*place);
    if (kept->ownSize)
        window->resize(size);
    return false;
}
