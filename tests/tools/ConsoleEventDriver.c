/*
 * Sends a console control event to a program as Windows itself does (a
 * thread of the console's control routine started in the program), once the
 * file it writes has grown to MIN-BYTES:
 *   console_event_driver EVENT FILE MIN-BYTES COMMAND-LINE
 * EVENT is the event's number (2 close, 5 log-off, 6 shutdown). Waits for
 * the program's end and exits with its exit status; 90 when the file did not
 * grow so far while the program ran, 91 when the program did not end within a minute of the event.
 */
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

enum { kWaitMs = 60000, kPollMs = 20 };

int main(int argc, char** argv) {
    if (argc != 5) {
        fprintf(stderr, "usage: %s EVENT FILE MIN-BYTES COMMAND-LINE\n", argv[0]);
        return 2;
    }
    const DWORD event = (DWORD)strtoul(argv[1], NULL, 10);
    const DWORD minBytes = (DWORD)strtoul(argv[3], NULL, 10);
    STARTUPINFOA startup;
    memset(&startup, 0, sizeof startup);
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process;
    if (!CreateProcessA(NULL, argv[4], NULL, NULL, TRUE, 0, NULL, NULL, &startup, &process)) {
        fprintf(stderr, "cannot start %s (error %lu)\n", argv[4], GetLastError());
        return 2;
    }
    WIN32_FILE_ATTRIBUTE_DATA data;
    DWORD waited = 0;
    while (!GetFileAttributesExA(argv[2], GetFileExInfoStandard, &data) || (data.nFileSizeHigh == 0 && data.nFileSizeLow < minBytes)) {
        if (WaitForSingleObject(process.hProcess, kPollMs) == WAIT_OBJECT_0 || (waited += kPollMs) > kWaitMs) {
            fprintf(stderr, "%s did not reach %lu bytes while the program ran\n", argv[2], minBytes);
            TerminateProcess(process.hProcess, 1);
            return 90;
        }
    }
    /* The console's control routine lies at the same address in every process. */
    FARPROC entry = GetProcAddress(GetModuleHandleA("kernelbase.dll"), "CtrlRoutine");
    if (entry == NULL) entry = GetProcAddress(GetModuleHandleA("kernel32.dll"), "CtrlRoutine");
    LPTHREAD_START_ROUTINE routine = NULL;
    if (entry != NULL) memcpy(&routine, &entry, sizeof routine);
    HANDLE thread = routine ? CreateRemoteThread(process.hProcess, NULL, 0, routine, (LPVOID)(ULONG_PTR)event, 0, NULL) : NULL;
    if (thread == NULL) {
        fprintf(stderr, "cannot send event %lu (error %lu)\n", event, GetLastError());
        TerminateProcess(process.hProcess, 1);
        return 2;
    }
    CloseHandle(thread);
    if (WaitForSingleObject(process.hProcess, kWaitMs) != WAIT_OBJECT_0) {
        TerminateProcess(process.hProcess, 1);
        return 91;
    }
    DWORD status = 1;
    GetExitCodeProcess(process.hProcess, &status);
    return (int)status;
}
