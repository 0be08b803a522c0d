// Windows file names through the download export: names longer than
// MAX_PATH, names Windows reserves for devices, and a current folder whose
// name has no form in the ANSI code page.
#include "support/RecordSearchClient.h"

#include "support/WindowsFileTree.h"

#include <windows.h>

#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

using namespace testsupport;

namespace {

constexpr int32_t kCannotOpen = -1;

// The byte count serves as an upper bound for the UTF-16 units, and the string is then cut to what
// was written; a failed conversion or an empty name gives an empty string.
std::wstring Wide(const std::string& ansi) {
    std::wstring wide(ansi.size(), L'\0');
    const int units = ::MultiByteToWideChar(CP_ACP, 0, ansi.data(), int(ansi.size()), wide.data(), int(wide.size()));
    wide.resize(size_t(units > 0 ? units : 0));
    return wide;
}

// ASCII only: the test's own folders are named so.
std::string Narrow(const std::wstring& ascii) { return std::string(ascii.begin(), ascii.end()); }

// Returns an empty string if the file cannot be opened and fewer bytes if it is shorter, so a
// comparison with "RIFF" simply fails.
std::string FirstBytes(const std::wstring& path, DWORD count) {
    // Sharing admits other readers but no writer, so the open fails while a download still has the
    // file open for writing.
    const HANDLE file = ::CreateFileW(Extended(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                                      nullptr);
    if (file == INVALID_HANDLE_VALUE) return std::string();
    std::string bytes(count, '\0');
    DWORD read = 0;
    ::ReadFile(file, bytes.data(), count, &read, nullptr);
    ::CloseHandle(file);
    bytes.resize(read);
    return bytes;
}

class Progress {
public:
    static void OnPos(int32_t, uint32_t total, int32_t position, void* user) {
        auto* self = static_cast<Progress*>(user);
        std::lock_guard<std::mutex> guard(self->m_lock);
        // Each report overwrites the flag. A total of 0 never counts as reached, and a negative
        // position is ruled out before the cast, which would turn -1 into 4294967295.
        self->m_reachedTotal = total > 0 && position >= 0 && uint32_t(position) == total;
    }
    bool ReachedTotal() {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_reachedTotal;
    }

private:
    std::mutex m_lock;
    bool m_reachedTotal = false;
};

class WindowsFileNames : public NetLibTest {
protected:
    // The order matters: the device file is written and loaded before the login, and the login
    // gives the handle for the search. The one recording found is what each download of these
    // tests fetches.
    void SetUp() override {
        NetLibTest::SetUp();
        m_root = MakeTemporaryFolder(L"pexa-names-");
        ASSERT_FALSE(m_root.empty());
        ASSERT_TRUE(WriteShortRecordingDevice(m_root + L"\\devices.json", "127.0.0.1", PEXA_FIXTURE_DIR));
        ASSERT_EQ(NETCTL_LoadDeviceFile(Narrow(m_root + L"\\devices.json").c_str()), 1);
        LoginInfo info{};
        m_login = Pexa_LoginDevice("127.0.0.1", 8000, "admin", "names-only", &info, 0);
        ASSERT_GT(m_login, 0);
        std::vector<RecordFileInfo> files;
        ASSERT_TRUE(SearchRecords(m_login, 0, 10, files));
        ASSERT_EQ(files.size(), 1u);
        m_recording = files[0];
    }
    void TearDown() override {
        Pexa_Logout(m_login);
        NetLibTest::TearDown();
        // The folder goes last, as it holds the device file and the downloads.
        RemoveTree(m_root);
    }

    // Starts a download into `name`; a started one runs to its end and is
    // stopped. Returns the start's result.
    int32_t Download(const std::string& name) {
        Progress progress;
        const int32_t stream =
            Pexa_DownLoadByRecordFile(m_login, 0, &m_recording, name.c_str(), &Progress::OnPos, &progress);
        if (stream <= 0) return stream;
        EXPECT_TRUE(WaitUntil([&] { return progress.ReachedTotal(); })) << name;
        // `progress` lives in this stack frame, so the stream has to be stopped before the
        // function returns.
        EXPECT_TRUE(Pexa_StopDownLoad(stream, 0, 0));
        return stream;
    }

    std::wstring m_root;
    int32_t m_login = 0;
    RecordFileInfo m_recording{};
};

TEST_F(WindowsFileNames, NamesLongerThanMaxPathAreWritten) {
    // Three parts of 100 characters pass MAX_PATH, which is 260, whatever the length of the root.
    const std::wstring a(100, L'a'), b(100, L'b'), cc(100, L'c');
    const std::wstring deep = m_root + L"\\" + a + L"\\" + b + L"\\" + cc;
    ASSERT_TRUE(MakeFolder(m_root + L"\\" + a) && MakeFolder(m_root + L"\\" + a + L"\\" + b) && MakeFolder(deep));
    struct Case {
        const char* what;
        std::string given;     // as the client passes it
        std::wstring written;  // where the file must be
        bool beyondMaxPath;
    };
    const std::string deepText = Narrow(deep);
    // The '.' part and the step into the second folder and back cancel out, so this names the same
    // folder as `deep`.
    const std::string slashed = Narrow(m_root) + "/" + Narrow(a) + "/./" + Narrow(b) + "/../" + Narrow(b) + "/" +
                                Narrow(cc);
    const Case cases[] = {
        {"plain file, '\\' between the parts", deepText + "\\plain.raw", deep + L"\\plain.raw", true},
        {"plain file, '/', '.' and '..' parts", slashed + "/slashed.raw", deep + L"\\slashed.raw", true},
        {"plain file, already in the \\\\?\\ form", "\\\\?\\" + deepText + "\\prefixed.raw", deep + L"\\prefixed.raw", true},
        {"AVI file", deepText + "\\clip.avi", deep + L"\\clip.avi", true},
        {"AVI file in long folders still to be made",
         Narrow(m_root) + "\\" + std::string(120, 'd') + "\\" + std::string(120, 'e') + "\\made.avi",
         m_root + L"\\" + std::wstring(120, L'd') + L"\\" + std::wstring(120, L'e') + L"\\made.avi", true},
        {"AVI file in a short folder still to be made, named with '\\'", Narrow(m_root) + "\\new\\short.avi",
         m_root + L"\\new\\short.avi", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.beyondMaxPath) {
            // The two folders of 120 characters and the file name come to 251 characters without
            // the root, so a very short root would let that case pass without testing a long name.
            ASSERT_GT(c.given.size(), size_t{MAX_PATH});
        }
        EXPECT_GT(Download(c.given), 0);
        EXPECT_GT(SizeOf(c.written), 0);
        // AVI downloads have to begin with the RIFF tag; plain files are checked just for having
        // content.
        if (c.given.find(".avi") != std::string::npos) {
            EXPECT_EQ(FirstBytes(c.written, 4), "RIFF");
        }
    }
}

TEST_F(WindowsFileNames, ReservedNamesAreRefusedAsUnopenable) {
    const std::string root = Narrow(m_root);
    // A device name counts in any letter case, with an extension, with a space before the dot and
    // as a folder part; names that end in a dot or a space are refused as well.
    const char* const reserved[] = {"NUL.avi", "nul.ps",    "aux.avi",      "CON",         "prn.txt",
                                    "COM1.avi", "lpt9.raw", "Com3.x.avi",   "NUL .avi",    "clip.avi.",
                                    "clip.raw ", "clip.",   "aux\\clip.avi", "nul\\x\\clip.raw"};
    for (const char* name : reserved) {
        SCOPED_TRACE(name);
        NETCTL_JournalClear();
        EXPECT_EQ(Download(root + "\\" + name), kCannotOpen);
        EXPECT_EQ(NETCTL_JournalCountOf(28), 1) << "the stream is stopped";
        // Waits for the simulated stream to end, so that it cannot run on into the next name.
        EXPECT_TRUE(WaitUntil([] { return NETCTL_SimulatedStreams() == 0; }));
    }
    EXPECT_EQ(Download("\\\\?\\" + root + "\\NUL.avi"), kCannotOpen) << "the literal form makes no such file either";
    EXPECT_EQ(Listing(m_root), std::vector<std::wstring>{L"devices.json"}) << "no file and no folder was made";
    EXPECT_GT(Download("\\\\.\\NUL"), 0) << "a device named in the device form is written to";

    // Names that only look like them are files like any other.
    const char* const ordinary[] = {"nullx.avi", "COM10.raw", "COM0.raw", "auxiliary.raw", "con_clip.avi", "my.nul.raw"};
    // The numbered devices run from 1 to 9, so COM0 and COM10 are plain names, and a device name
    // after the first dot, as in my.nul.raw, does not count.
    for (const char* name : ordinary) {
        SCOPED_TRACE(name);
        EXPECT_GT(Download(root + "\\" + name), 0);
        EXPECT_GT(SizeOf(m_root + L"\\" + Wide(name)), 0);
    }
}

// Run by its own test entries, one per code page (tests/recordings): the
// parser module is loaded once per process. A Chinese folder name under code
// page 1252, a Korean one under 936: neither has an ANSI form there.
TEST_F(WindowsFileNames, AviDownloadInACurrentFolderOutsideTheCodePage) {
    const char* expected = std::getenv("PEXA_TEST_CODE_PAGE");
    // With the variable unset, the test runs under whatever code page the system has.
    if (expected != nullptr) {
        ASSERT_EQ(std::to_string(::GetACP()), expected) << "the entry's code page";
    }
    const std::wstring name = NameOutsideTheCodePage();
    ASSERT_FALSE(HasAnsiForm(name)) << "the folder name must have no ANSI form";

    wchar_t runDirectory[MAX_PATH];
    ASSERT_GT(::GetCurrentDirectoryW(MAX_PATH, runDirectory), 0u);
    const std::wstring folder = m_root + L"\\" + name;
    ASSERT_TRUE(MakeFolder(folder) && MakeFolder(folder + L"\\SDK") && MakeFolder(folder + L"\\SDK\\LUMAR"));
    // The module is looked for below the current folder, so a copy has to lie there before the
    // download starts.
    ASSERT_TRUE(::CopyFileW((std::wstring(runDirectory) + L"\\SDK\\LUMAR\\StreamReaderModule.dll").c_str(),
                            (folder + L"\\SDK\\LUMAR\\StreamReaderModule.dll").c_str(), FALSE));
    // From here until the old folder is set again only EXPECT is used, so a failed check cannot
    // leave the process in a folder that TearDown removes.
    ASSERT_TRUE(::SetCurrentDirectoryW(folder.c_str()));

    // A relative name, so the file has to land in the folder just entered.
    const int32_t started = Download("clip.avi");
    wchar_t after[MAX_PATH];
    ::GetCurrentDirectoryW(MAX_PATH, after);
    ::SetCurrentDirectoryW(runDirectory);
    EXPECT_GT(started, 0) << "-2 would say the module is missing";
    EXPECT_EQ(std::wstring(after), folder) << "the current folder is restored after the module's load";
    EXPECT_EQ(FirstBytes(folder + L"\\clip.avi", 4), "RIFF");
}

}  // namespace
