// A long-running client of the adapter's exports against a simulated device:
// live views restarted at random intervals (some stopped inside their data
// callback), downloads into AVI and plain files checked after each, a record
// search every few seconds, device messages, a log-out and log-in of a second
// login, and a full shutdown and re-initialisation at a fixed interval.
//
// Every sample interval it writes one CSV row (resident memory, threads,
// descriptors and the running counts); at the end it prints one summary line
// with the slope of resident memory after the warm-up, the late callbacks, the
// failed checks and the hangs. It exits 0 when nothing late, failed or hung was
// seen and every re-initialisation brought threads and descriptors back.
//
//   soak_client [--key=value ...]      (--help lists the keys and defaults)
#include <pexa_adapter.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#include <psapi.h>
#include <tlhelp32.h>
#else
#include <dirent.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

using Clock = std::chrono::steady_clock;

// ---- Settings -------------------------------------------------------------

struct Settings {
    double seconds = 180;            // whole run
    double sample = 5;               // CSV row interval
    double warmup = 60;              // left out of the slope
    int lives = 8;                   // live views kept running
    double liveMin = 5;              // each is restarted after a random time
    double liveMax = 20;             //   between these
    int insideEvery = 3;             // every n-th live stop is made inside the data callback
    int downloads = 4;               // download workers (even: AVI, odd: plain file)
    // 0 switches the periodic searches off. The searches that FindRecordings makes at the start
    // run regardless, because the downloads need their results.
    double searchEvery = 2;
    // 0 switches this off, as it does for reinitEvery; the loop in Run tests both for more than 0
    // before it looks at their due times.
    double reloginEvery = 60;
    double reinitEvery = 600;
    double messagesPerSecond = 7.7;  // sent by the device to each login with a message channel
    double downloadRate = 1e5;       // bytes per second of a download after full speed
    int recordingSeconds = 20;       // length of each recording on the device
    // A download waits for its end for 0.9 of this bound, and the watch thread ends the process at
    // four times it: with 60 that is 54 s and 240 s.
    double hang = 60;                // an operation or a wait longer than this is a hang
    int journal = 1000;              // calls the simulated library keeps in its journal
    unsigned seed = 1;
    std::string csv = "soak.csv";
    std::string work = "soak-work";  // device file and downloaded files
    std::string video = PEXA_SOAK_VIDEO;
    std::string audio = PEXA_SOAK_AUDIO;
};

// One command-line key. A row sets one of the four pointers and leaves the others null;
// ParseArguments writes the value through the one that is set, so the pointer also decides how the
// value is read.
struct Key {
    const char* name;
    const char* help;
    double* number;
    int* whole;
    unsigned* unsignedWhole;
    std::string* text;
};

// The rows point into `s`, so the list may be used only while that Settings object lives. A new
// setting needs a row here to be reachable from the command line.
std::vector<Key> KeysOf(Settings& s) {
    return {
        {"seconds", "length of the run", &s.seconds, nullptr, nullptr, nullptr},
        {"sample", "seconds between CSV rows", &s.sample, nullptr, nullptr, nullptr},
        {"warmup", "seconds left out of the slope", &s.warmup, nullptr, nullptr, nullptr},
        {"lives", "live views kept running", nullptr, &s.lives, nullptr, nullptr},
        {"live-min", "shortest life of a live view, seconds", &s.liveMin, nullptr, nullptr, nullptr},
        {"live-max", "longest life of a live view, seconds", &s.liveMax, nullptr, nullptr, nullptr},
        {"inside-every", "every n-th live stop inside the data callback (0: none)", nullptr, &s.insideEvery,
         nullptr, nullptr},
        {"downloads", "concurrent downloads (even: AVI, odd: plain)", nullptr, &s.downloads, nullptr, nullptr},
        {"search-every", "seconds between record searches", &s.searchEvery, nullptr, nullptr, nullptr},
        {"relogin-every", "seconds between log-out and log-in of the second login", &s.reloginEvery, nullptr,
         nullptr, nullptr},
        {"reinit-every", "seconds between Pexa_UnInitSDK and Pexa_InitSDK", &s.reinitEvery, nullptr, nullptr,
         nullptr},
        {"messages-per-second", "device messages per second to each login", &s.messagesPerSecond, nullptr,
         nullptr, nullptr},
        {"download-rate", "download bytes per second", &s.downloadRate, nullptr, nullptr, nullptr},
        {"recording-seconds", "length of each recording", nullptr, &s.recordingSeconds, nullptr, nullptr},
        {"hang", "seconds after which a call or a wait counts as hung", &s.hang, nullptr, nullptr, nullptr},
        {"seed", "seed of the random intervals", nullptr, nullptr, &s.seed, nullptr},
        {"journal", "calls the simulated network library keeps in its journal", nullptr, &s.journal, nullptr,
         nullptr},
        {"csv", "CSV file of the samples", nullptr, nullptr, nullptr, &s.csv},
        {"work", "directory for the device file and the downloads", nullptr, nullptr, nullptr, &s.work},
        {"video", "H.264 file of the simulated device", nullptr, nullptr, nullptr, &s.video},
        {"audio", "A-law file of the simulated device", nullptr, nullptr, nullptr, &s.audio},
    };
}

// Writes the values straight into `settings`, so a repeated key keeps its last value. An unknown
// key, or one without '=', prints the list of keys and returns false; --help takes the same path,
// and main then exits with 2.
bool ParseArguments(int argc, char** argv, Settings& settings) {
    std::vector<Key> keys = KeysOf(settings);
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        const size_t equals = argument.find('=');
        // Without '=' `equals` is npos and the name is the whole argument. The test below rejects
        // that case before `equals + 1` is used.
        const std::string name = argument.substr(0, equals);
        const Key* key = nullptr;
        for (const Key& candidate : keys)
            if (name == std::string("--") + candidate.name) key = &candidate;
        if (key == nullptr || equals == std::string::npos) {
            std::fprintf(stderr, "usage: soak_client [--key=value ...]\n");
            for (const Key& k : keys) std::fprintf(stderr, "  --%-20s %s\n", k.name, k.help);
            return false;
        }
        const std::string value = argument.substr(equals + 1);
        char* end = nullptr;
        if (key->text != nullptr) {
            *key->text = value;
            continue;
        }
        const double number = std::strtod(value.c_str(), &end);
        // The first test catches text without a number, the second anything left behind it: "5s"
        // is refused because `end` stops at the 's'.
        if (end == value.c_str() || *end != 0 || number < 0) {
            std::fprintf(stderr, "soak: %s needs a number of 0 or more\n", name.c_str());
            return false;
        }
        if (key->number != nullptr) *key->number = number;
        // The fraction is cut off, not rounded: --lives=2.9 gives 2.
        if (key->whole != nullptr) *key->whole = static_cast<int>(number);
        if (key->unsignedWhole != nullptr) *key->unsignedWhole = static_cast<unsigned>(number);
    }
    // Done after the loop so that the order of the keys does not matter. The random distribution
    // in ScheduleLive needs its lower bound not above its upper one: --live-min=30 alone gives 30
    // to 30.
    if (settings.liveMax < settings.liveMin) settings.liveMax = settings.liveMin;
    // An interval of 0 would leave the next sample's due time where it is, and a row would be
    // written on each pass of the loop.
    if (settings.sample <= 0) settings.sample = 1;
    return true;
}

// ---- Process figures ------------------------------------------------------

struct ProcessFigures {
    // A figure that could not be measured stays at -1. Reinitialise and Run also use a negative
    // thread count to tell that the baseline has not been taken yet.
    long rssKiB = -1;
    long heapKiB = -1;  // bytes the C library's allocator has handed out and not got back
    int threads = -1;
    int descriptors = -1;  // -1 where the process cannot count them itself
};

#ifdef _WIN32
// Nothing is listed here, so a leftover message on Windows ends after its counts.
std::string DescribeProcess() { return std::string(); }

// The heap and descriptor figures stay at -1 on Windows. As -1 is not greater than -1, the
// leftover checks then rest on the thread count alone.
ProcessFigures MeasureProcess() {
    ProcessFigures figures;
    PROCESS_MEMORY_COUNTERS counters{};
    if (::GetProcessMemoryInfo(::GetCurrentProcess(), &counters, sizeof counters))
        figures.rssKiB = static_cast<long>(counters.WorkingSetSize / 1024);
    // A thread snapshot covers the whole system whatever process id is passed, hence the owner
    // test in the loop.
    const HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot != INVALID_HANDLE_VALUE) {
        THREADENTRY32 entry{};
        // Thread32First fails unless the size is filled in beforehand.
        entry.dwSize = sizeof entry;
        int count = 0;
        for (BOOL more = ::Thread32First(snapshot, &entry); more; more = ::Thread32Next(snapshot, &entry))
            if (entry.th32OwnerProcessID == ::GetCurrentProcessId()) ++count;
        ::CloseHandle(snapshot);
        figures.threads = count;
    }
    return figures;
}
#else
// Counts the names that do not start with a dot, which leaves out "." and "..". Returns -1 when
// the directory cannot be opened.
int CountEntries(const char* directory) {
    DIR* dir = ::opendir(directory);
    if (dir == nullptr) return -1;
    int count = 0;
    while (const dirent* entry = ::readdir(dir))
        if (entry->d_name[0] != '.') ++count;
    ::closedir(dir);
    return count - (std::strcmp(directory, "/proc/self/fd") == 0 ? 1 : 0);  // the one opendir holds
}

// Names of the threads and targets of the descriptors, for a failure message.
std::string DescribeProcess() {
    std::string text = "threads:";
    if (DIR* dir = ::opendir("/proc/self/task")) {
        while (const dirent* entry = ::readdir(dir)) {
            if (entry->d_name[0] == '.') continue;
            // A thread may end between the listing and this read. The open then fails, the name
            // stays empty and only a space is added.
            std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
            std::string name;
            std::getline(comm, name);
            text += " " + name;
        }
        ::closedir(dir);
    }
    text += "; descriptors:";
    if (DIR* dir = ::opendir("/proc/self/fd")) {
        while (const dirent* entry = ::readdir(dir)) {
            if (entry->d_name[0] == '.') continue;
            // readlink writes no terminator. The zeroed buffer and the size less one supply it,
            // and a target longer than 511 bytes is cut.
            char target[512] = {};
            const std::string link = std::string("/proc/self/fd/") + entry->d_name;
            if (::readlink(link.c_str(), target, sizeof target - 1) > 0) text += std::string(" ") + target;
        }
        ::closedir(dir);
    }
    return text;
}

ProcessFigures MeasureProcess() {
    ProcessFigures figures;
    std::ifstream statm("/proc/self/statm");
    long pages = 0;
    long resident = 0;
    // The second field of statm is the resident size in pages. With pages of 4096 bytes, 25000
    // pages give 25000 * 4 = 100000 KiB.
    if (statm >> pages >> resident) figures.rssKiB = resident * (::sysconf(_SC_PAGESIZE) / 1024);
#ifdef __GLIBC__
    // Large blocks are mapped on their own and are missing from uordblks, so hblkhd is added to
    // cover them.
    const struct mallinfo2 heap = ::mallinfo2();
    figures.heapKiB = static_cast<long>((heap.uordblks + heap.hblkhd) / 1024);
#endif
    figures.threads = CountEntries("/proc/self/task");
    figures.descriptors = CountEntries("/proc/self/fd");
    return figures;
}
#endif

// ---- Counts ---------------------------------------------------------------

struct Counts {
    // The counters are atomic because the main loop, the download workers, the watch thread and
    // the callbacks add to them without a common lock.
    std::atomic<long> liveStarts{0};
    std::atomic<long> insideStops{0};
    std::atomic<long> frames{0};
    std::atomic<long> downloadsChecked{0};
    // Accepted searches only. TickSearch also derives the next channel from this count.
    std::atomic<long> searches{0};
    // Refusals are reported in the CSV and the summary but do not make the run fail.
    std::atomic<long> searchesRefused{0};
    std::atomic<long> messages{0};
    std::atomic<long> relogins{0};
    std::atomic<long> reinits{0};
    // Callbacks that came after a shutdown, for a stopped or replaced stream, with an unknown
    // slot, or as a search report when no search was open.
    std::atomic<long> lateCallbacks{0};
    std::atomic<long> failedChecks{0};
    std::atomic<long> hangs{0};
};

Counts g_counts;
// Set once Pexa_InitSDK has returned and cleared once Pexa_UnInitSDK has returned, so a callback
// made during the shutdown call itself is not late by this flag.
std::atomic<bool> g_initialised{false};  // false while the adapter is shut down

// Records a failure and lets the run go on; one is enough to make the exit code 1. Called from the
// main thread and from the download workers.
void Fail(const std::string& what) {
    ++g_counts.failedChecks;
    std::fprintf(stderr, "soak: check failed: %s\n", what.c_str());
}

// Each callback goes through here first, directly or by way of CurrentSlot, so that one arriving
// after the shutdown is noticed whatever its kind.
void CountCallback() {
    if (!g_initialised.load()) ++g_counts.lateCallbacks;
}

// ---- Hang watch -----------------------------------------------------------

// One per thread of the soak that calls the adapter: what it is doing and
// since when. The watch thread counts a hang once per operation that takes
// longer than the bound, and ends the process when one takes four times as
// long (a deadlock would otherwise keep the test from ever reporting).
class Activity {
public:
    // Keeps the pointer, not a copy, so `what` must outlive the operation; the callers pass
    // literals. There is room for one operation only: a nested Begin would replace the outer one,
    // and its End would clear both.
    void Begin(const char* what) {
        std::lock_guard<std::mutex> guard(m_lock);
        m_what = what;
        m_since = Clock::now();
        m_reported = false;
    }
    void End() {
        std::lock_guard<std::mutex> guard(m_lock);
        m_what = nullptr;
    }
    // Seconds the current operation has taken, and marks it reported.
    double Check(double bound, const char** what) {
        std::lock_guard<std::mutex> guard(m_lock);
        // Idle: returns 0 and leaves `*what` alone, so the caller must look at the result before
        // using the name.
        if (m_what == nullptr) return 0;
        const double seconds = std::chrono::duration<double>(Clock::now() - m_since).count();
        *what = m_what;
        // With a bound of 60 s, an operation seen at 61 s adds one hang. Later checks still return
        // its growing time, but add nothing until the next Begin clears the mark.
        if (seconds > bound && !m_reported) {
            m_reported = true;
            ++g_counts.hangs;
            std::fprintf(stderr, "soak: hang: %s has taken %.0f s\n", m_what, seconds);
        }
        return seconds;
    }

private:
    std::mutex m_lock;  // guards all three fields
    const char* m_what = nullptr;
    Clock::time_point m_since;
    bool m_reported = false;
};

// Ends the operation on every way out of a block, early returns included. Where one call follows
// another, the callers close the first scope before the next opens, because an Activity holds a
// single operation.
class ActivityScope {
public:
    ActivityScope(Activity& activity, const char* what) : m_activity(activity) { m_activity.Begin(what); }
    ~ActivityScope() { m_activity.End(); }
    ActivityScope(const ActivityScope&) = delete;
    ActivityScope& operator=(const ActivityScope&) = delete;

private:
    Activity& m_activity;
};

// ---- Stream slots ---------------------------------------------------------

// A stream's user value is its slot and generation; a callback whose
// generation is not the slot's current one, or that comes after the slot's
// stop has returned, is late.
struct StreamSlot {
    // Raised by one before each start, so callbacks of the slot's previous stream can be told from
    // those of the current one.
    std::atomic<uint32_t> generation{0};
    // Cleared before a start and set once the stop has returned. Callbacks that find it true are
    // late.
    std::atomic<bool> stopped{true};
    // Taken with exchange by both the callback and StopLive, so just one of them gets the request
    // and makes the stop.
    std::atomic<bool> stopInside{false};   // the next data callback stops the stream
    // Used for live views, so that StopLive can stop them from the main thread. A download keeps
    // its handle in a local variable instead.
    std::atomic<int32_t> stream{0};
    // Download progress.
    std::mutex lock;  // guards total, position, stalled
    std::condition_variable changed;
    // 0 until the first progress report of a download, which is why completion also requires a
    // total above 0.
    uint32_t total = 0;
    int32_t position = 0;
    bool stalled = false;
};

// The low 20 bits of a user value hold the generation and the bits above hold the slot index. Slot
// 3 with generation 5 becomes 3 * 1048576 + 5 = 3145733.
constexpr uint32_t kGenerationBits = 20;

// Packs both numbers into the pointer itself. It points to nothing and must not be dereferenced;
// CurrentSlot takes it apart again.
void* UserOf(int slot, uint32_t generation) {
    return reinterpret_cast<void*>(static_cast<uintptr_t>(slot) << kGenerationBits |
                                   (generation & ((1u << kGenerationBits) - 1)));
}

// Lets the plain callback functions reach the slots. The Soak constructor sets it, and the vector
// must keep its size from then on because callbacks use its elements.
std::vector<StreamSlot>* g_slots = nullptr;

// The slot of a current stream, or null after counting a late callback.
StreamSlot* CurrentSlot(void* user) {
    CountCallback();
    const auto value = reinterpret_cast<uintptr_t>(user);
    const size_t index = value >> kGenerationBits;
    // Checked before indexing, so a damaged user value is counted as late and does not read past
    // the vector.
    if (index >= g_slots->size()) {
        ++g_counts.lateCallbacks;
        return nullptr;
    }
    StreamSlot& slot = (*g_slots)[index];
    const uint32_t generation = static_cast<uint32_t>(value & ((1u << kGenerationBits) - 1));
    // Both sides are cut to 20 bits because the user value carries no more. The comparison thus
    // still holds after the full counter has passed 1048575.
    if (slot.stopped.load() || (slot.generation.load() & ((1u << kGenerationBits) - 1)) != generation) {
        ++g_counts.lateCallbacks;
        return nullptr;
    }
    return &slot;
}

void PEXA_CALL OnLiveData(int32_t stream, int32_t, const uint8_t*, uint32_t, void* user) {
    StreamSlot* slot = CurrentSlot(user);
    if (slot == nullptr) return;
    ++g_counts.frames;
    // The exchange clears the request as it reads it, so a second frame does not stop the stream
    // again and StopLive can see that the request was taken.
    if (slot->stopInside.exchange(false)) {
        Pexa_StopRealPlay(stream, 0, 0);
        // Set only after the stop call has returned. StopLive polls this flag, and the slot may be
        // started again as soon as it is true.
        slot->stopped = true;
        ++g_counts.insideStops;
    }
}

// Stores the progress and wakes DownloadOnce, which judges it: the end is reached when the
// position equals a total above 0.
void PEXA_CALL OnDownloadPos(int32_t, uint32_t total, int32_t position, void* user) {
    StreamSlot* slot = CurrentSlot(user);
    if (slot == nullptr) return;
    std::lock_guard<std::mutex> guard(slot->lock);
    // -1 marks a stall and leaves the last position as it was. Other negative positions are
    // ignored, though the total is still stored.
    if (position == -1) slot->stalled = true;
    else if (position >= 0) slot->position = position;
    slot->total = total;
    slot->changed.notify_all();
}

void PEXA_CALL OnMessage(int32_t, int32_t, const uint8_t*, int32_t, void*) {
    CountCallback();
    ++g_counts.messages;
}

// A disconnect is not recorded as such; only its lateness is tested.
void PEXA_CALL OnDisconnect(int32_t, const char*, int32_t, void*) { CountCallback(); }

// ---- The device -----------------------------------------------------------

constexpr const char* kAddress = "192.168.77.10";
// The address, port, user and password go both into the device file and into Pexa_LoginDevice, so
// one set of constants keeps the two in step.
constexpr int32_t kPort = 8000;
constexpr const char* kUser = "soak";
constexpr const char* kPassword = "soak-device";
// Live view i plays channel i % 8, so the default 8 views use each channel once and a ninth would
// share channel 0.
constexpr int kChannels = 8;
// Channels 0 to 3 get one recording each, and FindRecordings expects exactly that. It must not
// exceed kChannels, or the search would ask for channels the device file does not have.
constexpr int kRecordedChannels = 4;

// Quotes a text for the device file. Backslashes are doubled so that a Windows path survives: C:\a
// is written as C:\\a.
std::string JsonText(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

// Writes the device file: one recorder with live media on every channel, one
// recording on each of the first channels, and messages at the given rate.
std::string WriteDeviceFile(const Settings& s) {
    const std::string path = s.work + "/devices.json";
    std::ofstream out(path);
    const int kinds = 8;
    // Each of the 8 entries repeats at this interval, so together they give the wanted rate: 8 /
    // 7.7 is about 1.04 s. A rate of 0 gives 0 here, which leaves the message list out.
    const double every = s.messagesPerSecond > 0 ? kinds / s.messagesPerSecond : 0;
    out << "{ \"delivery\": { \"pace\": 1, \"deliveryRate\": " << static_cast<long long>(s.downloadRate)
        << " },\n  \"devices\": [ { \"name\": \"soak recorder\", \"address\": \"" << kAddress
        << "\", \"port\": " << kPort << ", \"user\": \"" << kUser << "\", \"password\": \"" << kPassword
        << "\",\n    \"channelCount\": " << kChannels << ", \"videoChannelCount\": " << kChannels
        << ", \"alarmInCount\": 4, \"video\": " << JsonText(s.video) << ", \"audio\": " << JsonText(s.audio)
        << ",\n    \"channels\": [";
    for (int c = 0; c < kChannels; ++c) {
        out << (c ? ", " : "") << "{ \"recordings\": [";
        if (c < kRecordedChannels) {
            const int total = s.recordingSeconds;
            char end[32];
            // The end is the fixed 08:00:00 plus the length: 20 s gives 08:00:20. Only minutes and
            // seconds are carried, so a length must stay below an hour.
            std::snprintf(end, sizeof end, "2025-01-10 08:%02d:%02d", total / 60, total % 60);
            out << "{ \"start\": \"2025-01-10 08:00:00\", \"end\": \"" << end << "\", \"type\": 1 }";
        }
        out << "] }";
    }
    out << "]";
    if (every > 0) {
        out << ",\n    \"messages\": [";
        // The first times are spread evenly over one interval, so the messages do not come in
        // bursts of 8. Entry 5, for example, gets channel 5, kind 2, status 1 and a first time of
        // about 0.65 s.
        for (int k = 0; k < kinds; ++k)
            out << (k ? ", " : "") << "{ \"channel\": " << k % kChannels << ", \"kind\": " << 1 + k % 4
                << ", \"status\": " << k % 2 << ", \"afterSeconds\": " << every * k / kinds
                << ", \"everySeconds\": " << every << " }";
        out << "]";
    }
    out << " } ] }\n";
    // A file that could not be opened leaves the stream in a failed state. The empty path then
    // makes Run give up with exit code 2.
    return out ? path : std::string();
}

// ---- File checks ----------------------------------------------------------

std::vector<uint8_t> ReadWhole(const std::string& path) {
    // Binary mode keeps the length and bytes exact on Windows. A missing file gives an empty
    // vector, which CheckDownload reports as empty.
    std::ifstream file(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Mixes each byte in and multiplies, wrapping at 64 bits, so the order of the bytes counts as well
// as their values. The result is compared only with others from the same run.
uint64_t Fingerprint(const std::vector<uint8_t>& bytes) {
    uint64_t hash = 1469598103934665603ull;
    for (uint8_t b : bytes) hash = (hash ^ b) * 1099511628211ull;
    return hash;
}

// The top byte is cast first because shifting it as an int could reach the sign bit. The bytes 16,
// 2, 0, 0 give 16 + 512 = 528.
uint32_t Le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }

// An empty text when the file is sound: an AVI file whose RIFF size matches
// its length and that holds its frames and an index; a plain file that is not
// empty. Every complete download of one recording must give the same bytes.
std::string CheckDownload(const std::string& path, bool avi, const std::vector<uint8_t>& bytes) {
    // A plain file gets this test alone; its contents are judged by ReferenceFiles::Compare.
    if (bytes.empty()) return path + " is empty";
    if (avi) {
        // The length test comes first so that neither comparison, nor the size field read after
        // it, goes past the end of a short file.
        if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 ||
            std::memcmp(bytes.data() + 8, "AVI ", 4) != 0)
            return path + " is not an AVI file";
        // The RIFF size leaves out the 8 bytes of the tag and of the size itself: a file of 1000
        // bytes must state 992. The 8ull makes the sum 64 bits wide, so it cannot wrap.
        if (Le32(bytes.data() + 4) + 8ull != bytes.size()) return path + ": RIFF size does not match its length";
        // A std::string can be searched across zero bytes. The two tags are looked for anywhere in
        // the file; the chunks are not parsed.
        const std::string text(bytes.begin(), bytes.end());
        if (text.find("movi") == std::string::npos || text.find("idx1") == std::string::npos)
            return path + " has no frame list or no index";
    }
    return std::string();
}

// Holds the first complete download of each key as the reference for all later ones, also across
// re-initialisations. Workers call it at the same time, hence the lock.
class ReferenceFiles {
public:
    // Empty when `fingerprint` matches the first complete download of `key`.
    std::string Compare(const std::string& key, uint64_t fingerprint, size_t size) {
        std::lock_guard<std::mutex> guard(m_lock);
        auto it = m_known.find(key);
        if (it == m_known.end()) {
            // The first download becomes the reference and is compared with nothing itself.
            m_known[key] = {fingerprint, size};
            return std::string();
        }
        if (it->second.first == fingerprint && it->second.second == size) return std::string();
        // Two equal sizes in this message mean that the contents differ.
        return key + ": " + std::to_string(size) + " bytes differ from the first download's " +
               std::to_string(it->second.second);
    }

private:
    std::mutex m_lock;  // guards m_known
    std::map<std::string, std::pair<uint64_t, size_t>> m_known;
};

// ---- The run --------------------------------------------------------------

void SetEnvironment(const char* name, const std::string& value) {
#ifdef _WIN32
    ::SetEnvironmentVariableA(name, value.c_str());
    // The C runtime keeps its own table for getenv, which the Windows call above does not update.
    _putenv_s(name, value.c_str());
#else
    ::setenv(name, value.c_str(), 1);
#endif
}

// The main thread does all initialising, logging in, searching and live view work; each download
// worker runs its own downloads; one more thread watches for hangs. Where a slot's lock and
// m_phaseLock are both held, the slot's lock is taken first, as in DownloadOnce. Taking them the
// other way round could deadlock.
class Soak {
public:
    // Live views use the first slots and downloads the ones after them: with 8 lives, worker 1 has
    // slot 9. Slots and activities hold mutexes and cannot be moved, so both vectors get their
    // final size here.
    explicit Soak(const Settings& settings)
        : m_s(settings), m_random(settings.seed), m_slots(settings.lives + settings.downloads),
          m_downloadActivity(settings.downloads) {
        g_slots = &m_slots;
    }

    int Run();

private:
    bool Initialise();
    void ShutDown();
    bool Login(int32_t& login, const char* what);
    bool FindRecordings();
    void StartLive(int index);
    void StopLive(int index, bool inside);
    void ScheduleLive(int index);
    void TickLives();
    void TickSearch();
    void Reinitialise();
    void Relogin();
    void DownloadWorker(int index);
    bool DownloadOnce(int index, int round);
    void WatchHangs();
    void Sample(const char* event);
    void PauseDownloads();
    void ResumeDownloads();
    double Elapsed() const { return std::chrono::duration<double>(Clock::now() - m_begin).count(); }

    static void PEXA_CALL OnSearch(const RecordFileInfo* files, int32_t count, void* user);

    const Settings m_s;
    std::mt19937 m_random;
    std::vector<StreamSlot> m_slots;
    std::vector<Clock::time_point> m_liveDue;
    // Chosen when a view starts: whether its next stop is to be made inside the data callback.
    std::vector<bool> m_liveInside;
    // Raised in StartLive, once per start while insideEvery is above 0, to pick every n-th view.
    long m_liveStops = 0;
    Clock::time_point m_begin = Clock::now();
    std::FILE* m_csv = nullptr;
    std::vector<std::pair<double, long>> m_rss;  // (seconds, KiB) of the regular samples

    // Atomic because the download workers read it while the main thread sets it. The second login
    // is used by the main thread alone and needs no such care.
    std::atomic<int32_t> m_login{0};   // streams and searches
    int32_t m_secondLogin = 0;         // logged out and in again
    // Filled before the workers are let go and left alone while they run, so they read it without
    // a lock.
    std::vector<RecordFileInfo> m_recordings;

    // Searches: one outstanding at a time.
    std::mutex m_searchLock;  // guards m_searchOpen, m_searchSince, m_lastSearchCount
    std::condition_variable m_searchDone;
    // True from just before a request until its report, its refusal, a timeout in TickSearch or a
    // shutdown.
    bool m_searchOpen = false;
    Clock::time_point m_searchSince;
    int32_t m_lastSearchCount = 0;
    // Written in OnSearch and read in FindRecordings, both with m_searchLock held.
    std::vector<RecordFileInfo> m_searchResult;

    // Download workers pause while the adapter is re-initialised.
    std::mutex m_phaseLock;  // guards m_pause, m_paused, m_quit
    std::condition_variable m_phaseChanged;
    bool m_pause = false;
    // Workers now parked in DownloadWorker. When it equals the number of workers, none of them is
    // inside the adapter.
    int m_paused = 0;
    bool m_quit = false;
    ReferenceFiles m_references;

    Activity m_mainActivity;
    std::vector<Activity> m_downloadActivity;
    std::atomic<bool> m_watching{true};

    // Used only in the summary line. The leftover checks compare with m_baseline.
    ProcessFigures m_beforeInit;
    ProcessFigures m_baseline;  // after the first shutdown
    int m_reinitLeftovers = 0;
    // Sum over all re-initialisations of resident memory before the shutdown less that after it. A
    // round in which memory grew lowers the sum.
    long m_reinitReturnedKiB = 0;
};

// Stores whatever the adapter returned, so after a refusal `login` holds a value of 0 or less. The
// refusal is counted here, and callers need not report it.
bool Soak::Login(int32_t& login, const char* what) {
    ActivityScope scope(m_mainActivity, what);
    LoginInfo info{};
    login = Pexa_LoginDevice(kAddress, kPort, kUser, kPassword, &info, 0);
    if (login <= 0) Fail(std::string(what) + " was refused");
    return login > 0;
}

bool Soak::Initialise() {
    {
        // This scope closes before Login opens its own on the same activity.
        ActivityScope scope(m_mainActivity, "Pexa_InitSDK");
        if (!Pexa_InitSDK(7)) {
            Fail("Pexa_InitSDK");
            return false;
        }
    }
    // Must be true before the callbacks are registered and the log-ins made, or the first messages
    // would be counted as late.
    g_initialised = true;
    Pexa_SetMessageCallback(PEXA_CALLBACK_MESSAGE, reinterpret_cast<void*>(&OnMessage), nullptr);
    Pexa_SetMessageCallback(PEXA_CALLBACK_DISCONNECT, reinterpret_cast<void*>(&OnDisconnect), nullptr);
    int32_t login = 0;
    if (!Login(login, "log-in")) return false;
    m_login = login;
    // Kept apart from the first so that Relogin can end it without touching the streams and
    // searches.
    return Login(m_secondLogin, "second log-in");
}

// Leaves it to Pexa_UnInitSDK to end whatever still runs; Reinitialise calls this with the live
// views still open.
void Soak::ShutDown() {
    ActivityScope scope(m_mainActivity, "Pexa_UnInitSDK");
    Pexa_UnInitSDK();
    // Cleared after the call has returned and not before, because callbacks during the shutdown
    // are allowed.
    g_initialised = false;
    // Any further stream callback now counts as late, and StopLive returns at once for these
    // slots.
    for (StreamSlot& slot : m_slots) slot.stopped = true;
    std::lock_guard<std::mutex> guard(m_searchLock);
    // A report still outstanding is given up, so that the next TickSearch does not wait for it.
    m_searchOpen = false;
}

void PEXA_CALL Soak::OnSearch(const RecordFileInfo* files, int32_t count, void* user) {
    CountCallback();
    auto* soak = static_cast<Soak*>(user);
    std::lock_guard<std::mutex> guard(soak->m_searchLock);
    // The report belongs to no open search: it came twice, after the hang bound, or after a
    // shutdown. Its result is stored all the same.
    if (!soak->m_searchOpen) ++g_counts.lateCallbacks;
    soak->m_searchOpen = false;
    soak->m_lastSearchCount = count;
    if (count > 0 && files != nullptr) soak->m_searchResult.assign(files, files + count);
    else soak->m_searchResult.clear();
    soak->m_searchDone.notify_all();
}

RecordQuery QueryOf(int32_t login, int channel) {
    RecordQuery query{};
    query.loginHandle = login;
    query.channel = channel;
    // The window leaves 32 hours before the recording at 08:00 on 10 January and about 40 after
    // it, so a time zone offset cannot push it out.
    query.startTime = 1736380800;  // 2025-01-09 00:00 UTC
    query.endTime = 1736640000;    // 2025-01-12 00:00 UTC
    query.recordType = 0;
    query.maxCount = 16;
    return query;
}

// Searches the recorded channels one after another and waits for each report, so that
// m_recordings[c] is the recording of channel c. Returns false at the first problem.
bool Soak::FindRecordings() {
    m_recordings.clear();
    for (int channel = 0; channel < kRecordedChannels; ++channel) {
        const RecordQuery query = QueryOf(m_login, channel);
        std::unique_lock<std::mutex> lock(m_searchLock);
        // Opened before the request because the report may arrive before the call returns; opened
        // afterwards, it could overwrite the report's closing and wait in vain.
        m_searchOpen = true;
        // OnSearch takes the same lock, so holding it during the call would deadlock if the report
        // were made from inside it.
        lock.unlock();
        if (Pexa_QueryRecrodFile(&query, &OnSearch, this) != 0) {
            Fail("the first search was refused");
            return false;
        }
        lock.lock();
        // The condition is tested before sleeping, so a report that has already come ends the wait
        // at once.
        if (!m_searchDone.wait_for(lock, std::chrono::duration<double>(m_s.hang), [&] { return !m_searchOpen; })) {
            // Counted here because no activity is open during this wait and the watch thread
            // cannot see it.
            ++g_counts.hangs;
            return false;
        }
        if (m_lastSearchCount != 1) {
            Fail("channel " + std::to_string(channel) + " reported " + std::to_string(m_lastSearchCount) +
                 " recordings, not 1");
            return false;
        }
        m_recordings.push_back(m_searchResult[0]);
    }
    return true;
}

// Gives the view a life drawn evenly between liveMin and liveMax. The generator is used on the
// main thread only, so it needs no lock.
void Soak::ScheduleLive(int index) {
    std::uniform_real_distribution<double> life(m_s.liveMin, m_s.liveMax);
    m_liveDue[index] = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                          std::chrono::duration<double>(life(m_random)));
}

void Soak::StartLive(int index) {
    StreamSlot& slot = m_slots[index];
    // The slot is made ready before the start call, as data may arrive before that call returns.
    const uint32_t generation = slot.generation.load() + 1;
    slot.generation = generation;
    slot.stopInside = false;
    // Cleared after the new generation is in place. The other way round, a leftover callback of
    // the old stream could pass as current for a moment.
    slot.stopped = false;
    ActivityScope scope(m_mainActivity, "Pexa_StartRealPlay");
    const int32_t stream =
        Pexa_StartRealPlay(m_login, index % kChannels, 0, 0, &OnLiveData, UserOf(index, generation));
    slot.stream = stream;
    if (stream <= 0) {
        slot.stopped = true;
        Fail("live view " + std::to_string(index) + " was refused");
    }
    // A refused start is counted and scheduled too, so the view is tried again when it falls due.
    ++g_counts.liveStarts;
    // With insideEvery 3, the views from starts 3, 6, 9 and so on are stopped inside the callback.
    // The first test also keeps 0 from reaching the remainder.
    m_liveInside[index] = m_s.insideEvery > 0 && ++m_liveStops % m_s.insideEvery == 0;
    ScheduleLive(index);
}

void Soak::StopLive(int index, bool inside) {
    StreamSlot& slot = m_slots[index];
    // Nothing to do after a refused start or a shutdown.
    if (slot.stopped.load()) return;
    if (inside) {
        // The data callback stops it; a stream that sends nothing in time is
        // stopped here.
        slot.stopInside = true;
        const auto deadline = Clock::now() + std::chrono::seconds(5);
        while (!slot.stopped.load() && Clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (slot.stopped.load()) return;
        // Withdraws the request. True means that the callback had not taken it and the stop is
        // made below; false means that the callback is already stopping the stream, and a second
        // stop here would be one too many.
        if (!slot.stopInside.exchange(false)) {
            // The callback took the request just now.
            while (!slot.stopped.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            return;
        }
        Fail("live view " + std::to_string(index) + " sent nothing for 5 s");
    }
    ActivityScope scope(m_mainActivity, "Pexa_StopRealPlay");
    if (!Pexa_StopRealPlay(slot.stream, 0, 0)) Fail("a live stop was refused");
    // Set after the call has returned, so frames delivered during the stop are still accepted and
    // only later ones are late.
    slot.stopped = true;
}

// Restarts the views that are due, one after another on the main thread. A slow stop therefore
// delays the other views, searches and samples too.
void Soak::TickLives() {
    const auto now = Clock::now();
    for (int i = 0; i < m_s.lives; ++i) {
        if (now < m_liveDue[i]) continue;
        StopLive(i, m_liveInside[i]);
        StartLive(i);
    }
}

void Soak::TickSearch() {
    std::unique_lock<std::mutex> lock(m_searchLock);
    // The previous report is still outstanding, so this turn is skipped. Past the bound the search
    // is closed, and a report that comes after all is then late unless another search is open by
    // that time.
    if (m_searchOpen) {
        if (std::chrono::duration<double>(Clock::now() - m_searchSince).count() > m_s.hang) {
            ++g_counts.hangs;
            std::fprintf(stderr, "soak: hang: a search report has not come\n");
            m_searchOpen = false;  // reported once
        }
        return;
    }
    // Judges the previous search, one turn after it was made.
    if (m_lastSearchCount != 1) Fail("a search reported " + std::to_string(m_lastSearchCount) + " recordings");
    // Reset so that a wrong count is reported once and not again when the next search is refused.
    m_lastSearchCount = 1;
    m_searchOpen = true;
    m_searchSince = Clock::now();
    lock.unlock();
    // Goes round the recorded channels: after 0, 1, 2, 3 and 4 accepted searches come channels 0,
    // 1, 2, 3 and 0. A refusal does not advance it.
    const RecordQuery query = QueryOf(m_login, static_cast<int>(g_counts.searches.load() % kRecordedChannels));
    int32_t result;
    {
        ActivityScope scope(m_mainActivity, "Pexa_QueryRecrodFile");
        result = Pexa_QueryRecrodFile(&query, &OnSearch, this);
    }
    if (result == 0) {
        ++g_counts.searches;
        return;
    }
    // Refused although the previous report has returned.
    ++g_counts.searchesRefused;
    lock.lock();
    // No report is awaited for a refused search; left open, it would block the following ones
    // until the hang bound.
    m_searchOpen = false;
}

void Soak::Relogin() {
    {
        ActivityScope scope(m_mainActivity, "Pexa_Logout");
        if (Pexa_Logout(m_secondLogin) <= 0) Fail("a log-out was refused");
    }
    Login(m_secondLogin, "log-in again");
    ++g_counts.relogins;
}

// Returns when all workers are parked outside the adapter. Calling it while they are already
// parked returns at once, which Run relies on when the start failed.
void Soak::PauseDownloads() {
    std::unique_lock<std::mutex> lock(m_phaseLock);
    m_pause = true;
    m_phaseChanged.notify_all();
    // Released before the slot locks are taken, because a waiting DownloadOnce takes its slot's
    // lock first and this one second.
    lock.unlock();
    for (int i = 0; i < m_s.downloads; ++i) {
        StreamSlot& slot = m_slots[m_s.lives + i];
        // A worker in mid-download sleeps on its slot's condition and not on m_phaseChanged. With
        // the lock held, it has either not tested m_pause yet or is already asleep, so the wake-up
        // cannot be lost.
        std::lock_guard<std::mutex> guard(slot.lock);
        slot.changed.notify_all();
    }
    lock.lock();
    m_phaseChanged.wait(lock, [&] { return m_paused == m_s.downloads; });
}

// A worker that has not woken before the next pause simply stays parked and counted, so a pause
// straight after a resume still works.
void Soak::ResumeDownloads() {
    std::lock_guard<std::mutex> guard(m_phaseLock);
    m_pause = false;
    m_phaseChanged.notify_all();
}

// Shuts the adapter down while the live views run (the downloads stop
// first, to be checked), checks that its threads and descriptors are gone,
// and starts it again.
void Soak::Reinitialise() {
    // Comes first because the workers must be out of the adapter before it is shut down.
    PauseDownloads();
    {
        std::unique_lock<std::mutex> lock(m_searchLock);
        // Gives an outstanding report the chance to arrive; after the bound the shutdown goes
        // ahead anyway.
        m_searchDone.wait_for(lock, std::chrono::duration<double>(m_s.hang), [&] { return !m_searchOpen; });
    }
    const ProcessFigures before = MeasureProcess();
    Sample("before-uninit");
    ShutDown();
    ProcessFigures after = MeasureProcess();
    // The network library keeps its delivery and schedule threads, and Qt
    // its per-process event context, once they exist: the counts after the
    // first shutdown are the ones every later shutdown must come back to.
    if (m_baseline.threads < 0) {
        // Gives threads that are just ending a second to go, so that the baseline does not include
        // them.
        std::this_thread::sleep_for(std::chrono::seconds(1));
        m_baseline = after = MeasureProcess();
    }
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    // Threads may take a moment to disappear, so the counts are polled for up to 10 s. Fewer than
    // the baseline is accepted.
    while ((after.threads > m_baseline.threads || after.descriptors > m_baseline.descriptors) &&
           Clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        after = MeasureProcess();
    }
    if (after.threads > m_baseline.threads || after.descriptors > m_baseline.descriptors) {
        ++m_reinitLeftovers;
        Fail("after Pexa_UnInitSDK: " + std::to_string(after.threads) + " threads, " +
             std::to_string(after.descriptors) + " descriptors; before Pexa_InitSDK " +
             std::to_string(m_baseline.threads) + " and " + std::to_string(m_baseline.descriptors) + "; " +
             DescribeProcess());
    }
    m_reinitReturnedKiB += before.rssKiB - after.rssKiB;
    Sample("after-uninit");
    ++g_counts.reinits;
    if (Initialise() && m_recordings.empty()) FindRecordings();
    // ShutDown marked the slots as stopped, so the views are started afresh under new generations.
    for (int i = 0; i < m_s.lives; ++i) StartLive(i);
    ResumeDownloads();
}

// Returns true only for a complete download, whether or not its file passed the checks. After
// false the worker pauses briefly before its next round.
bool Soak::DownloadOnce(int index, int round) {
    const int slotIndex = m_s.lives + index;
    StreamSlot& slot = m_slots[slotIndex];
    const bool avi = index % 2 == 0;
    // Workers 0 and 1 start on the same recording, one as AVI and one plain; workers 2 and 3 start
    // on the next. With 4 recordings, worker 3 in round 2 takes (1 + 2) % 4 = 3.
    const RecordFileInfo& file = m_recordings[(index / 2 + round) % m_recordings.size()];
    // The format is part of the key because the same recording gives different bytes as AVI and as
    // a plain file.
    const std::string key = std::string(avi ? "avi:" : "plain:") + file.fileName;
    const std::string path = m_s.work + "/download" + std::to_string(index) + (avi ? ".avi" : ".stream");
    {
        // The old progress is wiped before the start. Left in place, the last download's full
        // position would look like the end of this one.
        std::lock_guard<std::mutex> guard(slot.lock);
        slot.total = 0;
        slot.position = 0;
        slot.stalled = false;
    }
    const uint32_t generation = slot.generation.load() + 1;
    slot.generation = generation;
    slot.stopped = false;
    Activity& activity = m_downloadActivity[index];
    int32_t stream;
    {
        ActivityScope scope(activity, "Pexa_DownLoadByRecordFile");
        stream = Pexa_DownLoadByRecordFile(m_login, 0, &file, path.c_str(), &OnDownloadPos,
                                           UserOf(slotIndex, generation));
    }
    if (stream <= 0) {
        slot.stopped = true;
        Fail("download " + key + " was refused: " + std::to_string(stream));
        return false;
    }
    bool complete = false;
    bool stalled = false;
    {
        ActivityScope scope(activity, "a download's end");
        std::unique_lock<std::mutex> lock(slot.lock);
        // Ends before the watch thread's bound, at 54 s against 60 s, so a slow download is
        // stopped here without being counted as a hang.
        slot.changed.wait_for(lock, std::chrono::duration<double>(m_s.hang * 0.9), [&] {
            // The order is the slot's lock first, then this one; PauseDownloads is built around
            // it.
            std::lock_guard<std::mutex> phase(m_phaseLock);
            return m_pause || m_quit || slot.stalled ||
                   (slot.total > 0 && slot.position == static_cast<int32_t>(slot.total));
        });
        // Evaluated again because a pause may have caused the wake-up. A download that finished at
        // that same moment is still checked.
        complete = slot.total > 0 && slot.position == static_cast<int32_t>(slot.total);
        stalled = slot.stalled;
    }
    {
        ActivityScope scope(activity, "Pexa_StopDownLoad");
        // Made for complete and unfinished downloads alike, and before the file is read or
        // removed.
        Pexa_StopDownLoad(stream, 0, 0);
    }
    slot.stopped = true;
    if (stalled) Fail(key + " stalled");
    if (complete) {
        const std::vector<uint8_t> bytes = ReadWhole(path);
        std::string problem = CheckDownload(path, avi, bytes);
        if (problem.empty()) problem = m_references.Compare(key, Fingerprint(bytes), bytes.size());
        if (!problem.empty()) Fail(problem);
        else ++g_counts.downloadsChecked;
    }
    // Each worker uses the same path in all its rounds, so the file is removed whatever the
    // outcome.
    std::remove(path.c_str());
    return complete;
}

void Soak::DownloadWorker(int index) {
    for (int round = 0;; ++round) {
        {
            std::unique_lock<std::mutex> lock(m_phaseLock);
            if (m_pause) {
                // Tells PauseDownloads that this worker is parked. The count is changed only with
                // m_phaseLock held.
                ++m_paused;
                m_phaseChanged.notify_all();
                m_phaseChanged.wait(lock, [&] { return !m_pause || m_quit; });
                --m_paused;
            }
            // Tested after the pause, because Run sets m_quit while the workers are parked and
            // leaves m_pause on.
            if (m_quit) return;
        }
        // A round cut short by a pause is done again.
        if (!DownloadOnce(index, round)) {
            std::unique_lock<std::mutex> lock(m_phaseLock);
            // Keeps a refused download from being repeated without a break. A pause or the end of
            // the run cuts the wait short.
            m_phaseChanged.wait_for(lock, std::chrono::milliseconds(200), [&] { return m_pause || m_quit; });
        }
    }
}

// Looks at all activities four times a second. Check counts the hangs; this loop finds the longest
// operation and decides whether to end the process.
void Soak::WatchHangs() {
    while (m_watching.load()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        double longest = 0;
        const char* what = "";
        const char* current = "";
        longest = std::max(longest, m_mainActivity.Check(m_s.hang, &current));
        if (longest > 0) what = current;
        for (Activity& activity : m_downloadActivity) {
            const double seconds = activity.Check(m_s.hang, &current);
            if (seconds > longest) {
                longest = seconds;
                what = current;
            }
        }
        // With a bound of 60 s this is 240 s.
        if (longest > 4 * m_s.hang) {
            std::printf("soak: hung in %s for %.0f s; hangs=%ld late_callbacks=%ld failed_checks=%ld\n", what,
                        longest, g_counts.hangs.load(), g_counts.lateCallbacks.load(),
                        g_counts.failedChecks.load());
            std::fflush(stdout);
            // Leaves without running destructors or joining threads, which could wait for the hung
            // one for good. Output may not be flushed on this way out, hence the fflush above.
            // Code 3 tells this end from a failed check (1) and a failed setup (2).
            std::_Exit(3);
        }
    }
}

void Soak::Sample(const char* event) {
    const ProcessFigures f = MeasureProcess();
    const double t = Elapsed();
    // Only regular samples feed the slope. The rows around a shutdown show memory at special
    // moments and would bend it.
    if (std::strcmp(event, "sample") == 0) m_rss.emplace_back(t, f.rssKiB);
    // The order of the values must match the header line written in Run.
    std::fprintf(m_csv, "%.1f,%s,%ld,%ld,%d,%d,%ld,%ld,%ld,%ld,%ld,%ld,%ld,%ld,%ld,%ld\n", t, event, f.rssKiB,
                 f.heapKiB,
                 f.threads, f.descriptors, g_counts.liveStarts.load(), g_counts.insideStops.load(),
                 g_counts.downloadsChecked.load(), g_counts.searches.load(), g_counts.searchesRefused.load(),
                 g_counts.messages.load(), g_counts.relogins.load(), g_counts.lateCallbacks.load(),
                 g_counts.failedChecks.load(), g_counts.hangs.load());
    // Flushed row by row, so the rows survive when the watch thread ends the process.
    std::fflush(m_csv);
}

// Least-squares slope of resident memory after the warm-up, in KiB per 10 minutes.
double SlopePer10Minutes(const std::vector<std::pair<double, long>>& samples, double warmup) {
    double n = 0, sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (const auto& [t, kib] : samples) {
        // Left out of the sums, but still in the CSV file and in the first and last figures of the
        // summary.
        if (t < warmup) continue;
        n += 1;
        sx += t;
        sy += static_cast<double>(kib);
        sxx += t * t;
        sxy += t * static_cast<double>(kib);
    }
    const double d = n * sxx - sx * sx;
    // Times are in seconds, so the factor 600 gives 10 minutes. Samples of 1000 KiB at 60 s and
    // 1010 KiB at 120 s give 600 / 3600 * 600 = 100. Fewer than two samples, or all at one time,
    // give 0.
    return n < 2 || d == 0 ? 0 : (n * sxy - sx * sy) / d * 600;
}

// Returns 2 when the CSV or device file cannot be written, otherwise 0 or 1 by the counts. Meant
// to be called once per object, since m_quit and m_watching are not set back.
int Soak::Run() {
    m_csv = std::fopen(m_s.csv.c_str(), "w");
    if (m_csv == nullptr) {
        std::fprintf(stderr, "soak: cannot write %s\n", m_s.csv.c_str());
        return 2;
    }
    std::fprintf(m_csv, "seconds,event,rss_kib,heap_kib,threads,descriptors,live_starts,inside_stops,downloads_checked,"
                        "searches,searches_refused,messages,relogins,late_callbacks,failed_checks,hangs\n");
    const std::string deviceFile = WriteDeviceFile(m_s);
    if (deviceFile.empty()) {
        std::fprintf(stderr, "soak: cannot write the device file in %s\n", m_s.work.c_str());
        return 2;
    }
    // Set before the first thread starts and before Pexa_InitSDK, as changing the environment
    // while another thread reads it is not safe.
    SetEnvironment("NETSDK_DEVICE_FILE", deviceFile);
    // The simulated library journals every call; a run this long reads none.
    SetEnvironment("NETSDK_JOURNAL_CAPACITY", std::to_string(std::max(m_s.journal, 1)));

    // Started before the adapter is, so that a hang in the first initialisation is seen too.
    std::thread watch(&Soak::WatchHangs, this);
    std::vector<std::thread> workers;
    {
        std::lock_guard<std::mutex> guard(m_phaseLock);
        // Set before the workers exist, so each parks at once and none calls the adapter before
        // the log-in.
        m_pause = true;  // until the adapter is up
    }
    for (int i = 0; i < m_s.downloads; ++i) workers.emplace_back(&Soak::DownloadWorker, this, i);
    {
        std::unique_lock<std::mutex> lock(m_phaseLock);
        // Once all are parked, the figures taken next include every thread of the soak itself.
        m_phaseChanged.wait(lock, [&] { return m_paused == m_s.downloads; });
    }
    m_beforeInit = MeasureProcess();
    // Starts the clock again, so that the setup above does not count as part of the run.
    m_begin = Clock::now();

    const bool up = Initialise() && FindRecordings();
    // Sized even when the start failed, before StartLive indexes them.
    m_liveDue.assign(m_s.lives, Clock::now());
    m_liveInside.assign(m_s.lives, false);
    if (up) {
        for (int i = 0; i < m_s.lives; ++i) StartLive(i);
        // Only now, because the workers pick from m_recordings as soon as they run.
        ResumeDownloads();
        Sample("sample");
        auto nextSample = Clock::now();
        auto nextSearch = Clock::now();
        auto nextRelogin = Clock::now();
        auto nextReinit = Clock::now();
        // Adds to the due time and not to the present time, so delays do not add up: due at 10 s,
        // handled at 10.3 s, the next is still due at 15 s. After a long block, missed turns are
        // made up one per pass.
        auto after = [](Clock::time_point& due, double seconds) {
            due += std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
        };
        after(nextSample, m_s.sample);
        after(nextSearch, m_s.searchEvery);
        after(nextRelogin, m_s.reloginEvery);
        after(nextReinit, m_s.reinitEvery);
        const auto end =
            m_begin + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(m_s.seconds));
        while (Clock::now() < end) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            // Read once per pass, so a job that takes long does not make the later ones of the
            // same pass due.
            const auto now = Clock::now();
            TickLives();
            if (m_s.searchEvery > 0 && now >= nextSearch) {
                TickSearch();
                after(nextSearch, m_s.searchEvery);
            }
            if (m_s.reloginEvery > 0 && now >= nextRelogin) {
                Relogin();
                after(nextRelogin, m_s.reloginEvery);
            }
            if (m_s.reinitEvery > 0 && now >= nextReinit) {
                Reinitialise();
                after(nextReinit, m_s.reinitEvery);
            }
            if (now >= nextSample) {
                Sample("sample");
                after(nextSample, m_s.sample);
            }
        }
    }

    // The end: everything stopped, the adapter shut down, counts checked once more.
    PauseDownloads();
    // Stopped from here and not inside the callback, which saves waiting for another frame.
    for (int i = 0; i < m_s.lives; ++i) StopLive(i, false);
    {
        std::unique_lock<std::mutex> lock(m_searchLock);
        m_searchDone.wait_for(lock, std::chrono::duration<double>(m_s.hang), [&] { return !m_searchOpen; });
    }
    ShutDown();
    // True when no re-initialisation took place, as with the default 180 s run and 600 s interval.
    // The figures after this shutdown then serve as the baseline themselves.
    if (m_baseline.threads < 0) {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        m_baseline = MeasureProcess();
    }
    ProcessFigures last = MeasureProcess();
    // Up to 500 waits of 20 ms, so 10 s in all, for threads and descriptors to go.
    for (int i = 0; i < 500 && (last.threads > m_baseline.threads || last.descriptors > m_baseline.descriptors); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        last = MeasureProcess();
    }
    const bool countsBack = last.threads <= m_baseline.threads && last.descriptors <= m_baseline.descriptors;
    if (!countsBack) ++m_reinitLeftovers;
    Sample("end");
    {
        std::lock_guard<std::mutex> guard(m_phaseLock);
        // Wakes the parked workers, which then leave their loop although m_pause is still set.
        m_quit = true;
        m_phaseChanged.notify_all();
    }
    for (std::thread& worker : workers) worker.join();
    // Cleared only after the workers have been joined, so their last steps are still watched. The
    // watch thread notices within about 250 ms.
    m_watching = false;
    watch.join();
    std::fclose(m_csv);

    // There are no samples when the start failed; both figures are then printed as 0.
    const long firstKiB = m_rss.empty() ? 0 : m_rss.front().second;
    const long lastKiB = m_rss.empty() ? 0 : m_rss.back().second;
    std::printf("soak: %.0f s, %zu samples; rss %ld -> %ld KiB, slope after %.0f s warm-up %.0f KiB/10 min; "
                "late_callbacks=%ld failed_checks=%ld hangs=%ld; reinits=%ld returning %ld KiB, leftovers=%d "
                "(threads %d before the first init, %d after its shutdown, %d at the end; descriptors %d, %d, %d); "
                "live_starts=%ld inside_stops=%ld "
                "downloads_checked=%ld searches=%ld refused=%ld messages=%ld relogins=%ld\n",
                Elapsed(), m_rss.size(), firstKiB, lastKiB, m_s.warmup, SlopePer10Minutes(m_rss, m_s.warmup),
                g_counts.lateCallbacks.load(), g_counts.failedChecks.load(), g_counts.hangs.load(),
                g_counts.reinits.load(), m_reinitReturnedKiB, m_reinitLeftovers, m_beforeInit.threads,
                m_baseline.threads, last.threads, m_beforeInit.descriptors, m_baseline.descriptors, last.descriptors,
                g_counts.liveStarts.load(), g_counts.insideStops.load(),
                g_counts.downloadsChecked.load(), g_counts.searches.load(), g_counts.searchesRefused.load(),
                g_counts.messages.load(), g_counts.relogins.load());
    // Memory growth is not part of the verdict. The slope is only printed, and judging it is left
    // to the reader.
    const bool clean = up && g_counts.lateCallbacks == 0 && g_counts.failedChecks == 0 && g_counts.hangs == 0 &&
                       m_reinitLeftovers == 0;
    return clean ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    Settings settings;
    if (!ParseArguments(argc, argv, settings)) return 2;
#ifdef _WIN32
    ::CreateDirectoryA(settings.work.c_str(), nullptr);
#else
    ::mkdir(settings.work.c_str(), 0755);
#endif
    // The result of creating the directory is not tested: one that exists already will do, and one
    // that could not be made shows in Run as a device file that cannot be written.
    Soak soak(settings);
    return soak.Run();
}
