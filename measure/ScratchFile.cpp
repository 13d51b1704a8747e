#include "ScratchFile.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

ScratchFile::ScratchFile(std::string fileName)
    : m_fileName(std::move(fileName))
{
}

ScratchFile::~ScratchFile()
{
    remove();
}

ScratchFile::Status ScratchFile::open()
{
    if (m_descriptor >= 0)
        return m_status;

    m_error.clear();
    const int descriptor = ::open(m_fileName.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (descriptor < 0) {
        m_error = m_fileName + ": " + std::strerror(errno);
        m_status = Status::Failed;
        return m_status;
    }
    struct stat info{};
    if (::fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode)) {
        m_error = m_fileName + ": not a regular file";
        ::close(descriptor);
        m_status = Status::Failed;
        return m_status;
    }
    if (::flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
        const int lockError = errno;
        ::close(descriptor);
        m_status = lockError == EWOULDBLOCK ? Status::Taken : Status::Failed;
        m_error = m_fileName + ": "
            + (m_status == Status::Taken ? std::string("in use by another copy of the meter in this directory")
                                         : std::string(std::strerror(lockError)));
        return m_status;
    }
    m_descriptor = descriptor;
    m_device = info.st_dev;
    m_inode = info.st_ino;
    m_removable = true;
    m_status = Status::Open;
    return m_status;
}

void ScratchFile::close()
{
    if (m_descriptor < 0)
        return;
    ::close(m_descriptor);
    m_descriptor = -1;
    m_status = Status::Closed;
}

void ScratchFile::remove()
{
    // Delete while the lock is still held, so no second copy can have taken the name over.
    if (m_removable) {
        struct stat info{};
        if (::lstat(m_fileName.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_dev == m_device
            && info.st_ino == m_inode)
            ::unlink(m_fileName.c_str());
        m_removable = false;
    }
    close();
}
