// Live streams of the simulated devices: the frames that come out of our
// parser, the chunking, which starts fail, and how the data callback and the
// stops govern the deliveries.
#include "ParsedStream.h"
#include "SimMedia.h"
#include "StreamCollector.h"

#include <atomic>
#include <deque>

using namespace netsdktest;

namespace {

constexpr size_t kLiveBytes = 400 * 1024;  // about 8 s of stream

// Start opens a stream without a receiver, for tests about handles and counts. StartCollecting
// also registers a collector, for tests about what arrives.
class SimLive : public SimStreamTest {
protected:
    int32_t Start(int32_t channel, int32_t selector = 0) {
        LiveClientInfo info{channel, selector, {0, 0, 0}};
        return NETSDK_StartLive(login, &info);
    }
    int32_t StartCollecting(StreamCollector& into, int32_t channel = 0) {
        // Set before the callback is registered, because a library thread may deliver as soon as
        // it is.
        into.keepAtMost = kLiveBytes;
        const int32_t stream = Start(channel);
        EXPECT_GT(stream, 0);
        EXPECT_EQ(NETSDK_SetLiveDataCallback(stream, &StreamCollector::OnData, &into), 1);
        return stream;
    }
    // Members, so that they outlive every stream of the test.
    StreamCollector collector;
    // One collector is added per case while earlier ones still exist, and a deque does not move
    // its elements when it grows at the end.
    std::deque<StreamCollector> collectors;
};

TEST_F(SimLive, FramesFromTheFixturesComeOutOfTheParserWhateverTheChunking) {
    struct Case {
        const char* what;
        uint32_t chunkMin, chunkMax;
    };
    // Chunks of 1 to 7 bytes cut through frame headers, so the parser has to join pieces. The
    // equal limits of 4096 require one constant size.
    const Case cases[] = {{"default chunks", NETCTL_DEFAULT_CHUNK_MIN, NETCTL_DEFAULT_CHUNK_MAX},
                          {"tiny chunks that split headers", 1, 7},
                          {"one fixed size", 4096, 4096}};
    const std::vector<uint8_t> video = ReadFile(VideoFixture());
    const std::vector<uint8_t> audio = ReadFile(AudioFixture());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const NetDeliverySettings settings = DeliveryOf(0, 0, c.chunkMin, c.chunkMax);
        ASSERT_EQ(NETCTL_SetDelivery(&settings), 1);
        StreamCollector& live = collectors.emplace_back();
        const int32_t stream = StartCollecting(live);
        ASSERT_TRUE(live.WaitForBytes(kLiveBytes));
        // Stopping first freezes the collector, so the chunk sizes and the bytes read below
        // describe the same deliveries.
        ASSERT_EQ(NETSDK_StopLive(stream, 0), 1);

        const std::vector<size_t> chunks = live.Chunks();
        for (size_t i = 0; i < chunks.size(); ++i) {
            ASSERT_GE(chunks[i], c.chunkMin) << "chunk " << i;
            ASSERT_LE(chunks[i], c.chunkMax) << "chunk " << i;
        }
        // With equal limits there is a single possible size, so variation is expected only for a
        // real range.
        if (c.chunkMin != c.chunkMax) {
            EXPECT_GT(std::set<size_t>(chunks.begin(), chunks.end()).size(), 1u) << "sizes vary";
        }
        EXPECT_EQ(live.DataTypes(), std::set<int32_t>{NETSDK_DATA_STREAM});
        // The callback must not run on the thread that started the stream, which is this one.
        EXPECT_EQ(live.Threads().count(std::this_thread::get_id()), 0u) << "delivered on the library's threads";

        const std::vector<ParsedFrame> frames = ParseStream(live.Bytes(), chunks);
        // One pass of the fixture is 125 pictures and as many audio frames, 250 in all, so a
        // higher count reaches into the second pass.
        ASSERT_GT(frames.size(), 2 * 125u) << "more than a full loop of the fixtures";
        ASSERT_EQ(frames[0].kind, PARSER_FRAME_KIND_VIDEO);
        EXPECT_EQ(frames[0].type, PARSER_FRAME_TYPE_I) << "a live stream starts with an I frame";
        // Frames come in pairs, with the picture at an even index and its audio right after it.
        // The loop condition leaves out a last picture whose audio was not collected.
        for (size_t i = 0; i + 1 < frames.size(); i += 2) {
            ASSERT_EQ(frames[i].kind, PARSER_FRAME_KIND_VIDEO) << "frame " << i;
            EXPECT_EQ(frames[i].frameRate, 25);
            EXPECT_EQ(frames[i].width, 704);
            EXPECT_EQ(frames[i].height, 576);
            EXPECT_EQ(frames[i].timeStamp, (i / 50) * 1000) << "I frame time stamp of frame " << i;
            ASSERT_EQ(frames[i + 1].kind, PARSER_FRAME_KIND_AUDIO) << "each picture with its 40 ms of audio";
            // 40 ms at 8000 samples a second are 320 samples, and A-law uses one byte for each.
            EXPECT_EQ(frames[i + 1].payload.size(), 320u);
            EXPECT_EQ(frames[i + 1].sampleRate, 8000);
        }
        const std::vector<uint8_t> pictures = JoinedPayloads(frames, PARSER_FRAME_KIND_VIDEO);
        ASSERT_GE(pictures.size(), 2 * video.size());
        EXPECT_TRUE(std::equal(video.begin(), video.end(), pictures.begin())) << "the pictures are the fixture's";
        // The second pass begins exactly one fixture length in, so the pictures follow on without
        // a gap.
        EXPECT_TRUE(std::equal(video.begin(), video.end(), pictures.begin() + static_cast<long>(video.size())))
            << "and loop";
        const std::vector<uint8_t> sound = JoinedPayloads(frames, PARSER_FRAME_KIND_AUDIO);
        ASSERT_GE(sound.size(), audio.size());
        EXPECT_TRUE(std::equal(audio.begin(), audio.end(), sound.begin()));
    }
}

TEST_F(SimLive, PicturesAlternateKeyFramesAsTheFixtureDoes) {
    const int32_t stream = StartCollecting(collector);
    ASSERT_TRUE(collector.WaitForBytes(kLiveBytes));
    NETSDK_StopLive(stream, 0);
    int keys = 0, pictures = 0;
    for (const ParsedFrame& frame : ParseStream(collector.Bytes(), collector.Chunks())) {
        if (frame.kind != PARSER_FRAME_KIND_VIDEO) continue;
        if (frame.type == PARSER_FRAME_TYPE_I) {
            // The counter is raised after this check, so it is the index of the current picture:
            // 0, 25, 50 and so on.
            EXPECT_EQ(pictures % 25, 0) << "an I frame every 25 pictures";
            ++keys;
        } else {
            EXPECT_EQ(frame.type, PARSER_FRAME_TYPE_P);
        }
        ++pictures;
    }
    EXPECT_GE(keys, 8);
}

TEST_F(SimLive, ChannelWithoutAudioSendsVideoOnly) {
    // The device file gives channel 2 a video of its own and names no audio for it, so it does not
    // take over the device's audio as channel 1 does.
    const int32_t stream = StartCollecting(collector, 2);
    ASSERT_TRUE(collector.WaitForBytes(100 * 1024));
    NETSDK_StopLive(stream, 0);
    const std::vector<ParsedFrame> frames = ParseStream(collector.Bytes(), collector.Chunks());
    ASSERT_FALSE(frames.empty());
    for (const ParsedFrame& frame : frames) ASSERT_EQ(frame.kind, PARSER_FRAME_KIND_VIDEO);
}

TEST_F(SimLive, StartsThatFailReturnZero) {
    // This device has four channels but no media, so the login and the channel are valid and the
    // refusal must come from the missing video.
    const int32_t other = LogIn("10.1.1.2");
    ASSERT_GT(other, 0);
    struct Case {
        const char* what;
        int32_t login, channel, selector;
        bool nullInfo;
    };
    // Channels run from 0 to 2, so -1 and 3 lie just outside the range on either side.
    const Case cases[] = {
        {"unknown login", 99, 0, 0, false},
        {"channel below 0", login, -1, 0, false},
        {"channel past the last", login, 3, 0, false},
        {"stream selector 2", login, 0, 2, false},
        {"no LiveClientInfo", login, 0, 0, true},
        {"a device without media", other, 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LiveClientInfo info{c.channel, c.selector, {0, 0, 0}};
        EXPECT_EQ(NETSDK_StartLive(c.login, c.nullInfo ? nullptr : &info), 0);
        NetJournalEntry entry;
        // The scripted start in the next test uses the same number, 15, for NETSDK_StartLive. A
        // refused call is still recorded, with its result.
        ASSERT_EQ(NETCTL_JournalLast(15, &entry), 1);
        EXPECT_EQ(entry.result, 0) << "journalled";
    }
    EXPECT_EQ(NETCTL_SimulatedStreams(), 0);
    EXPECT_GT(Start(1, 1), 0) << "the sub stream of channel 1";
}

// A scripted result takes handle 2 out of circulation. The simulated starts then receive 1 and 3,
// so no later handle can be confused with the scripted one.
TEST_F(SimLive, HandlesAreFreshAndSkipScriptedOnes) {
    NETCTL_ScriptResult(15, 2, 1);
    LiveClientInfo info{0, 0, {0, 0, 0}};
    ASSERT_EQ(NETSDK_StartLive(login, &info), 2);
    // A null state is refused as well, and the call with a real one shows that the handle itself
    // is unknown.
    EXPECT_EQ(NETCTL_StreamState(2, nullptr), 0);
    NetStreamState state{};
    EXPECT_EQ(NETCTL_StreamState(2, &state), 0) << "a scripted start runs no simulation";
    EXPECT_EQ(Start(0), 1);
    EXPECT_EQ(Start(0), 3);
    EXPECT_EQ(State(3).kind, NETCTL_STREAM_LIVE);
    // Handles 1 and 3 count, and the scripted 2 does not.
    EXPECT_EQ(NETCTL_SimulatedStreams(), 2);
}

TEST_F(SimLive, OnlyARegisteredDataCallbackReceives) {
    const int32_t stream = StartCollecting(collector);
    ASSERT_TRUE(collector.WaitForChunks(3));
    ASSERT_EQ(NETSDK_DelLiveDataCallback(stream, &StreamCollector::OnData, &collector), 1);
    // Read after the withdrawal has returned, from which point the old collector may receive
    // nothing more.
    const size_t before = collector.ChunkCount();
    EXPECT_EQ(NETCTL_SimulatedStreams(), 1) << "the stream runs on";

    StreamCollector again;
    ASSERT_EQ(NETSDK_SetLiveDataCallback(stream, &StreamCollector::OnData, &again), 1);
    // Waiting for chunks in the new collector proves that the stream was delivering while the old
    // count stood still.
    ASSERT_TRUE(again.WaitForChunks(3));
    EXPECT_EQ(collector.ChunkCount(), before) << "nothing after the callback was withdrawn";
    // The second collector is local to the test, so the stream has to be stopped before it goes
    // out of scope.
    ASSERT_EQ(NETSDK_StopLive(stream, 0), 1);
}

TEST_F(SimLive, StopFromInsideTheDataCallbackEndsTheStream) {
    std::atomic<int32_t> stopped{-1};
    // The hook calls the stop on the delivering thread. The result is stored in an atomic because
    // the test's thread polls it.
    collector.afterChunk = [&](int32_t stream, size_t chunks) {
        if (chunks == 2) stopped = NETSDK_StopLive(stream, 0);
    };
    StartCollecting(collector);
    ASSERT_TRUE(WaitUntil([&] { return stopped.load() != -1; }));
    EXPECT_EQ(stopped.load(), 1);
    // The callback has to return before the stream can end, so the count reaches 0 a little later
    // than the stop's result.
    ASSERT_TRUE(WaitUntil([] { return NETCTL_SimulatedStreams() == 0; }));
    EXPECT_EQ(collector.ChunkCount(), 2u);
}

// The gate holds the first delivery open while another thread calls the stop, which makes the
// overlap certain instead of a matter of timing.
TEST_F(SimLive, StopWaitsForTheDeliveryInProgress) {
    Gate gate;
    Counter entered;
    std::atomic<bool> inside{false};
    collector.afterChunk = [&](int32_t, size_t chunks) {
        if (chunks != 1) return;
        // The flag is set before the counter is raised, so it already holds when the test wakes
        // up.
        inside = true;
        entered.Add();
        gate.Pass();
        inside = false;
    };
    const int32_t stream = StartCollecting(collector);
    ASSERT_TRUE(entered.WaitFor(1));
    std::atomic<bool> returned{false};
    // The stop blocks until the gate opens, so it needs its own thread. Called from here, it would
    // keep this thread from opening the gate.
    std::thread stopper([&] {
        EXPECT_EQ(NETSDK_StopLive(stream, 0), 1);
        returned = true;
    });
    // One waiting call proves that the stop has entered the library and is blocked there. Without
    // this, the next check could pass merely because the thread had not started.
    EXPECT_TRUE(WaitUntil([] { return NETCTL_WaitingCalls() == 1; }));
    EXPECT_FALSE(returned.load());
    // Opening has to come before join, because the stopper cannot return while the delivery is
    // held.
    gate.Open();
    stopper.join();
    // The callback clears this flag as its last step, so false means that it had run to its end
    // when the stop returned.
    EXPECT_FALSE(inside.load());
    EXPECT_EQ(collector.ChunkCount(), 1u) << "no delivery after the stop";
    EXPECT_EQ(NETCTL_SimulatedStreams(), 0) << "the stream's thread has ended";
}

TEST_F(SimLive, RunsAtMost256StreamsAtOnce) {
    constexpr int32_t kMost = 256;
    std::vector<int32_t> streams;
    for (int32_t i = 0; i < kMost; ++i) {
        // The starts take channels 0, 1 and 2 in turn, so the limit counts streams across
        // channels, not those of one channel.
        streams.push_back(Start(i % 3));
        ASSERT_GT(streams.back(), 0) << "stream " << i;
    }
    EXPECT_EQ(NETCTL_SimulatedStreams(), kMost);
    // A full library answers with its own code, whereas bad arguments give 0.
    EXPECT_EQ(Start(0), NETSDK_DEVICE_BUSY);
    ASSERT_EQ(NETSDK_StopLive(streams[100], 0), 1);
    EXPECT_GT(Start(0), 0) << "a stopped stream's place is free again";
    // The one freed place has been taken by the start above, so the limit applies again.
    EXPECT_EQ(Start(0), NETSDK_DEVICE_BUSY);
    NETSDK_Cleanup();
    EXPECT_EQ(NETCTL_SimulatedStreams(), 0);
}

TEST_F(SimLive, CleanupEndsEveryStream) {
    for (int32_t channel = 0; channel < 3; ++channel) ASSERT_GT(Start(channel), 0);
    EXPECT_EQ(NETCTL_SimulatedStreams(), 3);
    NETSDK_Cleanup();
    // Checked without polling, because the threads must have ended by the time the cleanup
    // returns.
    EXPECT_EQ(NETCTL_SimulatedStreams(), 0);
}

}  // namespace
