/*
 * Checks the life of a live stream, from the start arguments through frame delivery to the stop,
 * against a scripted network library. A successful start gets its handle from ordinal 15 and
 * registers a data callback through ordinal 18; a stop withdraws that callback through ordinal 20
 * and then ends the stream through ordinal 16. The fixture also captures Qt's debug output, since
 * the adapter's log lines are part of what is checked.
 */
#include "StreamRecorder.h"

#include <QString>
#include <QtGlobal>

#include <string>

using namespace testsupport;

namespace {

// Captures Qt's debug stream.
std::mutex g_debugLock;
std::vector<std::string> g_debugLines;

// Qt calls the handler on whichever thread logs, so the list is touched only under the lock.
void CaptureDebug(QtMsgType, const QMessageLogContext&, const QString& message) {
    std::lock_guard<std::mutex> guard(g_debugLock);
    g_debugLines.push_back(message.toStdString());
}

class LiveView : public NetLibTest {
protected:
    void SetUp() override {
        NetLibTest::SetUp();
        // The previous handler is kept so that TearDown can put it back; without that, later tests
        // would go on writing into this list.
        m_previous = qInstallMessageHandler(&CaptureDebug);
        std::lock_guard<std::mutex> guard(g_debugLock);
        g_debugLines.clear();
    }
    void TearDown() override {
        qInstallMessageHandler(m_previous);
        NetLibTest::TearDown();
    }
    // Returns a copy made under the lock, so the caller can inspect it while other threads still
    // log.
    static std::vector<std::string> DebugLines() {
        std::lock_guard<std::mutex> guard(g_debugLock);
        return g_debugLines;
    }
    QtMessageHandler m_previous = nullptr;
};

TEST_F(LiveView, StreamArgumentSelectsTheStream) {
    // Arguments 2 to 5 select stream 1; everything else tried, negative and large values included,
    // falls back to 0.
    const std::pair<int32_t, int32_t> cases[] = {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 1}, {5, 1},
                                                 {6, 0}, {255, 0}, {-1, 0}};
    for (auto [argument, selector] : cases) {
        SCOPED_TRACE(argument);
        NETCTL_JournalClear();
        // The start is refused on purpose: the journal still records its arguments, and no live
        // session is left for the next round.
        NETCTL_ScriptResult(15, 0, 1);
        Pexa_StartRealPlay(5, 7, argument, 99, nullptr, nullptr);
        const NetJournalEntry start = JournalOf(15).at(0);
        EXPECT_EQ(start.args[0], 5);
        LiveClientInfo live;
        ASSERT_EQ(start.recordSize, sizeof live);
        std::memcpy(&live, start.record, sizeof live);
        EXPECT_EQ(live.channel, 7);
        EXPECT_EQ(live.streamSelector, selector);
        EXPECT_EQ(live.reserved[0] | live.reserved[1] | live.reserved[2], 0);
    }
}

TEST_F(LiveView, RefusedStartsReturnZero) {
    // Both zero and a negative answer become 0 for the caller, while the debug line keeps the
    // library's raw number.
    for (int32_t refusal : {0, -10000}) {
        SCOPED_TRACE(refusal);
        NETCTL_JournalClear();
        NETCTL_ScriptResult(15, refusal, 1);
        EXPECT_EQ(Pexa_StartRealPlay(5, 1, 0, 0, &StreamRecorder::OnData, nullptr), 0);
        EXPECT_EQ(NETCTL_JournalCountOf(18), 0);
        EXPECT_EQ(DebugLines().back(), "start realplay: " + std::to_string(refusal));
    }
}

TEST_F(LiveView, FramesReachTheClientUntilStopped) {
    NETCTL_ScriptResult(15, 4711, 1);
    StreamRecorder recorder;
    ASSERT_EQ(Pexa_StartRealPlay(5, 1, 0, 0, &StreamRecorder::OnData, &recorder), 4711);
    const NetJournalEntry registration = JournalOf(18).at(0);
    EXPECT_EQ(registration.args[0], 4711);
    Deliver(4711, StreamBuilder().I(100).Bytes(), 1);
    ASSERT_EQ(NETCTL_WaitIdle(kWaitMs), 1);
    // One frame makes two calls, the header and then the payload.
    EXPECT_EQ(recorder.Data().size(), 2u);

    NETCTL_JournalClear();
    EXPECT_TRUE(Pexa_StopRealPlay(4711, 0, 0));
    // The callback is withdrawn before the stream is stopped.
    const std::vector<int32_t> order{20, 16};
    EXPECT_EQ(JournalOrdinals(), order);
    EXPECT_EQ(JournalOf(20).at(0).args[1], registration.args[1]) << "the same callback is withdrawn";
    EXPECT_EQ(JournalOf(16).at(0).args[1], 0);
    EXPECT_EQ(DebugLines().back(), "DisconnectChannel:  4711");

    Deliver(4711, StreamBuilder().I(100).Bytes(), 1);
    ASSERT_EQ(NETCTL_WaitIdle(kWaitMs), 1);
    EXPECT_EQ(recorder.Data().size(), 2u) << "nothing after the stop";
}

// A stop the library refuses has withdrawn the data callback all the same:
// the stream stays, but no frame reaches the client until a stop the
// library accepts.
TEST_F(LiveView, ARefusedStopHasWithdrawnTheDataCallback) {
    NETCTL_ScriptResult(15, 4712, 1);
    StreamRecorder recorder;
    ASSERT_EQ(Pexa_StartRealPlay(5, 1, 0, 0, &StreamRecorder::OnData, &recorder), 4712);
    Deliver(4712, StreamBuilder().I(100).Bytes(), 1);
    ASSERT_EQ(NETCTL_WaitIdle(kWaitMs), 1);
    ASSERT_EQ(recorder.Data().size(), 2u);

    NETCTL_ScriptResult(16, 0, 1);
    EXPECT_EQ(Pexa_StopRealPlay(4712, 0, 0), 0);
    Deliver(4712, StreamBuilder().I(100).Bytes(), 1);
    NETCTL_WaitIdle(kWaitMs);
    EXPECT_EQ(recorder.Data().size(), 2u) << "no frame after the refused stop";
    NETCTL_ScriptResult(16, 1, 1);
    EXPECT_TRUE(Pexa_StopRealPlay(4712, 0, 0));
    EXPECT_EQ(recorder.Data().size(), 2u);
}

TEST_F(LiveView, StopTwiceAndStopWithoutSession) {
    NETCTL_ScriptResult(15, 33, 1);
    StreamRecorder recorder;
    ASSERT_EQ(Pexa_StartRealPlay(5, 1, 0, 0, &StreamRecorder::OnData, &recorder), 33);
    EXPECT_TRUE(Pexa_StopRealPlay(33, 0, 0));
    NETCTL_JournalClear();
    // 0x200 is nonzero, but its low byte is 0, so the stop has to report failure. The library is
    // still asked although the first stop already removed the session.
    NETCTL_ScriptResult(16, 0x200, 1);
    EXPECT_EQ(Pexa_StopRealPlay(33, 0, 0), 0) << "the library's answer, low byte";
    const std::vector<int32_t> order{20, 16};
    EXPECT_EQ(JournalOrdinals(), order);
}

TEST_F(LiveView, FailedRegistrationStillReturnsTheHandle) {
    NETCTL_ScriptResult(15, 34, 1);
    // Only the callback registration fails here. The start still hands out the handle, so the
    // client can and must stop the stream, and that stop has to reach ordinal 16.
    NETCTL_ScriptResult(18, 0, 1);
    StreamRecorder recorder;
    EXPECT_EQ(Pexa_StartRealPlay(5, 1, 0, 0, &StreamRecorder::OnData, &recorder), 34);
    EXPECT_TRUE(Pexa_StopRealPlay(34, 0, 0));
    EXPECT_EQ(NETCTL_JournalCountOf(16), 1);
}

}  // namespace
