// Client threads open and close live views, playbacks and downloads against
// the simulated devices while messages flood, logins come and go and devices
// disconnect; some stops are made from inside callbacks, some of them inside
// the progress report that reaches the total. Afterwards no callback came
// after its stop, no stream or adapter thread and no file descriptor is left,
// and every download file holds the recording's frames up to where its stop
// came (every frame the library delivered), in order and unchanged. Run once
// with handles counted up and once with the lowest free handle reused.
#include "media/StreamRecorder.h"
#include "netsdk/ParsedStream.h"
#include "support/LiveSet.h"
#include "support/ProcessCounts.h"
#include "support/RecordSearchClient.h"
#include "platform/AviPeerTools.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <random>
#include <set>
#include <sstream>
#include <thread>

using namespace testsupport;

namespace {

int StressSeconds() {
    const char* setting = std::getenv("PEXA_STRESS_SECONDS");
    const int seconds = setting != nullptr ? std::atoi(setting) : 60;
    return seconds > 0 ? seconds : 60;
}

// Counters of what the devices sent on their own.
std::atomic<int> g_messages{0};
std::atomic<int> g_disconnects{0};

LiveSet* g_live = nullptr;

constexpr int kRecordings = 2;
const char* const kRecordingNames[kRecordings] = {"a.rec", "b.rec"};

enum class Kind { Live, Playback, AviDownload, PlainDownload };

// A started stream; downloads also keep the positions they were told.
struct StressToken : Token {
    Kind kind = Kind::Live;
    int recording = 0;
    std::string file;
    // Positions only grow; `lastPos` is the newest.
    std::atomic<int32_t> lastPos{0};
    // A download stopped from inside the report that reaches the total.
    bool stopAtTotal = false;
    std::atomic<bool> stoppedAtTotal{false};
};

// One frame of a recording as the device sends it.
struct RecordedFrame {
    int32_t kind = 0;
    uint32_t size = 0;    // payload bytes
    uint64_t end = 0;     // stream offset just past the frame
    std::string md5;      // of the payload, hex
};

struct Recording {
    std::vector<RecordedFrame> frames;
    uint64_t total = 0;            // stream bytes
    std::vector<uint8_t> plain;    // the whole recording downloaded into a plain file
};

// Number of frames of `kind` (0: any) that end at or before `offset`.
size_t FramesWithin(const Recording& recording, uint64_t offset, int32_t kind) {
    size_t count = 0;
    for (const RecordedFrame& frame : recording.frames)
        if (frame.end <= offset && (kind == 0 || frame.kind == kind)) ++count;
    return count;
}

// "name: target" of each entry, for messages.
std::string Describe(const char* directory, const char* file) {
    std::string text;
    const QDir dir(QString::fromLatin1(directory));
    for (const QString& entry : dir.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System)) {
        QFile item(dir.filePath(entry) + QLatin1String(file));
        const QString target = file[0] != 0 && item.open(QIODevice::ReadOnly)
                                   ? QString::fromLocal8Bit(item.readAll()).trimmed()
                                   : QFile::symLinkTarget(dir.filePath(entry));
        text += entry.toStdString() + ": " + target.toStdString() + "\n";
    }
    return text;
}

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

void OnPos(int32_t stream, uint32_t total, int32_t position, void* user) {
    auto* token = static_cast<StressToken*>(user);
    g_live->Check(token);
    if (position > token->lastPos.load()) token->lastPos.store(position);
    const bool atTotal = total != 0 && position == static_cast<int32_t>(total);
    if (token->stopAtTotal && !atTotal) return;
    if (token->stopAtTotal && token->stopInside && !token->stopped.load()) token->stoppedAtTotal = true;
    StopInside(stream, token);
}

void OnLive(int32_t, int32_t, const uint8_t*, uint32_t, void* user) {
    g_live->Check(static_cast<Token*>(user));
}

void OnMessage(int32_t, int32_t, const uint8_t*, int32_t, void*) { ++g_messages; }
void OnDisconnect(int32_t, const char*, int32_t, void*) { ++g_disconnects; }

// Offset just past the last frame that ends at or before `offset`.
uint64_t PrefixEnd(const Recording& recording, uint64_t offset) {
    uint64_t end = 0;
    for (const RecordedFrame& frame : recording.frames)
        if (frame.end <= offset) end = frame.end;
    return end;
}

std::string Md5Hex(const uint8_t* data, size_t length) {
    return QCryptographicHash::hash(QByteArrayView(data, static_cast<qsizetype>(length)), QCryptographicHash::Md5)
        .toHex()
        .toStdString();
}

// One packet as ffmpeg's framemd5 lists it.
struct Packet {
    int stream = 0;
    uint32_t size = 0;
    std::string md5;
};

std::vector<Packet> PacketsOf(const avitest::ToolRun& run) {
    std::vector<Packet> packets;
    std::istringstream lines(run.out);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::vector<std::string> fields;
        std::istringstream parts(line);
        for (std::string field; std::getline(parts, field, ',');) {
            field.erase(0, field.find_first_not_of(' '));
            fields.push_back(field);
        }
        if (fields.size() != 6) continue;
        packets.push_back({std::stoi(fields[0]), static_cast<uint32_t>(std::stoul(fields[4])), fields[5]});
    }
    return packets;
}

void OnReferenceProgress(int32_t, uint32_t total, int32_t done, void* user) {
    if (total != 0 && done == static_cast<int32_t>(total)) static_cast<Counter*>(user)->Add();
}

void OnReferencePos(int32_t, uint32_t total, int32_t position, void* user) {
    if (total != 0 && position == static_cast<int32_t>(total)) static_cast<Counter*>(user)->Add();
}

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
        ASSERT_NO_FATAL_FAILURE(LoadRecordings());
        // Counted once the library's lanes, the adapter's search thread and
        // Qt's one-per-process event context exist.
        m_base = ProcessCounts();
        g_live = &m_live;
        Pexa_SetMessageCallback(PEXA_CALLBACK_MESSAGE, reinterpret_cast<void*>(&OnMessage), nullptr);
        Pexa_SetMessageCallback(PEXA_CALLBACK_DISCONNECT, reinterpret_cast<void*>(&OnDisconnect), nullptr);
    }
    void TearDown() override {
        NetLibTest::TearDown();
        g_live = nullptr;
    }

    RecordFileInfo FileInfo(int recording, bool direct) const {
        RecordFileInfo info = m_files[recording];
        info.directDownload = direct ? 1 : 0;
        return info;
    }

    // The recordings as a client finds them.
    void FindRecordings(int32_t login) {
        std::vector<RecordFileInfo> files;
        ASSERT_TRUE(SearchRecords(login, 0, 10, files));
        for (int r = 0; r < kRecordings; ++r) {
            const auto it = std::find_if(files.begin(), files.end(), [&](const RecordFileInfo& file) {
                return std::strcmp(file.fileName, kRecordingNames[r]) == 0;
            });
            ASSERT_NE(it, files.end()) << kRecordingNames[r];
            m_files[r] = *it;
        }
    }

    // What the devices send for each recording: its stream bytes (by the
    // library's own download) cut into frames, and the whole recording
    // downloaded through the adapter into a plain file.
    void LoadRecordings() {
        LoginInfo info{};
        const int32_t login = Pexa_LoginDevice("127.0.0.1", 8000, "stress", "stress-only", &info, 0);
        ASSERT_GT(login, 0);
        ASSERT_NO_FATAL_FAILURE(FindRecordings(login));
        for (int r = 0; r < kRecordings; ++r) {
            const std::string raw = m_dir.filePath(QString("reference%1.stream").arg(r)).toStdString();
            const std::string plain = m_dir.filePath(QString("reference%1.plain").arg(r)).toStdString();
            Counter rawDone, plainDone;
            RecordFileInfo direct = FileInfo(r, true), streamed = FileInfo(r, false);
            const int32_t rawStream = Pexa_DownLoadByRecordFile(login, 0, &direct, raw.c_str(), &OnReferenceProgress,
                                                                &rawDone);
            const int32_t plainStream = Pexa_DownLoadByRecordFile(login, 0, &streamed, plain.c_str(),
                                                                  &OnReferencePos, &plainDone);
            ASSERT_GT(rawStream, 0);
            ASSERT_GT(plainStream, 0);
            ASSERT_TRUE(rawDone.WaitFor(1));
            ASSERT_TRUE(plainDone.WaitFor(1));
            Pexa_StopDownLoad(rawStream, 0, 0);
            Pexa_StopDownLoad(plainStream, 0, 0);

            Recording& recording = m_recordings[r];
            const std::vector<uint8_t> bytes = ReadFile(raw);
            recording.total = bytes.size();
            recording.plain = ReadFile(plain);
            uint64_t offset = 0;
            for (const netsdktest::ParsedFrame& parsed : netsdktest::ParseStream(bytes)) {
                const bool iFrame = parsed.kind == PARSER_FRAME_KIND_VIDEO && parsed.type == PARSER_FRAME_TYPE_I;
                offset += (iFrame ? STREAM_FORMAT_I_FRAME_HEADER_LENGTH : STREAM_FORMAT_SHORT_HEADER_LENGTH) +
                          parsed.payload.size();
                recording.frames.push_back({parsed.kind, static_cast<uint32_t>(parsed.payload.size()), offset,
                                            Md5Hex(parsed.payload.data(), parsed.payload.size())});
            }
            // Frames fill the stream, and a frame's header block in the
            // plain file is as long as its header in the stream.
            ASSERT_EQ(offset, recording.total);
            ASSERT_EQ(recording.plain.size(), recording.total);
            ASSERT_GT(FramesWithin(recording, recording.total, PARSER_FRAME_KIND_VIDEO), 0u);
        }
        Pexa_Logout(login);
    }

    void ClientThread(int index, std::chrono::steady_clock::time_point end) {
        std::mt19937 random(static_cast<unsigned>(index + 7));
        const std::string address = "127.0.0." + std::to_string(index % 3 + 1);
        int round = 0;
        while (std::chrono::steady_clock::now() < end) {
            LoginInfo info{};
            const int32_t login = Pexa_LoginDevice(address.c_str(), 8000, "stress", "stress-only", &info, 0);
            if (login <= 0) continue;
            for (int i = 0; i < 4 && std::chrono::steady_clock::now() < end; ++i, ++round) {
                auto token = std::make_unique<StressToken>();
                StressToken* t = token.get();
                t->stopInside = random() % 3 == 0;
                t->kind = static_cast<Kind>(random() % 4);
                t->download = t->kind == Kind::AviDownload || t->kind == Kind::PlainDownload;
                t->recording = static_cast<int>(random() % kRecordings);
                t->stopAtTotal = t->download && t->stopInside && random() % 2 == 0;
                RecordFileInfo file = FileInfo(t->recording, false);
                m_live.Add(t);
                int32_t stream = 0;
                switch (t->kind) {
                case Kind::Live: stream = Pexa_StartRealPlay(login, 0, 0, 0, &OnLive, t); break;
                case Kind::Playback: stream = Pexa_PlaybackByRecordFile(login, 0, &file, &OnPos, &OnData, t); break;
                case Kind::AviDownload:
                case Kind::PlainDownload:
                    t->file = m_dir.filePath(QString("d%1_%2.%3")
                                                 .arg(index)
                                                 .arg(round)
                                                 .arg(t->kind == Kind::AviDownload ? "avi" : "stream"))
                                  .toStdString();
                    stream = Pexa_DownLoadByRecordFile(login, 0, &file, t->file.c_str(), &OnPos, t);
                    break;
                }
                if (t->stopAtTotal && stream > 0)
                    AwaitInsideStop(*t);
                else
                    std::this_thread::sleep_for(std::chrono::milliseconds(random() % 150));
                if (!t->stopped.exchange(true)) {
                    if (t->kind == Kind::Live) Pexa_StopRealPlay(stream, 0, 0);
                    else if (t->kind == Kind::Playback) Pexa_StopPlayback(stream, 0, 0);
                    else Pexa_StopDownLoad(stream, 0, 0);
                    m_live.Remove(t);
                    t->stopInside = false;
                }
                if (!t->download || stream <= 0) t->file.clear();
                KeepToken(std::move(token));
            }
            if (random() % 4 == 0) NETCTL_DisconnectDevice(address.c_str(), 8000);
            Pexa_Logout(login);
        }
    }

    // A download to be stopped at its total gets a few seconds for it (it
    // may stall: its device may be disconnected by another thread).
    static void AwaitInsideStop(const StressToken& token) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        while (!token.stopped.load() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }

    void KeepToken(std::unique_ptr<StressToken> token) {
        std::lock_guard<std::mutex> guard(m_lock);
        m_tokens.push_back(std::move(token));
    }

    // The frames a download's file must hold: every frame of the chunks
    // whose positions it was told before its stop, also of the chunk whose
    // report the stop was made in (a position counts its whole chunk).
    uint64_t ReachedOffset(const StressToken& token) const { return static_cast<uint64_t>(token.lastPos.load()); }

    static bool HoldsNoFrameData(const std::string& file) {
        const std::vector<avitest::Fields> packets = avitest::ProbePackets(file);
        return std::all_of(packets.begin(), packets.end(), [](const avitest::Fields& p) { return p.at("size") == "0"; });
    }

    // Checks one AVI file against its recording; returns the video frames in it.
    size_t CheckAvi(const StressToken& token) {
        const Recording& recording = m_recordings[token.recording];
        const uint64_t reached = ReachedOffset(token);
        const size_t minVideo = FramesWithin(recording, reached, PARSER_FRAME_KIND_VIDEO);
        const size_t minAudio = FramesWithin(recording, reached, PARSER_FRAME_KIND_AUDIO);
        // Stopped before its first key frame: the file holds one empty frame.
        if (minVideo == 0 && HoldsNoFrameData(token.file)) return 0;

        const avitest::ToolRun run =
            avitest::RunTool({"ffmpeg", "-v", "error", "-i", token.file, "-map", "0", "-c", "copy", "-f", "framemd5", "-"});
        EXPECT_EQ(run.exitCode, 0) << token.file << ": " << run.err;
        EXPECT_EQ(run.err, "") << token.file;
        std::vector<const RecordedFrame*> video, audio;
        for (const RecordedFrame& frame : recording.frames)
            (frame.kind == PARSER_FRAME_KIND_VIDEO ? video : audio).push_back(&frame);
        size_t videoPackets = 0, audioPackets = 0;
        for (const Packet& packet : PacketsOf(run)) {
            if (packet.stream == 0) {
                if (videoPackets >= video.size()) {
                    ADD_FAILURE() << token.file << ": more pictures than the recording has";
                    break;
                }
                const RecordedFrame& frame = *video[videoPackets++];
                EXPECT_EQ(packet.size, frame.size) << token.file << " picture " << videoPackets - 1;
                EXPECT_EQ(packet.md5, frame.md5) << token.file << " picture " << videoPackets - 1;
            } else {
                if (audioPackets >= audio.size()) {
                    ADD_FAILURE() << token.file << ": more audio than the recording has";
                    break;
                }
                EXPECT_EQ(packet.size, 2 * audio[audioPackets++]->size) << token.file << " audio " << audioPackets;
            }
        }
        EXPECT_GE(videoPackets, minVideo) << token.file << " reached byte " << reached;
        EXPECT_GE(audioPackets, minAudio) << token.file << " reached byte " << reached;
        // Each picture is followed by its audio: the file ends after either.
        EXPECT_TRUE(audioPackets == videoPackets || audioPackets + 1 == videoPackets)
            << token.file << ": " << videoPackets << " pictures, " << audioPackets << " audio frames";
        return videoPackets;
    }

    // Checks one plain file against its recording; returns its bytes.
    size_t CheckPlain(const StressToken& token) {
        const Recording& recording = m_recordings[token.recording];
        const std::vector<uint8_t> bytes = ReadFile(token.file);
        const uint64_t reached = PrefixEnd(recording, ReachedOffset(token));
        EXPECT_GE(bytes.size(), reached) << token.file;
        EXPECT_LE(bytes.size(), recording.plain.size()) << token.file;
        const size_t common = std::min(bytes.size(), recording.plain.size());
        EXPECT_TRUE(std::equal(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(common),
                               recording.plain.begin()))
            << token.file << " is not the start of the recording";
        return bytes.size();
    }

    // Client threads against the devices for the stress time, then the
    // checks of what they left.
    void Run();

    QTemporaryDir m_dir;
    LiveSet m_live;
    RecordFileInfo m_files[kRecordings] = {};
    Recording m_recordings[kRecordings];
    ProcessCounts m_base;
    std::mutex m_lock;  // guards m_tokens
    std::vector<std::unique_ptr<StressToken>> m_tokens;  // kept to the end: a stop inside a callback may still run
};

void SimulatedDevicesStress::Run() {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(StressSeconds());
    std::vector<std::thread> clients;
    for (int i = 0; i < 6; ++i) clients.emplace_back([this, i, end] { ClientThread(i, end); });
    for (auto& t : clients) t.join();
    Pexa_UnInitSDK();

    EXPECT_EQ(m_live.violations.load(), 0) << "callbacks after their stop";
    EXPECT_TRUE(WaitUntil([] { return NETCTL_SimulatedStreams() == 0; })) << "no stream thread left";
    ProcessCounts after;
    EXPECT_TRUE(ProcessCounts::BackTo(m_base, &after))
        << "threads or descriptors left behind: before " << m_base << ", after " << after << "\nthreads:\n"
        << Describe("/proc/self/task", "/comm") << "descriptors:\n"
        << Describe("/proc/self/fd", "");

    // Every download file, checked by a few workers at once (each check runs ffmpeg).
    std::atomic<size_t> next{0}, avis{0}, plains{0}, emptyAvis{0}, pictures{0}, plainBytes{0}, whole{0}, atTotal{0};
    const bool haveFfmpeg = avitest::HasTool("ffmpeg") && avitest::HasTool("ffprobe");
    const auto checkFiles = [&] {
        for (size_t i; (i = next++) < m_tokens.size();) {
            const StressToken& token = *m_tokens[i];
            if (token.file.empty()) continue;
            if (!QFile::exists(QString::fromStdString(token.file))) {
                ADD_FAILURE() << token.file << " was not created";
                continue;
            }
            const Recording& recording = m_recordings[token.recording];
            if (PrefixEnd(recording, ReachedOffset(token)) == recording.total) ++whole;
            if (token.stoppedAtTotal) {
                ++atTotal;
                EXPECT_EQ(static_cast<uint64_t>(token.lastPos.load()), recording.total) << token.file;
            }
            if (token.kind == Kind::PlainDownload) {
                ++plains;
                plainBytes += CheckPlain(token);
            } else if (haveFfmpeg) {
                ++avis;
                const size_t frames = CheckAvi(token);
                pictures += frames;
                if (frames == 0) ++emptyAvis;
            }
        }
    };
    std::vector<std::thread> checkers;
    for (unsigned i = 0; i < std::max(2u, std::thread::hardware_concurrency()); ++i) checkers.emplace_back(checkFiles);
    for (auto& t : checkers) t.join();
    std::printf("stress: %zu streams, %ld callbacks, %d stops inside callbacks, %d messages, %d disconnections\n",
                m_tokens.size(), m_live.callbacks.load(), m_live.insideStops.load(), g_messages.load(),
                g_disconnects.load());
    std::printf("stress: %zu AVI files checked (%zu pictures, %zu stopped before their first frame), %zu plain files "
                "(%zu bytes), %zu downloads complete, %zu of them stopped inside the report of their total\n",
                avis.load(), pictures.load(), emptyAvis.load(), plains.load(), plainBytes.load(), whole.load(),
                atTotal.load());
}

TEST_F(SimulatedDevicesStress, EverythingAtOnce) { Run(); }

// The same with a library that issues a stopped stream's handle to the next
// start, as some device libraries do.
TEST_F(SimulatedDevicesStress, EverythingAtOnceWithHandlesReused) {
    NETCTL_SetHandleReuse(1);
    Run();
}

}  // namespace
