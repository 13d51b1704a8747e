#pragma once

#include <string>

#include <sys/types.h>

// Holds the scratch file open in the working directory while the meter runs and removes it
// at the end; it is never read or written.
//
// An existing file of that name is opened with its contents untouched. The file is locked
// while open, so a second copy of the meter in the same directory sees it is taken, works
// on without one and leaves the first copy's file alone. Removal deletes only the very file
// that was opened (same device and inode, still a regular file), never a symbolic link, a
// directory or a file that another copy holds.
class ScratchFile
{
public:
    static constexpr const char *defaultFileName = "~Record.tmp";

    enum class Status {
        Closed,   // not opened yet, or closed
        Open,     // open and locked by this copy
        Taken,    // held by another copy of the meter in this directory
        Failed,   // could not be created or opened (see error())
    };

    explicit ScratchFile(std::string fileName = defaultFileName);
    ~ScratchFile();
    ScratchFile(const ScratchFile &) = delete;
    ScratchFile &operator=(const ScratchFile &) = delete;

    const std::string &fileName() const { return m_fileName; }
    Status status() const { return m_status; }
    // Why the file could not be opened, for a message; empty while all is well.
    const std::string &error() const { return m_error; }

    // Opens or creates the file, unless it is already open.
    Status open();
    // Closes the file if it is open.
    void close();
    // Closes the file and deletes it, if it is the one this copy opened.
    void remove();

private:
    std::string m_fileName;
    Status m_status = Status::Closed;
    std::string m_error;
    int m_descriptor = -1;
    dev_t m_device = 0;
    ino_t m_inode = 0;
    bool m_removable = false;
};
