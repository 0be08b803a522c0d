#include "StandardOutputFile.h"

#include "CliFailure.h"

#include <windows.h>

#include <process.h>
#include <sddl.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr DWORD kPipeBufferBytes = 64 * 1024;
// Once the writer has closed its end, what is left in the pipe arrives at
// once; a read that waits longer than this finds nothing more to come.
constexpr DWORD kDrainWaitMs = 5000;
// A write to standard output that takes nothing for this long is given up,
// as a stalled pipe is on Linux: its reader has stopped reading.
constexpr DWORD kStalledOutputMs = 10000;
constexpr DWORD kStallCheckMs = 500;
constexpr DWORD kCancelledWaitMs = 2000;
// Names tried before giving up (another process may hold one).
constexpr int kNameTries = 16;

// "D:P(A;;GA;;;<the current user>)": nobody else may open the pipe. Null
// when the user's identity cannot be read; the pipe then gets the default
// descriptor (other users may read, not write).
PSECURITY_DESCRIPTOR CurrentUserOnly() {
    HANDLE token = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return nullptr;
    DWORD size = 0;
    ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<unsigned char> user(size > 0 ? size : 1);
    wchar_t* sid = nullptr;
    const bool read = size > 0 && ::GetTokenInformation(token, TokenUser, user.data(), size, &size) &&
                      ::ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid, &sid);
    ::CloseHandle(token);
    if (!read) return nullptr;
    const std::wstring text = L"D:P(A;;GA;;;" + std::wstring(sid) + L")";
    ::LocalFree(sid);
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(text.c_str(), SDDL_REVISION_1, &descriptor, nullptr))
        return nullptr;
    return descriptor;
}

}  // namespace

struct StandardOutputFile::Relay {
    HANDLE pipe = INVALID_HANDLE_VALUE;  // the server end, read by the thread (overlapped)
    HANDLE output = INVALID_HANDLE_VALUE;
    HANDLE writerDone = nullptr;  // manual reset: the writer has closed its end or never will open it
    HANDLE ioDone = nullptr;      // the pending connect or read has completed
    HANDLE thread = nullptr;
    HANDLE stallCheck = nullptr;  // a timer of the thread pool: Watch()
    // GetTickCount() when the write to standard output in progress began
    // (never 0), 0 while none is.
    std::atomic<DWORD> writingSince{0};
    std::atomic<bool> gaveUp{false};  // the stalled write was given up
    bool finished = false;

    ~Relay() {
        if (thread != nullptr) ::CloseHandle(thread);
        if (pipe != INVALID_HANDLE_VALUE) ::CloseHandle(pipe);
        if (ioDone != nullptr) ::CloseHandle(ioDone);
        if (writerDone != nullptr) ::CloseHandle(writerDone);
    }

    // Waits for the pending operation; false when it was cancelled because
    // the writer is done (before connecting) or went quiet after it was.
    bool Await(OVERLAPPED& io, DWORD& bytes, bool connected) {
        const HANDLE both[] = {ioDone, writerDone};
        const DWORD woken = connected ? ::WaitForSingleObject(ioDone, ::WaitForSingleObject(writerDone, 0) == WAIT_OBJECT_0
                                                                          ? kDrainWaitMs
                                                                          : INFINITE)
                                      : ::WaitForMultipleObjects(2, both, FALSE, INFINITE);
        if (woken != WAIT_OBJECT_0) ::CancelIoEx(pipe, &io);
        return ::GetOverlappedResult(pipe, &io, &bytes, TRUE) != 0;
    }

    bool Connect(OVERLAPPED& io) {
        if (::ConnectNamedPipe(pipe, &io)) return true;
        const DWORD error = ::GetLastError();
        // Connected before the call; ERROR_NO_DATA: and closed again, its
        // bytes still in the pipe.
        if (error == ERROR_PIPE_CONNECTED || error == ERROR_NO_DATA) return true;
        DWORD bytes = 0;
        return error == ERROR_IO_PENDING && Await(io, bytes, false);
    }

    // Writes all of `data` to standard output; false when it takes no more.
    bool WriteAll(const char* data, DWORD size) {
        while (size > 0) {
            DWORD written = 0;
            writingSince = ::GetTickCount() | 1;
            const BOOL wrote = ::WriteFile(output, data, size, &written, nullptr);
            writingSince = 0;
            if (!wrote || written == 0) return false;
            data += written;
            size -= written;
        }
        return true;
    }

    // Gives up a write to standard output that has taken nothing for
    // kStalledOutputMs.
    static void CALLBACK Watch(void* context, BOOLEAN) {
        Relay& relay = *static_cast<Relay*>(context);
        const DWORD since = relay.writingSince;
        if (since == 0 || ::GetTickCount() - since < kStalledOutputMs || relay.gaveUp.exchange(true)) return;
        // The writer's next write fails (and one waiting for room in the
        // pipe returns); the relay's next read ends its loop.
        ::DisconnectNamedPipe(relay.pipe);
        ::CancelSynchronousIo(relay.thread);
    }

    // Copies until the writer closes its end (the read fails with
    // ERROR_BROKEN_PIPE) or standard output takes no more.
    void Run() {
        OVERLAPPED io{};
        io.hEvent = ioDone;
        if (!Connect(io)) return;
        std::vector<char> buffer(kPipeBufferBytes);
        for (;;) {
            io = OVERLAPPED{};
            io.hEvent = ioDone;
            DWORD got = 0;
            if (!::ReadFile(pipe, buffer.data(), kPipeBufferBytes, &got, &io) &&
                (::GetLastError() != ERROR_IO_PENDING || !Await(io, got, true)))
                break;
            if (!WriteAll(buffer.data(), got)) break;
        }
        // The writer's next write fails; nothing is read from here on. The
        // handle is closed once the stall check has stopped.
        ::DisconnectNamedPipe(pipe);
    }

    static unsigned __stdcall Main(void* relay) {
        static_cast<Relay*>(relay)->Run();
        return 0;
    }
};

StandardOutputFile::StandardOutputFile() : m_relay(std::make_unique<Relay>()) {
    Relay& relay = *m_relay;
    std::fflush(stdout);
    relay.output = ::GetStdHandle(STD_OUTPUT_HANDLE);
    PSECURITY_DESCRIPTOR descriptor = CurrentUserOnly();
    SECURITY_ATTRIBUTES security{sizeof(SECURITY_ATTRIBUTES), descriptor, FALSE};
    DWORD error = ERROR_SUCCESS;
    for (int n = 0; n < kNameTries && relay.pipe == INVALID_HANDLE_VALUE; ++n) {
        const std::string name =
            "\\\\.\\pipe\\pexa-" + std::to_string(::GetCurrentProcessId()) + "-" + std::to_string(n);
        // One instance, made here first: no other process can own the name
        // or open a second instance of it.
        relay.pipe = ::CreateNamedPipeA(name.c_str(), PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED |
                                                          FILE_FLAG_FIRST_PIPE_INSTANCE,
                                        PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1,
                                        0, kPipeBufferBytes, 0, descriptor != nullptr ? &security : nullptr);
        if (relay.pipe != INVALID_HANDLE_VALUE) m_name = name;
        error = ::GetLastError();
    }
    if (descriptor != nullptr) ::LocalFree(descriptor);
    relay.writerDone = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    relay.ioDone = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (relay.pipe == INVALID_HANDLE_VALUE || relay.writerDone == nullptr || relay.ioDone == nullptr)
        throw CliFailure(ExitCode::kUnwritableTarget,
                         "cannot write standard output: no pipe to it could be made (error " + std::to_string(error) + ")");
    relay.thread = reinterpret_cast<HANDLE>(::_beginthreadex(nullptr, 0, &Relay::Main, &relay, 0, nullptr));
    if (relay.thread == nullptr)
        throw CliFailure(ExitCode::kUnwritableTarget, "cannot write standard output: no thread to copy the stream");
    if (!::CreateTimerQueueTimer(&relay.stallCheck, nullptr, &Relay::Watch, &relay, kStallCheckMs, kStallCheckMs,
                                 WT_EXECUTEDEFAULT))
        relay.stallCheck = nullptr;
}

StandardOutputFile::~StandardOutputFile() {
    Finish();
    // A thread that a cancelled write did not free keeps its relay; the
    // process is about to end.
    if (m_relay->thread != nullptr && ::WaitForSingleObject(m_relay->thread, 0) != WAIT_OBJECT_0) (void)m_relay.release();
}

void StandardOutputFile::Finish() {
    Relay& relay = *m_relay;
    if (relay.finished || relay.thread == nullptr) return;
    relay.finished = true;
    ::SetEvent(relay.writerDone);
    // The stall check gives up a write that takes nothing; without it the
    // wait is bounded here.
    const DWORD limit = relay.gaveUp ? kCancelledWaitMs : kStalledOutputMs + kDrainWaitMs;
    if (::WaitForSingleObject(relay.thread, limit) != WAIT_OBJECT_0) {
        ::CancelSynchronousIo(relay.thread);
        ::WaitForSingleObject(relay.thread, kCancelledWaitMs);
    }
    // Waits for a running check to return.
    if (relay.stallCheck != nullptr) ::DeleteTimerQueueTimer(nullptr, relay.stallCheck, INVALID_HANDLE_VALUE);
    relay.stallCheck = nullptr;
}
