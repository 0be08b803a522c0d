// The platform seams report what the callers rely on: the current directory
// of any length, why a module did not load, and a full disk.
#include "writers/TempDirectory.h"

#include "support/SystemErrors.h"
#include "platform/CurrentDirectory.h"
#include "platform/DynamicModules.h"
#include "platform/FileIo.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <vector>

namespace {

namespace fs = std::filesystem;

class CurrentDirectoryTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(platform::ReadCurrentDirectory(m_saved)); }
    void TearDown() override { platform::ChangeCurrentDirectory(m_saved); }
    TempDirectory dir;

private:
    std::string m_saved;
};

TEST_F(CurrentDirectoryTest, ReadsBackDirectoriesOfAnyLength) {
    const std::string deep = dir.Path() + "/" + std::string(200, 'x') + "/" + std::string(200, 'y') + "/" +
                             std::string(200, 'z');
    fs::create_directories(deep);
    for (const std::string& target : {dir.Path(), deep}) {
        ASSERT_TRUE(platform::ChangeCurrentDirectory(target));
        std::string read;
        ASSERT_TRUE(platform::ReadCurrentDirectory(read));
        EXPECT_EQ(target, fs::path(read).generic_string());
    }
}

TEST_F(CurrentDirectoryTest, ChangingToAMissingDirectoryFailsAndKeepsTheCurrentOne) {
    ASSERT_TRUE(platform::ChangeCurrentDirectory(dir.Path()));
    errno = 0;
    EXPECT_FALSE(platform::ChangeCurrentDirectory(dir / "missing"));
    EXPECT_EQ(syserr::kMissingDirectory, errno);
    std::string read;
    ASSERT_TRUE(platform::ReadCurrentDirectory(read));
    EXPECT_EQ(dir.Path(), fs::path(read).generic_string());
}

TEST(DynamicModulesTest, FailureCodeExplainsTheCause) {
    TempDirectory dir;
    std::ofstream(dir / "text.so") << "plain text";
    fs::create_directories(dir / "folder.so");
    struct Case {
        std::string path;
        int error;
    };
    auto& modules = platform::DynamicModules::System();
    for (const Case& c : {Case{dir / "missing.so", syserr::kModuleMissing}, Case{dir / "text.so", syserr::kNotAModule},
                          Case{dir / "folder.so", syserr::kFolderAsModule}}) {
        const auto result = modules.Load(c.path);
        EXPECT_EQ(nullptr, result.module) << c.path;
        EXPECT_EQ(c.error, result.error) << c.path;
    }
}

TEST(DynamicModulesTest, FindsEntriesByNameAndNullForMissingOnes) {
    auto& modules = platform::DynamicModules::System();
    const auto loaded = modules.Load(PARSER_MODULE_FILE);
    ASSERT_NE(nullptr, loaded.module);
    EXPECT_NE(nullptr, modules.FindEntry(loaded.module, "STREAM_PARSER_Create"));
    EXPECT_EQ(nullptr, modules.FindEntry(loaded.module, "STREAM_PARSER_NoSuchEntry"));
    modules.Unload(loaded.module);
}

TEST(FileIoTest, FullDeviceReportsDiskFull) {
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    auto& io = platform::FileIo::System();
    std::FILE* file = io.Open("/dev/full", "wb+");
    ASSERT_NE(nullptr, file);
    const std::vector<char> big(1 << 20);
    EXPECT_EQ(0u, io.Write(big.data(), big.size(), 1, file));
    EXPECT_TRUE(platform::FileIo::IsDiskFull(io.LastError()));
    // A file that cannot grow counts as a full disk, whatever the reason.
    for (const int error : syserr::kCannotGrow) EXPECT_TRUE(platform::FileIo::IsDiskFull(error)) << error;
    for (const int error : syserr::kNotFull) EXPECT_FALSE(platform::FileIo::IsDiskFull(error)) << error;
    io.Close(file);
}

}  // namespace
