// Stream handles with and without reuse: counted up by default, the lowest
// free one with reuse on (NETCTL_SetHandleReuse or the device file's
// "reuseHandles"); a stopped stream's thread never delivers to the stream
// that took its handle.
#include "SimMedia.h"
#include "StreamCollector.h"

#include <atomic>
#include <deque>
#include <thread>

using namespace netsdktest;

namespace {

class HandleReuse : public SimStreamTest {
protected:
    int32_t Play(StreamCollector& into) {
        const NetFileRecord record = FileRecord(0, "a.rec");
        return NETSDK_PlayBackByFile(login, &record, &StreamCollector::OnPos, &StreamCollector::OnData, &into);
    }
    // Starts two playbacks, stops the first, starts a third: its handle.
    int32_t HandleAfterAStop() {
        const int32_t first = Play(collectors.emplace_back());
        const int32_t second = Play(collectors.emplace_back());
        EXPECT_GT(first, 0);
        EXPECT_GT(second, first);
        EXPECT_EQ(NETSDK_StopPlayBack(first), 1);
        const int32_t third = Play(collectors.emplace_back());
        for (int32_t stream : {second, third}) EXPECT_EQ(NETSDK_StopPlayBack(stream), 1);
        return third - first;  // relative: 0 when the first handle came back
    }
    std::deque<StreamCollector> collectors;  // outlive every stream of the test
};

TEST_F(HandleReuse, OffByDefaultOnByControlCallOrDeviceFile) {
    EXPECT_EQ(HandleAfterAStop(), 2) << "by default handles count up";
    NETCTL_SetHandleReuse(1);
    EXPECT_EQ(HandleAfterAStop(), 0) << "the lowest free handle";
    NETCTL_SetHandleReuse(0);
    EXPECT_EQ(HandleAfterAStop(), 2);

    std::string text = RecorderFile();
    text.insert(1, R"("reuseHandles": true, )");
    const TempDeviceFile reusing(text);
    ASSERT_EQ(NETCTL_LoadDeviceFile(reusing.Path().c_str()), 3);
    EXPECT_EQ(HandleAfterAStop(), 0) << "set by the device file";
    ASSERT_EQ(NETCTL_LoadDeviceFile(file.Path().c_str()), 3);
    EXPECT_EQ(HandleAfterAStop(), 0) << "a file without the key leaves it as it is";
}

TEST_F(HandleReuse, ResetTurnsItOffAndAWrongValueRefusesTheFile) {
    for (const char* value : {R"("yes")", "1", "null"}) {
        std::string text = RecorderFile();
        text.insert(1, std::string(R"("reuseHandles": )") + value + ", ");
        const TempDeviceFile wrong(text);
        EXPECT_EQ(NETCTL_LoadDeviceFile(wrong.Path().c_str()), -1) << value;
    }
    NETCTL_SetHandleReuse(1);
    NETCTL_Reset();
    ASSERT_EQ(NETCTL_LoadDeviceFile(file.Path().c_str()), 3);
    ASSERT_EQ(NETSDK_Init(nullptr, nullptr), 1);
    login = LogIn(kRecorder);
    ASSERT_EQ(NETCTL_SetDelivery(&fast), 1);
    EXPECT_EQ(HandleAfterAStop(), 2);
}

// A start while a stop waits for the stream's delivery in progress gets
// another handle; once the stop has returned, the next start gets it.
TEST_F(HandleReuse, AHandleIsFreeOnceItsStopHasReturned) {
    NETCTL_SetHandleReuse(1);
    StreamCollector& held = collectors.emplace_back();
    Gate gate;
    Counter entered;
    held.afterChunk = [&](int32_t, size_t chunks) {
        if (chunks != 1) return;
        entered.Add();
        gate.Pass();
    };
    const int32_t stream = Play(held);
    ASSERT_GT(stream, 0);
    ASSERT_TRUE(entered.WaitFor(1));
    std::thread stopper([&] { EXPECT_EQ(NETSDK_StopPlayBack(stream), 1); });
    ASSERT_TRUE(WaitUntil([] { return NETCTL_WaitingCalls() == 1; }));
    const int32_t during = Play(collectors.emplace_back());
    EXPECT_NE(during, stream) << "not while its stop waits";
    gate.Open();
    stopper.join();
    EXPECT_EQ(Play(collectors.emplace_back()), stream);
    EXPECT_EQ(held.ChunkCount(), 1u) << "nothing after the held chunk";
}

// A stop inside the stream's own delivery returns before that delivery has;
// a start made right after it takes the handle. The stopped stream's thread
// delivers nothing more: the new stream's chunks and positions are its own.
TEST_F(HandleReuse, AStoppedStreamsThreadNeverDeliversToItsSuccessor) {
    NETCTL_SetHandleReuse(1);
    StreamCollector& stopped = collectors.emplace_back();
    StreamCollector& successor = collectors.emplace_back();
    std::atomic<int32_t> next{0};
    stopped.afterChunk = [&](int32_t stream, size_t chunks) {
        if (chunks != 1) return;
        EXPECT_EQ(NETSDK_StopPlayBack(stream), 1);
        next = Play(successor);
    };
    const int32_t stream = Play(stopped);
    ASSERT_GT(stream, 0);
    ASSERT_TRUE(WaitUntil([&] { return next.load() != 0; }));
    ASSERT_EQ(next.load(), stream) << "the handle was issued again";
    ASSERT_TRUE(WaitUntil([&] { return State(stream).ended == 1; }));
    ASSERT_TRUE(successor.WaitForDone(static_cast<int64_t>(State(stream).total)));
    EXPECT_EQ(successor.Bytes().size(), State(stream).total) << "the whole recording, from its start";
    // A chunk and then its position: a position of the stopped stream (its
    // thread reports right after the chunk it was stopped in) would come
    // without one.
    const std::vector<size_t> chunks = successor.Chunks();
    const std::vector<StreamCollector::Position> positions = successor.Positions();
    ASSERT_EQ(positions.size(), chunks.size());
    uint64_t offset = 0;
    for (size_t i = 0; i < chunks.size(); ++i) {
        offset += chunks[i];
        EXPECT_EQ(static_cast<uint64_t>(positions[i].done), offset) << i;
    }
    EXPECT_EQ(stopped.ChunkCount(), 1u) << "nothing after the chunk it was stopped in";
    EXPECT_EQ(NETSDK_StopPlayBack(stream), 1);
}

}  // namespace
