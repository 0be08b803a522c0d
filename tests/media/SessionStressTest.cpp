// Library threads deliver random chunks into many streams while client
// threads start and stop them, some stops made from inside callbacks. No
// callback may arrive for a stream whose stop has returned.
#include "StreamRecorder.h"
#include "support/LiveSet.h"

#include <QTemporaryDir>

#include <atomic>
#include <random>
#include <thread>

using namespace testsupport;

namespace {

constexpr int32_t kFirstHandle = 9000;
constexpr int kHandles = 16;
constexpr int kClientThreads = 4;
constexpr int kStartsPerThread = 600;
constexpr int kChunksPerLane = 8000;

LiveSet* g_live = nullptr;

// `stream` comes from the callback: the first callbacks may arrive before
// the start has returned the handle to the client.
void StopInside(int32_t stream, Token* token, bool download) {
    if (!token->stopInside || token->stopped.exchange(true)) return;
    // A live stop the library refuses leaves the stream's session as it was
    // (its handle may have been stopped already by a stop of an earlier
    // stream with the same handle); its callbacks may go on.
    const bool ended = download ? (Pexa_StopDownLoad(stream, 0, 0), true) : Pexa_StopRealPlay(stream, 0, 0) != 0;
    if (ended) g_live->Remove(token);
    ++g_live->insideStops;
}

void OnData(int32_t stream, int32_t, const uint8_t*, uint32_t, void* user) {
    auto* token = static_cast<Token*>(user);
    g_live->Check(token);
    StopInside(stream, token, false);
}

void OnPos(int32_t stream, uint32_t, int32_t, void* user) {
    auto* token = static_cast<Token*>(user);
    g_live->Check(token);
    StopInside(stream, token, true);
}

class SessionStress : public NetLibTest {};

TEST_F(SessionStress, StartsStopsAndDeliveriesInterleave) {
    LiveSet live;
    g_live = &live;
    QTemporaryDir dir;
    StreamBuilder builder;
    for (int i = 0; i < 40; ++i) builder.I(500 + i).P(200).Audio(160).P(300);
    const std::vector<uint8_t> stream = builder.Bytes();

    // Tokens live to the end: a stop made inside a callback may still be
    // running when its client thread moves on.
    std::vector<std::vector<std::unique_ptr<Token>>> tokens(kClientThreads);
    std::mutex startLock;  // a script and the start it answers go together
    std::vector<std::thread> clients;
    for (int t = 0; t < kClientThreads; ++t) {
        clients.emplace_back([&, t] {
            std::mt19937 random(static_cast<unsigned>(t + 1));
            std::vector<std::unique_ptr<Token>>& mine = tokens[static_cast<size_t>(t)];
            for (int i = 0; i < kStartsPerThread; ++i) {
                mine.push_back(std::make_unique<Token>());
                Token* token = mine.back().get();
                token->stopInside = random() % 4 == 0;
                const bool download = random() % 2 == 0;
                const int32_t handle = kFirstHandle + t * (kHandles / kClientThreads) +
                                       static_cast<int32_t>(random() % (kHandles / kClientThreads));
                live.Add(token);
                {
                    std::lock_guard<std::mutex> guard(startLock);
                    if (download) {
                        NETCTL_ScriptResult(25, handle, 1);
                        RecordFileInfo info{};
                        info.fileSizeKB = 64;
                        const std::string file = dir.filePath(QString("d%1.bin").arg(t)).toStdString();
                        token->stream = Pexa_DownLoadByRecordFile(5, 0, &info, file.c_str(), &OnPos, token);
                    } else {
                        NETCTL_ScriptResult(15, handle, 1);
                        token->stream = Pexa_StartRealPlay(5, 1, 0, 0, &OnData, token);
                    }
                }
                for (int spin = static_cast<int>(random() % 200); spin > 0; --spin) std::this_thread::yield();
                if (!token->stopped.exchange(true)) {
                    const bool ended = download ? (Pexa_StopDownLoad(token->stream, 0, 0), true)
                                                : Pexa_StopRealPlay(token->stream, 0, 0) != 0;
                    if (ended) live.Remove(token);
                }
            }
        });
    }
    std::vector<std::thread> feeders;
    for (int lane = 0; lane < NETCTL_LANES; ++lane) {
        feeders.emplace_back([&, lane] {
            std::mt19937 random(static_cast<unsigned>(100 + lane));
            for (int i = 0; i < kChunksPerLane; ++i) {
                const size_t offset = random() % stream.size();
                const size_t length = 1 + random() % std::min<size_t>(4096, stream.size() - offset);
                const int32_t handle = kFirstHandle + static_cast<int32_t>(random() % kHandles);
                NETCTL_DeliverStreamData(lane, handle, 1, stream.data() + offset, static_cast<uint32_t>(length));
                if (i % 64 == 0) NETCTL_DeliverStreamPos(lane, handle, 100000, 0);
            }
        });
    }
    for (auto& t : feeders) t.join();
    for (auto& t : clients) t.join();
    ASSERT_EQ(NETCTL_WaitIdle(kWaitMs), 1);
    EXPECT_EQ(live.violations.load(), 0);
    std::printf("stress: %ld callbacks, %d stops from inside callbacks\n", live.callbacks.load(),
                live.insideStops.load());
    g_live = nullptr;
}

}  // namespace
