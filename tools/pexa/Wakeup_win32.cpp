#include "Wakeup.h"

#include <windows.h>

#include <atomic>
#include <csignal>

namespace wakeup {

// An auto-reset event stands for the pipe; the console's events arrive
// through its control handler, on a thread of its own, and count as SIGINT
// (Windows has no SIGTERM or SIGHUP to send a console program).
namespace {

// How long the handler of a close, log-off or shutdown holds the process:
// Windows ends it when the handler returns, and after about 5 s anyway.
constexpr DWORD kEndingGraceMs = 4500;

HANDLE s_event = nullptr;
std::atomic<int> s_interrupts{0};
std::atomic<const char*> s_reason{"Ctrl-C"};

const char* ReasonOf(DWORD type) {
    switch (type) {
    case CTRL_CLOSE_EVENT: return "closing the console";
    case CTRL_LOGOFF_EVENT: return "log-off";
    case CTRL_SHUTDOWN_EVENT: return "shutdown";
    default: return "Ctrl-C";
    }
}

BOOL WINAPI OnControl(DWORD type) {
    switch (type) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
        // A second Ctrl-C: the default handler ends the process (the adapter
        // still completes its open files as the process ends).
        if (s_interrupts.fetch_add(1) > 0) return FALSE;
        Notify();
        return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
        // Stopped as by the first Ctrl-C; the process must end from the main
        // thread (a download closes its file) before this returns, so the
        // handler waits, and the main thread's exit ends it.
        if (s_interrupts.fetch_add(1) == 0) s_reason.store(ReasonOf(type));
        Notify();
        ::Sleep(kEndingGraceMs);
        return TRUE;
    default:
        return FALSE;
    }
}

}  // namespace

void Install() {
    if (s_event == nullptr) s_event = ::CreateEventW(nullptr, FALSE, FALSE, nullptr);
    ::SetConsoleCtrlHandler(&OnControl, TRUE);
}

void Notify() {
    if (s_event != nullptr) ::SetEvent(s_event);
}

void Wait(int timeoutMs) {
    if (s_event == nullptr) {
        ::Sleep(static_cast<DWORD>(timeoutMs));
        return;
    }
    ::WaitForSingleObject(s_event, static_cast<DWORD>(timeoutMs));
}

bool Interrupted() { return s_interrupts.load() > 0; }

int StopSignal() { return Interrupted() ? SIGINT : 0; }

const char* StopReason() { return s_reason.load(); }

}  // namespace wakeup
