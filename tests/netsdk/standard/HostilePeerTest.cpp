// The library against broken servers (tests/standard-rig/broken_server.py,
// and a scripted recorder for the search answers): each ends with a clear
// result, within the connect time, in bounded memory, and with nothing of
// the password in the trace.
#include "EventChannel.h"
#include "EventDevice.h"
#include "LiveStream.h"
#include "LoginSession.h"
#include "RecordingSpan.h"
#include "RtpPacketizer.h"
#include "ScriptedRecorder.h"
#include "netsdk/ParsedStream.h"

#include <NetSDKControl.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// POSIX leaves the declaration of environ to the program. posix_spawn takes the environment as an
// argument and does not pass it on by itself.
extern char** environ;

using namespace standard;
using namespace standardtest;

namespace {

// The connect time given to the sessions and the unit of the time bounds below: a log-in may take
// 4 * 1500 = 6000 ms, a new event subscription 2 * 1500 + 2000 = 5000 ms.
constexpr int32_t kWaitMs = 1500;
constexpr const char* kPassword = "hostile-peer-password";

// One broken server, a child process stopped by its id.
class BrokenServer {
public:
    // Starts the script with its standard output on a pipe and waits for the first line, which is
    // the port. A failure on the way throws nothing and leaves port() at 0, so a test checks the
    // port before it connects.
    explicit BrokenServer(const std::string& mode) {
        int out[2];
        if (::pipe(out) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The child's standard output becomes the write end of the pipe, and the read end stays
        // with the parent alone.
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        // Kept in a variable because argv points into its characters until posix_spawn has
        // returned.
        const std::string script = std::string(STANDARD_RIG_DIR) + "/broken_server.py";
        char* argv[] = {const_cast<char*>("/usr/bin/python3"), const_cast<char*>(script.c_str()),
                        const_cast<char*>(mode.c_str()), const_cast<char*>("--limit"), const_cast<char*>("60"), nullptr};
        // posix_spawn returns an error number and may leave the id unset on failure. The -1 keeps
        // the destructor from signalling a process that is not ours.
        if (posix_spawn(&m_pid, argv[0], &actions, nullptr, argv, environ) != 0) m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        // The parent's own write end is closed by now. A child that dies without printing
        // therefore gives end of file here, where the read would otherwise block for good.
        std::string line;
        char c;
        while (::read(out[0], &c, 1) == 1 && c != '\n') line.push_back(c);
        ::close(out[0]);
        m_port = line.empty() ? 0 : static_cast<uint16_t>(std::stoi(line));
    }
    // The guard matters beyond a failed start: kill() with 0 or -1 addresses a whole group of
    // processes. Waiting afterwards reaps the child, so no zombie is left for the next mode.
    ~BrokenServer() {
        if (m_pid <= 0) return;
        ::kill(m_pid, SIGTERM);
        ::waitpid(m_pid, nullptr, 0);
    }
    uint16_t port() const { return m_port; }

private:
    pid_t m_pid = -1;
    uint16_t m_port = 0;
};

// Resident memory of this process in KiB.
long ResidentKiB() {
    // The first two fields are total and resident size, both counted in pages, and the second is
    // the one used.
    std::ifstream in("/proc/self/statm");
    long pages = 0, resident = 0;
    in >> pages >> resident;
    // Dividing the page size first gives KiB per page: with pages of 4096 bytes, 2560 resident
    // pages are 2560 * 4 = 10240 KiB.
    return resident * (::sysconf(_SC_PAGESIZE) / 1024);
}

// Standard error while `body` runs, to look for the password in the trace.
template <typename Body>
std::string CapturedTrace(Body&& body) {
    // Text still buffered from before belongs to the real standard error and must leave before the
    // descriptor changes.
    std::fflush(stderr);
    // An array and not a pointer to a literal, because mkstemp writes the chosen name over the
    // X's.
    char path[] = "/tmp/netsdk-standard-traceXXXXXX";
    // A file takes a trace of whatever length, where a pipe without a reader would fill up and
    // block the code under test.
    const int file = ::mkstemp(path);
    // Descriptor 2 itself is redirected, so output from the library's own threads is caught too.
    // The duplicate is what brings the real one back.
    const int saved = ::dup(2);
    ::dup2(file, 2);
    // A failed ASSERT inside the body returns from the lambda alone. Standard error is still
    // restored, and the checks after the capture still run.
    body();
    std::fflush(stderr);
    ::dup2(saved, 2);
    ::close(saved);
    ::close(file);
    // Opened afresh by name, so that reading starts at the beginning of the file and not where the
    // writing stopped.
    std::ifstream in(path);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ::unlink(path);
    return text;
}

}  // namespace

TEST(HostilePeer, BrokenHttpServersFailTheLogInClearly) {
    // Without the trace switched on, the search for the password below would pass on an empty
    // text.
    ASSERT_EQ(::setenv("NETSDK_TRACE", "1", 1), 0);
    const char* modes[] = {"http-header-endless", "http-body-100mb", "http-body-drip",
                           "http-length-long",    "http-length-short", "http-length-bad"};
    for (const char* mode : modes) {
        BrokenServer server(mode);
        ASSERT_NE(server.port(), 0) << mode;
        // Taken once the server runs, so that the difference covers the log-in and not the start
        // of the child.
        const long before = ResidentKiB();
        // Result and time live outside the lambda and are checked after the capture, so failure
        // messages reach the real standard error and not the captured text.
        int32_t code = 0;
        std::chrono::steady_clock::duration took{};
        const std::string trace = CapturedTrace([&] {
            LoginSession session(1, "127.0.0.1", server.port(), {"admin", kPassword}, {kWaitMs, 1});
            NetDeviceInfo info{};
            const auto start = std::chrono::steady_clock::now();
            code = session.LogIn(info);
            took = std::chrono::steady_clock::now() - start;
        });
        // Whatever way the HTTP answer is broken, the caller sees the one code for a device that
        // is not there.
        EXPECT_EQ(code, NETSDK_ERR_NO_DEVICE) << mode;
        // Each request is bounded by the connect time; a log-in makes a few.
        EXPECT_LT(took, std::chrono::milliseconds(4 * kWaitMs)) << mode;
        // The values are KiB, so 16 * 1024 is 16 MiB. A client that stored a body of 100 MB before
        // judging it would end far above that.
        EXPECT_LT(ResidentKiB() - before, 16 * 1024) << mode << ": memory grew past 16 MiB";
        EXPECT_EQ(trace.find(kPassword), std::string::npos) << mode;
        // This line also proves that the capture worked, which gives the password check before it
        // its meaning.
        EXPECT_NE(trace.find("does not answer"), std::string::npos) << mode << ": " << trace;
    }
}

namespace {

// Gathers the stream as one run of bytes. Pieces are joined in the order of delivery and taken
// apart after the stop, so the test does not depend on how the library cuts them.
struct Pictures {
    std::mutex lock;  // the stream's thread delivers
    std::vector<uint8_t> bytes;
    static int32_t NETSDK_CALL Take(int32_t, int32_t, const uint8_t* data, uint32_t length, void* user) {
        // The pointer is the one handed to SetCallback, so the object has to outlive the stream's
        // deliveries.
        auto* self = static_cast<Pictures*>(user);
        std::lock_guard<std::mutex> guard(self->lock);
        self->bytes.insert(self->bytes.end(), data, data + length);
        return 0;
    }
    // For polling while the stream still delivers. The bytes themselves are read without the lock,
    // but not before Stop() has returned.
    size_t Size() {
        std::lock_guard<std::mutex> guard(lock);
        return bytes.size();
    }
};

}  // namespace

TEST(HostilePeer, BrokenRtspServersGiveWholePicturesOrAClearEnd) {
    ASSERT_EQ(::setenv("NETSDK_TRACE", "1", 1), 0);
    // The pictures that may come out, in the same form NalsOf() gives, so that one can be compared
    // with the other as a whole.
    const auto fixture = FixturePictures(ReadFile(std::string(NETSDK_FIXTURE_DIR) + "/h264_704x576_25fps.h264"));
    struct Case {
        const char* mode;
        bool ends;  // the server ends the stream (reported lost)
    };
    // The flag decides twice: what the loop waits for (a loss, or enough bytes) and how many
    // losses are expected at the end.
    for (const Case& c : {Case{"rtsp-close-mid-frame", true}, Case{"rtsp-fua-out-of-order", false},
                          Case{"rtsp-unknown-channel", false}}) {
        BrokenServer server(c.mode);
        ASSERT_NE(server.port(), 0) << c.mode;
        const long before = ResidentKiB();
        std::atomic<int> lost{0};
        Pictures pictures;
        const std::string trace = CapturedTrace([&] {
            auto login = std::make_shared<LoginSession>(1, "127.0.0.1", server.port(), Credentials{"admin", kPassword},
                                                        ConnectSettings{kWaitMs, 1});
            // The loss may be reported from another thread than the test's, hence the atomic
            // counter.
            auto stream = std::make_shared<LiveStream>(1, login, [&](LoginSession&) { ++lost; });
            stream->SetCallback(&Pictures::Take, &pictures);
            ASSERT_TRUE(stream->StartAt("rtsp://127.0.0.1:" + std::to_string(server.port()) + "/live")) << c.mode;
            // A cap for a stream that hangs, not a fixed wait: the loop ends as soon as its
            // condition holds.
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (std::chrono::steady_clock::now() < until && (c.ends ? lost.load() == 0 : pictures.Size() < 60000))
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            const auto start = std::chrono::steady_clock::now();
            stream->Stop();
            EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(kWaitMs)) << c.mode;
        });
        // Checked after Stop(), so it also shows that a stop asked for by the caller is not
        // reported as a loss, and that a real loss is reported once.
        EXPECT_EQ(lost.load(), c.ends ? 1 : 0) << c.mode;
        // Every picture handed on is one of the fixture's, whole.
        size_t count = 0;
        for (const auto& frame : netsdktest::ParseStream(pictures.bytes)) {
            if (frame.kind != STREAM_TYPE_VIDEO) continue;
            const auto nals = NalsOf(frame.payload.data(), frame.payload.size());
            // The whole list of NAL units has to match, so a picture cut short or put together in
            // the wrong order is not found. Gaps between pictures are allowed: the position in the
            // fixture is not compared.
            EXPECT_NE(std::find(fixture.begin(), fixture.end(), nals), fixture.end()) << c.mode << " picture " << count;
            ++count;
        }
        // Guards the loop above against passing because there was nothing to compare.
        EXPECT_GT(count, 4u) << c.mode;
        EXPECT_LT(ResidentKiB() - before, 16 * 1024) << c.mode;
        EXPECT_EQ(trace.find(kPassword), std::string::npos) << c.mode;
    }
}

namespace {

// AddressSanitizer keeps freed memory in quarantine and ThreadSanitizer
// adds shadow memory for every byte the heap touches: the resident size then
// tells nothing of what the library holds.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kMeasuresMemory = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
// The question stands in an #if of its own because a compiler without __has_feature could not
// parse the call, even behind a defined() on the same line.
constexpr bool kMeasuresMemory = false;
#else
constexpr bool kMeasuresMemory = true;
#endif
#else
constexpr bool kMeasuresMemory = true;
#endif

// One page of a recording search. The state tells the client whether to ask again: "Searching"
// promises more, "Completed" ends the search.
std::string ResultsPage(const std::string& state, const std::string& list) {
    return Http(200, Envelope("<q:GetRecordingSearchResultsResponse><q:ResultList><t:SearchState>" + state +
                              "</t:SearchState>" + list + "</q:ResultList></q:GetRecordingSearchResultsResponse>"));
}

// The same for the event search. The wrapper element differs from the one above, which the case
// with a history of the wrong kind makes use of.
std::string EventsPage(const std::string& state, const std::string& list) {
    return Http(200, Envelope("<q:GetEventSearchResultsResponse><q:ResultList><t:SearchState>" + state +
                              "</t:SearchState>" + list + "</q:ResultList></q:GetEventSearchResultsResponse>"));
}

}  // namespace

// Search answers no recorder should send: each search ends with a clear
// outcome, in bounded time and memory, and nothing but sound spans.
TEST(HostilePeer, BrokenSearchAnswersEndClearly) {
    ASSERT_EQ(::setenv("NETSDK_TRACE", "1", 1), 0);
    std::string hundred;
    for (int i = 0; i < 100; ++i)
        hundred += Recording("r" + std::to_string(i), "src0", "2025-01-10T08:00:00Z", "2025-01-10T08:10:00Z");
    std::string crowd;  // past the bound of recordings: every one a new recording
    for (int i = 0; i < 12000; ++i)
        crowd += "<q:RecordingInformation><t:RecordingToken>" + std::to_string(i) +
                 "</t:RecordingToken></q:RecordingInformation>";
    // Five hundred events on one recording within ten minutes. The remainder keeps the minute to
    // one digit: i = 12 gives 08:02 with the flag true, and i = 13 gives 08:03 with false.
    std::string history;
    for (int i = 0; i < 500; ++i)
        history += History("r0", "", "2025-01-10T08:0" + std::to_string(i % 10) + ":00Z", i % 2 == 0);
    // The first four have times that lie far off, run backwards, do not exist or begin in year 1.
    // The last has sound times but a token of 20,000 percent signs. One span is expected from the
    // five.
    const std::string absurd =
        Recording("far", "src0", "9999-12-31T23:59:59Z", "9999-12-31T23:59:59Z") +
        Recording("backwards", "src0", "2025-01-10T09:00:00Z", "2025-01-10T08:00:00Z") +
        Recording("not-a-date", "src0", "2025-13-45T08:00:00Z", "2025-01-10T25:00:00Z") +
        Recording("ancient", "src0", "0001-01-01T00:00:00Z", "2025-01-10T08:00:01Z") +
        Recording(std::string(20000, '%'), "src0", "2025-01-10T08:00:00Z", "2025-01-10T08:10:00Z");
    // The expectations draw a line: a recording search that fails gives no spans at all, not even
    // those already received, while a useless history costs nothing and the hundred recordings
    // still count.
    struct Case {
        const char* what;
        std::map<std::string, std::vector<std::string>> answers;
        SearchOutcome outcome;
        size_t spans;
    } const kCases[] = {
        {"searching forever, the same recordings on every page",
         {{"GetRecordingSearchResults", {ResultsPage("Searching", hundred)}}}, SearchOutcome::kFailed, 0},
        {"twelve thousand recordings in one page", {{"GetRecordingSearchResults", {ResultsPage("Completed", crowd)}}},
         SearchOutcome::kFailed, 0},
        {"times no calendar has, or backwards", {{"GetRecordingSearchResults", {ResultsPage("Completed", absurd)}}},
         SearchOutcome::kFound, 1},
        {"a history that never completes",
         {{"GetRecordingSearchResults", {ResultsPage("Completed", hundred)}},
          {"GetEventSearchResults", {EventsPage("Searching", history)}}},
         SearchOutcome::kFound, 100},
        {"a history of the wrong kind",
         {{"GetRecordingSearchResults", {ResultsPage("Completed", hundred)}},
          {"GetEventSearchResults", {ResultsPage("Completed", hundred)}}},
         SearchOutcome::kFound, 100},
    };
    for (const Case& c : kCases) {
        ScriptedRecorder recorder;
        recorder.answers = c.answers;
        const long before = ResidentKiB();
        std::vector<RecordingSpan> spans;
        SearchOutcome outcome = SearchOutcome::kFound;
        std::chrono::steady_clock::duration took{};
        const std::string trace = CapturedTrace([&] {
            // The log-in stays outside the measured time, which is meant for the search alone.
            auto login = LogIn(recorder, kWaitMs);
            const auto start = std::chrono::steady_clock::now();
            // The window is the whole of 10 January 2025 in UTC, and the checks on the spans below
            // use the same two ends.
            outcome = FindSpans(*login, 0, Utc(2025, 1, 10, 0, 0, 0), Utc(2025, 1, 11, 0, 0, 0), 100, spans);
            took = std::chrono::steady_clock::now() - start;
        });
        EXPECT_EQ(outcome, c.outcome) << c.what << "\n" << trace.substr(0, 2000);
        EXPECT_EQ(spans.size(), c.spans) << c.what;
        for (const RecordingSpan& span : spans) {
            // Strictly greater: a span without length counts as broken too.
            EXPECT_GT(span.endUtcMs, span.startUtcMs) << c.what;
            // A recording that began before the window, like the one from year 1, must be cut to
            // it or dropped.
            EXPECT_GE(span.startUtcMs, Utc(2025, 1, 10, 0, 0, 0)) << c.what;
            EXPECT_LE(span.endUtcMs, Utc(2025, 1, 11, 0, 0, 0)) << c.what;
        }
        // Within the search's own bound of 30 s and one request more.
        EXPECT_LT(took, std::chrono::seconds(30) + std::chrono::milliseconds(kWaitMs)) << c.what;
        if (kMeasuresMemory) {
            EXPECT_LT(ResidentKiB() - before, 16 * 1024) << c.what << ": memory grew past 16 MiB";
        }
        EXPECT_EQ(trace.find("pw"), std::string::npos) << c.what;
    }
}

// An event service whose pulls are answered by a broken HTTP server: each
// pull ends within the connect time and the pull's own timeout, a new
// subscription follows (the device still tells its time), nothing is
// delivered, memory stays bounded, and a stop returns at once.
TEST(HostilePeer, BrokenEventPullsEndWithANewSubscription) {
    ASSERT_EQ(::setenv("NETSDK_TRACE", "1", 1), 0);
    for (const char* mode : {"head-endless", "body-100mb", "length-long", "drip"}) {
        EventDevice device;
        // The script is set before the client connects, so the first pull already meets the broken
        // answer.
        device.Set([&](EventDevice::Script& s) {
            s.grantMs = 2000;  // pulls of about a second
            s.brokenPull = mode;
        });
        const long before = ResidentKiB();
        std::atomic<int> delivered{0};
        std::atomic<int> lost{0};
        const std::string trace = CapturedTrace([&] {
            OnvifDevice onvif("127.0.0.1", device.port(), {"admin", kPassword}, {kWaitMs, 1}, nullptr);
            // The channel is built on this device object, so its services have to be known first.
            ASSERT_TRUE(onvif.FindServices().Ok()) << mode;
            EventChannel::Hooks hooks{[&](const NetAlarmInfo&) { ++delivered; }, [&] { ++lost; },
                                      [&] { return lost.load() > 0; }};
            auto channel = std::make_shared<EventChannel>(onvif, ConnectSettings{kWaitMs, 1},
                                                          EventSources{{"vs0"}, {}}, hooks);
            const auto start = std::chrono::steady_clock::now();
            channel->Start(nullptr);
            // The cap lies well above the 5 s checked after the loop, so a channel that never
            // subscribes again fails there and does not hang the test.
            const auto until = start + std::chrono::seconds(20);
            while (std::chrono::steady_clock::now() < until && device.Count("CreatePullPointSubscription") < 2)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            // A pull of about a second, the connect time and the clock's question.
            EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2 * kWaitMs + 2000)) << mode;
            const auto stopping = std::chrono::steady_clock::now();
            channel->Stop();
            EXPECT_LT(std::chrono::steady_clock::now() - stopping, std::chrono::milliseconds(kWaitMs)) << mode;
        });
        EXPECT_GE(device.Count("CreatePullPointSubscription"), 2u) << mode;
        EXPECT_EQ(delivered.load(), 0) << mode;
        // Broken pulls alone must not count as a lost device, since it still answers its other
        // requests.
        EXPECT_EQ(lost.load(), 0) << mode;
        EXPECT_LT(ResidentKiB() - before, 16 * 1024) << mode << ": memory grew past 16 MiB";
        EXPECT_EQ(trace.find(kPassword), std::string::npos) << mode;
        // The trace has to name the failed request, which also shows that tracing was on for the
        // password check.
        EXPECT_NE(trace.find("PullMessages"), std::string::npos) << mode << ": " << trace;
    }
}
