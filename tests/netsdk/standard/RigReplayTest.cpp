// Playback and download of the rig recorder's recordings (tests/standard-rig,
// device 1) through the adapter's exports with the standard library: the
// fixture's pictures by file and by time, every control, the end of a
// recording, downloads into plain and AVI files, stops inside a report and
// while the device has stopped answering.
#include "AdapterStream.h"

#include <pexa_adapter.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <unistd.h>

using namespace standardtest;

namespace {

// Upper bound that the last test sets on the stop of a download whose device has gone silent.
constexpr auto kConnectTime = std::chrono::milliseconds(2000);

// The adapter's calendar times go to the device as this machine's local
// times, which the library reads in the device's zone: the recordings start
// at the seconds whose local time here is the device's 2026-03-02 10:00:00.
uint32_t RecordingsStart() {
    std::tm local{};
    // std::tm counts years from 1900 and months from 0, so 126 and 2 stand for March 2026.
    local.tm_year = 2026 - 1900;
    local.tm_mon = 2;
    local.tm_mday = 2;
    local.tm_hour = 10;
    // -1 leaves it to mktime to work out from the zone's rules whether summer time is in force; a
    // fixed 0 or 1 could move the result by an hour.
    local.tm_isdst = -1;
    return static_cast<uint32_t>(std::mktime(&local));
}
// Computed once at program start, in the time zone the process has then; a later change of zone
// does not move it.
const uint32_t kRecordingsStart = RecordingsStart();
constexpr size_t kPicturesPerRecording = 100;  // 4 s at 25 per second

// Every test gets its own library start, login and copy of the reference pictures. A test may flip
// switches on the rig, since TearDown puts them back for the next one.
class RigReplay : public ::testing::Test {
protected:
    void SetUp() override {
        rig = ReadRigEnv(std::string(STANDARD_RIG_STATE) + "/rig-replay");
        // The skip leaves SetUp at once with the map still empty, which is how TearDown knows that
        // there is no rig to reset.
        if (rig.empty()) GTEST_SKIP() << SkipReason(std::string(STANDARD_RIG_STATE) + "/rig-replay");
        ASSERT_TRUE(Pexa_InitSDK(7));
        LoginInfo info{};
        login = Pexa_LoginDevice("127.0.0.1", std::stoi(rig["RIG_ONVIF_PORT"]), rig["RIG_USER"].c_str(),
                                 rig["RIG_PASSWORD"].c_str(), &info, 0);
        // A failed assertion here keeps the test body from running, but TearDown still runs and so
        // checks the handle before it logs out.
        ASSERT_GT(login, 0);
        // The reference for the picture comparisons. The recordings repeat it, so the tests index
        // it modulo its size.
        fixture = FixturePictures(ReadFile(std::string(NETSDK_FIXTURE_DIR) + "/h264_704x576_25fps.h264"));
    }
    void TearDown() override {
        // Log-out comes before the library's clean-up. A test that has already logged out sets the
        // handle to 0, so it is not logged out twice.
        if (login > 0) Pexa_Logout(login);
        Pexa_UnInitSDK();
        if (!rig.empty()) {
            // Undoes the stall and rate switches even when the test failed half way; a device left
            // stalled would break the tests that follow.
            Control(rig["RIG_CAMERA_CONTROL"] + "/set?stall=0&ignore_rate_control=0");
            Control(rig["RIG_ONVIF_CONTROL"] + "/set?down=0&stall=0");
        }
    }

    // The records of channel 0 from 10:00:00 to 10:00:30, by the adapter's search.
    std::vector<RecordFileInfo> Records(int32_t channel = 0) {
        struct Result {
            std::mutex lock;  // the adapter's search thread reports
            std::vector<RecordFileInfo> files;
            // Kept apart from the list so that a search which finds nothing also ends the wait.
            bool done = false;
        } result;
        RecordQuery query{};
        query.loginHandle = login;
        query.channel = channel;
        query.startTime = kRecordingsStart;
        query.endTime = kRecordingsStart + 30;
        query.maxCount = 100;
        // The lambda captures nothing so that it can serve as a plain function pointer; the result
        // reaches it through the user pointer.
        auto report = [](const RecordFileInfo* files, int32_t count, void* user) {
            auto* r = static_cast<Result*>(user);
            std::lock_guard<std::mutex> guard(r->lock);
            // Copies the records out during the call. A null array leaves the list empty, and a
            // further report would replace the list, not extend it.
            if (files != nullptr) r->files.assign(files, files + count);
            r->done = true;
        };
        // The return value covers just the start of the search; the records arrive through the
        // report, hence the wait below.
        EXPECT_EQ(Pexa_QueryRecrodFile(&query, report, &result), 0);
        EXPECT_TRUE(WaitFor([&] {
            std::lock_guard<std::mutex> guard(result.lock);
            return result.done;
        }));
        // Held until the return value has been copied from the list.
        std::lock_guard<std::mutex> guard(result.lock);
        return result.files;
    }

    // The video pictures the adapter delivered (header and payload calls joined).
    static std::vector<std::vector<Nal>> Pictures(StreamBytes& sink) { return VideoPictures(sink.Copy()); }
    // Waits until the delivery has stopped growing for `quietMs`.
    static size_t Settled(StreamBytes& sink, int quietMs = 3000) {
        // Samples the size every 50 ms, and each change restarts the quiet period. With 3000 ms,
        // growth last seen at 4 s ends the wait shortly after 7 s.
        size_t seen = sink.Size();
        auto since = std::chrono::steady_clock::now();
        // Fixed at the start and not moved by new data, so a delivery that never pauses ends the
        // wait after 30 s instead of hanging the test.
        const auto limit = since + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < limit) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            const size_t now = sink.Size();
            if (now != seen) {
                seen = now;
                since = std::chrono::steady_clock::now();
            } else if (std::chrono::steady_clock::now() - since > std::chrono::milliseconds(quietMs)) {
                break;
            }
        }
        return seen;
    }

    std::map<std::string, std::string> rig;
    // Above 0 while logged in; TearDown logs out on that condition.
    int32_t login = 0;
    std::vector<std::vector<Nal>> fixture;
};


// Gathers a download's reports in order. It is handed over as the user pointer, so it has to live
// for as long as reports can come.
struct Progress {
    std::mutex lock;  // the library's thread reports
    // Total first, then position, in the order of arrival.
    std::vector<std::pair<uint32_t, int32_t>> reports;
    // Called without the lock, so it may call Count(). It is also read without the lock, so set it
    // before the download starts.
    std::function<void(int32_t stream)> inside;
    // True once the last report's position equals its total: 5000 of 5000 is complete, 4999 is
    // not. The sign is tested before the cast, because -1 would turn into 4294967295.
    bool Complete() {
        std::lock_guard<std::mutex> guard(lock);
        return !reports.empty() && reports.back().second >= 0 &&
               static_cast<uint32_t>(reports.back().second) == reports.back().first;
    }
    size_t Count() {
        std::lock_guard<std::mutex> guard(lock);
        return reports.size();
    }
};

void PEXA_CALL OnProgress(int32_t stream, uint32_t total, int32_t position, void* user) {
    auto* progress = static_cast<Progress*>(user);
    {
        // Released before the hook runs: the hook calls Count(), which takes this same
        // non-recursive mutex.
        std::lock_guard<std::mutex> guard(progress->lock);
        progress->reports.emplace_back(total, position);
    }
    // Runs after the report is stored, so Count() inside the hook includes the current one.
    if (progress->inside) progress->inside(stream);
}

// A plain stream file: each frame's header block (the adapter's kind code at
// byte 3) and its payload, back in the stream format.
std::vector<uint8_t> StreamOfPlainFile(std::vector<uint8_t> bytes) {
    // Works on its own copy of the file and patches the kind byte in place; sizes and payloads
    // stay as they are.
    size_t at = 0;
    // Needs a full 8-byte header to go on, so a shorter rest at the end is left untouched.
    while (at + 8 <= bytes.size()) {
        uint8_t& kind = bytes[at + 3];
        const bool iFrame = kind == 0xFD;
        const bool video = iFrame || kind == 0xFC;
        kind = iFrame ? STREAM_FORMAT_KIND_I_FRAME : video ? STREAM_FORMAT_KIND_P_FRAME : STREAM_FORMAT_KIND_AUDIO;
        // The length is little-endian, three bytes for video and two for audio: 10 27 00 (hex)
        // gives 10000.
        const size_t length = video ? static_cast<size_t>(bytes[at + 4] | bytes[at + 5] << 8 | bytes[at + 6] << 16)
                                    : static_cast<size_t>(bytes[at + 4] | bytes[at + 5] << 8);
        at += (iFrame ? 16 : 8) + length;
    }
    return bytes;
}

// The process id in the name keeps test runs at the same time from writing to one another's files.
// The caller removes the file.
std::string Scratch(const std::string& name) {
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir != nullptr ? dir : "/tmp") + "/rig-replay-" + std::to_string(::getpid()) + "-" + name;
}

// The first line a command prints (a peer program's answer).
std::string FirstLine(const std::string& command) {
    // Runs the command through the shell and reads its standard output; error messages are not
    // part of the answer.
    std::FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return {};
    char line[256] = {};
    // Reads at most 255 characters. The pclose that follows waits for the command to end, so a
    // file it writes is finished when this function returns.
    const bool read = std::fgets(line, sizeof line, pipe) != nullptr;
    ::pclose(pipe);
    std::string text = read ? line : "";
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

}  // namespace

TEST_F(RigReplay, PlaybackByFileDeliversTheRecordingToItsEnd) {
    const auto records = Records();
    ASSERT_EQ(records.size(), 3u);
    StreamBytes sink;
    const int32_t stream = Pexa_PlaybackByRecordFile(login, 0, &records[0], nullptr, &Collect, &sink);
    ASSERT_GT(stream, 0);
    // Waits for at least the full count, then for quiet, so that the exact comparison below also
    // catches surplus pictures.
    ASSERT_TRUE(WaitFor([&] { return Pictures(sink).size() >= kPicturesPerRecording; }, 30));
    // The end of the recording: nothing more, the stream stays open until stopped.
    Settled(sink);
    const auto pictures = Pictures(sink);
    ASSERT_EQ(pictures.size(), kPicturesPerRecording);
    for (size_t i = 0; i < pictures.size(); ++i) EXPECT_EQ(pictures[i], fixture[i % fixture.size()]) << "picture " << i;
    EXPECT_TRUE(Pexa_StopPlayback(stream, 0, 0));
    // The first stop ended the handle, so a second one has to be refused.
    EXPECT_FALSE(Pexa_StopPlayback(stream, 0, 0));
}

TEST_F(RigReplay, PlaybackByTimePlaysTheSpansOneAfterAnother) {
    StreamBytes sink;
    // 10:00:00 to 10:00:08: two recordings end to end.
    const int32_t stream = Pexa_PlaybackByTime(login, 0, kRecordingsStart, kRecordingsStart + 8, nullptr, &Collect, &sink);
    ASSERT_GT(stream, 0);
    ASSERT_TRUE(WaitFor([&] { return Pictures(sink).size() >= 2 * kPicturesPerRecording; }, 40));
    Settled(sink);
    const auto pictures = Pictures(sink);
    ASSERT_EQ(pictures.size(), 2 * kPicturesPerRecording);
    // The fixture starts over with each recording: picture 100, the first of the second recording,
    // is compared with fixture picture 0.
    for (size_t i = 0; i < pictures.size(); ++i)
        EXPECT_EQ(pictures[i], fixture[(i % kPicturesPerRecording) % fixture.size()]) << "picture " << i;
    EXPECT_TRUE(Pexa_StopPlayback(stream, 0, 0));
    // Nothing recorded in the span: no playback.
    EXPECT_EQ(Pexa_PlaybackByTime(login, 0, kRecordingsStart + 10, kRecordingsStart + 18, nullptr, &Collect, &sink), 0);
}

TEST_F(RigReplay, EveryControlIsTakenDuringAPlayback) {
    const auto records = Records();
    ASSERT_EQ(records.size(), 3u);
    StreamBytes sink;
    const int32_t stream = Pexa_PlaybackByRecordFile(login, 0, &records[2], nullptr, &Collect, &sink);  // 6 s
    ASSERT_GT(stream, 0);
    // Makes sure pictures are flowing before the first control is sent.
    ASSERT_TRUE(WaitFor([&] { return Pictures(sink).size() >= 10; }));
    struct Case {
        const char* name;
        std::function<uint8_t()> call;
        bool flowsAfter;  // pictures keep coming
    };
    // The order matters: resume has to follow pause or the later cases would see no data, and the
    // seek comes last because the picture check below starts from it.
    const Case cases[] = {
        {"pause", [&] { return Pexa_PausePlayback(stream, 0, 0, 1); }, false},
        {"resume", [&] { return Pexa_PausePlayback(stream, 0, 0, 0); }, true},
        {"faster", [&] { return Pexa_PlaybackControl(stream, 1, 1); }, true},
        {"slower", [&] { return Pexa_PlaybackControl(stream, 0, 1); }, true},
        {"normal speed", [&] { return Pexa_PlaybackControl(stream, 0, 0); }, true},
        {"seek to second 1", [&] { return Pexa_SeekPlayBack(stream, 1, -1, 0, 0); }, true},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(c.call()) << c.name;
        // Gives data already on its way time to arrive before the size is taken; otherwise it
        // would count as flow after a pause.
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        const size_t before = sink.Size();
        if (c.flowsAfter) {
            EXPECT_TRUE(WaitFor([&] { return sink.Size() > before; }, 10)) << c.name;
        } else {
            // Long enough for about ten pictures at 25 per second, so a pause without effect would
            // show.
            std::this_thread::sleep_for(std::chrono::milliseconds(400));
            EXPECT_EQ(sink.Size(), before) << c.name;
        }
    }
    // From the seek on: the I frame at second 1 (picture 25) to the end (picture 149).
    Settled(sink);
    const auto pictures = Pictures(sink);
    // Second 1 is picture 25 of 150, which leaves 125. The sink also holds the pictures from
    // before the seek, so the total may be higher and the last 125 are compared.
    ASSERT_GE(pictures.size(), 125u);
    for (size_t i = 0; i < 125; ++i)
        EXPECT_EQ(pictures[pictures.size() - 125 + i], fixture[(25 + i) % fixture.size()]) << "picture " << 25 + i;
    // Past the end: at the end.
    EXPECT_TRUE(Pexa_SeekPlayBack(stream, 3600, -1, 0, 0));
    EXPECT_TRUE(Pexa_StopPlayback(stream, 0, 0));
}

TEST_F(RigReplay, DownloadsIntoPlainAndAviFilesHoldTheFixturesPictures) {
    const auto records = Records();
    ASSERT_EQ(records.size(), 3u);
    struct Case {
        const char* name;
        bool direct;
    };
    // Two files written by the adapter, AVI and plain, and one written directly by the library.
    for (const Case& c : {Case{"download.avi", false}, Case{"download.bin", false}, Case{"library.bin", true}}) {
        const std::string file = Scratch(c.name);
        // A copy, because the flag differs from case to case and the records are const.
        RecordFileInfo record = records[0];
        record.directDownload = c.direct ? 1 : 0;
        Progress progress;
        const auto start = std::chrono::steady_clock::now();
        const int32_t stream = Pexa_DownLoadByRecordFile(login, 0, &record, file.c_str(), &OnProgress, &progress);
        ASSERT_GT(stream, 0) << c.name;
        ASSERT_TRUE(WaitFor([&] { return progress.Complete(); }, 30)) << c.name;
        // As fast as the device sends: well below the recording's 4 s.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4)) << c.name;
        EXPECT_TRUE(Pexa_StopDownLoad(stream, 0, 0)) << c.name;
        if (std::string(c.name).find(".avi") != std::string::npos) {
            // An outside program judges the AVI: ffprobe counts the frames by decoding them and
            // prints the bare number.
            EXPECT_EQ(FirstLine("ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames "
                                "-of csv=p=0 '" + file + "'"),
                      std::to_string(kPicturesPerRecording));
            const std::string annexB = file + ".h264";
            // Copies the video without encoding it again, so its pictures can be compared with the
            // fixture's. The command's answer is not used; the checks below judge the file it
            // wrote.
            FirstLine("ffmpeg -v error -y -i '" + file + "' -map 0:v -c copy -f h264 '" + annexB + "'");
            const auto pictures = FixturePictures(ReadFile(annexB));
            ASSERT_EQ(pictures.size(), kPicturesPerRecording);
            for (size_t i = 0; i < pictures.size(); ++i) EXPECT_EQ(pictures[i], fixture[i % fixture.size()]) << i;
            std::remove(annexB.c_str());
        } else {
            // The library writes the device's stream; the adapter's plain writer its frames.
            const std::vector<uint8_t> bytes = c.direct ? ReadFile(file) : StreamOfPlainFile(ReadFile(file));
            const auto pictures = VideoPictures(bytes);
            ASSERT_EQ(pictures.size(), kPicturesPerRecording) << c.name;
            for (size_t i = 0; i < pictures.size(); ++i) EXPECT_EQ(pictures[i], fixture[i % fixture.size()]) << i;
            std::lock_guard<std::mutex> guard(progress.lock);
            if (c.direct) {
                // In a direct download the reported total is the size in bytes of the finished
                // file.
                EXPECT_EQ(progress.reports.back().first, ReadFile(file).size()) << c.name;
            }
        }
        std::remove(file.c_str());
    }
}

TEST_F(RigReplay, ADeviceThatIgnoresRateControlDownloadsInRealTime) {
    const auto records = Records();
    ASSERT_EQ(records.size(), 3u);
    // Set before the download starts, so that it applies from the first picture.
    ASSERT_FALSE(Control(rig["RIG_CAMERA_CONTROL"] + "/set?ignore_rate_control=1").isNull());
    const std::string file = Scratch("real-time.bin");
    Progress progress;
    const auto start = std::chrono::steady_clock::now();
    const int32_t stream = Pexa_DownLoadByRecordFile(login, 0, &records[0], file.c_str(), &OnProgress, &progress);
    ASSERT_GT(stream, 0);
    ASSERT_TRUE(WaitFor([&] { return progress.Complete(); }, 30));
    // The 4-s recording takes about its own time (the first moments may go faster), and arrives whole.
    EXPECT_GT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2500));
    EXPECT_TRUE(Pexa_StopDownLoad(stream, 0, 0));
    EXPECT_EQ(VideoPictures(StreamOfPlainFile(ReadFile(file))).size(), kPicturesPerRecording);
    std::remove(file.c_str());
}

TEST_F(RigReplay, AStopInsideTheProgressReportReturns) {
    const auto records = Records();
    ASSERT_EQ(records.size(), 3u);
    const std::string file = Scratch("stopped.bin");
    Progress progress;
    std::atomic<size_t> stoppedAt{0};
    // Runs on the thread that delivers the report, so the stop is called from within the report it
    // ends.
    progress.inside = [&](int32_t stream) {
        // Stops at the third report, when the download is well under way, and does nothing once a
        // stop has succeeded.
        if (stoppedAt.load() != 0 || progress.Count() < 3) return;
        // Counted after the stop has returned, with the current report included.
        if (Pexa_StopDownLoad(stream, 0, 0)) stoppedAt = progress.Count();
    };
    // The longest of the recordings the tests use, so that the download is still running at the
    // third report.
    const int32_t stream = Pexa_DownLoadByRecordFile(login, 0, &records[2], file.c_str(), &OnProgress, &progress);
    ASSERT_GT(stream, 0);
    ASSERT_TRUE(WaitFor([&] { return stoppedAt.load() != 0; }));
    Pexa_Logout(login);  // every thread of the login has ended
    login = 0;
    // Compared after the log-out, when no thread of the login is left to add a report: equal
    // counts show that none followed the stop.
    EXPECT_EQ(progress.Count(), stoppedAt.load());
    std::remove(file.c_str());
}

TEST_F(RigReplay, ADownloadStoppedWhileTheDeviceIsSilentReturnsWithinTheConnectTime) {
    const auto records = Records();
    ASSERT_EQ(records.size(), 3u);
    const std::string file = Scratch("silent.bin");
    Progress progress;
    const int32_t stream = Pexa_DownLoadByRecordFile(login, 0, &records[2], file.c_str(), &OnProgress, &progress);
    ASSERT_GT(stream, 0);
    Control(rig["RIG_CAMERA_CONTROL"] + "/set?stall=1");
    // Started after the stall request has returned, so that just the stop itself is timed.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(Pexa_StopDownLoad(stream, 0, 0));
    EXPECT_LT(std::chrono::steady_clock::now() - start, kConnectTime);
    std::remove(file.c_str());
}
