#include "Wakeup.h"

#include <windows.h>

#include <atomic>
#include <csignal>

namespace wakeup {

// An auto-reset event stands for the pipe; Ctrl-C and Ctrl-Break arrive
// through the console's control handler, on a thread of its own, and count as
// SIGINT (Windows has no SIGTERM or SIGHUP to send a console program).
namespace {

HANDLE s_event = nullptr;
std::atomic<int> s_interrupts{0};

BOOL WINAPI OnControl(DWORD type) {
    if (type != CTRL_C_EVENT && type != CTRL_BREAK_EVENT) return FALSE;
    // A second Ctrl-C: the default handler ends the process.
    if (s_interrupts.fetch_add(1) > 0) return FALSE;
    Notify();
    return TRUE;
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

const char* StopReason() { return "Ctrl-C"; }

}  // namespace wakeup
