// pexa.exe and Windows file names: output names longer than MAX_PATH,
// reserved device names, a file another process holds open, drive-relative
// and rooted names, a folder with the read-only attribute, and pexa.exe in
// and started from folders whose names have no ANSI form.
#include "support/WindowsFileTree.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <windows.h>

#include <cstdlib>
#include <string>
#include <vector>

using namespace testsupport;

namespace {

constexpr int kRunLimitMs = 120000;
constexpr int kUnwritableTarget = 8;

struct Result {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
    std::string Describe() const {
        return "exit " + std::to_string(exitCode) + "\n--- stdout\n" + out.toStdString() + "--- stderr\n" +
               err.toStdString();
    }
};

// ASCII only: the test's own folders are named so.
QString Text(const std::wstring& path) { return QString::fromStdWString(path); }

class PexaWindowsFileNames : public ::testing::Test {
protected:
    void SetUp() override {
        static int argc = 1;
        static char name[] = "test_pexa_windows_file_names";
        static char* argv[] = {name, nullptr};
        if (QCoreApplication::instance() == nullptr) new QCoreApplication(argc, argv);
        m_root = MakeTemporaryFolder(L"pexa-cli-names-");
        ASSERT_FALSE(m_root.empty());
        ASSERT_TRUE(WriteShortRecordingDevice(m_root + L"\\devices.json", "192.168.1.64", PEXA_FIXTURES_DIR));
    }
    void TearDown() override { RemoveTree(m_root); }

    // pexa.exe (`program`, by default the build's) downloads the recording
    // into `target`, started in `workingFolder` (by default the root).
    Result Download(const QString& target, const QStringList& more = {}, const std::wstring& workingFolder = {},
                    const QString& program = PEXA_CLI_PATH) {
        QProcess process;
        process.setProgram(program);
        process.setArguments(QStringList{"--device-file", Text(m_root + L"\\devices.json"), "download", "-d",
                                         "192.168.1.64:8000", "-c", "0", "--from", "2025-01-10 00:00", "--to",
                                         "2025-01-11 00:00", "--index", "1", "--no-progress"} +
                             more + QStringList{target});
        process.setWorkingDirectory(Text(workingFolder.empty() ? m_root : workingFolder));
        process.start();
        Result result;
        if (!process.waitForStarted(kRunLimitMs)) return result;
        if (!process.waitForFinished(kRunLimitMs)) process.kill();
        process.waitForFinished(kRunLimitMs);
        result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        result.out = process.readAllStandardOutput();
        result.err = process.readAllStandardError();
        return result;
    }

    std::wstring m_root;
};

TEST_F(PexaWindowsFileNames, OutputNamesLongerThanMaxPathAreWritten) {
    const std::wstring a(100, L'a'), b(100, L'b'), c(100, L'c');
    const std::wstring deep = m_root + L"\\" + a + L"\\" + b + L"\\" + c;
    ASSERT_TRUE(MakeFolder(m_root + L"\\" + a) && MakeFolder(m_root + L"\\" + a + L"\\" + b) && MakeFolder(deep));
    const std::wstring targets[] = {deep + L"\\plain.raw", deep + L"\\clip.avi",
                                    m_root + L"\\" + std::wstring(130, L'd') + L"\\" + std::wstring(130, L'e') +
                                        L"\\made.avi"};
    for (const std::wstring& target : targets) {
        SCOPED_TRACE(target.substr(target.find_last_of(L'\\') + 1));
        ASSERT_GT(target.size(), size_t{MAX_PATH});
        const Result result = Download(Text(target));
        EXPECT_EQ(result.exitCode, 0) << result.Describe();
        EXPECT_GT(SizeOf(target), 0) << result.Describe();
    }
}

TEST_F(PexaWindowsFileNames, ReservedNamesAreRefusedWithTheReason) {
    for (const char* name : {"NUL.avi", "nul.ps", "aux.avi", "Com1.raw", "clip.raw.", "clip.avi "}) {
        SCOPED_TRACE(name);
        const Result result = Download(Text(m_root) + "\\" + name);
        EXPECT_EQ(result.exitCode, kUnwritableTarget) << result.Describe();
        EXPECT_TRUE(result.err.contains("reserves that name for a device")) << result.Describe();
    }
    EXPECT_EQ(Listing(m_root), std::vector<std::wstring>{L"devices.json"}) << "nothing was made";
}

// The writers' open fails alike for both; pexa says which it was.
TEST_F(PexaWindowsFileNames, FileHeldByAnotherProcessIsToldFromAMissingFolder) {
    const std::wstring held = m_root + L"\\held.raw";
    const HANDLE holder = ::CreateFileW(held.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    const Result locked = Download(Text(held), {"--overwrite"});
    ::CloseHandle(holder);
    EXPECT_EQ(locked.exitCode, kUnwritableTarget) << locked.Describe();
    EXPECT_TRUE(locked.err.contains("another process has it open")) << locked.Describe();

    const Result missing = Download(Text(m_root + L"\\missing\\x.raw"));
    EXPECT_EQ(missing.exitCode, kUnwritableTarget) << missing.Describe();
    EXPECT_TRUE(missing.err.contains("does not exist")) << missing.Describe();
    EXPECT_FALSE(missing.err.contains("another process")) << missing.Describe();

    const Result free = Download(Text(held), {"--overwrite"});
    EXPECT_EQ(free.exitCode, 0) << free.Describe();
    EXPECT_GT(SizeOf(held), 0);
}

// "C:name" and "\name" are resolved where pexa.exe was started, not in the
// adapter's folder (another drive here).
TEST_F(PexaWindowsFileNames, DriveRelativeAndRootedNamesLandInTheStartFolder) {
    ASSERT_EQ(m_root[1], L':');
    const QString drive = Text(m_root.substr(0, 2));
    const QString rootWithoutDrive = Text(m_root.substr(2));
    struct Case {
        QString given;
        std::wstring written;
    };
    const Case cases[] = {{drive + "relative.raw", m_root + L"\\relative.raw"},
                          {drive + "sub\\..\\dotted.raw", m_root + L"\\dotted.raw"},
                          {rootWithoutDrive + "\\rooted.raw", m_root + L"\\rooted.raw"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.given.toStdString());
        const Result result = Download(c.given);
        EXPECT_EQ(result.exitCode, 0) << result.Describe();
        EXPECT_GT(SizeOf(c.written), 0) << result.Describe();
    }
}

// The folder PEXA_READ_ONLY_FOLDER carries the read-only attribute (its
// fixture takes the write bits away, which Wine shows so): Windows lets files
// be made in such a folder whenever the access rights allow it, so pexa's
// verdict must follow a real attempt, not the attribute.
TEST_F(PexaWindowsFileNames, WritabilityFollowsARealAttemptNotTheReadOnlyAttribute) {
    const char* folderText = std::getenv("PEXA_READ_ONLY_FOLDER");
    ASSERT_NE(folderText, nullptr) << "set by the test's fixture";
    const std::wstring folder = QString::fromLocal8Bit(folderText).toStdWString();
    ASSERT_NE(::GetFileAttributesW(folder.c_str()) & FILE_ATTRIBUTE_READONLY, 0u) << "the fixture's folder";
    const std::wstring probe = folder + L"\\probe.bin";
    const HANDLE made = ::CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_FLAG_DELETE_ON_CLOSE,
                                      nullptr);
    const bool writable = made != INVALID_HANDLE_VALUE;
    if (writable) ::CloseHandle(made);

    const std::wstring target = folder + L"\\clip.raw";
    const Result result = Download(Text(target), {"--overwrite"});
    if (writable) {
        EXPECT_EQ(result.exitCode, 0) << result.Describe();
        EXPECT_GT(SizeOf(target), 0);
        ::DeleteFileW(target.c_str());
    } else {
        EXPECT_EQ(result.exitCode, kUnwritableTarget) << result.Describe();
        EXPECT_TRUE(result.err.contains("is not writable")) << result.Describe();
    }
}

// Run by its own test entries, one per code page (tests/tools): a Chinese
// folder name under 1252, a Korean one under 936. pexa.exe and the DLLs are
// linked into the folder, which is also the folder pexa.exe starts in; the
// output name is relative.
TEST_F(PexaWindowsFileNames, PexaInAndStartedFromAFolderOutsideTheCodePage) {
    const char* expected = std::getenv("PEXA_TEST_CODE_PAGE");
    if (expected != nullptr) {
        ASSERT_EQ(std::to_string(::GetACP()), expected) << "the entry's code page";
    }
    const std::wstring name = NameOutsideTheCodePage();
    ASSERT_FALSE(HasAnsiForm(name)) << "the folder name must have no ANSI form";

    const std::wstring folder = m_root + L"\\" + name;
    const std::wstring build = QString(PEXA_CLI_PATH).replace('/', '\\').toStdWString();
    const std::wstring bin = build.substr(0, build.find_last_of(L'\\'));
    ASSERT_TRUE(MakeFolder(folder) && MakeFolder(folder + L"\\SDK") && MakeFolder(folder + L"\\SDK\\LUMAR"));
    std::vector<std::wstring> files{L"pexa.exe", L"SDK\\LUMAR\\StreamReaderModule.dll"};
    for (const std::wstring& file : Listing(bin))
        if (file.size() > 4 && file.compare(file.size() - 4, 4, L".dll") == 0) files.push_back(file);
    for (const std::wstring& file : files) {
        const std::wstring from = bin + L"\\" + file, to = folder + L"\\" + file;
        ASSERT_TRUE(::CreateHardLinkW(to.c_str(), from.c_str(), nullptr) || ::CopyFileW(from.c_str(), to.c_str(), FALSE))
            << QString::fromStdWString(file).toStdString();
    }
    for (const wchar_t* target : {L"clip.avi", L"clip.raw"}) {
        SCOPED_TRACE(QString::fromWCharArray(target).toStdString());
        const Result result = Download(Text(target), {}, folder, Text(folder + L"\\pexa.exe"));
        EXPECT_EQ(result.exitCode, 0) << result.Describe();
        EXPECT_GT(SizeOf(folder + L"\\" + target), 0) << result.Describe();
    }
}

}  // namespace
