// Downloads of the simulated recordings: streamed through the record
// callback, and written by the library into a file; their bytes, positions,
// pacing switch, stops and failures.
#include "ParsedStream.h"
#include "SimMedia.h"
#include "StreamCollector.h"

#include <atomic>
#include <filesystem>

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

using namespace netsdktest;

namespace {

namespace fs = std::filesystem;

// Too slow to progress while a test looks: a picture every 10^9 seconds.
constexpr double kStill = 1e-9;

// True while this process has the file open.
#ifdef _WIN32
// No /proc here: a file that is open anywhere cannot be opened for
// exclusive use.
bool IsOpen(const fs::path& file) {
    // Share mode 0 asks for exclusive use, which fails while another handle is open. OPEN_EXISTING
    // keeps the probe from creating the file.
    const HANDLE handle = ::CreateFileW(file.wstring().c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                        FILE_ATTRIBUTE_NORMAL, nullptr);
    // A failed open skips CloseHandle, so the error read on the next line is still the one
    // CreateFileW set.
    if (handle != INVALID_HANDLE_VALUE) ::CloseHandle(handle);
    // Other failures, such as a missing file, count as not open.
    return handle == INVALID_HANDLE_VALUE && ::GetLastError() == ERROR_SHARING_VIOLATION;
}
#else
bool IsOpen(const fs::path& file) {
    // On Linux each entry here is a symbolic link from a descriptor of this process to what it has
    // open.
    for (const auto& fd : fs::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        // A descriptor may vanish between listing and reading, the one used for the listing
        // included. The error_code overload then yields an empty path instead of throwing. Paths
        // are compared as text, so callers pass absolute ones.
        if (fs::read_symlink(fd.path(), error) == file) return true;
    }
    return false;
}
#endif

// Stream and ToFile start the two kinds of download with the same collector type, so that a test
// can compare their bytes and reports. Each test works in its own run of the temporary directory,
// which TearDown removes.
class SimDownload : public SimStreamTest {
protected:
    int32_t Stream(const std::string& name, StreamCollector& into) {
        const NetFileRecord record = FileRecord(0, name);
        return NETSDK_DownloadByFileStream(login, &record, &StreamCollector::OnPos, &StreamCollector::OnChunk, &into);
    }
    // No data callback is passed, since the library writes the bytes itself and the collector
    // receives progress reports.
    int32_t ToFile(const std::string& name, const std::string& path, StreamCollector& into, int32_t channel = 0) {
        const NetFileRecord record = FileRecord(channel, name);
        return NETSDK_DownloadByFile(login, &record, path.c_str(), &StreamCollector::OnFileProgress, &into);
    }
    int32_t SizeKBOf(const std::string& name) {
        // Channel 0 has four recordings, so eight places hold the whole result of the day's
        // search. A name that is not found gives -1, which no real size equals.
        NetFileRecord files[8];
        int32_t found = 0;
        const NetFindCondition condition = Condition(0, 0, At(0, 0, 0), At(23, 0, 0));
        EXPECT_EQ(NETSDK_FindFile(login, &condition, files, 8, &found, 5000), 1);
        for (int32_t i = 0; i < found; ++i)
            if (files[i].fileName == name) return files[i].fileSizeKB;
        return -1;
    }
    void SetDelivery(double pace, uint32_t rate) {
        const NetDeliverySettings settings = DeliveryOf(pace, rate);
        ASSERT_EQ(NETCTL_SetDelivery(&settings), 1);
    }

    // The process id keeps test processes that run at the same time out of each other's files.
    const fs::path directory = fs::temp_directory_path() / ("netsdk-downloads-" + std::to_string(getpid()));
    void SetUp() override {
        SimStreamTest::SetUp();
        fs::create_directories(directory);
    }
    void TearDown() override {
        // The base class goes first because it ends the streams and waits for their threads.
        // Removing the directory earlier could hit files that are still being written.
        SimStreamTest::TearDown();
        fs::remove_all(directory);
    }
    // Members, so that they outlive every stream of the test.
    StreamCollector collector, second;
};

TEST_F(SimDownload, StreamedDownloadDeliversExactlyTheRecordingsBytes) {
    const int32_t stream = Stream("a.rec", collector);
    ASSERT_GT(stream, 0);
    // Command 3 with value 3 takes a download off the timing of its pictures and onto the delivery
    // rate.
    ASSERT_EQ(NETSDK_PlayBackControl(stream, 3, 3), 1);
    const uint64_t total = State(stream).total;
    // The wait is for a position report that equals the total, so the bytes read afterwards are
    // the complete recording.
    ASSERT_TRUE(collector.WaitForDone(static_cast<int64_t>(total)));
    const std::vector<uint8_t> bytes = collector.Bytes();
    ASSERT_EQ(bytes.size(), total);
    // Sizes are rounded up to whole kilobytes: 1024 bytes give 1, and 1025 give (1025 + 1023) /
    // 1024 = 2.
    EXPECT_EQ(SizeKBOf("a.rec"), static_cast<int32_t>((total + 1023) / 1024)) << "the size a search reports";
    EXPECT_EQ(collector.DataTypes(), std::set<int32_t>{NETSDK_DATA_STREAM});

    const std::vector<ParsedFrame> frames = ParseStream(bytes, collector.Chunks());
    const std::vector<uint8_t> video = ReadFile(VideoFixture()), audio = ReadFile(AudioFixture());
    // The recording is longer than the fixture, so the expected bytes are the fixture joined to
    // itself, with no gap or repeated header at the seam.
    std::vector<uint8_t> twice = video;
    twice.insert(twice.end(), video.begin(), video.end());
    EXPECT_TRUE(JoinedPayloads(frames, PARSER_FRAME_KIND_VIDEO) == twice) << "10 s: the 5 s fixture twice";
    std::vector<uint8_t> sound = audio;
    sound.insert(sound.end(), audio.begin(), audio.end());
    EXPECT_TRUE(JoinedPayloads(frames, PARSER_FRAME_KIND_AUDIO) == sound);

    // Starting from 0 with a strict comparison rejects a report of no progress as well as a
    // repeated position.
    int64_t done = 0;
    for (const auto& p : collector.Positions()) {
        EXPECT_EQ(p.total, total);
        EXPECT_GT(p.done, done) << "positions rise";
        done = p.done;
    }
    EXPECT_EQ(NETSDK_StopPlayBack(stream), 1);
    EXPECT_EQ(NETSDK_StopPlayBack(stream), 0) << "stopped already";
}

TEST_F(SimDownload, CommandThreeThreeSwitchesFromRealTimeToTheDeliveryRate) {
    // At this pace the pictures would take practically forever, so finishing after the switch
    // proves that their timing no longer applies.
    SetDelivery(kStill, 0);
    const int32_t stream = Stream("b.rec", collector);
    ASSERT_GT(stream, 0);
    const NetStreamState before = State(stream);
    EXPECT_EQ(before.fullSpeed, 0);
    EXPECT_LT(before.delivered, before.total) << "timed by its pictures, it cannot be done";
    ASSERT_EQ(NETSDK_PlayBackControl(stream, 3, 3), 1);
    EXPECT_TRUE(collector.WaitForDone(static_cast<int64_t>(before.total)));
    EXPECT_EQ(collector.Bytes().size(), before.total);
}

TEST_F(SimDownload, PausedDownloadResumesWithoutLoss) {
    // Pausing from the callback runs inside the first delivery, before a second can begin. A pause
    // sent from the test's thread could come several chunks too late.
    collector.afterChunk = [](int32_t stream, size_t chunks) {
        if (chunks == 1) NETSDK_PlayBackControl(stream, 0, 0);
    };
    const int32_t stream = Stream("b.rec", collector);
    ASSERT_GT(stream, 0);
    // This command may reach the stream before or after the pause from the callback. In either
    // order the stream must hold after one chunk.
    ASSERT_EQ(NETSDK_PlayBackControl(stream, 3, 3), 1);
    ASSERT_TRUE(collector.WaitForChunks(1));
    // The offset equals the size of the first chunk once the stream has taken note of it and come
    // to rest.
    ASSERT_TRUE(WaitUntil([&] { return State(stream).delivered == collector.Chunks()[0]; }));
    EXPECT_EQ(collector.ChunkCount(), 1u);
    ASSERT_EQ(NETSDK_PlayBackControl(stream, 1, 0), 1);
    EXPECT_TRUE(collector.WaitForDone(static_cast<int64_t>(State(stream).total)));
    EXPECT_EQ(collector.Bytes().size(), State(stream).total);
}

TEST_F(SimDownload, LibraryWritesTheFileAndReportsProgress) {
    // A streamed download of the same recording provides the reference bytes and size for the
    // file.
    const int32_t streamed = Stream("a.rec", second);
    ASSERT_EQ(NETSDK_PlayBackControl(streamed, 3, 3), 1);
    ASSERT_TRUE(second.WaitForDone(static_cast<int64_t>(State(streamed).total)));

    const fs::path path = directory / "a.bin";
    const uint64_t size = second.Bytes().size();
    std::atomic<int> completeAtLastReport{-1};  // -1 until the last report
    // The hook runs during the report itself, so it sees the file as a client would at that
    // moment. Looking after the wait would not show whether the file was closed in time. Reports
    // before the final one leave the flag at -1.
    collector.afterReport = [&](int64_t done) {
        if (static_cast<uint64_t>(done) == size) completeAtLastReport = !IsOpen(path) && fs::file_size(path) == size;
    };
    const int32_t stream = ToFile("a.rec", path.string(), collector);
    ASSERT_GT(stream, 0);
    const NetStreamState state = State(stream);
    EXPECT_EQ(state.kind, NETCTL_STREAM_FILE_DOWNLOAD);
    // A download to a file runs at the delivery rate from its start, without the 3/3 command that
    // a streamed one needs.
    EXPECT_EQ(state.fullSpeed, 1);
    EXPECT_EQ(state.total, size);
    // Waiting for the flag, and not just for the final position, ensures that the hook has
    // finished its checks.
    ASSERT_TRUE(WaitUntil([&] { return completeAtLastReport.load() != -1; }));
    EXPECT_EQ(completeAtLastReport.load(), 1) << "closed and complete by the last report";
    EXPECT_TRUE(ReadFile(path.string()) == second.Bytes()) << "the same bytes as the streamed download";
    int64_t done = 0;
    for (const auto& p : collector.Positions()) {
        EXPECT_EQ(p.total, state.total);
        EXPECT_GT(p.done, done);
        done = p.done;
    }
    EXPECT_EQ(collector.ChunkCount(), 0u) << "no data reaches the callback";
    // The hook refers to local variables, so the stream is stopped while they still exist.
    EXPECT_EQ(NETSDK_StopPlayBack(stream), 1);
    NETSDK_StopPlayBack(streamed);
}

TEST_F(SimDownload, StopEndsALibraryDownloadAndClosesItsFile) {
    SetDelivery(0, 1);  // one byte a second: no chunk is ever due
    const fs::path path = directory / "slow.bin";
    const int32_t stream = ToFile("a.rec", path.string(), collector);
    ASSERT_GT(stream, 0);
    // The file is opened before the start returns, so no wait is needed here.
    EXPECT_TRUE(IsOpen(path));
    EXPECT_EQ(NETSDK_StopPlayBack(stream), 1);
    EXPECT_FALSE(IsOpen(path)) << "closed when the stop returns";
    EXPECT_EQ(NETCTL_SimulatedStreams(), 0);
    // Stopping early keeps the partial file, and removing it is left to the caller.
    EXPECT_TRUE(fs::exists(path));
}

TEST_F(SimDownload, LibraryDownloadsThatCannotStartReturnZeroAndLeaveNoFile) {
    struct Case {
        const char* what;
        std::string name;
        fs::path path;
        int32_t channel;
    };
    // Each case spoils one argument and keeps the rest valid. a.rec belongs to channel 0, so the
    // last one shows that a name alone does not find a recording.
    const Case cases[] = {
        {"a directory that does not exist", "a.rec", directory / "missing" / "a.bin", 0},
        {"an unknown recording", "none.rec", directory / "none.bin", 0},
        {"the wrong channel", "a.rec", directory / "wrong.bin", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ToFile(c.name, c.path.string(), collector, c.channel), 0);
        // A refused start must not leave an empty file behind, which would happen if the file were
        // created before the recording was looked up.
        EXPECT_FALSE(fs::exists(c.path));
    }
    const NetFileRecord a = FileRecord(0, "a.rec");
    EXPECT_EQ(NETSDK_DownloadByFile(login, &a, nullptr, nullptr, nullptr), 0) << "no file name";
    EXPECT_EQ(NETSDK_DownloadByFile(login, nullptr, "x", nullptr, nullptr), 0) << "no record";
    // The record and the path are usable here, so the refusal comes from the login.
    EXPECT_EQ(NETSDK_DownloadByFile(99, &a, (directory / "x").string().c_str(), nullptr, nullptr), 0) << "unknown login";
    EXPECT_EQ(NETCTL_SimulatedStreams(), 0);
}

TEST_F(SimDownload, WriteFailureIsReportedAndWritingStops) {
    // On Linux this device opens normally but fails writes for lack of space. The start therefore
    // succeeds and the failure appears later, in a progress report.
    const int32_t stream = ToFile("a.rec", "/dev/full", collector);
    ASSERT_GT(stream, 0);
    ASSERT_TRUE(collector.WaitForDone(NETSDK_PROGRESS_WRITE_FAILED));
    // The state is polled because it may change slightly after the report that the line above
    // waited for.
    EXPECT_TRUE(WaitUntil([&] { return State(stream).failed == 1; }));
    EXPECT_FALSE(IsOpen("/dev/full"));
    // A failed download keeps its handle until it is stopped.
    EXPECT_EQ(NETSDK_StopPlayBack(stream), 1);
}

TEST_F(SimDownload, StopFromInsideTheRecordCallback) {
    std::atomic<int32_t> stopped{-1};
    // The stop runs on the thread that delivers the chunk, so it cannot wait for that delivery to
    // end without blocking itself.
    collector.afterChunk = [&](int32_t stream, size_t chunks) {
        if (chunks == 3) stopped = NETSDK_StopPlayBack(stream);
    };
    const int32_t stream = Stream("a.rec", collector);
    ASSERT_EQ(NETSDK_PlayBackControl(stream, 3, 3), 1);
    ASSERT_TRUE(WaitUntil([&] { return stopped.load() != -1; }));
    EXPECT_EQ(stopped.load(), 1);
    // The stream's thread can end only after the callback has returned, hence the polling instead
    // of a direct check.
    EXPECT_TRUE(WaitUntil([] { return NETCTL_SimulatedStreams() == 0; }));
    EXPECT_EQ(collector.ChunkCount(), 3u);
    // A report follows its chunk, so chunks 1 and 2 have theirs, and the stop inside chunk 3
    // suppresses the third.
    EXPECT_EQ(collector.Positions().size(), 2u) << "no report after the stop";
}

}  // namespace
