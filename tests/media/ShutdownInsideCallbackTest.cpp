// Pexa_UnInitSDK and Pexa_Logout called from inside a client callback while
// another delivery of the same stream waits at its session's gate (or one of
// another stream, or another message, is on its way): the call returns, the
// waiting chunk still reaches the file, no callback runs after the shutdown
// has returned, and no thread or file is left open.
#include "StreamRecorder.h"

#include "frame/CDeviceManager.h"
#include "media/CStreamSession.h"
#include "media/SessionClock.h"
#include "support/ProcessCounts.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <thread>

using namespace testsupport;

namespace {

constexpr int32_t kLogin = 5;
constexpr int32_t kStream = 61;
constexpr int32_t kOtherStream = 62;

// Lanes: the first chunk, the chunk that arrives while the first is inside,
// and whatever else is on its way.
constexpr int32_t kFirstLane = 1;
constexpr int32_t kSecondLane = 2;
constexpr int32_t kOtherLane = 3;

std::vector<uint8_t> FirstChunk() { return StreamBuilder().I(100).P(50).Bytes(); }       // 116 + 58 in a file
std::vector<uint8_t> SecondChunk() { return StreamBuilder().P(40, 0x44).Audio(10).Bytes(); }  // 48 + 18
constexpr int64_t kBothChunksInFile = 116 + 58 + 48 + 18;

// The client: one of its callbacks calls `call` (the shutdown or a log-out)
// once, after the delivery `waitFor` names has reached the session's gate.
struct InsideClient {
    enum class Call { UnInit, Logout };
    Call call = Call::UnInit;
    int32_t waitStream = 0;  // a session whose gate must have a delivery waiting first; 0: none
    std::atomic<bool> called{false};
    std::atomic<bool> returned{false};
    std::atomic<int> callbacks{0};
    std::atomic<int> afterReturn{0};  // callbacks that started once the call had returned
    std::atomic<bool> sawWaiting{false};
    // The session of `waitStream` and the manager, as the call found them.
    std::weak_ptr<CStreamSession> session;
    std::weak_ptr<CDeviceManager> manager;

    // Counts the callback; true when this one is to make the call.
    bool Enter() {
        ++callbacks;
        if (returned.load()) ++afterReturn;
        return !called.exchange(true);
    }
    void MakeCall() {
        if (beforeCall) beforeCall();
        std::shared_ptr<CDeviceManager> live = CDeviceManager::GetInstance();
        manager = live;
        if (waitStream != 0) {
            std::shared_ptr<CStreamSession> found = live->Sessions().Peek(waitStream);
            session = found;
            sawWaiting = found && WaitUntil([&] { return found->DeliveriesWaiting() > 0; });
        }
        live.reset();
        if (call == Call::UnInit)
            Pexa_UnInitSDK();
        else
            Pexa_Logout(kLogin);
        returned = true;
    }

    std::function<void()> beforeCall;  // queues what is to be on its way

    static void OnData(int32_t, int32_t, const uint8_t*, uint32_t, void* user) {
        auto* self = static_cast<InsideClient*>(user);
        if (self->Enter()) self->MakeCall();
    }
    static void OnPos(int32_t, uint32_t, int32_t, void* user) {
        auto* self = static_cast<InsideClient*>(user);
        if (self->Enter()) self->MakeCall();
    }
    static void OnMessage(int32_t, int32_t, const uint8_t*, int32_t, void* user) {
        auto* self = static_cast<InsideClient*>(user);
        if (self->Enter()) self->MakeCall();
    }
    static void OnDisconnect(int32_t, const char*, int32_t, void* user) {
        auto* self = static_cast<InsideClient*>(user);
        if (self->Enter()) self->MakeCall();
    }
};

// A call that never returns leaves threads that cannot be freed: the program
// reports it and ends rather than hang the suite.
void ExpectReturnedOrEnd(InsideClient& client, const char* form) {
    if (WaitUntil([&] { return client.returned.load(); })) return;
    std::fprintf(stderr, "%s: the call made inside the callback did not return (deadlock)\n", form);
    std::fflush(nullptr);
    std::_Exit(1);
}

#ifndef _WIN32
// This process's open descriptors and what they name.
std::string Descriptors() {
    std::string text;
    const QDir dir(QStringLiteral("/proc/self/fd"));
    for (const QString& entry : dir.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System))
        text += entry.toStdString() + ": " + QFile::symLinkTarget(dir.filePath(entry)).toStdString() + "\n";
    return text;
}
#endif

class ShutdownInsideCallback : public NetLibTest {
protected:
    void SetUp() override {
        NetLibTest::SetUp();
        // The lanes' threads, and what Qt keeps once a first watchdog thread
        // has run, exist before the baseline is taken.
        for (int32_t lane = 0; lane < NETCTL_LANES; ++lane) NETCTL_DeliverStreamPos(lane, 999, 0, 0);
        ASSERT_EQ(NETCTL_WaitIdle(kWaitMs), 1);
        NETCTL_ScriptResult(25, 99, 1);
        RecordFileInfo info{};
        ASSERT_EQ(Pexa_DownLoadByRecordFile(kLogin, 0, &info, Path("first.bin").c_str(), nullptr, nullptr), 99);
        ASSERT_TRUE(Pexa_StopDownLoad(99, 0, 0));
        m_base = ProcessCounts();
    }
    void TearDown() override {
        NetLibTest::TearDown();
        sessionclock::Install(nullptr);
    }
    std::string Path(const char* name) { return m_dir.filePath(name).toStdString(); }
    static int64_t SizeOf(const std::string& path) { return QFile(QString::fromStdString(path)).size(); }

    // After the shutdown: every delivery has returned, no callback came after
    // the shutdown returned, and nothing is left open.
    void ExpectAllEnded(InsideClient& client) {
        ASSERT_EQ(NETCTL_WaitIdle(kWaitMs), 1);
        EXPECT_EQ(client.afterReturn.load(), 0) << "a callback after Pexa_UnInitSDK returned";
#ifndef _WIN32
        // Under Wine the process's handle count stays 0 and Wine's own
        // threads come and go, so only the POSIX counts are compared.
        ProcessCounts now;
        EXPECT_TRUE(ProcessCounts::BackTo(m_base, &now)) << "before " << m_base << ", after " << now << "\n"
                                                         << Descriptors();
#endif
        EXPECT_TRUE(WaitUntil([&] { return client.session.expired(); })) << "the session was not destroyed";
        EXPECT_TRUE(WaitUntil([&] { return client.manager.expired(); })) << "the manager was not destroyed";
    }

    QTemporaryDir m_dir;
    ProcessCounts m_base;
};

enum class Kind { Live, Playback, PlainDownload, AviDownload };

struct StreamForm {
    const char* name;
    Kind kind;
};

// Starts the stream (scripted handle) with the client's callbacks; for a
// download, into `file`.
int32_t Start(Kind kind, int32_t stream, InsideClient& client, const std::string& file) {
    RecordFileInfo info{};
    info.fileSizeKB = 1000;
    switch (kind) {
    case Kind::Live:
        NETCTL_ScriptResult(15, stream, 1);
        return Pexa_StartRealPlay(kLogin, 0, 0, 0, &InsideClient::OnData, &client);
    case Kind::Playback:
        NETCTL_ScriptResult(24, stream, 1);
        return Pexa_PlaybackByRecordFile(kLogin, 0, &info, &InsideClient::OnPos, &InsideClient::OnData, &client);
    case Kind::PlainDownload:
    case Kind::AviDownload:
        NETCTL_ScriptResult(25, stream, 1);
        return Pexa_DownLoadByRecordFile(kLogin, 0, &info, file.c_str(), &InsideClient::OnPos, &client);
    }
    return 0;
}

// From inside the first callback of a stream (data, or a download's
// progress), while its second chunk waits at the gate and a chunk of
// another stream is on its way.
TEST_F(ShutdownInsideCallback, FromAStreamCallbackWhileTheNextChunkWaits) {
    const StreamForm forms[] = {{"live data", Kind::Live},
                                {"playback data", Kind::Playback},
                                {"plain download progress", Kind::PlainDownload},
                                {"AVI download progress", Kind::AviDownload}};
    for (const StreamForm& form : forms) {
        SCOPED_TRACE(form.name);
        const bool download = form.kind == Kind::PlainDownload || form.kind == Kind::AviDownload;
        const std::string file = Path(form.kind == Kind::AviDownload ? "inside.avi" : "inside.bin");
        InsideClient client;
        client.waitStream = kStream;
        const std::vector<uint8_t> second = SecondChunk();
        client.beforeCall = [&] {
            Deliver(kStream, second, 2, kSecondLane);
            Deliver(kOtherStream, FirstChunk(), 2, kOtherLane);
        };
        InsideClient other;  // the other stream's client; its callbacks make no call
        other.called = true;
        ASSERT_EQ(Start(form.kind, kStream, client, file), kStream);
        ASSERT_EQ(Start(Kind::Live, kOtherStream, other, std::string()), kOtherStream);

        Deliver(kStream, FirstChunk(), 2, kFirstLane);
        ExpectReturnedOrEnd(client, form.name);
        EXPECT_TRUE(client.sawWaiting.load()) << "the second chunk was not waiting at the gate";
        other.returned = true;
        ExpectAllEnded(client);
        EXPECT_EQ(other.afterReturn.load(), 0) << "the other stream's callback after the shutdown";
        if (form.kind == Kind::PlainDownload) {
            EXPECT_EQ(SizeOf(file), kBothChunksInFile) << "the waiting chunk still reached the file";
        } else if (download) {
            EXPECT_GT(SizeOf(file), 0);
        }
        // Windows removes no file that is still open.
        if (download) {
            EXPECT_TRUE(QFile::remove(QString::fromStdString(file))) << "the file was left open";
        }
        ASSERT_TRUE(Pexa_InitSDK(kAdapterId));
        NETCTL_ClearScripts();
    }
}

// From inside a download's stall report (-1) while data resumes: the watchdog
// holds the gate, the resumed chunk waits there.
TEST_F(ShutdownInsideCallback, FromTheStallReportWhileDataResumes) {
    static std::atomic<uint32_t> now{1000000};
    static std::atomic<uint32_t> reads{0};
    sessionclock::Install([] {
        ++reads;
        return now.load();
    });
    auto waitForReads = [](uint32_t more) {
        const uint32_t target = reads.load() + more;
        return WaitUntil([&] { return reads.load() >= target; });
    };
    for (const char* name : {"stall.bin", "stall.avi"}) {
        SCOPED_TRACE(name);
        const std::string file = Path(name);
        InsideClient client;
        client.waitStream = kStream;
        const std::vector<uint8_t> resumed = FirstChunk();
        client.beforeCall = [&] { Deliver(kStream, resumed, 2, kSecondLane); };
        // Only the stall report makes the call.
        struct StallOnly {
            static void OnPos(int32_t stream, uint32_t total, int32_t position, void* user) {
                auto* self = static_cast<InsideClient*>(user);
                if (position == -1 || self->called.load()) InsideClient::OnPos(stream, total, position, user);
            }
        };
        RecordFileInfo info{};
        info.fileSizeKB = 1000;
        NETCTL_ScriptResult(25, kStream, 1);
        ASSERT_EQ(Pexa_DownLoadByRecordFile(kLogin, 0, &info, file.c_str(), &StallOnly::OnPos, &client), kStream);
        ASSERT_TRUE(waitForReads(1));  // the watchdog's first pass sets its check point
        now += 40;
        ASSERT_TRUE(waitForReads(1));
        now += 16;
        ExpectReturnedOrEnd(client, name);
        EXPECT_TRUE(client.sawWaiting.load()) << "the resumed chunk was not waiting at the gate";
        ExpectAllEnded(client);
        EXPECT_EQ(client.callbacks.load(), 1) << "only the stall report";
        if (std::string(name).find(".bin") != std::string::npos)
            EXPECT_EQ(SizeOf(file), 116 + 58) << "the resumed chunk still reached the file";
        else
            EXPECT_GT(SizeOf(file), 0);
        EXPECT_TRUE(QFile::remove(QString::fromStdString(file))) << "the file was left open";
        ASSERT_TRUE(Pexa_InitSDK(kAdapterId));
    }
}

// From inside a device message and the disconnection callback, while
// another message, and a chunk of a stream, are on their way.
TEST_F(ShutdownInsideCallback, FromADeviceEventWhileOthersAreOnTheirWay) {
    const uint8_t record[12] = {0, 0, 0, 0, 4, 0, 0, 0, 1, 0, 0, 0};  // channel 0, motion, status 1
    for (const int32_t kind : {PEXA_CALLBACK_MESSAGE, PEXA_CALLBACK_DISCONNECT}) {
        SCOPED_TRACE(kind);
        InsideClient client;
        InsideClient viewer;
        viewer.called = true;
        client.beforeCall = [&] {
            NETCTL_DeliverMessage(kSecondLane, kLogin, record, sizeof record);
            NETCTL_DeliverDisconnect(kOtherLane, kLogin, "127.0.0.1", 8000);
            Deliver(kStream, FirstChunk(), 2, kOtherLane + 1);
        };
        const auto callback = kind == PEXA_CALLBACK_MESSAGE ? reinterpret_cast<void*>(&InsideClient::OnMessage)
                                                             : reinterpret_cast<void*>(&InsideClient::OnDisconnect);
        Pexa_SetMessageCallback(kind, callback, &client);
        ASSERT_EQ(Start(Kind::Live, kStream, viewer, std::string()), kStream);
        if (kind == PEXA_CALLBACK_MESSAGE)
            NETCTL_DeliverMessage(kFirstLane, kLogin, record, sizeof record);
        else
            NETCTL_DeliverDisconnect(kFirstLane, kLogin, "127.0.0.1", 8000);
        ExpectReturnedOrEnd(client, "device event");
        viewer.returned = true;
        ExpectAllEnded(client);
        EXPECT_EQ(viewer.afterReturn.load(), 0);
        ASSERT_TRUE(Pexa_InitSDK(kAdapterId));
        NETCTL_ClearScripts();
    }
}

// A log-out from inside a live data callback of that login's stream, while
// the stream's next chunk waits at the gate: it returns, and the stream
// (which a log-out does not end) still hands over both chunks.
TEST_F(ShutdownInsideCallback, LogoutFromAStreamCallbackWhileTheNextChunkWaits) {
    InsideClient client;
    client.call = InsideClient::Call::Logout;
    client.waitStream = kStream;
    const std::vector<uint8_t> second = SecondChunk();
    client.beforeCall = [&] { Deliver(kStream, second, 2, kSecondLane); };
    ASSERT_EQ(Start(Kind::Live, kStream, client, std::string()), kStream);
    Deliver(kStream, FirstChunk(), 2, kFirstLane);
    ExpectReturnedOrEnd(client, "log-out");
    EXPECT_TRUE(client.sawWaiting.load());
    ASSERT_EQ(NETCTL_WaitIdle(kWaitMs), 1);
    EXPECT_EQ(client.callbacks.load(), 8) << "header and payload of each of the four frames";
    EXPECT_TRUE(Pexa_StopRealPlay(kStream, 0, 0));
}

}  // namespace
