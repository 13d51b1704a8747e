#pragma once

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>
#include <memory>

#include <sys/stat.h>
#include <unistd.h>

// Runs a program as an unprivileged user (nobody) when the tests run as root, since root
// passes every file-mode check. That user must be able to reach the program and every folder
// it works in: a checkout in /root or in a private home is out of its reach, so the program
// (which links only the system's libraries) is copied into a folder of its own under the
// temporary folder, readable by all, with the files it loads from beside itself (its module). When even that cannot be reached or run there (a
// private TMPDIR, /tmp mounted noexec), skipReason() says why, for the test to skip.
// As any other user the program runs as it is, as that user.
class UnprivilegedUser
{
public:
    static constexpr uid_t userId = 65534; // nobody
    static constexpr gid_t groupId = 65534;

    explicit UnprivilegedUser(const QString &program, const QStringList &besideIt = {})
        : m_program(program)
    {
        if (::geteuid() != 0)
            return;
        m_copyFolder = std::make_unique<QTemporaryDir>();
        const QString copy = m_copyFolder->filePath(QFileInfo(program).fileName());
        const QFile::Permissions readAndRun = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                              | QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther;
        bool copied = m_copyFolder->isValid();
        for (const QString &file : QStringList{program} + besideIt) {
            const QString fileCopy = m_copyFolder->filePath(QFileInfo(file).fileName());
            copied = copied && QFile::copy(file, fileCopy) && QFile::setPermissions(fileCopy, readAndRun);
        }
        if (!copied || !QFile::setPermissions(m_copyFolder->path(), readAndRun)) {
            m_skipReason = QStringLiteral("the program could not be copied to a temporary folder for user %1")
                               .arg(userId);
            return;
        }
        m_program = copy;
        m_skipReason = unreachable(m_copyFolder->path());
        if (!m_skipReason.isEmpty())
            return;
        QProcess probe;
        probe.setChildProcessModifier(inChild());
        probe.start(m_program, {QStringLiteral("--version")});
        if (!probe.waitForFinished(10000) || probe.exitStatus() != QProcess::NormalExit || probe.exitCode() != 0)
            m_skipReason = QStringLiteral("user %1 cannot run %2 (is its folder mounted noexec?)").arg(userId).arg(copy);
    }

    // The program to start: the reachable copy when running as root.
    const QString &program() const { return m_program; }
    // Why the tests cannot run the program as the unprivileged user here, or "".
    const QString &skipReason() const { return m_skipReason; }
    // Gives up root in the child before the program starts; as any other user does nothing.
    static std::function<void()> inChild()
    {
        return [] {
            if (::geteuid() == 0 && (::setgid(groupId) != 0 || ::setuid(userId) != 0))
                ::_exit(3);
        };
    }

    // Why the unprivileged user cannot reach `path` ("" when it can): a folder on the way
    // that others may not enter. Only meaningful when running as root.
    static QString unreachable(const QString &path)
    {
        if (::geteuid() != 0)
            return {};
        for (QString folder = QFileInfo(path).absoluteFilePath(); !folder.isEmpty();) {
            struct stat status {};
            if (::stat(QFile::encodeName(folder).constData(), &status) == 0 && S_ISDIR(status.st_mode)
                && (status.st_mode & S_IXOTH) == 0 && status.st_uid != userId)
                return QStringLiteral("user %1 cannot enter %2 (mode %3), on the way to %4")
                    .arg(userId)
                    .arg(folder)
                    .arg(status.st_mode & 07777, 4, 8, QLatin1Char('0'))
                    .arg(path);
            const QString parent = QFileInfo(folder).absolutePath();
            folder = parent == folder ? QString() : parent;
        }
        return {};
    }

private:
    QString m_program;
    QString m_skipReason;
    std::unique_ptr<QTemporaryDir> m_copyFolder;
};
