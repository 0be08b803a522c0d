// Replays against a scripted replay server (ReplayCamera.h): the RTSP
// exchange (Require, clock ranges, Rate-Control, Scale, PAUSE), spans played
// one after another, the end of a recording, positions, the controls, the
// stops; and the replay header extension and RTCP BYE readers.
#include "ReplayCamera.h"
#include "ReplayExtension.h"
#include "ReplayStream.h"
#include "netsdk/ParsedStream.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>

using namespace standard;
using namespace standardtest;

namespace {

// Goes into the login's ConnectSettings and is also the limit that the stop tests measure Stop
// against, so a change here moves both together.
constexpr int32_t kWaitMs = 2000;

// Collects what one stream hands out. The static callbacks get this object back through their user
// pointer and append under the lock, while the test polls through Size, Copy, Reports and Ended.
// It has to outlive the stream that holds its address.
struct Received {
    std::mutex lock;  // the stream's thread delivers, the test reads
    std::vector<uint8_t> bytes;
    // Pairs of total and done. Done is a signed 64-bit value so that it can hold both the unsigned
    // count of OnPos and the signed one of OnFileProgress, where a negative value must not turn
    // into a large number.
    std::vector<std::pair<uint32_t, int64_t>> reports;
    // Set before Start, because the stream's thread reads it without the lock.
    std::function<void()> insideReport;
    // While it is empty, OnFileProgress leaves the file size alone.
    std::string path;  // of a library-side download
    size_t fileSizeAtEnd = 0;

    static int32_t NETSDK_CALL OnData(int32_t, int32_t, const uint8_t* data, uint32_t length, void* user) {
        auto* self = static_cast<Received*>(user);
        std::lock_guard<std::mutex> guard(self->lock);
        self->bytes.insert(self->bytes.end(), data, data + length);
        return 0;
    }
    // Adds to the same buffer as OnData, so a test reads one byte sequence whichever of the two
    // callbacks a replay kind uses. A stream that called both for the same data would show up as
    // doubled bytes.
    static int32_t NETSDK_CALL OnRecord(int32_t stream, const StreamDataChunk* chunk, void* user) {
        EXPECT_EQ(chunk->dataType, NETSDK_DATA_STREAM);
        return OnData(stream, chunk->dataType, chunk->data, chunk->length, user);
    }
    static int32_t NETSDK_CALL OnPos(int32_t, uint32_t total, uint32_t done, void* user) {
        auto* self = static_cast<Received*>(user);
        {
            // The inner scope ends the lock before insideReport runs. That function may call
            // Reports, which takes the same non-recursive mutex and would otherwise block its own
            // thread.
            std::lock_guard<std::mutex> guard(self->lock);
            self->reports.emplace_back(total, done);
        }
        if (self->insideReport) self->insideReport();
        return 0;
    }
    static void NETSDK_CALL OnFileProgress(int32_t, uint32_t total, int32_t done, void* user) {
        auto* self = static_cast<Received*>(user);
        std::lock_guard<std::mutex> guard(self->lock);
        self->reports.emplace_back(total, done);
        // What the file holds once the last report comes (closed: all of it).
        if (!self->path.empty() && done >= 0 && static_cast<uint32_t>(done) == total)
            self->fileSizeAtEnd = ReadFile(self->path).size();
    }
    size_t Size() {
        std::lock_guard<std::mutex> guard(lock);
        return bytes.size();
    }
    // Returns a snapshot, so that slow parsing of the bytes does not hold up the thread that
    // delivers them.
    std::vector<uint8_t> Copy() {
        std::lock_guard<std::mutex> guard(lock);
        return bytes;
    }
    size_t Reports() {
        std::lock_guard<std::mutex> guard(lock);
        return reports.size();
    }
    // The last report has done = total.
    bool Ended() {
        // Without a report it is false, while a report of 0 of 0 counts as the end, as for a span
        // that delivered nothing. A later report with done below total makes it false again, so it
        // tells the present state and not that an end was ever seen.
        std::lock_guard<std::mutex> guard(lock);
        return !reports.empty() && reports.back().second == static_cast<int64_t>(reports.back().first);
    }
};

// Checks the condition every 5 ms, and before the time limit, so one that already holds returns at
// once. The condition runs on the test's thread and has to do its own locking.
bool WaitFor(const std::function<bool()>& condition, int seconds = 20) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// The times are offsets from the start of the recording: 2000 to 4000 means 08:00:02 to 08:00:04.
// A negative offset lies before the recording, which the camera answers with 457.
RecordingSpan Span(const std::string& token, int64_t fromMs, int64_t toMs, int64_t estimate = 100000) {
    RecordingSpan span;
    span.recordingToken = token;
    span.startUtcMs = kRecordingStartUtcMs + fromMs;
    span.endUtcMs = kRecordingStartUtcMs + toMs;
    span.estimatedBytes = estimate;
    return span;
}

// Builds a stream with all callbacks connected, whatever the kind, so a test only chooses the kind
// and the spans. The stream keeps references to the camera and to received, so both must be
// declared before it and live longer. The caller starts and stops it.
std::shared_ptr<ReplayStream> Replay(ReplayCamera& camera, ReplayKind kind, std::vector<RecordingSpan> spans,
                                     Received& received, std::FILE* file = nullptr,
                                     ReplayStream::LostReport onLost = nullptr) {
    auto login = std::make_shared<LoginSession>(1, "127.0.0.1", camera.port(), Credentials{}, ConnectSettings{kWaitMs, 1});
    ReplayTargets targets;
    targets.onData = &Received::OnData;
    targets.dataUser = &received;
    targets.onRecord = &Received::OnRecord;
    targets.onPos = &Received::OnPos;
    targets.posUser = &received;
    targets.file = file;
    targets.onFileProgress = &Received::OnFileProgress;
    targets.fileUser = &received;
    return std::make_shared<ReplayStream>(7, login, kind, std::move(spans), targets,
                                          [&camera](const std::string& token) { return camera.Uri(token); },
                                          std::move(onLost));
}

// Gives one entry per video frame, each a list of its NAL units, and skips frames of other kinds.
// The indexes therefore count pictures and can be compared with the camera's numbers.
std::vector<std::vector<Nal>> VideoPictures(const std::vector<uint8_t>& bytes) {
    std::vector<std::vector<Nal>> pictures;
    for (const auto& frame : netsdktest::ParseStream(bytes))
        if (frame.kind == STREAM_TYPE_VIDEO) pictures.push_back(NalsOf(frame.payload.data(), frame.payload.size()));
    return pictures;
}

// Pictures first to last (the recording's numbers) were delivered in order, whole.
void ExpectPictures(ReplayCamera& camera, const std::vector<uint8_t>& bytes, int64_t first, int64_t last) {
    const auto pictures = VideoPictures(bytes);
    // A wrong count ends the check here, before the loop could index past the delivered pictures.
    // Both ends are included: 0 to 99 needs exactly 100, so a repeated picture fails as surely as
    // a missing one.
    ASSERT_EQ(static_cast<int64_t>(pictures.size()), last - first + 1);
    for (int64_t k = first; k <= last; ++k)
        EXPECT_EQ(pictures[static_cast<size_t>(k - first)], camera.Picture(k)) << "picture " << k;
}

}  // namespace

// Builds packets with the camera's own writer, damages some by hand and reads them back. Two
// layers are kept apart: ParseRtpPacket must accept every packet in the table and find its 4
// payload bytes, while ReadReplayExtension decides whether the extension is the replay one.
TEST(ReplayExtension, ReadsTimesFlagsAndRefusesWhatIsNotIt) {
    RtpPacketizer packetizer;
    const Packet plain = packetizer.Rtp({0x65, 1, 2, 3}, 9000);
    // The 1250 ms give a fraction that is not zero: 250 ms is a quarter of a second, 0x40000000 in
    // NTP units, so the table also checks the conversion of the part below a second.
    const int64_t at = kRecordingStartUtcMs + 1250;
    struct Case {
        const char* name;
        Packet packet;
        bool read;
        int64_t utcMs;  // -1: unknown time
        uint8_t flags;
    };
    Packet unknown = WithReplayExtension(plain, 0, 0, 0);
    // The extension's own header takes bytes 12 to 15, so the NTP time is bytes 16 to 23. All ones
    // there stand for an unknown time: the extension is still read, but utcMs stays empty.
    std::fill(unknown.begin() + 16, unknown.begin() + 24, 0xFF);
    Packet otherProfile = WithReplayExtension(plain, at, 0, 0);
    // Bytes 12 and 13 hold the profile. 0xBEDE marks the general RTP header extensions, so the
    // packet is valid but its extension is not a replay one.
    otherProfile[12] = 0xBE;
    otherProfile[13] = 0xDE;
    Packet twoWords = WithReplayExtension(plain, at, 0, 0);
    // The length counts 32-bit words after the extension header. Removing the last word along with
    // lowering the count from 3 to 2 keeps the packet well formed, so only the replay reader has a
    // reason to refuse it.
    twoWords[15] = 2;
    twoWords.erase(twoWords.begin() + 24, twoWords.begin() + 28);
    Packet pastEnd = WithReplayExtension(plain, at, 0, 0);
    // 200 words are 800 bytes, far more than this packet holds. It is left out of the table
    // because there the RTP parser has to succeed.
    pastEnd[15] = 200;
    const Case cases[] = {
        {"clean point", WithReplayExtension(plain, at, 0x80, 5), true, at, 0x80},
        {"end of section", WithReplayExtension(plain, at, 0x40, 5), true, at, 0x40},
        {"discontinuity and terminal", WithReplayExtension(plain, at, 0x30, 5), true, at, 0x30},
        {"unknown time", unknown, true, -1, 0},
        {"another profile", otherProfile, false, 0, 0},
        {"too short", twoWords, false, 0, 0},
        {"no extension", plain, false, 0, 0},
    };
    for (const Case& c : cases) {
        const auto packet = ParseRtpPacket(c.packet.data(), c.packet.size());
        ASSERT_TRUE(packet) << c.name;
        EXPECT_EQ(packet->payloadLength, 4u) << c.name;
        const auto extension = ReadReplayExtension(*packet);
        ASSERT_EQ(extension.has_value(), c.read) << c.name;
        if (!c.read) continue;
        EXPECT_EQ(extension->utcMs.value_or(-1), c.utcMs) << c.name;
        EXPECT_EQ(extension->cleanPoint, (c.flags & 0x80) != 0) << c.name;
        EXPECT_EQ(extension->endOfSection, (c.flags & 0x40) != 0) << c.name;
        EXPECT_EQ(extension->discontinuity, (c.flags & 0x20) != 0) << c.name;
        EXPECT_EQ(extension->terminal, (c.flags & 0x10) != 0) << c.name;
    }
    // An extension that runs past the packet makes no packet.
    EXPECT_FALSE(ParseRtpPacket(pastEnd.data(), pastEnd.size()));
    // NTP times past 2036 (the next era) stay in order.
    EXPECT_EQ(NtpToUtcMs(0xFFFFFFFFu, 0) + 1000, NtpToUtcMs(0, 0));
    // 3945456000 less the 2208988800 seconds between 1900 and 1970 is 1736467200, and the fraction
    // 0x80000000 is half a second, which adds 500 ms.
    EXPECT_EQ(NtpToUtcMs(3945456000u, 0x80000000u), 1736467200500);  // 2025-01-10 00:00:00.5
}

TEST(ReplayExtension, FindsTheByeOfAnRtcpCompoundPacket) {
    // An RTCP length is the number of 32-bit words less one, so 1 means 8 bytes. Type 200 is a
    // sender report and 203 a BYE.
    const std::vector<uint8_t> senderReport = {0x80, 200, 0, 1, 1, 2, 3, 4};
    const std::vector<uint8_t> bye = {0x81, 203, 0, 1, 1, 2, 3, 4};
    std::vector<uint8_t> both = senderReport;
    both.insert(both.end(), bye.begin(), bye.end());
    // The first packet claims 65536 words, far past the buffer. The walk has to end there and not
    // find the BYE bytes that follow.
    std::vector<uint8_t> wrongLength = {0x80, 200, 0xFF, 0xFF, 1, 2, 3, 4, 0x81, 203, 0, 1};
    // The top two bits hold the version, which is 0 here and not 2, so the BYE type in the next
    // byte must not count.
    std::vector<uint8_t> notRtcp = {0x00, 203, 0, 1};
    EXPECT_FALSE(RtcpHoldsBye(senderReport.data(), senderReport.size()));
    EXPECT_TRUE(RtcpHoldsBye(bye.data(), bye.size()));
    EXPECT_TRUE(RtcpHoldsBye(both.data(), both.size()));
    EXPECT_FALSE(RtcpHoldsBye(wrongLength.data(), wrongLength.size()));
    EXPECT_FALSE(RtcpHoldsBye(notRtcp.data(), notRtcp.size()));
    EXPECT_FALSE(RtcpHoldsBye(nullptr, 8));
}

// Each recording lasts 2000 ms, or 50 pictures of 40 ms, and has one span. With two recordings the
// spans are 0 to 2000 and 2000 to 4000, so pictures 0 to 99 have to arrive as one unbroken
// sequence over two sessions.
TEST(ReplaySession, PlaysItsSpansToTheEndAndStaysOpen) {
    struct Case {
        const char* name;
        ReplayKind kind;
        bool endFlag;  // else the end is the quiet after the span's last picture
        std::vector<std::string> tokens;
        int64_t estimate;  // per span: too small and too large both end at the exact total
    };
    const Case cases[] = {
        {"playback", ReplayKind::kPlayback, true, {"rec"}, 1000},
        {"download, no end flag", ReplayKind::kStreamedDownload, false, {"rec"}, 10000000},
        {"two recordings", ReplayKind::kPlayback, true, {"rec-a", "rec-b"}, 100000},
    };
    for (const Case& c : cases) {
        ReplayCamera::Options options;
        options.endFlag = c.endFlag;
        options.tokens = c.tokens;
        ReplayCamera camera(options);
        Received received;
        std::vector<RecordingSpan> spans;
        for (size_t i = 0; i < c.tokens.size(); ++i)
            spans.push_back(Span(c.tokens[i], static_cast<int64_t>(i) * 2000, static_cast<int64_t>(i + 1) * 2000, c.estimate));
        auto replay = Replay(camera, c.kind, spans, received);
        ASSERT_TRUE(replay->Start()) << c.name;
        ASSERT_TRUE(WaitFor([&] { return received.Ended(); })) << c.name;
        // Stays open without delivering.
        const size_t atEnd = received.Size();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_EQ(received.Size(), atEnd) << c.name;
        // One recording's session ends when the next one's starts.
        EXPECT_EQ(camera.Requests("TEARDOWN").size(), c.tokens.size() - 1) << c.name;
        replay->Stop();
        EXPECT_EQ(camera.Requests("TEARDOWN").size(), c.tokens.size()) << c.name;

        ExpectPictures(camera, received.bytes, 0, static_cast<int64_t>(c.tokens.size()) * 50 - 1);
        // Totals stay above what was delivered until the end, which is exact.
        ASSERT_GE(received.reports.size(), 2u) << c.name;
        // Stops two short of the end, so the report before the last is not held to this rule. The
        // size check above makes sure that there are at least two.
        for (size_t i = 0; i + 2 < received.reports.size(); ++i)
            EXPECT_LT(received.reports[i].second, static_cast<int64_t>(received.reports[i].first)) << c.name << " " << i;
        EXPECT_EQ(received.reports.back().first, received.bytes.size()) << c.name;
        const auto plays = camera.Requests("PLAY");
        ASSERT_EQ(plays.size(), c.tokens.size()) << c.name;
        EXPECT_EQ(FieldOf(plays[0], "Range"), "clock=20250110T080000.000Z-20250110T080002.000Z") << c.name;
        if (c.tokens.size() > 1) {
            EXPECT_EQ(FieldOf(plays[1], "Range"), "clock=20250110T080002.000Z-20250110T080004.000Z") << c.name;
        }
        // FieldOf gives an empty string for a missing header, so playback must not send
        // Rate-Control at all, while a download sends "no" to be served without pacing.
        EXPECT_EQ(FieldOf(plays[0], "Rate-Control"), c.kind == ReplayKind::kPlayback ? "" : "no") << c.name;
        for (const auto& request : camera.Requests()) {
            if (request.compare(0, 8, "OPTIONS ") == 0 || request.compare(0, 9, "TEARDOWN ") == 0) continue;
            EXPECT_EQ(FieldOf(request, "Require"), "onvif-replay") << c.name << ": " << request.substr(0, 20);
        }
        EXPECT_EQ(camera.Requests("DESCRIBE").size(), c.tokens.size()) << c.name;
        EXPECT_NE(camera.Requests("DESCRIBE").back().find("/replay/" + c.tokens.back()), std::string::npos) << c.name;
    }
}

// The commands run in table order on one live stream, each starting from the state the one before
// left: pause, resume, faster, slower, normal speed, seek. At 20 ms a picture the 200 pictures
// take about 4 seconds, which leaves time for them. The camera only records Scale and keeps its
// own pace.
TEST(ReplaySession, ControlsBecomeTheDevicesRequests) {
    ReplayCamera::Options options;
    options.lengthMs = 8000;
    options.frameMs = 20;
    ReplayCamera camera(options);
    Received received;
    auto replay = Replay(camera, ReplayKind::kPlayback, {Span("rec", 0, 8000)}, received);
    ASSERT_TRUE(replay->Start());
    ASSERT_TRUE(WaitFor([&] { return received.Size() > 20000; }));
    struct Case {
        int32_t command, value, result;
        const char* method;  // the request it made, or null for none
        std::vector<std::pair<const char*, const char*>> fields;
    };
    // For 3 and 4 the value is a power of two: 3/1 gives Scale 2, 4/2 gives 0.25, and 4/0 is
    // normal speed, sent without Scale. For 2 the value is a second of the span. Values out of
    // range and the unknown command 9 return 0 and send nothing.
    const Case cases[] = {
        {0, 0, 1, "PAUSE", {{"Require", "onvif-replay"}}},
        {1, 0, 1, "PLAY", {{"Range", ""}, {"Scale", ""}}},
        {3, 1, 1, "PLAY", {{"Scale", "2"}, {"Immediate", "yes"}}},
        {4, 2, 1, "PLAY", {{"Scale", "0.25"}, {"Immediate", "yes"}}},
        {4, 0, 1, "PLAY", {{"Scale", ""}}},
        {2, 1, 1, "PLAY", {{"Range", "clock=20250110T080001.000Z-20250110T080008.000Z"}, {"Immediate", "yes"}}},
        {3, 5, 0, nullptr, {}},
        {4, -1, 0, nullptr, {}},
        {2, -3, 0, nullptr, {}},
        {9, 0, 0, nullptr, {}},
    };
    for (const Case& c : cases) {
        const size_t before = camera.Requests().size();
        EXPECT_EQ(replay->Control(c.command, c.value), c.result) << c.command << "/" << c.value;
        const auto requests = camera.Requests();
        if (c.method == nullptr) {
            EXPECT_EQ(requests.size(), before) << c.command << "/" << c.value;
            continue;
        }
        // The count is taken straight after Control returns, so the request must have reached the
        // camera by then, and a command may cost exactly one.
        ASSERT_EQ(requests.size(), before + 1) << c.command << "/" << c.value;
        EXPECT_EQ(requests.back().substr(0, requests.back().find(' ')), c.method) << c.command << "/" << c.value;
        for (const auto& [name, value] : c.fields)
            EXPECT_EQ(FieldOf(requests.back(), name), value) << c.command << "/" << c.value << " " << name;
        if (c.command == 0) {
            // Paused: nothing more arrives.
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            // The 100 ms before this let pictures already on their way arrive. The 300 ms after it
            // would bring about 15 more if the camera were still sending.
            const size_t paused = received.Size();
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            EXPECT_EQ(received.Size(), paused);
        }
    }
    // The seek went back to second 1: the I frame at or before it, picture 25, follows.
    ASSERT_TRUE(WaitFor([&] { return received.Ended(); }));
    const auto pictures = VideoPictures(received.bytes);
    // How many pictures came before the seek depends on timing, so they are counted from the back.
    // Second 1 is picture 1000 / 40 = 25, and 25 to 199 are 175 pictures.
    ASSERT_GE(pictures.size(), 175u);
    EXPECT_EQ(pictures[pictures.size() - 175], camera.Picture(25));
    EXPECT_EQ(pictures.back(), camera.Picture(199));
    replay->Stop();
}

TEST(ReplaySession, ASpeedChangeHandsNoPictureOnTwice) {
    ReplayCamera::Options options;
    options.lengthMs = 4000;
    options.frameMs = 10;
    ReplayCamera camera(options);
    Received received;
    auto replay = Replay(camera, ReplayKind::kPlayback, {Span("rec", 0, 4000)}, received);
    ASSERT_TRUE(replay->Start());
    // Mid-way between two I frames: the device starts again at the earlier one.
    ASSERT_TRUE(WaitFor([&] { return VideoPictures(received.Copy()).size() >= 40; }));
    EXPECT_EQ(replay->Control(3, 1), 1);
    ASSERT_TRUE(WaitFor([&] { return received.Ended(); }));
    replay->Stop();
    ExpectPictures(camera, received.bytes, 0, 99);
}

TEST(ReplaySession, RefusalsAndWhatDoesNotApply) {
    ReplayCamera::Options options;
    options.lengthMs = 8000;
    options.frameMs = 20;
    options.refuseScale = true;
    ReplayCamera camera(options);
    {
        // The device refuses the speed: a refused command, and the play goes on.
        Received received;
        auto replay = Replay(camera, ReplayKind::kPlayback, {Span("rec", 0, 8000)}, received);
        ASSERT_TRUE(replay->Start());
        ASSERT_TRUE(WaitFor([&] { return received.Size() > 0; }));
        // The camera answers 551 to a PLAY with Scale and leaves its playing state as it was, so
        // more bytes must follow.
        EXPECT_EQ(replay->Control(3, 2), 0);
        const size_t after = received.Size();
        EXPECT_TRUE(WaitFor([&] { return received.Size() > after + 20000; }));
        // Past the end: at the end.
        EXPECT_EQ(replay->Control(2, 3600), 1);
        EXPECT_TRUE(received.Ended());
        // A seek from the end plays again, to the end.
        const size_t atEnd = received.Size();
        EXPECT_EQ(replay->Control(2, 7), 1);
        // Ended is still true from the seek past the end, so new bytes are required as well.
        // Otherwise the wait could return before the second play had begun.
        EXPECT_TRUE(WaitFor([&] { return received.Size() > atEnd && received.Ended(); }));
        const auto pictures = VideoPictures(received.bytes);
        ASSERT_GE(pictures.size(), 25u);
        EXPECT_EQ(pictures[pictures.size() - 25], camera.Picture(175));  // the I frame at second 7
        // The final total counts the bytes of both plays, not just those after the last seek.
        EXPECT_EQ(received.reports.back().first, received.bytes.size());
        replay->Stop();
    }
    {
        // A download runs as fast as the device sends: 3/3 asks for that; no seek, no other speed.
        Received received;
        auto replay = Replay(camera, ReplayKind::kStreamedDownload, {Span("rec", 0, 8000)}, received);
        ASSERT_TRUE(replay->Start());
        const size_t before = camera.Requests().size();
        EXPECT_EQ(replay->Control(3, 3), 1);
        EXPECT_EQ(replay->Control(2, 1), 0);
        EXPECT_EQ(replay->Control(3, 1), 0);
        EXPECT_EQ(replay->Control(4, 1), 0);
        // Not one of the four commands may reach the camera, neither the accepted 3/3 nor the
        // refused ones. Pause and resume come after this check because they may send requests.
        EXPECT_EQ(camera.Requests().size(), before);
        EXPECT_EQ(replay->Control(0, 0), 1);
        EXPECT_EQ(replay->Control(1, 0), 1);
        replay->Stop();
    }
    {
        // A range outside the recording (457) fails the start.
        Received received;
        auto replay = Replay(camera, ReplayKind::kPlayback, {Span("rec", -5000, -1000)}, received);
        EXPECT_FALSE(replay->Start());
        EXPECT_EQ(received.Size(), 0u);
    }
}

TEST(ReplaySession, StopsInsideAReportAndWhileTheDeviceIsSilent) {
    ReplayCamera::Options options;
    options.lengthMs = 8000;
    options.frameMs = 20;
    {
        ReplayCamera camera(options);
        Received received;
        std::shared_ptr<ReplayStream> replay = Replay(camera, ReplayKind::kPlayback, {Span("rec", 0, 8000)}, received);
        std::atomic<size_t> stoppedAt{0};
        // Runs on the thread that delivers the report, so a Stop that waited for that thread would
        // never return. The fifth report triggers it, and stoppedAt, set before Stop, keeps it
        // from running twice.
        received.insideReport = [&] {
            if (stoppedAt.load() != 0 || received.Reports() < 5) return;
            stoppedAt = received.Reports();
            replay->Stop();  // does not wait for this report
        };
        ASSERT_TRUE(replay->Start());
        ASSERT_TRUE(WaitFor([&] { return !camera.Requests("TEARDOWN").empty(); }));
        // No report may follow the one that called Stop.
        EXPECT_EQ(received.Reports(), stoppedAt.load());
    }
    {
        ReplayCamera camera(options);
        Received received;
        auto replay = Replay(camera, ReplayKind::kStreamedDownload, {Span("rec", 0, 8000)}, received);
        ASSERT_TRUE(replay->Start());
        ASSERT_TRUE(WaitFor([&] { return received.Size() > 0; }));
        // From here the camera reads and drops requests, so a TEARDOWN gets no answer. Stop still
        // has to return within kWaitMs.
        camera.Stall();
        const auto start = std::chrono::steady_clock::now();
        replay->Stop();
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(kWaitMs));
        const size_t after = received.Size();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_EQ(received.Size(), after);
    }
}

// Downloads the same span twice, first through the callbacks and then into a file, and uses the
// first as the reference for the bytes in the second.
TEST(ReplaySession, AFileDownloadWritesTheStreamAndClosesTheFileBeforeTheLastReport) {
    ReplayCamera camera({});
    Received streamed;
    auto reference = Replay(camera, ReplayKind::kStreamedDownload, {Span("rec", 0, 2000)}, streamed);
    ASSERT_TRUE(reference->Start());
    ASSERT_TRUE(WaitFor([&] { return streamed.Ended(); }));
    reference->Stop();

    const std::string path = ::testing::TempDir() + "replay-download.bin";
    // The stream takes over this handle and closes it. The test never does, and a second fclose
    // would be an error.
    std::FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    Received received;
    received.path = path;
    // The estimate of 1000 bytes is far too small on purpose: the totals have to grow past it and
    // stay above done until the last report.
    auto replay = Replay(camera, ReplayKind::kFileDownload, {Span("rec", 0, 2000, 1000)}, received, file);
    ASSERT_TRUE(replay->Start());
    ASSERT_TRUE(WaitFor([&] { return received.Ended(); }));
    replay->Stop();
    const std::vector<uint8_t> written = ReadFile(path);
    std::remove(path.c_str());
    EXPECT_EQ(written, streamed.bytes);
    EXPECT_EQ(received.reports.back().first, written.size());
    // Bytes still waiting in the stdio buffer would make the file shorter at the last report than
    // it is now, so equal sizes show that it was complete by then.
    EXPECT_EQ(received.fileSizeAtEnd, written.size());
    for (size_t i = 0; i + 1 < received.reports.size(); ++i)
        EXPECT_LT(received.reports[i].second, static_cast<int64_t>(received.reports[i].first));
}

// Broken replay extensions: a clear end (the exact total reached, or the
// device reported lost), whole pictures only, bounded memory, a stop within
// the connect time.
TEST(ReplayHostilePeer, BrokenReplayExtensionsEndClearly) {
    using Extension = ReplayCamera::Options::Extension;
    // Each case ends in one of two ways: a last report with the exact total, or one call of
    // onLost.
    struct Case {
        const char* name;
        Extension extension;
        bool closeAtEnd;   // without an end flag
        bool lost;         // no packet is usable: the silence after the camera's end is a lost device
        size_t pictures;   // delivered: all 50 of the span, or none before a false end
    };
    // Without usable times in the extension the RTP clock has to place the pictures: 3600 ticks at
    // 90 kHz are 40 ms. E on every packet ends the span before a first picture is handed on, hence
    // 0. A connection closed after the last picture counts as the end and not as a lost device.
    const Case cases[] = {
        {"no extension: times from the RTP clock", Extension::kNone, false, false, 50},
        {"unknown times", Extension::kUnknownTime, false, false, 50},
        {"E on every packet: the end at once", Extension::kEndOnEveryPacket, false, false, 0},
        {"extension past the packet", Extension::kPastEnd, false, true, 0},
        {"the connection closed at the end, no flag", Extension::kReplay, true, false, 50},
    };
    for (const Case& c : cases) {
        ReplayCamera::Options options;
        options.extension = c.extension;
        options.closeAtEnd = c.closeAtEnd;
        // The closing case also drops the E flag, so the closed connection is the only sign of the
        // end.
        options.endFlag = !c.closeAtEnd;
        ReplayCamera camera(options);
        Received received;
        // Atomic because the test polls it while the stream may be reporting.
        std::atomic<int> lost{0};
        auto replay = Replay(camera, ReplayKind::kStreamedDownload, {Span("rec", 0, 2000)}, received, nullptr,
                             [&](LoginSession&) { ++lost; });
        ASSERT_TRUE(replay->Start()) << c.name;
        EXPECT_TRUE(WaitFor([&] { return c.lost ? lost.load() > 0 : received.Ended(); })) << c.name;
        const auto start = std::chrono::steady_clock::now();
        replay->Stop();
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(kWaitMs)) << c.name;
        // Checked after Stop, so stopping must not add a loss report, and a lost device is
        // reported once only.
        EXPECT_EQ(lost.load(), c.lost ? 1 : 0) << c.name;
        const auto pictures = VideoPictures(received.bytes);
        EXPECT_EQ(pictures.size(), c.pictures) << c.name;
        for (size_t i = 0; i < pictures.size(); ++i) EXPECT_EQ(pictures[i], camera.Picture(static_cast<int64_t>(i))) << c.name;
        // A lost device need not have sent any report, and back() on an empty vector is undefined,
        // so the total is checked only for the other cases.
        if (!c.lost) {
            EXPECT_EQ(received.reports.back().first, received.bytes.size()) << c.name;
        }
    }
}
