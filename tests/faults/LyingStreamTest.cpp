// Stream data and position reports that lie, on every path that takes a
// device stream: live view, playback by file and by time, and downloads into
// a plain and an AVI file. The client gets the honest frames exactly as the
// device sent them and nothing else, progress stays within the total, and a
// stream started afterwards works.
#include "faults/LyingStreams.h"
#include "media/StreamRecorder.h"
#include "platform/AviFileInspector.h"

#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <string>

using namespace testsupport;
using lying::Bytes;
using lying::Frame;

namespace {

// Feeds scripted device streams through the adapter's exports and compares what comes out with the
// honest frames that the stream builder noted. Start scripts the handle the library will answer,
// Feed delivers the chunks and waits, Stop ends the stream, and only then ExpectDelivered looks at
// the callbacks or the file. One test varies the bytes of the stream, the other the library's
// position reports, checked against a table of expected progress. Both end every case with an
// honest stream under another handle, to show that the adapter still works.
constexpr int32_t kLogin = 9;
constexpr int32_t kLargeSizeKB = 1 << 20;  // a total of 1 GiB: positions are never capped

// The two downloads go through the same export with the same arguments; only the extension that
// FileFor gives the target tells them apart.
enum class Path { Live, PlaybackByFile, PlaybackByTime, DownloadPlain, DownloadAvi };

bool IsDownload(Path path) { return path == Path::DownloadPlain || path == Path::DownloadAvi; }

std::string Name(Path path) {
    switch (path) {
        case Path::Live:
            return "LiveView";
        case Path::PlaybackByFile:
            return "PlaybackByFile";
        case Path::PlaybackByTime:
            return "PlaybackByTime";
        case Path::DownloadPlain:
            return "DownloadIntoPlainFile";
        case Path::DownloadAvi:
            return "DownloadIntoAviFile";
    }
    return "Unknown";
}

// googletest accepts only letters, digits and underscores in the name of a parameterised test, so
// the strings Name returns must hold no spaces.
std::string PathName(const ::testing::TestParamInfo<Path>& info) { return Name(info.param); }

// Found by googletest through the namespace of Path, so it has to stay beside the enum; failures
// then show the name instead of a number.
void PrintTo(Path path, std::ostream* out) { *out << Name(path); }

// G.711 A-law to 16-bit linear, as the AVI file must hold it.
int16_t Linear(uint8_t alaw) {
    // A-law is sent with its even bits inverted, which the XOR undoes. 0xD5 becomes 0x80: exponent
    // 0, magnitude 8, sign bit set, hence +8. 0x55 becomes 0 and gives -8, so no code yields 0.
    const int value = alaw ^ 0x55;
    const int exponent = (value >> 4) & 7;
    int magnitude = ((value & 0x0F) << 4) + 8;
    // Segments above 0 have an implied leading bit, and each doubles the step of the one before.
    // The largest magnitude is (0xF8 + 0x100) << 6 = 32256, which still fits 16 bits.
    if (exponent != 0) magnitude = (magnitude + 0x100) << (exponent - 1);
    return int16_t((value & 0x80) ? magnitude : -magnitude);
}

Bytes Pcm(const Bytes& alaw) {
    Bytes pcm;
    pcm.reserve(alaw.size() * 2);
    for (uint8_t code : alaw) {
        // Made unsigned so that the shift below yields the plain high byte. The low byte goes
        // first: -8 is 0xFFF8 and is stored as F8 FF.
        const auto sample = static_cast<uint16_t>(Linear(code));
        pcm.push_back(uint8_t(sample));
        pcm.push_back(uint8_t(sample >> 8));
    }
    return pcm;
}

class LyingStreamPath : public NetLibTest, public ::testing::WithParamInterface<Path> {
protected:
    void SetUp() override {
        NetLibTest::SetUp();
        ASSERT_TRUE(m_dir.isValid());
    }

    // The name follows from the handle alone, so ExpectDelivered finds the file again without
    // being told, and no two streams of a test share one.
    std::string FileFor(int32_t handle) const {
        const char* extension = GetParam() == Path::DownloadAvi ? ".avi" : ".bin";
        return m_dir.filePath(QString::number(handle)).toStdString() + extension;
    }

    // Starts a stream on this path under `handle`.
    int32_t Start(int32_t handle, StreamRecorder& recorder, int32_t sizeKB = kLargeSizeKB) {
        // Each branch scripts one answer for the operation its export asks, which makes the
        // returned stream handle known in advance. Live view and playback by time take no file
        // descriptor, so `sizeKB` has no effect there.
        RecordFileInfo file{};
        file.fileSizeKB = sizeKB;
        switch (GetParam()) {
            case Path::Live:
                NETCTL_ScriptResult(15, handle, 1);
                return Pexa_StartRealPlay(kLogin, 1, 0, 0, &StreamRecorder::OnData, &recorder);
            case Path::PlaybackByFile:
                NETCTL_ScriptResult(24, handle, 1);
                return Pexa_PlaybackByRecordFile(kLogin, 0, &file, &StreamRecorder::OnPos, &StreamRecorder::OnData,
                                                 &recorder);
            case Path::PlaybackByTime:
                NETCTL_ScriptResult(27, handle, 1);
                return Pexa_PlaybackByTime(kLogin, 2, 1000, 2000, &StreamRecorder::OnPos, &StreamRecorder::OnData,
                                           &recorder);
            case Path::DownloadPlain:
            case Path::DownloadAvi:
                NETCTL_ScriptResult(25, handle, 1);
                return Pexa_DownLoadByRecordFile(kLogin, 0, &file, FileFor(handle).c_str(), &StreamRecorder::OnPos,
                                                 &recorder);
        }
        // Not reached for the five enumerators; 0 equals none of the handles the tests use, so the
        // caller's check would fail.
        return 0;
    }

    bool Stop(int32_t stream) {
        switch (GetParam()) {
            case Path::Live:
                return Pexa_StopRealPlay(stream, 0, 0) != 0;
            case Path::PlaybackByFile:
            case Path::PlaybackByTime:
                return Pexa_StopPlayback(stream, 0, 0) != 0;
            case Path::DownloadPlain:
            case Path::DownloadAvi:
                return Pexa_StopDownLoad(stream, 0, 0) != 0;
        }
        return false;
    }

    static void Feed(int32_t stream, const lying::Stream& lies, int32_t dataType) {
        // A chunk flagged `noBuffer` carries an empty vector, so the library gets a null pointer
        // with length 0, while an ordinary empty chunk is passed on as a buffer of 0 bytes.
        for (const lying::Chunk& chunk : lies.Chunks())
            NETCTL_DeliverStreamData(0, stream, dataType, chunk.noBuffer ? nullptr : chunk.bytes.data(),
                                     static_cast<uint32_t>(chunk.bytes.size()));
        // Waits until the chunks have been worked off, so that stopping the stream cannot overtake
        // them. A failure here leaves only this function; the calling test goes on.
        ASSERT_EQ(NETCTL_WaitIdle(kWaitMs), 1);
    }

    // After the stream has been stopped: what reached the client and the file
    // is the honest frames, and nothing more.
    void ExpectDelivered(int32_t stream, StreamRecorder& recorder, const std::vector<Frame>& frames, int32_t dataType,
                         size_t bytesSent) {
        // Downloads are judged by their progress reports and their file, the other paths by the
        // frames handed to the data callback.
        if (IsDownload(GetParam())) {
            EXPECT_TRUE(recorder.Data().empty()) << "a download hands no frames to the client";
            ExpectProgress(recorder.Positions(), frames.size(), bytesSent);
            if (GetParam() == Path::DownloadPlain)
                ExpectPlainFile(FileFor(stream), frames);
            else
                ExpectAviFile(FileFor(stream), frames);
            return;
        }
        EXPECT_TRUE(recorder.Positions().empty()) << "no position reports without a file";
        const auto calls = recorder.Data();
        // Each frame arrives as two calls, header then payload, and an empty payload still gets
        // its call: five frames give ten calls even if four of them have length 0. The count must
        // match before the loop may index `calls`.
        ASSERT_EQ(calls.size(), 2 * frames.size());
        for (size_t i = 0; i < frames.size(); ++i) {
            SCOPED_TRACE(::testing::Message() << "frame " << i);
            const DataCall& header = calls[2 * i];
            const DataCall& payload = calls[2 * i + 1];
            EXPECT_EQ(header.stream, stream);
            EXPECT_EQ(header.dataType, dataType);
            EXPECT_EQ(header.bytes, frames[i].header);
            EXPECT_EQ(payload.stream, stream);
            EXPECT_EQ(payload.dataType, dataType);
            // Only the sizes are printed; if they are equal in a failure, the contents differ.
            EXPECT_TRUE(payload.bytes == frames[i].payload)
                << payload.bytes.size() << " payload bytes, the device sent " << frames[i].payload.size();
        }
    }

    // Fits only streams started with the default size and given no position reports, since the
    // total is taken to be 2^20 KB << 10 = 2^30 bytes throughout.
    static void ExpectProgress(const std::vector<PosCall>& positions, size_t frames, size_t bytesSent) {
        const uint32_t total = static_cast<uint32_t>(kLargeSizeKB) << 10;
        EXPECT_EQ(positions.size(), frames) << "one report per frame handed to the file";
        // Starting at 0 also rules out a negative first position. Equal neighbours are allowed.
        int32_t last = 0;
        for (const PosCall& p : positions) {
            EXPECT_EQ(p.total, total);
            EXPECT_GE(p.position, last) << "progress never falls";
            EXPECT_LE(static_cast<size_t>(p.position), bytesSent) << "never beyond what the device sent";
            last = p.position;
        }
    }

    static void ExpectPlainFile(const std::string& name, const std::vector<Frame>& frames) {
        // The headers are those a client would get, with the adapter's kind code in byte 3, so the
        // file is not a byte-for-byte copy of what the device sent.
        Bytes expected;
        for (const Frame& f : frames) expected = lying::Cat({expected, f.header, f.payload});
        const Bytes stored = ReadFile(name);
        EXPECT_TRUE(stored == expected) << "the file holds " << stored.size() << " bytes, the frames "
                                        << expected.size();
    }

    // Video from the first key frame on, and the audio after it as 16-bit PCM;
    // audio that begins after the second video frame begins with silence
    // (chunks of zeros, which no A-law byte expands to) up to its time.
    static void ExpectAviFile(const std::string& name, const std::vector<Frame>& frames) {
        // The expected chunks are worked out from the frames first: whatever precedes the first
        // key frame is dropped, audio included.
        std::vector<Bytes> video, audio;
        bool keySeen = false;
        size_t videoBeforeAudio = 0;
        for (const Frame& f : frames) {
            keySeen = keySeen || f.key;
            if (!keySeen) continue;
            if (f.video)
                video.push_back(f.payload);
            else
                audio.push_back(Pcm(f.payload));
            // Stops counting at the first audio frame. I, Audio leaves 1 and no silence is
            // expected; I, P, P, P, Audio leaves 4, so silence must lead.
            if (audio.empty()) videoBeforeAudio = video.size();
        }
        const avitest::AviInspection file = avitest::InspectAvi(name);
        EXPECT_EQ(file.problem, "");
        const Bytes stored = ReadFile(name);
        // The chunk's offset points at its 8-byte header of id and size. An empty chunk must not
        // count as silence, although all_of accepts an empty range: an audio frame of length 0 is
        // stored as such a chunk and would otherwise be stripped along with the padding.
        const auto isSilence = [&](const avitest::InspectedChunk& chunk) {
            const auto begin = stored.begin() + static_cast<std::ptrdiff_t>(chunk.offset + 8);
            return chunk.size > 0 && std::all_of(begin, begin + chunk.size, [](uint8_t b) { return b == 0; });
        };
        const auto expectChunks = [&](uint32_t id, const std::vector<Bytes>& expected) {
            SCOPED_TRACE(avitest::FourCCText(id));
            auto chunks = file.ChunksOf(id);
            if (id == platform::avi::FourCC("01wb")) {
                size_t silent = 0;
                while (silent < chunks.size() && isSilence(chunks[silent])) ++silent;
                // Checks only whether there is silence, not how long it lasts. The silent chunks
                // are then removed so that the rest lines up one to one with the audio frames.
                EXPECT_EQ(silent > 0, !audio.empty() && videoBeforeAudio > 1) << "leading silence";
                chunks.erase(chunks.begin(), chunks.begin() + static_cast<std::ptrdiff_t>(silent));
            }
            // A fatal failure returns from the lambda only, so a wrong video count does not keep
            // the audio from being checked.
            ASSERT_EQ(chunks.size(), expected.size());
            for (size_t i = 0; i < chunks.size(); ++i) {
                ASSERT_EQ(chunks[i].size, expected[i].size()) << "chunk " << i;
                // Keeps the comparison below from reading past the end of the file's bytes.
                ASSERT_LE(chunks[i].offset + 8 + chunks[i].size, stored.size());
                const auto begin = stored.begin() + static_cast<std::ptrdiff_t>(chunks[i].offset + 8);
                EXPECT_TRUE(std::equal(expected[i].begin(), expected[i].end(), begin)) << "chunk " << i;
            }
        };
        // A file without a key frame holds one empty video frame.
        expectChunks(platform::avi::FourCC("00dc"), keySeen ? video : std::vector<Bytes>{Bytes{}});
        // Without a key frame `audio` is empty, so the file must then hold no audio chunk at all.
        expectChunks(platform::avi::FourCC("01wb"), audio);
    }

    // A stream started after the lies works as any other.
    void ExpectAnHonestStreamWorks(int32_t handle) {
        // A recorder of its own keeps these reports apart from those of the stream that lied.
        StreamRecorder recorder;
        ASSERT_EQ(Start(handle, recorder), handle);
        lying::Stream honest;
        // The audio follows the first video frame directly, so an AVI file needs no leading
        // silence here. 0xD5 expands to 8, which cannot be mistaken for silence.
        honest.I(40, 0x77).Audio(16, 0xD5);
        Feed(handle, honest, 2);
        EXPECT_TRUE(Stop(handle));
        ExpectDelivered(handle, recorder, honest.Frames(), 2, honest.ByteCount());
    }

    // Deletes the directory with its files when the test object goes, so every path starts with an
    // empty one.
    QTemporaryDir m_dir;
};

// Handles count up from 101 and the honest streams' from 1101, so neither the scripted answers nor
// the file names of two streams meet.
TEST_P(LyingStreamPath, FramesThatLie) {
    int32_t handle = 100;
    for (const lying::StreamCase& c : lying::StreamCases()) {
        SCOPED_TRACE(c.name);
        ++handle;
        StreamRecorder recorder;
        ASSERT_EQ(Start(handle, recorder), handle);
        Feed(handle, c.stream, c.dataType);
        EXPECT_TRUE(Stop(handle));
        ExpectDelivered(handle, recorder, c.stream.Frames(), c.dataType, c.stream.ByteCount());
        ExpectAnHonestStreamWorks(handle + 1000);
        // Drops answers that were scripted but not used up, which would otherwise be given to a
        // later case.
        NETCTL_ClearScripts();
    }
}

// ---- Position reports ------------------------------------------------------

// A step of a stream: a position report of the network library, or a chunk
// holding one honest 600-byte I frame.
struct Step {
    // Chooses the kind of step; the two numbers below are read only when it is false.
    bool frame;
    uint32_t total;
    uint32_t done;
};
constexpr Step Frame600{true, 0, 0};
constexpr Step Pos(uint32_t total, uint32_t done) { return {false, total, done}; }

struct Report {
    uint32_t total;
    int32_t position;
};

// A report is expected for each frame step and none for a position step, so `reports` has as many
// entries as `steps` has frames. Playback takes the same steps but must report nothing.
struct PositionCase {
    const char* name;
    int32_t sizeKB;  // of the descriptor: the download's first total
    std::vector<Step> steps;
    std::vector<Report> reports;  // what a download's progress callback gets
};

// The library's `done` is expected to have no influence: positions add up the bytes of the frames
// and stop at the current total. In the fourth case the first frame gives 600 of 2^30, then the
// total falls to 700, so the second frame's 1200 is reported as 700, and the third as 700 again.
const std::vector<PositionCase>& PositionCases() {
    // Two cases report a total of 0 but differ: a total that is 0 holds the position at 0, while
    // 2^41 bytes merely look like 0 in their low 32 bits, so the position still rises to 600.
    static const std::vector<PositionCase> cases = {
        {"done beyond the total",
         1,
         {Pos(5000, 90000), Frame600, Pos(5000, 0xFFFFFFFFu), Frame600},
         {{5000, 600}, {5000, 1200}}},
        {"total 0", 1, {Pos(0, 0), Frame600, Frame600}, {{0, 0}, {0, 0}}},
        {"done negative as a signed value",
         1,
         {Pos(3000, 0x80000000u), Frame600, Pos(3000, 0xFFFFFFFEu), Frame600},
         {{3000, 600}, {3000, 1200}}},
        {"total falls below the position",
         kLargeSizeKB,
         {Frame600, Pos(700, 700), Frame600, Frame600},
         {{1u << 30, 600}, {700, 700}, {700, 700}}},
        // Totals go out like positions: low bits that read as -1 or -2 as
        // 0xFFFFFFFD, so a position that reaches the total still equals it.
        {"totals beyond the signed range: -1, -2, 2^31",
         1,
         {Pos(0xFFFFFFFFu, 0), Frame600, Pos(0xFFFFFFFEu, 1), Frame600, Pos(0x80000000u, 5), Frame600},
         {{0xFFFFFFFDu, 600}, {0xFFFFFFFDu, 1200}, {0x80000000u, 1800}}},
        {"size -1 KB from a lying search result", -1, {Frame600}, {{0xFFFFFC00u, 600}}},
        // 2^31 KB is 2 TiB: its low 32 bits are 0, and nothing caps the position.
        {"size of the most negative KB from a lying search result", INT32_MIN, {Frame600}, {{0, 600}}},
    };
    return cases;
}

// A suite of its own, so that it can be run on fewer paths; it shares the fixture's helpers but
// not the test of the other suite.
class LyingPositionPath : public LyingStreamPath {};

TEST_P(LyingPositionPath, PositionReportsThatLie) {
    int32_t handle = 200;
    lying::Stream oneFrame;
    // 584 payload bytes and the 16-byte header make the 600 on which the positions in the table
    // rest.
    oneFrame.I(584, 0x61);
    ASSERT_EQ(oneFrame.ByteCount(), 600u);
    for (const PositionCase& c : PositionCases()) {
        SCOPED_TRACE(c.name);
        ++handle;
        StreamRecorder recorder;
        ASSERT_EQ(Start(handle, recorder, c.sizeKB), handle);
        size_t frames = 0;
        for (const Step& step : c.steps) {
            if (step.frame) {
                Feed(handle, oneFrame, 2);
                ++frames;
            } else {
                NETCTL_DeliverStreamPos(0, handle, step.total, step.done);
            }
        }
        // Feed waits only after a frame, so this covers a case whose last step is a position
        // report.
        ASSERT_EQ(NETCTL_WaitIdle(kWaitMs), 1);
        EXPECT_TRUE(Stop(handle));
        if (IsDownload(GetParam())) {
            const auto positions = recorder.Positions();
            ASSERT_EQ(positions.size(), c.reports.size());
            for (size_t i = 0; i < positions.size(); ++i) {
                EXPECT_EQ(positions[i].stream, handle);
                EXPECT_EQ(positions[i].total, c.reports[i].total) << "report " << i;
                EXPECT_EQ(positions[i].position, c.reports[i].position) << "report " << i;
            }
        } else {
            EXPECT_TRUE(recorder.Positions().empty()) << "playback never reports positions";
            EXPECT_EQ(recorder.Data().size(), 2 * frames) << "position reports do not stop the frames";
        }
        ExpectAnHonestStreamWorks(handle + 1000);
        NETCTL_ClearScripts();
    }
}

INSTANTIATE_TEST_SUITE_P(EveryPath, LyingStreamPath,
                         ::testing::Values(Path::Live, Path::PlaybackByFile, Path::PlaybackByTime, Path::DownloadPlain,
                                           Path::DownloadAvi),
                         PathName);

// Live view is left out because its export takes no position callback.
INSTANTIATE_TEST_SUITE_P(EveryPathWithPositions, LyingPositionPath,
                         ::testing::Values(Path::PlaybackByFile, Path::PlaybackByTime, Path::DownloadPlain,
                                           Path::DownloadAvi),
                         PathName);

}  // namespace
