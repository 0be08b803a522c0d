// pexa.exe download ... "-": the plain stream through standard output, which
// pexa.exe relays from a named pipe that the adapter writes into. The bytes
// are those of a download into a file; a reader of standard output that
// quits or stops reading ends the download with exit code 8.
#include "support/WindowsFileTree.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

using namespace testsupport;

namespace {

constexpr DWORD kRunLimitMs = 120000;
constexpr int kUnwritableTarget = 8;

// A recording of ten minutes (some megabytes, more than any pipe holds),
// delivered as fast as it is taken.
bool WriteLongRecordingDevice(const std::wstring& path) {
    const std::string fixtures = PEXA_FIXTURES_DIR;
    return WriteWholeFile(path, R"({"delivery": {"pace": 0, "deliveryRate": 0}, "devices": [{
        "address": "192.168.1.64", "port": 8000, "user": "admin", "password": "stdout-only",
        "video": ")" + fixtures + R"(/h264_704x576_25fps.h264", "audio": ")" + fixtures + R"(/alaw_8000hz_mono.alaw",
        "channels": [{"recordings": [
            {"start": "2025-01-10 08:00:00", "end": "2025-01-10 08:10:00", "type": 1}]}]}]})");
}

std::string ReadWholeFile(const std::wstring& path) {
    const HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    std::string bytes;
    if (file == INVALID_HANDLE_VALUE) return bytes;
    char buffer[65536];
    DWORD got = 0;
    while (::ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0) bytes.append(buffer, got);
    ::CloseHandle(file);
    return bytes;
}

// One argument as CreateProcess's command line reads it back (none of the
// test's arguments holds a quote or ends with a backslash).
std::wstring Quoted(const std::wstring& argument) {
    return argument.find_first_of(L" \t") == std::wstring::npos ? argument : L"\"" + argument + L"\"";
}

HANDLE InheritableFile(const std::wstring& path, DWORD disposition) {
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    return ::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, disposition,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
}

struct Outcome {
    DWORD exitCode = 0;
    bool finished = false;
    std::string err;
    std::string Describe() const { return "exit " + std::to_string(exitCode) + "\n--- stderr\n" + err; }
};

class PexaStandardOutput : public ::testing::Test {
protected:
    void SetUp() override {
        m_root = MakeTemporaryFolder(L"pexa-stdout-");
        ASSERT_FALSE(m_root.empty());
        ASSERT_TRUE(WriteLongRecordingDevice(m_root + L"\\devices.json"));
    }
    void TearDown() override { RemoveTree(m_root); }

    std::wstring CommandLine(const std::wstring& target) const {
        std::wstring program;
        for (const char c : std::string(PEXA_CLI_PATH)) program += c == '/' ? L'\\' : static_cast<wchar_t>(c);
        const std::vector<std::wstring> arguments{
            program, L"--device-file", m_root + L"\\devices.json", L"download", L"-d", L"192.168.1.64:8000", L"-c",
            L"0", L"--from", L"2025-01-10 00:00", L"--to", L"2025-01-11 00:00", L"--index", L"1", L"--no-progress",
            target};
        std::wstring line;
        for (const std::wstring& argument : arguments) line += (line.empty() ? L"" : L" ") + Quoted(argument);
        return line;
    }

    // Starts pexa.exe with `output` as its standard output and its standard
    // error into a file; `whileRunning` runs once it has started.
    template <typename During>
    Outcome Start(const std::wstring& target, HANDLE output, During whileRunning) {
        const std::wstring errPath = m_root + L"\\stderr.txt";
        const HANDLE err = InheritableFile(errPath, CREATE_ALWAYS);
        Outcome run;
        if (err == INVALID_HANDLE_VALUE) return run;
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = nullptr;
        startup.hStdOutput = output;
        startup.hStdError = err;
        PROCESS_INFORMATION process{};
        std::wstring line = CommandLine(target);
        const BOOL started = ::CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr,
                                              m_root.c_str(), &startup, &process);
        ::CloseHandle(err);
        if (!started) return run;
        ::CloseHandle(process.hThread);
        whileRunning();
        run.finished = ::WaitForSingleObject(process.hProcess, kRunLimitMs) == WAIT_OBJECT_0;
        if (!run.finished) ::TerminateProcess(process.hProcess, 99);
        ::WaitForSingleObject(process.hProcess, kRunLimitMs);
        ::GetExitCodeProcess(process.hProcess, &run.exitCode);
        ::CloseHandle(process.hProcess);
        run.err = ReadWholeFile(errPath);
        return run;
    }

    Outcome IntoFile(const std::wstring& target, const std::wstring& outPath, DWORD disposition) {
        const HANDLE out = InheritableFile(outPath, disposition);
        if (out == INVALID_HANDLE_VALUE) return Outcome{};
        if (disposition == OPEN_EXISTING) ::SetFilePointer(out, 0, nullptr, FILE_END);
        const Outcome run = Start(target, out, [] {});
        ::CloseHandle(out);
        return run;
    }

    std::wstring m_root;
};

// Standard output redirected to a new file, and appended to a file that
// holds data (">>"): pexa.exe writes through its own standard output, so what
// the file held stays in front.
TEST_F(PexaStandardOutput, CarriesExactlyTheBytesOfTheFileDownload) {
    const std::wstring file = m_root + L"\\file.raw";
    const Outcome toFile = IntoFile(file, m_root + L"\\file-out.txt", CREATE_ALWAYS);
    ASSERT_EQ(toFile.exitCode, 0u) << toFile.Describe();
    const std::string stored = ReadWholeFile(file);
    ASSERT_GT(stored.size(), size_t{1} << 20);
    ASSERT_NE(stored.find('\n'), std::string::npos) << "the stream must hold 0x0A bytes to show binary mode";

    const struct {
        const char* name;
        std::string held;  // in the file before
    } cases[] = {{"new file", ""}, {"appended", "kept in front\n"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::wstring piped = m_root + L"\\stdout.raw";
        ASSERT_TRUE(WriteWholeFile(piped, c.held));
        const Outcome toOutput = IntoFile(L"-", piped, OPEN_EXISTING);
        EXPECT_EQ(toOutput.exitCode, 0u) << toOutput.Describe();
        EXPECT_NE(toOutput.err.find("into standard output (plain stream)"), std::string::npos) << toOutput.Describe();
        EXPECT_NE(toOutput.err.find("  written   to standard output (plain stream)"), std::string::npos)
            << toOutput.Describe();
        const std::string got = ReadWholeFile(piped);
        EXPECT_EQ(got.size(), c.held.size() + stored.size());
        EXPECT_TRUE(got == c.held + stored) << "standard output differs from the file";
    }
}

// The reader reads `bytes` and then closes its end, or keeps it open
// without reading further: either way the download ends with exit code 8
// within a bounded time (a stalled reader after 10 seconds).
TEST_F(PexaStandardOutput, AReaderThatQuitsOrStallsEndsTheDownloadWithExit8) {
    const struct {
        const char* name;
        DWORD bytes;
        bool closes;
    } cases[] = {{"closes at once", 0, true}, {"closes after some bytes", 5000, true}, {"stops reading", 5000, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
        HANDLE readEnd = nullptr, writeEnd = nullptr;
        ASSERT_TRUE(::CreatePipe(&readEnd, &writeEnd, &inherit, 0));
        ::SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
        DWORD received = 0;
        const Outcome run = Start(L"-", writeEnd, [&] {
            ::CloseHandle(writeEnd);
            std::vector<char> buffer(c.bytes > 0 ? c.bytes : 1);
            while (received < c.bytes) {
                DWORD got = 0;
                if (!::ReadFile(readEnd, buffer.data(), c.bytes - received, &got, nullptr) || got == 0) break;
                received += got;
            }
            if (c.closes) ::CloseHandle(readEnd);
        });
        if (!c.closes) ::CloseHandle(readEnd);
        ASSERT_TRUE(run.finished) << "pexa.exe did not end";
        EXPECT_EQ(received, c.bytes);
        EXPECT_EQ(run.exitCode, static_cast<DWORD>(kUnwritableTarget)) << run.Describe();
        EXPECT_NE(run.err.find("standard output stopped taking data after"), std::string::npos) << run.Describe();
    }
}

}  // namespace
