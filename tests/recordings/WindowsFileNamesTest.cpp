// Windows file names through the download export: names longer than
// MAX_PATH, names Windows reserves for devices, and a current folder whose
// name has no form in the ANSI code page.
#include "support/RecordSearchClient.h"

#include <windows.h>

#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

using namespace testsupport;

namespace {

constexpr int32_t kCannotOpen = -1;

std::wstring Extended(const std::wstring& path) { return path.rfind(L"\\\\?\\", 0) == 0 ? path : L"\\\\?\\" + path; }

std::wstring Wide(const std::string& ansi) {
    std::wstring wide(ansi.size(), L'\0');
    const int units = ::MultiByteToWideChar(CP_ACP, 0, ansi.data(), int(ansi.size()), wide.data(), int(wide.size()));
    wide.resize(size_t(units > 0 ? units : 0));
    return wide;
}

// ASCII only: the test's own folders are named so.
std::string Narrow(const std::wstring& ascii) { return std::string(ascii.begin(), ascii.end()); }

bool MakeFolder(const std::wstring& path) {
    return ::CreateDirectoryW(Extended(path).c_str(), nullptr) != 0 || ::GetLastError() == ERROR_ALREADY_EXISTS;
}

// The size of the file, -1 when there is none (looked up literally, so a file
// named "NUL.avi" would be found too).
int64_t SizeOf(const std::wstring& path) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!::GetFileAttributesExW(Extended(path).c_str(), GetFileExInfoStandard, &data)) return -1;
    return (int64_t(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

std::string FirstBytes(const std::wstring& path, DWORD count) {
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

// Every name in the folder, as the file system holds it.
std::vector<std::wstring> Listing(const std::wstring& folder) {
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW found;
    const HANDLE search = ::FindFirstFileW(Extended(folder + L"\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return names;
    do {
        const std::wstring name = found.cFileName;
        if (name != L"." && name != L"..") names.push_back(name);
    } while (::FindNextFileW(search, &found));
    ::FindClose(search);
    return names;
}

void RemoveTree(const std::wstring& path) {
    const DWORD attributes = ::GetFileAttributesW(Extended(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return;
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        ::DeleteFileW(Extended(path).c_str());
        return;
    }
    for (const std::wstring& name : Listing(path)) RemoveTree(path + L"\\" + name);
    ::RemoveDirectoryW(Extended(path).c_str());
}

class Progress {
public:
    static void OnPos(int32_t, uint32_t total, int32_t position, void* user) {
        auto* self = static_cast<Progress*>(user);
        std::lock_guard<std::mutex> guard(self->m_lock);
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
    void SetUp() override {
        NetLibTest::SetUp();
        wchar_t temp[MAX_PATH + 1];
        ASSERT_GT(::GetTempPathW(MAX_PATH + 1, temp), 0u);
        m_root = std::wstring(temp) + L"pexa-names-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
                 std::to_wstring(::GetTickCount());
        ASSERT_TRUE(MakeFolder(m_root));
        WriteDeviceFile();
        ASSERT_EQ(NETCTL_LoadDeviceFile(Narrow(m_root + L"\\devices.json").c_str()), 1);
        LoginInfo info{};
        m_login = Pexa_LoginDevice("127.0.0.1", 8000, "viewer", "names-only", &info, 0);
        ASSERT_GT(m_login, 0);
        std::vector<RecordFileInfo> files;
        ASSERT_TRUE(SearchRecords(m_login, 0, 10, files));
        ASSERT_EQ(files.size(), 1u);
        m_recording = files[0];
    }
    void TearDown() override {
        Pexa_Logout(m_login);
        NetLibTest::TearDown();
        RemoveTree(m_root);
    }

    void WriteDeviceFile() {
        const std::string json = std::string(R"({"delivery": {"pace": 0, "deliveryRate": 0}, "devices": [{
            "address": "127.0.0.1", "port": 8000, "user": "viewer", "password": "names-only",
            "video": ")") + PEXA_FIXTURE_DIR "/h264_704x576_25fps.h264\", \"audio\": \"" PEXA_FIXTURE_DIR
                                 R"(/alaw_8000hz_mono.alaw",
            "channels": [{"recordings": [
                {"start": "2025-01-10 08:00:00", "end": "2025-01-10 08:00:02", "type": 1}]}]}]})";
        const HANDLE file = ::CreateFileW((m_root + L"\\devices.json").c_str(), GENERIC_WRITE, 0, nullptr,
                                          CREATE_ALWAYS, 0, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        DWORD written = 0;
        ::WriteFile(file, json.data(), DWORD(json.size()), &written, nullptr);
        ::CloseHandle(file);
    }

    // Starts a download into `name`; a started one runs to its end and is
    // stopped. Returns the start's result.
    int32_t Download(const std::string& name) {
        Progress progress;
        const int32_t stream =
            Pexa_DownLoadByRecordFile(m_login, 0, &m_recording, name.c_str(), &Progress::OnPos, &progress);
        if (stream <= 0) return stream;
        EXPECT_TRUE(WaitUntil([&] { return progress.ReachedTotal(); })) << name;
        EXPECT_TRUE(Pexa_StopDownLoad(stream, 0, 0));
        return stream;
    }

    std::wstring m_root;
    int32_t m_login = 0;
    RecordFileInfo m_recording{};
};

TEST_F(WindowsFileNames, NamesLongerThanMaxPathAreWritten) {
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
            ASSERT_GT(c.given.size(), size_t{MAX_PATH});
        }
        EXPECT_GT(Download(c.given), 0);
        EXPECT_GT(SizeOf(c.written), 0);
        if (c.given.find(".avi") != std::string::npos) {
            EXPECT_EQ(FirstBytes(c.written, 4), "RIFF");
        }
    }
}

TEST_F(WindowsFileNames, ReservedNamesAreRefusedAsUnopenable) {
    const std::string root = Narrow(m_root);
    const char* const reserved[] = {"NUL.avi", "nul.ps",    "aux.avi",      "CON",         "prn.txt",
                                    "COM1.avi", "lpt9.raw", "Com3.x.avi",   "NUL .avi",    "clip.avi.",
                                    "clip.raw ", "clip.",   "aux\\clip.avi", "nul\\x\\clip.raw"};
    for (const char* name : reserved) {
        SCOPED_TRACE(name);
        NETCTL_JournalClear();
        EXPECT_EQ(Download(root + "\\" + name), kCannotOpen);
        EXPECT_EQ(NETCTL_JournalCountOf(28), 1) << "the stream is stopped";
        EXPECT_TRUE(WaitUntil([] { return NETCTL_SimulatedStreams() == 0; }));
    }
    EXPECT_EQ(Download("\\\\?\\" + root + "\\NUL.avi"), kCannotOpen) << "the literal form makes no such file either";
    EXPECT_EQ(Listing(m_root), std::vector<std::wstring>{L"devices.json"}) << "no file and no folder was made";

    // Names that only look like them are files like any other.
    const char* const ordinary[] = {"nullx.avi", "COM10.raw", "COM0.raw", "auxiliary.raw", "con_clip.avi", "my.nul.raw"};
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
    if (expected != nullptr) {
        ASSERT_EQ(std::to_string(::GetACP()), expected) << "the entry's code page";
    }
    const std::wstring name = ::GetACP() == 936 ? L"\xB179\xD654 \xD3F4\xB354" : L"\x5F55\x50CF \x6587\x4EF6\x5939";
    BOOL lossy = FALSE;
    char ansi[64];
    ::WideCharToMultiByte(CP_ACP, 0, name.c_str(), -1, ansi, sizeof ansi, nullptr, &lossy);
    ASSERT_TRUE(lossy) << "the folder name must have no ANSI form";

    wchar_t runDirectory[MAX_PATH];
    ASSERT_GT(::GetCurrentDirectoryW(MAX_PATH, runDirectory), 0u);
    const std::wstring folder = m_root + L"\\" + name;
    ASSERT_TRUE(MakeFolder(folder) && MakeFolder(folder + L"\\SDK") && MakeFolder(folder + L"\\SDK\\LUMAR"));
    ASSERT_TRUE(::CopyFileW((std::wstring(runDirectory) + L"\\SDK\\LUMAR\\StreamReaderModule.dll").c_str(),
                            (folder + L"\\SDK\\LUMAR\\StreamReaderModule.dll").c_str(), FALSE));
    ASSERT_TRUE(::SetCurrentDirectoryW(folder.c_str()));

    const int32_t started = Download("clip.avi");
    wchar_t after[MAX_PATH];
    ::GetCurrentDirectoryW(MAX_PATH, after);
    ::SetCurrentDirectoryW(runDirectory);
    EXPECT_GT(started, 0) << "-2 would say the module is missing";
    EXPECT_EQ(std::wstring(after), folder) << "the current folder is restored after the module's load";
    EXPECT_EQ(FirstBytes(folder + L"\\clip.avi", 4), "RIFF");
}

}  // namespace
