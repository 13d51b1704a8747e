#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QSettings>
#include <QTemporaryDir>

#include <QString>

#include <functional>
#include <ostream>

// GoogleTest prints a QString that differs as its text.
inline void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

// Makes a fresh temporary directory the working directory for as long as it lives, since the
// meter keeps its scratch file in the working directory.
class WorkingDirectory
{
public:
    WorkingDirectory()
        : m_previous(QDir::currentPath())
    {
        if (m_directory.isValid())
            QDir::setCurrent(m_directory.path());
    }
    ~WorkingDirectory() { QDir::setCurrent(m_previous); }
    WorkingDirectory(const WorkingDirectory &) = delete;
    WorkingDirectory &operator=(const WorkingDirectory &) = delete;

    bool isValid() const { return m_directory.isValid(); }
    QString filePath(const QString &name) const { return m_directory.filePath(name); }

private:
    QTemporaryDir m_directory;
    QString m_previous;
};

// A configuration folder of the test program's own, made before anything reads a setting: the
// window's choices (View → Details, View → Click) come from it, so none is left over from an
// earlier run, nor from the user's own.
class ConfigurationFolder
{
public:
    ConfigurationFolder() { qputenv("XDG_CONFIG_HOME", m_directory.path().toUtf8()); }
    bool isValid() const { return m_directory.isValid(); }
    QString path() const { return m_directory.path(); }
    // Forgets every choice, as on a fresh install.
    static void forgetWindowSettings()
    {
        QSettings settings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("kovarin"),
                           QStringLiteral("kovarin"));
        settings.clear();
        settings.sync();
    }

private:
    QTemporaryDir m_directory;
};

// Runs the event loop until `condition` holds or `milliseconds` have passed; says which.
inline bool waitUntil(const std::function<bool()> &condition, int milliseconds)
{
    QDeadlineTimer deadline(milliseconds);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    return true;
}

// Runs the event loop for `milliseconds`, letting timers and posted events through.
inline void runEventsFor(int milliseconds)
{
    waitUntil([] { return false; }, milliseconds);
}
