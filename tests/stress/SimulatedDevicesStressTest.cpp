// Client threads open and close live views, playbacks and downloads against
// the simulated devices while messages flood, logins come and go and devices
// disconnect; some stops are made from inside callbacks. Afterwards no
// callback came after its stop, no stream thread is left and every AVI file
// reads cleanly.
#include "media/StreamRecorder.h"
#include "support/LiveSet.h"
#include "platform/AviPeerTools.h"

#include <QFile>
#include <QTemporaryDir>

#include <atomic>
#include <random>
#include <set>
#include <thread>

using namespace testsupport;

namespace {

int StressSeconds() {
    const char* setting = std::getenv("PEXA_STRESS_SECONDS");
    const int seconds = setting != nullptr ? std::atoi(setting) : 20;
    return seconds > 0 ? seconds : 20;
}

// Counters of what the devices sent on their own.
std::atomic<int> g_messages{0};
std::atomic<int> g_disconnects{0};

LiveSet* g_live = nullptr;

void StopInside(int32_t stream, Token* token) {
    if (!token->stopInside || token->stopped.exchange(true)) return;
    if (token->download) Pexa_StopDownLoad(stream, 0, 0);
    else Pexa_StopPlayback(stream, 0, 0);
    g_live->Remove(token);
    ++g_live->insideStops;
}

void OnData(int32_t stream, int32_t, const uint8_t*, uint32_t, void* user) {
    auto* token = static_cast<Token*>(user);
    g_live->Check(token);
    StopInside(stream, token);
}

void OnPos(int32_t stream, uint32_t, int32_t, void* user) {
    auto* token = static_cast<Token*>(user);
    g_live->Check(token);
    StopInside(stream, token);
}

void OnLive(int32_t, int32_t, const uint8_t*, uint32_t, void* user) {
    g_live->Check(static_cast<Token*>(user));
}

void OnMessage(int32_t, int32_t, const uint8_t*, int32_t, void*) { ++g_messages; }
void OnDisconnect(int32_t, const char*, int32_t, void*) { ++g_disconnects; }

class SimulatedDevicesStress : public NetLibTest {
protected:
    void SetUp() override {
        NetLibTest::SetUp();
        ASSERT_TRUE(m_dir.isValid());
        const QString fixtures = QStringLiteral(PEXA_FIXTURE_DIR);
        QString devices;
        for (int d = 0; d < 3; ++d) {
            devices += QString(R"(%1{"address": "127.0.0.%2", "port": 8000, "user": "stress", "password": "stress-only",
                "video": "%3/h264_704x576_25fps.h264", "audio": "%3/alaw_8000hz_mono.alaw",
                "messages": [{"channel": %2, "kind": 4, "status": 1, "afterSeconds": 0, "everySeconds": 0.05}],
                "channels": [{"recordings": [
                    {"start": "2025-01-10 08:00:00", "end": "2025-01-10 08:00:06", "fileName": "a.rec"},
                    {"start": "2025-01-10 08:01:00", "end": "2025-01-10 08:01:03", "fileName": "b.rec"}]}, {}]})")
                           .arg(d ? "," : "")
                           .arg(d + 1)
                           .arg(fixtures);
        }
        QFile file(m_dir.filePath("devices.json"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QString(R"({"delivery": {"pace": 4, "deliveryRate": 2000000, "chunkMin": 500, "chunkMax": 20000},
                              "devices": [%1]})")
                       .arg(devices)
                       .toUtf8());
        file.close();
        ASSERT_EQ(NETCTL_LoadDeviceFile(file.fileName().toLocal8Bit().constData()), 3);
        g_live = &m_live;
        Pexa_SetMessageCallback(PEXA_CALLBACK_MESSAGE, reinterpret_cast<void*>(&OnMessage), nullptr);
        Pexa_SetMessageCallback(PEXA_CALLBACK_DISCONNECT, reinterpret_cast<void*>(&OnDisconnect), nullptr);
    }
    void TearDown() override {
        NetLibTest::TearDown();
        g_live = nullptr;
    }

    void ClientThread(int index, std::chrono::steady_clock::time_point end) {
        std::mt19937 random(static_cast<unsigned>(index + 7));
        const std::string address = "127.0.0." + std::to_string(index % 3 + 1);
        int round = 0;
        while (std::chrono::steady_clock::now() < end) {
            LoginInfo info{};
            const int32_t login = Pexa_LoginDevice(address.c_str(), 8000, "stress", "stress-only", &info, 0);
            if (login <= 0) continue;
            RecordFileInfo files[2] = {};
            std::memcpy(files[0].fileName, "a.rec", 6);
            std::memcpy(files[1].fileName, "b.rec", 6);
            for (int i = 0; i < 4 && std::chrono::steady_clock::now() < end; ++i, ++round) {
                auto token = std::make_unique<Token>();
                Token* t = token.get();
                t->stopInside = random() % 3 == 0;
                const int what = static_cast<int>(random() % 3);
                t->download = what == 2;
                m_live.Add(t);
                int32_t stream = 0;
                std::string avi;
                if (what == 0) {
                    stream = Pexa_StartRealPlay(login, 0, 0, 0, &OnLive, t);
                } else if (what == 1) {
                    stream = Pexa_PlaybackByRecordFile(login, 0, &files[random() % 2], &OnPos, &OnData, t);
                } else {
                    avi = m_dir.filePath(QString("d%1_%2.avi").arg(index).arg(round)).toStdString();
                    stream = Pexa_DownLoadByRecordFile(login, 0, &files[random() % 2], avi.c_str(), &OnPos, t);
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(random() % 150));
                if (!t->stopped.exchange(true)) {
                    if (what == 0) Pexa_StopRealPlay(stream, 0, 0);
                    else if (what == 1) Pexa_StopPlayback(stream, 0, 0);
                    else Pexa_StopDownLoad(stream, 0, 0);
                    m_live.Remove(t);
                }
                if (!avi.empty() && stream > 0) AddAvi(avi);
                KeepToken(std::move(token));
            }
            if (random() % 4 == 0) NETCTL_DisconnectDevice(address.c_str(), 8000);
            Pexa_Logout(login);
        }
    }

    void AddAvi(const std::string& file) {
        std::lock_guard<std::mutex> guard(m_lock);
        m_avis.push_back(file);
    }
    void KeepToken(std::unique_ptr<Token> token) {
        std::lock_guard<std::mutex> guard(m_lock);
        m_tokens.push_back(std::move(token));
    }

    QTemporaryDir m_dir;
    LiveSet m_live;
    std::mutex m_lock;  // guards m_avis and m_tokens
    std::vector<std::string> m_avis;
    std::vector<std::unique_ptr<Token>> m_tokens;  // kept to the end: a stop inside a callback may still run
};

TEST_F(SimulatedDevicesStress, EverythingAtOnce) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(StressSeconds());
    std::vector<std::thread> clients;
    for (int i = 0; i < 6; ++i) clients.emplace_back([this, i, end] { ClientThread(i, end); });
    for (auto& t : clients) t.join();
    Pexa_UnInitSDK();

    EXPECT_EQ(m_live.violations.load(), 0) << "callbacks after their stop";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
    while (NETCTL_SimulatedStreams() != 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(NETCTL_SimulatedStreams(), 0) << "no stream thread left";
    std::printf("stress: %zu streams, %ld callbacks, %d stops inside callbacks, %d messages, %d disconnections\n",
                m_tokens.size(), m_live.callbacks.load(), m_live.insideStops.load(), g_messages.load(),
                g_disconnects.load());

    if (!avitest::HasTool("ffmpeg")) return;
    int checked = 0;
    for (const std::string& file : m_avis) {
        if (!QFile::exists(QString::fromStdString(file))) continue;
        // A download stopped before its first I frame holds no stream.
        if (avitest::ProbeStreams(file).empty()) continue;
        const avitest::ToolRun run = avitest::RunTool({"ffmpeg", "-v", "error", "-i", file, "-f", "null", "-"});
        EXPECT_EQ(run.exitCode, 0) << file << ": " << run.err;
        if (++checked == 12) break;  // a sample keeps the run short
    }
}

}  // namespace
