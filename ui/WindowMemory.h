#pragma once

#include "Form1.h"
#include "WindowSettings.h"

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

class QWidget;

// Keeps the window's settings from one launch to the next, in one file: restores them into the
// measurement window when it is made (but for what the command line set), writes them whenever
// the user changes one, and remembers where each of the program's windows was: the measurement
// window, the test plot, the history and the pulse view, each put back where it was when it
// is first shown. The console mode never makes one: its options stay its own.
class WindowMemory : public QObject
{
    Q_OBJECT

public:
    // Restores what `path` keeps into `window`, which must outlive the memory.
    WindowMemory(Form1 &window, QString path, WindowSettings::CommandLineParts commandLine = {}, QObject *parent = nullptr);
    // Writes the places of the windows still open.
    ~WindowMemory() override;

    const QString &path() const { return m_path; }
    // Why the settings could not be written the last time, or "".
    const QString &writeProblem() const { return m_writeProblem; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Takes the window's settings as the user has left them, and writes them.
    void keepSettings();
    // Writes what is kept: the settings as of the user's last change, and the places.
    void write();
    void keepPlace(QWidget *window);

    Form1 &m_window;
    QString m_path;
    WindowSettings m_kept;
    QString m_writeProblem;
    // The windows already put back in their place, so that a window is moved only once.
    QSet<QObject *> m_placed;
};
