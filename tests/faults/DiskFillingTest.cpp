// The disk fills part-way through a download. The process's file-size limit
// (RLIMIT_FSIZE) stops the file from growing as a full disk would: the
// kernel stores what fits and refuses every write beyond it. The client is
// told through its progress callback, the stop still closes the file, and
// what was stored is a readable beginning of the recording.
#include "DisconnectAndDiskFixture.h"

#include "platform/AviPeerTools.h"
#include "support/FileSizeLimit.h"

#include <algorithm>
#include <map>

using namespace faulttest;
using testsupport::FileSizeLimit;
using testsupport::PosCall;
using testsupport::StreamRecorder;

namespace {

constexpr int32_t kDiskFull = -2;

bool HasDiskFull(const std::vector<PosCall>& positions) {
    return std::any_of(positions.begin(), positions.end(), [](const PosCall& p) { return p.position == kDiskFull; });
}

// ffprobe's video packets of an AVI file, in file order.
std::vector<avitest::Fields> VideoPackets(const std::string& file) {
    std::vector<avitest::Fields> packets;
    for (avitest::Fields& packet : avitest::ProbePackets(file))
        if (packet.at("stream_index") == "0") packets.push_back(std::move(packet));
    return packets;
}

enum class Writer { kAvi, kPlain, kLibrary };

struct DiskCase {
    const char* name;
    Writer writer;
    rlim_t limit;          // bytes the file may grow to
    bool stopAtDiskFull;  // stop at the first report of it (else once the total is reached)
};

class DiskFilling : public RecorderTest {
protected:
    static const char* FileName(Writer writer) {
        switch (writer) {
        case Writer::kAvi: return "download.avi";
        case Writer::kPlain: return "download.bin";
        case Writer::kLibrary: return "library.bin";
        }
        return "";
    }

    // Downloads the recording into `file` and stops once the progress has
    // reached the total or, when asked, at the first disk-full report.
    // Returns the progress reports.
    std::vector<PosCall> Download(Writer writer, const std::string& file, bool stopAtDiskFull) {
        RecordFileInfo recording = m_recording;
        recording.directDownload = writer == Writer::kLibrary ? 1 : 0;
        StreamRecorder recorder;
        const int32_t stream =
            Pexa_DownLoadByRecordFile(m_login, 0, &recording, file.c_str(), &StreamRecorder::OnPos, &recorder);
        EXPECT_GT(stream, 0);
        if (stream <= 0) return {};
        EXPECT_TRUE(WaitUntil([&] {
            const std::vector<PosCall> positions = recorder.Positions();
            return ReachedTotal(positions) || (stopAtDiskFull && HasDiskFull(positions));
        }));
        EXPECT_EQ(Pexa_StopDownLoad(stream, 0, 0), 1);
        return recorder.Positions();
    }

    // The file of a download that no fault cut short, one per writer.
    const std::string& Whole(Writer writer) {
        std::string& path = m_whole[writer];
        if (path.empty()) {
            path = Path((std::string("whole-") + FileName(writer)).c_str());
            Download(writer, path, false);
        }
        return path;
    }

    std::map<Writer, std::string> m_whole;
};

TEST_F(DiskFilling, TheClientIsToldAndTheStoredBeginningStaysReadable) {
    // The AVI layer gathers about 1 MiB before it writes, so its limit is
    // met by that first large write, well inside the recording.
    const DiskCase cases[] = {
        {"plain file, run to the end", Writer::kPlain, 256 * 1024, false},
        {"AVI file, run to the end", Writer::kAvi, 512 * 1024, false},
        {"AVI file, stopped at the report", Writer::kAvi, 512 * 1024, true},
        {"file written by the library", Writer::kLibrary, 256 * 1024, true},
    };
    for (const DiskCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string& whole = Whole(c.writer);
        const std::vector<uint8_t> wholeBytes = testsupport::ReadFile(whole);
        ASSERT_GT(wholeBytes.size(), 3 * c.limit) << "the limit lies well inside the recording";
        const std::string cut = Path(FileName(c.writer));

        const ProcessCounts before;
        std::vector<PosCall> positions;
        {
            FileSizeLimit limit(c.limit);
            ASSERT_TRUE(limit.Active());
            positions = Download(c.writer, cut, c.stopAtDiskFull);
        }
        ProcessCounts after;
        EXPECT_TRUE(ProcessCounts::BackTo(before, &after)) << "file closed, watchdog ended: before " << before
                                                           << ", after " << after;
        EXPECT_TRUE(WaitUntil([] { return NETCTL_SimulatedStreams() == 0; }));

        // Told part-way: a disk-full report after the first position and
        // before the progress reaches the total; the rest are rising
        // positions within the total.
        size_t firstFull = positions.size(), firstComplete = positions.size();
        int32_t last = 0;
        for (size_t i = 0; i < positions.size(); ++i) {
            const PosCall& p = positions[i];
            if (p.position == kDiskFull) {
                firstFull = std::min(firstFull, i);
                continue;
            }
            ASSERT_GE(p.position, last) << "report " << i;
            ASSERT_LE(static_cast<uint32_t>(p.position), p.total) << "report " << i;
            last = p.position;
            if (static_cast<uint32_t>(p.position) == p.total) firstComplete = std::min(firstComplete, i);
        }
        ASSERT_LT(firstFull, positions.size()) << "the full disk is reported";
        EXPECT_GT(firstFull, 0u) << "the fault comes part-way, not at the start";
        EXPECT_LT(firstFull, firstComplete) << "reported before the download looks complete";
        if (c.writer == Writer::kLibrary) {
            EXPECT_EQ(positions.back().position, kDiskFull) << "the library stops writing";
            EXPECT_EQ(firstComplete, positions.size()) << "and never reports the download complete";
        }

        const std::vector<uint8_t> stored = testsupport::ReadFile(cut);
        ASSERT_GT(stored.size(), 0u);
        ASSERT_LE(stored.size(), c.limit);
        if (c.writer != Writer::kAvi) {
            EXPECT_EQ(stored.size(), c.limit) << "every byte that fitted is stored";
            EXPECT_TRUE(std::equal(stored.begin(), stored.end(), wholeBytes.begin()))
                << "the file is the beginning of the whole download";
            continue;
        }
        if (!avitest::HasTool("ffprobe")) continue;  // the plain and library cases still count
        const std::vector<avitest::Fields> wholeVideo = VideoPackets(whole), cutVideo = VideoPackets(cut);
        ASSERT_FALSE(cutVideo.empty()) << "at least the first frame";
        ASSERT_LT(cutVideo.size(), wholeVideo.size());
        for (size_t i = 0; i < cutVideo.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(cutVideo[i].at("size"), wholeVideo[i].at("size"));
            EXPECT_EQ(cutVideo[i].at("flags"), wholeVideo[i].at("flags"));
            EXPECT_EQ(cutVideo[i].at("pts"), wholeVideo[i].at("pts"));
        }
        const avitest::ToolRun decode = avitest::RunTool({"ffmpeg", "-v", "error", "-i", cut, "-f", "null", "-"});
        EXPECT_EQ(decode.exitCode, 0);
        EXPECT_EQ(decode.err, "");
    }
}

}  // namespace
