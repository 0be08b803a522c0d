// Playback of the simulated recordings, by file and by time: what is played,
// the position reports, the commands (pause, resume, seek, speed) and the end
// of a recording. Deliveries run as fast as possible, so nothing waits for
// real time.
#include "ParsedStream.h"
#include "SimMedia.h"
#include "StreamCollector.h"

#include <atomic>
#include <deque>

using namespace netsdktest;

namespace {

// PlayFile and PlayTime send data and position reports to one collector, and PlayedToTheEnd then
// makes it ready for parsing. The remaining helpers reduce the parsed frames to what the tests
// compare.
class SimPlayback : public SimStreamTest {
protected:
    int32_t PlayFile(int32_t channel, const std::string& name, StreamCollector& into) {
        const NetFileRecord record = FileRecord(channel, name);
        return NETSDK_PlayBackByFile(login, &record, &StreamCollector::OnPos, &StreamCollector::OnData, &into);
    }
    int32_t PlayTime(int32_t channel, int32_t type, NetTime start, NetTime end, StreamCollector& into) {
        const NetFindCondition condition = Condition(channel, type, start, end);
        // This call takes the data callback before the position callback and a user pointer for
        // each. NETSDK_PlayBackByFile has them in the opposite order with one shared pointer.
        return NETSDK_PlayBackByTime(login, &condition, &StreamCollector::OnData, &into, &StreamCollector::OnPos,
                                     &into);
    }
    // Waits until the stream has delivered everything.
    static bool PlayedToTheEnd(int32_t stream, StreamCollector& from) {
        // The ended state and the final position report may become visible at different moments,
        // so both are awaited. If the first wait fails, the second is skipped.
        return WaitUntil([&] { return State(stream).ended == 1; }) &&
               from.WaitForDone(static_cast<int64_t>(State(stream).total));
    }
    // I frame time stamps, in order.
    static std::vector<uint32_t> KeyTimes(const std::vector<ParsedFrame>& frames) {
        std::vector<uint32_t> times;
        for (const ParsedFrame& f : frames)
            if (f.kind == PARSER_FRAME_KIND_VIDEO && f.type == PARSER_FRAME_TYPE_I) times.push_back(f.timeStamp);
        return times;
    }
    static size_t Pictures(const std::vector<ParsedFrame>& frames) {
        return static_cast<size_t>(std::count_if(frames.begin(), frames.end(), [](const ParsedFrame& f) {
            return f.kind == PARSER_FRAME_KIND_VIDEO;
        }));
    }
    // Members, so that they outlive every stream of the test.
    StreamCollector collector, other;
    std::deque<StreamCollector> collectors;
};

TEST_F(SimPlayback, ByFilePlaysTheWholeRecordingAndReportsPositions) {
    // a.rec runs from 08:00:00 to 08:00:10, which gives the ten seconds that the counts below rest
    // on.
    const int32_t stream = PlayFile(0, "a.rec", collector);
    ASSERT_GT(stream, 0);
    ASSERT_TRUE(PlayedToTheEnd(stream, collector));
    const std::vector<uint8_t> bytes = collector.Bytes();
    const NetStreamState state = State(stream);
    EXPECT_EQ(state.kind, NETCTL_STREAM_PLAYBACK);
    EXPECT_EQ(state.total, bytes.size());
    EXPECT_EQ(state.delivered, bytes.size());

    const std::vector<ParsedFrame> frames = ParseStream(bytes, collector.Chunks());
    EXPECT_EQ(Pictures(frames), 250u) << "10 s at 25 pictures a second";
    EXPECT_EQ(frames.size(), 500u) << "each with its audio";
    EXPECT_EQ(KeyTimes(frames), (std::vector<uint32_t>{0, 1000, 2000, 3000, 4000, 5000, 6000, 7000, 8000, 9000}));

    const auto positions = collector.Positions();
    // With one report per chunk, a later stop or seek can be placed exactly between two
    // deliveries.
    ASSERT_EQ(positions.size(), collector.ChunkCount()) << "a report after every chunk";
    int64_t done = 0;
    for (const auto& p : positions) {
        EXPECT_EQ(p.total, bytes.size());
        EXPECT_GT(p.done, done);
        done = p.done;
    }
    EXPECT_EQ(done, static_cast<int64_t>(bytes.size()));
    EXPECT_EQ(NETSDK_StopPlayBack(stream), 1);
}

TEST_F(SimPlayback, ByTimePlaysThePartsOfTheSpanOneAfterAnother) {
    struct Case {
        const char* what;
        int32_t type;
        NetTime start, end;
        size_t pictures;
        std::vector<uint32_t> keyTimes;  // recording time of each I frame
    };
    // The first span takes a.rec from second 5 to 10, then overlap.rec from second 2, as its first
    // two seconds were covered by a.rec, and b.rec up to 08:00:22. That is 5 + 4 + 2 = 11 seconds,
    // or 275 pictures. Stamps start anew within each recording, and the gap from 08:00:14 to
    // 08:00:20 is left out. Type 0 accepts recordings of different types, while type 2 leaves just
    // b.rec with 6 seconds.
    const Case cases[] = {
        {"three recordings clipped, overlap not played twice", 0, At(8, 0, 5), At(8, 0, 22), 275,
         {5000, 6000, 7000, 8000, 9000, 2000, 3000, 4000, 5000, 0, 1000}},
        {"one type", 2, At(0, 0, 0), At(23, 0, 0), 150, {0, 1000, 2000, 3000, 4000, 5000}},
        {"inside one recording", 1, At(8, 0, 3), At(8, 0, 4), 25, {3000}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Every case gets a new collector, so bytes of an earlier span cannot mix with the next.
        StreamCollector& played = collectors.emplace_back();
        const int32_t stream = PlayTime(0, c.type, c.start, c.end, played);
        ASSERT_GT(stream, 0);
        ASSERT_TRUE(PlayedToTheEnd(stream, played));
        const std::vector<ParsedFrame> frames = ParseStream(played.Bytes(), played.Chunks());
        EXPECT_EQ(Pictures(frames), c.pictures);
        EXPECT_EQ(KeyTimes(frames), c.keyTimes);
        EXPECT_EQ(NETSDK_StopPlayBack(stream), 1);
    }
}

TEST_F(SimPlayback, StartsThatFindNothingReturnZero) {
    // The name exists, but on channel 0, so channel and name have to match together.
    const NetFileRecord wrongChannel = FileRecord(1, "a.rec");
    const NetFileRecord unknown = FileRecord(0, "none.rec");
    const NetFileRecord a = FileRecord(0, "a.rec");
    const auto byFile = [&](int32_t who, const NetFileRecord* record) {
        return NETSDK_PlayBackByFile(who, record, &StreamCollector::OnPos, &StreamCollector::OnData, &collector);
    };
    EXPECT_EQ(byFile(login, &wrongChannel), 0);
    EXPECT_EQ(byFile(login, &unknown), 0);
    EXPECT_EQ(byFile(login, nullptr), 0);
    EXPECT_EQ(byFile(55, &a), 0);
    // The day's last recording ends at 09:00:04, so this valid span is empty.
    EXPECT_EQ(PlayTime(0, 0, At(10, 0, 0), At(11, 0, 0), collector), 0) << "no recording in the span";
    EXPECT_EQ(PlayTime(0, 0, At(9, 0, 0), At(8, 0, 0), collector), 0) << "end before start";
    EXPECT_EQ(PlayTime(5, 0, At(0, 0, 0), At(23, 0, 0), collector), 0) << "no such channel";
    EXPECT_EQ(NETCTL_SimulatedStreams(), 0);
    // The attempts share one collector, which is enough because none of them may deliver.
    EXPECT_EQ(collector.ChunkCount(), 0u);
}

TEST_F(SimPlayback, PauseHoldsDeliveriesUntilResume) {
    std::atomic<int32_t> paused{-1};
    // The pause is sent from within the first delivery, so the second chunk is held back for
    // certain. The result goes into an atomic for the test's thread to read.
    collector.afterChunk = [&](int32_t stream, size_t chunks) {
        if (chunks == 1) paused = NETSDK_PlayBackControl(stream, 0, 0);
    };
    const int32_t stream = PlayFile(0, "a.rec", collector);
    ASSERT_GT(stream, 0);
    ASSERT_TRUE(collector.WaitForChunks(1));
    const uint64_t first = collector.Chunks()[0];
    // The stream shows its offset once it has stopped at the pause.
    ASSERT_TRUE(WaitUntil([&] { return State(stream).delivered == first; }));
    EXPECT_EQ(paused.load(), 1);
    EXPECT_EQ(State(stream).paused, 1);
    EXPECT_EQ(collector.ChunkCount(), 1u);

    ASSERT_EQ(NETSDK_PlayBackControl(stream, 1, 0), 1);
    EXPECT_EQ(State(stream).paused, 0);
    ASSERT_TRUE(PlayedToTheEnd(stream, collector));
    // Ten seconds of pictures must still parse as a whole, so the bytes go on exactly where the
    // pause cut them.
    EXPECT_EQ(Pictures(ParseStream(collector.Bytes(), collector.Chunks())), 250u) << "nothing lost by the pause";
}

TEST_F(SimPlayback, SeekGoesOnFromTheGivenSecond) {
    std::atomic<int32_t> sought{-1};
    // Command 2 seeks to a second of the recording. Sent during the first delivery, it takes
    // effect before the second chunk.
    collector.afterChunk = [&](int32_t stream, size_t chunks) {
        if (chunks == 1) sought = NETSDK_PlayBackControl(stream, 2, 4);
    };
    const int32_t stream = PlayFile(0, "a.rec", collector);
    ASSERT_GT(stream, 0);
    ASSERT_TRUE(PlayedToTheEnd(stream, collector));
    EXPECT_EQ(sought.load(), 1);
    const std::vector<uint8_t> bytes = collector.Bytes();
    const size_t first = collector.Chunks()[0];
    // The first chunk comes from the beginning and may end in the middle of a frame. It is cut
    // off, so that parsing starts at the first byte after the seek.
    const std::vector<uint8_t> after(bytes.begin() + static_cast<long>(first), bytes.end());
    const std::vector<ParsedFrame> frames = ParseStream(after);
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(frames[0].type, PARSER_FRAME_TYPE_I) << "a seek lands on an I frame";
    EXPECT_EQ(frames[0].timeStamp, 4000u);
    // Six seconds at 25 pictures each.
    EXPECT_EQ(Pictures(frames), 150u) << "seconds 4 to 10";
    const auto positions = collector.Positions();
    ASSERT_GE(positions.size(), 2u);
    // The bytes after the seek reach to the end, so total minus their number is the offset of
    // second 4. With a total of 1000, 600 bytes after the seek and a second chunk of 100, the
    // report must say 500. A position that merely added up delivered bytes would be lower.
    EXPECT_EQ(positions[1].done, static_cast<int64_t>(State(stream).total - after.size() + collector.Chunks()[1]))
        << "the position jumps to the second sought";
}

TEST_F(SimPlayback, SeekAfterTheEndPlaysAgainAndPastTheEndStaysThere) {
    const int32_t stream = PlayFile(0, "b.rec", collector);
    ASSERT_TRUE(PlayedToTheEnd(stream, collector));
    const size_t once = collector.Bytes().size();
    // A stream that has reached its end keeps its handle and still takes commands until it is
    // stopped.
    ASSERT_EQ(NETSDK_PlayBackControl(stream, 2, 0), 1);
    // Right after the seek, the state and the reports of the first pass could still satisfy
    // PlayedToTheEnd. Waiting for twice the bytes makes sure that the second pass has been
    // delivered.
    ASSERT_TRUE(collector.WaitForBytes(2 * once));
    ASSERT_TRUE(PlayedToTheEnd(stream, collector));
    EXPECT_EQ(collector.Bytes().size(), 2 * once);

    // b.rec lasts 6 seconds, so 100 is beyond it. The command is accepted and the stream is at its
    // end, whereas a negative second is refused.
    ASSERT_EQ(NETSDK_PlayBackControl(stream, 2, 100), 1);
    EXPECT_TRUE(WaitUntil([&] { return State(stream).ended == 1; }));
    EXPECT_EQ(NETSDK_PlayBackControl(stream, 2, -1), 0);
}

TEST_F(SimPlayback, CommandsAnswerByStreamKindAndValue) {
    const int32_t playback = PlayFile(0, "a.rec", collector);
    const NetFileRecord a = FileRecord(0, "a.rec");
    const int32_t download =
        NETSDK_DownloadByFileStream(login, &a, &StreamCollector::OnPos, &StreamCollector::OnChunk, &other);
    LiveClientInfo info{0, 0, {0, 0, 0}};
    const int32_t live = NETSDK_StartLive(login, &info);
    ASSERT_GT(playback, 0);
    ASSERT_GT(download, 0);
    ASSERT_GT(live, 0);
    // The same command goes to a playback, a download and a live stream, and the three middle
    // fields are the expected answers.
    struct Case {
        int32_t command, value;
        int32_t playback, download, live;
        int32_t exponentAfter;  // playback speed afterwards
    };
    // Command 3 sets the exponent to its value and command 4 to the negative of it, so 3/2 gives 2
    // and 4/3 gives -3. A value of 5 is refused and the speed before it stays. Seeking works for
    // the playback but not for the download, and the live stream refuses every row. The order
    // matters, because each expected exponent builds on the rows before it.
    const Case cases[] = {
        {3, 2, 1, 1, 0, 2},  {3, 4, 1, 1, 0, 4}, {3, 5, 0, 0, 0, 4},   {3, -1, 0, 0, 0, 4}, {4, 3, 1, 1, 0, -3},
        {4, 5, 0, 0, 0, -3}, {3, 0, 1, 1, 0, 0}, {2, 1, 1, 0, 0, 0},   {2, -1, 0, 0, 0, 0}, {0, 0, 1, 1, 0, 0},
        {1, 0, 1, 1, 0, 0},  {5, 0, 0, 0, 0, 0}, {-1, 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "command " << c.command << " value " << c.value);
        EXPECT_EQ(NETSDK_PlayBackControl(playback, c.command, c.value), c.playback);
        EXPECT_EQ(NETSDK_PlayBackControl(download, c.command, c.value), c.download);
        EXPECT_EQ(NETSDK_PlayBackControl(live, c.command, c.value), c.live);
        EXPECT_EQ(State(playback).speedExponent, c.exponentAfter);
    }
    // The speed commands 3/2 and 3/4 were accepted by the download but did not switch it, so the
    // value 3 alone does that.
    EXPECT_EQ(State(download).fullSpeed, 0);
    EXPECT_EQ(NETSDK_PlayBackControl(download, 3, 3), 1);
    EXPECT_EQ(State(download).fullSpeed, 1) << "3/3 switches a download to the delivery rate";
    EXPECT_EQ(State(download).speedExponent, 0);
    EXPECT_EQ(NETSDK_PlayBackControl(playback, 3, 3), 1);
    EXPECT_EQ(State(playback).fullSpeed, 0) << "for a playback 3/3 is speed 8";
    // Speeds are powers of two, so the exponent 3 means 8 times.
    EXPECT_EQ(State(playback).speedExponent, 3);
    EXPECT_EQ(NETSDK_PlayBackControl(999, 0, 0), 0) << "an unknown handle";
    NETCTL_ScriptResult(24, 700, 1);
    // The script set up above makes this start return 700 without a simulation behind it, and the
    // command on that handle is therefore refused.
    ASSERT_EQ(NETSDK_PlayBackByFile(login, &a, nullptr, nullptr, nullptr), 700);
    EXPECT_EQ(NETSDK_PlayBackControl(700, 0, 0), 0) << "a scripted stream runs no simulation";
    // Refused commands are recorded too. The 13 cases go to three streams each, which makes 39,
    // and the four single calls after the loop bring the count to 43.
    EXPECT_EQ(NETCTL_JournalCountOf(29), static_cast<int32_t>(3 * std::size(cases) + 4));
}

TEST_F(SimPlayback, StopFromInsideAPositionReportEndsThePlayback) {
    std::atomic<int32_t> stopped{-1};
    // The callbacks are plain function pointers and cannot carry captures, so the state travels
    // through the user pointer.
    struct Stopper {
        std::atomic<int32_t>* stopped;
        static int32_t OnPos(int32_t stream, uint32_t, uint32_t, void* user) {
            auto* self = static_cast<Stopper*>(user);
            // The stream handle comes from the report, since the first report may arrive before
            // the start has returned it to the test. The check for -1 keeps a further report from
            // overwriting the first result.
            if (self->stopped->load() == -1) *self->stopped = NETSDK_StopPlayBack(stream);
            return 1;
        }
        static int32_t OnData(int32_t, int32_t, const uint8_t*, uint32_t, void*) { return 1; }
    } stopper{&stopped};
    const NetFileRecord a = FileRecord(0, "a.rec");
    ASSERT_GT(NETSDK_PlayBackByFile(login, &a, &Stopper::OnPos, &Stopper::OnData, &stopper), 0);
    ASSERT_TRUE(WaitUntil([&] { return stopped.load() != -1; }));
    EXPECT_EQ(stopped.load(), 1);
    // The stopper is local, so the test waits until the stream's thread has ended before it lets
    // the object go.
    EXPECT_TRUE(WaitUntil([] { return NETCTL_SimulatedStreams() == 0; }));
}

}  // namespace
