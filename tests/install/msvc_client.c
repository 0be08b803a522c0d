/*
 * A client as Microsoft's tools build it: compiled by clang in Microsoft
 * mode (i686-pc-windows-msvc, freestanding: no C runtime, no Microsoft
 * header), linked by lld-link against PexaAdapter.lib and a kernel32 import
 * library. It logs in to the demo recorder, searches channel 0's
 * recordings, downloads the second one into AVI_FILE and stops.
 *   msvc_client.exe AVI_FILE
 * Run in the folder of PexaAdapter.dll (the AVI writer loads SDK/LUMAR from
 * the current directory), with NETSDK_DEVICE_FILE naming the demo device
 * file.
 */
#include <pexa_adapter.h>

/* ---- The few kernel32 functions used, declared here ------------------- */
#define KERNEL32 __declspec(dllimport) __stdcall
typedef void* Handle;
KERNEL32 Handle GetStdHandle(unsigned long which);
KERNEL32 int WriteFile(Handle file, const void* data, unsigned long size, unsigned long* written, void* overlapped);
KERNEL32 void Sleep(unsigned long milliseconds);
KERNEL32 __declspec(noreturn) void ExitProcess(unsigned int code);
KERNEL32 char* GetCommandLineA(void);
#define STD_OUTPUT_HANDLE ((unsigned long)-11)

/* The compiler may call these for copies and zeroing. */
void* memset(void* target, int value, size_t size) {
    unsigned char* bytes = target;
    while (size-- > 0) *bytes++ = (unsigned char)value;
    return target;
}
void* memcpy(void* target, const void* source, size_t size) {
    unsigned char* to = target;
    const unsigned char* from = source;
    while (size-- > 0) *to++ = *from++;
    return target;
}

static void Print(const char* text) {
    unsigned long length = 0, written = 0;
    while (text[length] != '\0') ++length;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text, length, &written, 0);
}

static void PrintNumber(long value) {
    char digits[16];
    int at = 15;
    int negative = value < 0;
    unsigned long rest = negative ? 0ul - (unsigned long)value : (unsigned long)value;
    digits[at] = '\0';
    do {
        digits[--at] = (char)('0' + rest % 10);
        rest /= 10;
    } while (rest > 0);
    if (negative) digits[--at] = '-';
    Print(digits + at);
}

/* The first argument of the command line ("" if none); quotes removed. */
static const char* FirstArgument(char* line) {
    int quoted = 0;
    while (*line != '\0' && (quoted || (*line != ' ' && *line != '\t'))) {
        if (*line == '"') quoted = !quoted;
        ++line;
    }
    while (*line == ' ' || *line == '\t') ++line;
    if (*line == '"') {
        char* end = ++line;
        while (*end != '\0' && *end != '"') ++end;
        *end = '\0';
        return line;
    }
    char* end = line;
    while (*end != '\0' && *end != ' ' && *end != '\t') ++end;
    *end = '\0';
    return line;
}

/* Filled by the callbacks on the adapter's threads, read by the main
 * thread; 32-bit values, read and written whole. */
static volatile int32_t s_recordCount = -2; /* -2: no answer yet */
static RecordFileInfo s_second;
static volatile uint32_t s_total;
static volatile int32_t s_position;

static void PEXA_CALL OnRecords(const RecordFileInfo* files, int32_t count, void* user) {
    (void)user;
    if (files != 0 && count > 1) s_second = files[1];
    __atomic_store_n(&s_recordCount, files == 0 ? -1 : count, __ATOMIC_RELEASE);
}

static void PEXA_CALL OnProgress(int32_t stream, uint32_t total, int32_t position, void* user) {
    (void)stream, (void)user;
    __atomic_store_n(&s_total, total, __ATOMIC_RELAXED);
    __atomic_store_n(&s_position, position, __ATOMIC_RELEASE);
}

enum { kPollMs = 50, kWaitPolls = 2400 }; /* at most two minutes for each wait */

static int Downloaded(void) {
    const int32_t position = __atomic_load_n(&s_position, __ATOMIC_ACQUIRE);
    const uint32_t total = __atomic_load_n(&s_total, __ATOMIC_RELAXED);
    return position < 0 || (total > 0 && (uint32_t)position >= total);
}

static int Run(const char* aviFile) {
    LoginInfo info;
    memset(&info, 0, sizeof info);
    const int32_t login = Pexa_LoginDevice("192.168.1.64", 8000, "admin", "demo-recorder", &info, 0);
    if (login <= 0) {
        Print("msvc client: the log-in was refused\n");
        return 1;
    }
    Print("msvc client: logged in to the demo recorder, ");
    PrintNumber(info.channelTotal);
    Print(" channels\n");

    RecordQuery query;
    memset(&query, 0, sizeof query);
    query.loginHandle = login;
    query.channel = 0;
    query.startTime = 0;
    query.endTime = 2000000000u; /* 2033 */
    query.maxCount = 100;
    if (Pexa_QueryRecrodFile(&query, OnRecords, 0) != 0) return 1;
    for (int i = 0; i < kWaitPolls && __atomic_load_n(&s_recordCount, __ATOMIC_ACQUIRE) == -2; ++i) Sleep(kPollMs);
    const int32_t count = __atomic_load_n(&s_recordCount, __ATOMIC_ACQUIRE);
    if (count < 2) {
        Print("msvc client: the search found too few recordings\n");
        return 1;
    }
    Print("msvc client: ");
    PrintNumber(count);
    Print(" recordings; downloading the second, ");
    Print(s_second.fileName);
    Print(", into ");
    Print(aviFile);
    Print("\n");

    const int32_t stream = Pexa_DownLoadByRecordFile(login, 0, &s_second, aviFile, OnProgress, 0);
    if (stream <= 0) {
        Print("msvc client: the download did not start\n");
        return 1;
    }
    for (int i = 0; i < kWaitPolls && !Downloaded(); ++i) Sleep(kPollMs);
    /* Once it returns, the AVI file is closed with its index. */
    Pexa_StopDownLoad(stream, 0, 0);
    const int32_t position = __atomic_load_n(&s_position, __ATOMIC_ACQUIRE);
    if (position < 0 || (uint32_t)position < s_total) {
        Print("msvc client: the download ended early\n");
        return 1;
    }
    Print("msvc client: downloaded ");
    PrintNumber(position);
    Print(" bytes of stream\n");
    Pexa_Logout(login);
    return 0;
}

/* The entry point (lld-link /entry:ClientMain): no C runtime to start. */
void ClientMain(void) {
    const char* aviFile = FirstArgument(GetCommandLineA());
    if (*aviFile == '\0') {
        Print("usage: msvc_client.exe AVI_FILE\n");
        ExitProcess(2);
    }
    if (!Pexa_InitSDK(1)) {
        Print("msvc client: the adapter could not initialise the network library\n");
        ExitProcess(1);
    }
    const int status = Run(aviFile);
    Pexa_UnInitSDK();
    ExitProcess((unsigned int)status);
}
