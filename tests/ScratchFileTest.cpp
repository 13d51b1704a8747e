#include "ScratchFile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Runs each test in a fresh working directory, since the scratch file lives in the current one.
class ScratchFileTest : public testing::Test
{
protected:
    void SetUp() override
    {
        m_previous = fs::current_path();
        m_directory = fs::temp_directory_path() / ("kovarin-scratch-" + std::to_string(::getpid()) + "-"
                                                   + testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_directory);
        fs::create_directories(m_directory);
        fs::current_path(m_directory);
    }
    void TearDown() override
    {
        fs::current_path(m_previous);
        fs::remove_all(m_directory);
    }

    static std::string contents(const fs::path &path)
    {
        std::ifstream in(path);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    fs::path m_previous;
    fs::path m_directory;
    const fs::path m_name = ScratchFile::defaultFileName;
};

TEST_F(ScratchFileTest, createdEmptyAndRemoved)
{
    {
        ScratchFile scratch;
        EXPECT_EQ(scratch.open(), ScratchFile::Status::Open);
        ASSERT_TRUE(fs::is_regular_file(m_name));
        EXPECT_EQ(fs::file_size(m_name), 0u);
        scratch.remove();
    }
    EXPECT_FALSE(fs::exists(m_name));
}

TEST_F(ScratchFileTest, existingFileLeftUntouchedThenRemoved)
{
    std::ofstream(m_name) << "kept";
    ScratchFile scratch;
    EXPECT_EQ(scratch.open(), ScratchFile::Status::Open);
    EXPECT_EQ(contents(m_name), "kept");
    scratch.remove();
    EXPECT_FALSE(fs::exists(m_name));
}

TEST_F(ScratchFileTest, secondCopyLeavesFirstCopysFileAlone)
{
    ScratchFile first;
    ASSERT_EQ(first.open(), ScratchFile::Status::Open);
    {
        ScratchFile second;
        EXPECT_EQ(second.open(), ScratchFile::Status::Taken);
        EXPECT_FALSE(second.error().empty());
        second.remove();
    }
    EXPECT_TRUE(fs::exists(m_name));
    first.remove();
    EXPECT_FALSE(fs::exists(m_name));
}

TEST_F(ScratchFileTest, directoryOfThatNameIsNeitherUsedNorRemoved)
{
    fs::create_directory(m_name);
    ScratchFile scratch;
    EXPECT_EQ(scratch.open(), ScratchFile::Status::Failed);
    EXPECT_FALSE(scratch.error().empty());
    scratch.remove();
    EXPECT_TRUE(fs::is_directory(m_name));
}

TEST_F(ScratchFileTest, symbolicLinksAreNotFollowedNorRemoved)
{
    fs::create_symlink("missing-target", m_name);
    {
        ScratchFile scratch;
        EXPECT_EQ(scratch.open(), ScratchFile::Status::Failed);
        scratch.remove();
    }
    EXPECT_TRUE(fs::is_symlink(m_name));
    EXPECT_FALSE(fs::exists("missing-target"));
}

TEST_F(ScratchFileTest, fileReplacedWhileOpenIsNotRemoved)
{
    ScratchFile scratch;
    ASSERT_EQ(scratch.open(), ScratchFile::Status::Open);
    fs::remove(m_name);
    std::ofstream(m_name) << "someone else's";
    scratch.remove();
    EXPECT_EQ(contents(m_name), "someone else's");
}

TEST_F(ScratchFileTest, readOnlyDirectoryFailsWithAReason)
{
    // The permission must be real: root ignores it, so the check runs in a child process
    // that has given up root for an unprivileged user.
    fs::permissions(m_directory, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read
                        | fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
            ::_exit(3);
        ScratchFile scratch;
        const bool failedWithReason = scratch.open() == ScratchFile::Status::Failed && !scratch.error().empty();
        scratch.remove();
        ::_exit(failedWithReason ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    fs::permissions(m_directory, fs::perms::owner_all);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_FALSE(fs::exists(m_name));
}

} // namespace
