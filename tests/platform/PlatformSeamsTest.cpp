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

// The current directory belongs to the whole process, so each test saves it first and puts it back
// afterwards. TearDown runs before the members are destroyed, so the process has left the
// temporary directory by the time dir goes away.
class CurrentDirectoryTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(platform::ReadCurrentDirectory(m_saved)); }
    void TearDown() override { platform::ChangeCurrentDirectory(m_saved); }
    TempDirectory dir;

private:
    std::string m_saved;
};

TEST_F(CurrentDirectoryTest, ReadsBackDirectoriesOfAnyLength) {
    // The three names and their separators add 603 characters to the base path, well past the 260
    // of Windows' MAX_PATH, while each single name stays below the usual limit of 255.
    const std::string deep = dir.Path() + "/" + std::string(200, 'x') + "/" + std::string(200, 'y') + "/" +
                             std::string(200, 'z');
    fs::create_directories(deep);
    for (const std::string& target : {dir.Path(), deep}) {
        ASSERT_TRUE(platform::ChangeCurrentDirectory(target));
        std::string read;
        ASSERT_TRUE(platform::ReadCurrentDirectory(read));
        // The generic form uses forward slashes on every platform, so the path read back can be
        // compared with the one built above.
        EXPECT_EQ(target, fs::path(read).generic_string());
    }
}

TEST_F(CurrentDirectoryTest, ChangingToAMissingDirectoryFailsAndKeepsTheCurrentOne) {
    ASSERT_TRUE(platform::ChangeCurrentDirectory(dir.Path()));
    // Cleared first, so that the code checked below must come from the failed change and not from
    // an earlier call.
    errno = 0;
    EXPECT_FALSE(platform::ChangeCurrentDirectory(dir / "missing"));
    EXPECT_EQ(syserr::kMissingDirectory, errno);
    std::string read;
    ASSERT_TRUE(platform::ReadCurrentDirectory(read));
    EXPECT_EQ(dir.Path(), fs::path(read).generic_string());
}

// Relative names open against the current directory with each mode as the C
// library's fopen would: create, truncate, append, update, read; a missing
// file or folder is refused.
TEST_F(CurrentDirectoryTest, RelativeFileNamesOpenAsTheCLibraryWould) {
    fs::create_directories(dir / "sub");
    ASSERT_TRUE(platform::ChangeCurrentDirectory(dir.Path()));
    auto& io = platform::FileIo::System();
    // Succeeds only if all bytes were accepted and the close succeeded too, since buffered data
    // may reach the file only then. The close comes first in the condition, so a short write does
    // not leak the file.
    const auto write = [&](const char* name, const char* mode, const std::string& text) {
        std::FILE* file = io.Open(name, mode);
        if (file == nullptr) return false;
        const bool written = io.Write(text.data(), 1, text.size(), file) == text.size();
        return io.Close(file) == 0 && written;
    };
    // Reads through the path below dir instead of the relative name, which proves that the
    // relative open landed in the current directory.
    const auto bytes = [&](const std::string& name) {
        const std::vector<uint8_t> content = FileBytes(dir / name);
        return std::string(content.begin(), content.end());
    };
    struct Step {
        const char* name;
        const char* mode;
        std::string text;
        std::string after;  // the file's bytes afterwards
    };
    // The steps on a.bin build on each other and must keep their order: abc, appended to abcde,
    // its first byte overwritten to Xbcde without truncation, then cut down to x. The last step
    // goes through a parent reference in the path.
    for (const Step& step : {Step{"a.bin", "wb", "abc", "abc"}, Step{"a.bin", "ab", "de", "abcde"},
                             Step{"a.bin", "r+b", "X", "Xbcde"}, Step{"a.bin", "wb", "x", "x"},
                             Step{"sub/../sub/b.bin", "wb", "b", "b"}}) {
        SCOPED_TRACE(std::string(step.name) + " " + step.mode);
        EXPECT_TRUE(write(step.name, step.mode, step.text));
        EXPECT_EQ(step.after, bytes(step.name));
    }
    std::FILE* read = io.Open("a.bin", "rb");
    ASSERT_NE(nullptr, read);
    // The last truncating step left a single x in the file.
    EXPECT_EQ('x', std::fgetc(read));
    io.Close(read);

    EXPECT_EQ(nullptr, io.Open("missing.bin", "rb"));
    EXPECT_EQ(syserr::kMissingDirectory, io.LastError());
    EXPECT_EQ(nullptr, io.Open("missing/c.bin", "wb"));
    // The refused name must not have been created in the current directory with its folder part
    // dropped.
    EXPECT_FALSE(fs::exists(dir / "c.bin"));
}

TEST(DynamicModulesTest, FailureCodeExplainsTheCause) {
    TempDirectory dir;
    // This file exists but is no module, so its load has to fail for another reason than that of a
    // missing file.
    std::ofstream(dir / "text.so") << "plain text";
    fs::create_directories(dir / "folder.so");
    struct Case {
        std::string path;
        int error;
    };
    auto& modules = platform::DynamicModules::System();
    // Three causes, three codes: a caller can tell a path that does not exist from a file of the
    // wrong kind and from a folder.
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
    // Fatal, because the lookups below need a loaded module. They use EXPECT instead, so that the
    // unload is still reached when one fails.
    ASSERT_NE(nullptr, loaded.module);
    EXPECT_NE(nullptr, modules.FindEntry(loaded.module, "STREAM_PARSER_Create"));
    EXPECT_EQ(nullptr, modules.FindEntry(loaded.module, "STREAM_PARSER_NoSuchEntry"));
    modules.Unload(loaded.module);
}

TEST(FileIoTest, FullDeviceReportsDiskFull) {
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    auto& io = platform::FileIo::System();
    // The device opens normally and refuses only the writes, so the error has to come from the
    // write.
    std::FILE* file = io.Open("/dev/full", "wb+");
    ASSERT_NE(nullptr, file);
    // One mebibyte exceeds the usual stdio buffer, so the failure appears in the write and not
    // first at the close. Passed as a single item, a partial write counts as 0.
    const std::vector<char> big(1 << 20);
    EXPECT_EQ(0u, io.Write(big.data(), big.size(), 1, file));
    EXPECT_TRUE(platform::FileIo::IsDiskFull(io.LastError()));
    // A file that cannot grow counts as a full disk, whatever the reason.
    for (const int error : syserr::kCannotGrow) EXPECT_TRUE(platform::FileIo::IsDiskFull(error)) << error;
    // The counterpart: other errors must not be taken for a full disk.
    for (const int error : syserr::kNotFull) EXPECT_FALSE(platform::FileIo::IsDiskFull(error)) << error;
    io.Close(file);
}

}  // namespace
