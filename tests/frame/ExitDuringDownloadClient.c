/*
 * A client that ends its process while a download's progress callback is
 * running, without stopping the download or calling Pexa_UnInitSDK:
 *   exit_during_download_client MODE OUTPUT.avi
 * MODE is "return" (from main), "exit" (the C library's exit) or
 * "ExitProcess". The progress callback takes about a millisecond (Sleep 1)
 * and signals the main thread once a quarter of the recording has arrived;
 * the process then ends at once, from the main thread, while deliveries go
 * on. Runs against examples/devices.json (NETSDK_DEVICE_FILE). Exit status 0
 * when the process ended as asked, 2 when the download did not get that far.
 */
#include <pexa_adapter.h>

#include <windows.h>

#include <stdio.h>
#include <string.h>

enum { kWaitMs = 60000 };

static HANDLE s_searched;
static HANDLE s_farEnough;
static RecordFileInfo s_first;
static volatile LONG s_found = -1;

static void OnRecords(const RecordFileInfo* files, int32_t count, void* user) {
    (void)user;
    if (files != NULL && count > 0) s_first = files[0];
    InterlockedExchange(&s_found, files == NULL ? -1 : count);
    SetEvent(s_searched);
}

static void OnProgress(int32_t stream, uint32_t total, int32_t position, void* user) {
    (void)stream, (void)user;
    if (position > 0 && total > 0 && (uint32_t)position >= total / 4) SetEvent(s_farEnough);
    Sleep(1);
}

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: %s return|exit|ExitProcess OUTPUT.avi\n", argv[0]);
        return 1;
    }
    s_searched = CreateEventW(NULL, TRUE, FALSE, NULL);
    s_farEnough = CreateEventW(NULL, TRUE, FALSE, NULL);
    if (!Pexa_InitSDK(0)) return 2;
    LoginInfo info;
    memset(&info, 0, sizeof info);
    const int32_t login = Pexa_LoginDevice("10.0.0.5", 8000, "admin", "sim-only", &info, 0);
    if (login <= 0) return 2;
    RecordQuery query;
    memset(&query, 0, sizeof query);
    query.loginHandle = login;
    query.endTime = 2000000000u; /* 2033 */
    query.maxCount = 10;
    if (Pexa_QueryRecrodFile(&query, OnRecords, NULL) != 0 || WaitForSingleObject(s_searched, kWaitMs) != WAIT_OBJECT_0 ||
        s_found <= 0)
        return 2;
    if (Pexa_DownLoadByRecordFile(login, 0, &s_first, argv[2], OnProgress, NULL) <= 0) return 2;
    if (WaitForSingleObject(s_farEnough, kWaitMs) != WAIT_OBJECT_0) return 2;
    printf("ending the process (%s) during the download\n", argv[1]);
    fflush(stdout);
    if (strcmp(argv[1], "exit") == 0) exit(0);
    if (strcmp(argv[1], "ExitProcess") == 0) ExitProcess(0);
    return 0;
}
