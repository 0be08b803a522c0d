// The plain file writer stores header block and payload unchanged, writes its
// buffer on every 40th counted write, keeps and reports what the output
// refuses, and refuses writes while not open.
#include "PlainWriterFrames.h"
#include "ScriptedFileIo.h"
#include "TempDirectory.h"

#include "platform/AviSmallDisk.h"
#include "support/SystemErrors.h"
#ifndef _WIN32
#include "support/FileSizeLimit.h"
#endif
#include "writers/CFileNoConvert.h"

#include <gtest/gtest.h>

#include <QMutex>
#include <QMutexLocker>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using namespace plaintest;

// A writer built on `io` has its write calls counted and can be made to fail by script; one built
// without it goes to the real file system. `file` is only a path: nothing exists there until a
// writer opens it.
class PlainWriterTest : public ::testing::Test {
protected:
    TempDirectory dir;
    const std::string file = dir / "download.bin";
    ScriptedFileIo io;
};

TEST_F(PlainWriterTest, StoresHeaderThenPayloadAndRawDataInCallOrder) {
    CFileNoConvert writer;
    ASSERT_EQ(0, writer.Open(file.c_str(), false));
    const TestFrame iFrame(16, 1000);
    ASSERT_EQ(0, iFrame.WriteTo(writer));
    writer.Close();
    EXPECT_EQ(1016u, std::filesystem::file_size(file));

    ASSERT_EQ(0, writer.Open(file.c_str(), true));  // truncates
    const TestFrame pFrame(8, 3);
    const uint8_t raw[] = {1, 2, 3, 4, 5};
    int32_t taken = -1;
    ASSERT_EQ(0, iFrame.WriteTo(writer));
    ASSERT_EQ(0, writer.WriteRawData(raw, 5, &taken));
    EXPECT_EQ(5, taken);
    ASSERT_EQ(0, pFrame.WriteTo(writer));
    writer.Close();

    // The frame stored before the second Open is absent here: 1016 + 5 + 11 = 1032 bytes in all.
    std::vector<uint8_t> expected = iFrame.Bytes();
    expected.insert(expected.end(), std::begin(raw), std::end(raw));
    const auto p = pFrame.Bytes();
    expected.insert(expected.end(), p.begin(), p.end());
    EXPECT_EQ(expected, FileBytes(file));
}

TEST_F(PlainWriterTest, WritesTheBufferOnEvery40thCountedWrite) {
    CFileNoConvert writer(io);
    const TestFrame frame(8, 10);
    const uint8_t raw[3] = {};
    // Refused writes (before Open, after a failed Open) are not counted.
    EXPECT_EQ(-1, frame.WriteTo(writer));
    EXPECT_EQ(-1, writer.WriteRawData(raw, 3, nullptr));
    EXPECT_EQ(-1, writer.Open((dir / "missing/x.bin").c_str(), false));
    EXPECT_EQ(-1, frame.WriteTo(writer));
    EXPECT_EQ(0, io.writes);

    ASSERT_EQ(0, writer.Open(file.c_str(), false));
    // Frames and raw data share one count: 20 frames of 18 bytes and 19 raw writes of 3 make 417
    // bytes, so it is the count and not the amount that triggers the write after them.
    for (int i = 1; i <= 39; ++i) ASSERT_EQ(0, i % 2 ? frame.WriteTo(writer) : writer.WriteRawData(raw, 3, nullptr));
    EXPECT_EQ(0, io.writes) << "all 39 wait in the writer's buffer";
    EXPECT_EQ(0, frame.WriteTo(writer));
    EXPECT_EQ(1, io.writes) << "the 40th writes the buffer, in one call";
    for (int i = 41; i <= 80; ++i) ASSERT_EQ(0, frame.WriteTo(writer));
    EXPECT_EQ(2, io.writes);

    // The count goes on across Close (which writes what is left) and a new Open.
    ASSERT_EQ(0, frame.WriteTo(writer));
    // Write 81 alone waits here, and Close writes it out in a third call.
    EXPECT_EQ(0, writer.Close());
    EXPECT_EQ(3, io.writes);
    ASSERT_EQ(0, writer.Open(file.c_str(), false));
    // Writes 82 to 119 stay in the buffer and write 120 sends them out; had Open restarted the
    // count, that would come only at 121.
    for (int i = 82; i <= 119; ++i) ASSERT_EQ(0, frame.WriteTo(writer));
    EXPECT_EQ(3, io.writes);
    EXPECT_EQ(0, frame.WriteTo(writer));
    EXPECT_EQ(4, io.writes);
}

struct RefusalCase {
    const char* name;
    // By write call, from the 40th frame on; a write that stores part is
    // followed by one that stores nothing, as a real full disk gives.
    std::map<int, ScriptedFileIo::Failure> writeFailures;
    std::vector<int32_t> results;                          // of frames 40, 41, 42
};

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class PlainWriterRefusalTest : public PlainWriterTest, public ::testing::WithParamInterface<RefusalCase> {};

// Every failure is reported, whatever the error; refused bytes stay and go
// first once the output takes bytes again.
TEST_P(PlainWriterRefusalTest, RefusedBytesAreKeptAndReported) {
    const RefusalCase& c = GetParam();
    CFileNoConvert writer(io);
    ASSERT_EQ(0, writer.Open(file.c_str(), false));
    std::vector<Answered> answers;
    // 39 frames of 1016 bytes wait, one short of the counted write, so frame 40 is the first to
    // meet a scripted failure.
    for (int i = 1; i < 40; ++i) answers.push_back({i, WriteNumbered(writer, i)});
    // The case numbers its calls from 1, the script by all calls made so far, so the calls already
    // made are added.
    for (const auto& [call, failure] : c.writeFailures) io.writeFailures[io.writes + call] = failure;
    for (int i = 40; i <= 42; ++i) {
        answers.push_back({i, WriteNumbered(writer, i)});
        EXPECT_EQ(c.results[static_cast<size_t>(i - 40)], answers.back().result) << "frame " << i;
    }
    EXPECT_EQ(0, writer.Close());
    ExpectWholeFramesInOrder(FileBytes(file), answers, false);
}

// In the first case call 1 takes 20000 of the 40640 waiting bytes, which is 19 whole frames and
// 696 bytes of the 20th, and call 2 takes none, so frame 40 answers -2. Frame 41 then meets no
// failure: the rest goes out from the cut on, and it answers 0. In the last case calls 3 and 4
// refuse that retry too, so frame 41 also answers -2 and frame 42 is the first taken.
INSTANTIATE_TEST_SUITE_P(
    Failures, PlainWriterRefusalTest,
    ::testing::Values(
        RefusalCase{"DiskFullPartWayThroughAFrame",
                    {{1, {20000, syserr::kDiskFull}}, {2, {0, syserr::kDiskFull}}},
                    {-2, 0, 0}},
        RefusalCase{"DiskFullNothingStored", {{1, {0, syserr::kDiskFull}}}, {-2, 0, 0}},
        RefusalCase{"OtherWriteError", {{1, {5, syserr::kOtherWriteError}}, {2, {0, syserr::kOtherWriteError}}},
                    {-2, 0, 0}},
        RefusalCase{"StillFullForTheNextFrame",
                    {{1, {3000, syserr::kDiskFull}},
                     {2, {0, syserr::kDiskFull}},
                     {3, {100, syserr::kDiskFull}},
                     {4, {0, syserr::kDiskFull}}},
                    {-2, -2, 0}}),
    [](const ::testing::TestParamInfo<RefusalCase>& p) { return p.param.name; });

// Frames that wait in the buffer when the writer closes: a close that cannot
// write them says so.
TEST_F(PlainWriterTest, CloseReportsBufferedFramesItCouldNotWrite) {
    CFileNoConvert writer(io);
    ASSERT_EQ(0, writer.Open(file.c_str(), false));
    std::vector<Answered> answers;
    for (int i = 1; i <= 30; ++i) answers.push_back({i, WriteNumbered(writer, i)});
    EXPECT_EQ(0, io.writes);
    io.writeFailures[1] = {10000, syserr::kDiskFull};
    io.writeFailures[2] = {0, syserr::kDiskFull};
    EXPECT_EQ(-2, writer.Close());
    // Nine whole frames and 856 bytes of the tenth: what the output took stays in the file, cut
    // where it stopped.
    EXPECT_EQ(10000u, FileBytes(file).size());
    EXPECT_EQ(0, writer.Close()) << "reported once";
}

TEST_F(PlainWriterTest, RawDataIsOneUnitLikeAFrame) {
    CFileNoConvert writer(io);
    const uint8_t raw[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    int32_t taken = 77;
    EXPECT_EQ(-1, writer.WriteRawData(raw, 10, &taken));
    EXPECT_EQ(77, taken) << "untouched when not open";

    ASSERT_EQ(0, writer.Open(file.c_str(), false));
    EXPECT_EQ(0, writer.WriteRawData(raw, 10, &taken));
    EXPECT_EQ(10, taken) << "buffered";
    // Beyond 16 KiB, so it is written at once together with the 10 bytes that wait before it.
    const std::vector<uint8_t> large(20000, 0x5A);
    // Calls 1 and 2 belong to the large write and call 3 to the next one, which tries the kept
    // bytes first. `taken`, not the result, tells the two -2 answers apart: 20000 means kept and
    // not to be sent again, 0 means dropped.
    io.writeFailures[1] = {4, syserr::kDiskFull};
    io.writeFailures[2] = {0, syserr::kDiskFull};
    io.writeFailures[3] = {0, syserr::kDiskFull};
    EXPECT_EQ(-2, writer.WriteRawData(large.data(), 20000, &taken));
    EXPECT_EQ(20000, taken) << "kept, its write failed";
    EXPECT_EQ(-2, writer.WriteRawData(raw, 10, &taken));
    EXPECT_EQ(0, taken) << "refused: the kept bytes could still not be written";
    EXPECT_EQ(0, writer.WriteRawData(raw, 3, &taken));
    EXPECT_EQ(3, taken);
    EXPECT_EQ(0, writer.Close());
    // 10 + 20000 + 3 bytes: the 10 that were refused with `taken` 0 must not turn up.
    std::vector<uint8_t> expected(raw, raw + 10);
    expected.insert(expected.end(), large.begin(), large.end());
    expected.insert(expected.end(), raw, raw + 3);
    EXPECT_EQ(expected, FileBytes(file));
}

TEST_F(PlainWriterTest, RealFullDeviceShowsOnlyItemsBeyondTheStreamBuffer) {
    if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    CFileNoConvert writer;
    ASSERT_EQ(0, writer.Open("/dev/full", false));
    EXPECT_EQ(0, TestFrame(16, 100).WriteTo(writer));       // buffered
    EXPECT_EQ(-2, TestFrame(16, 1 << 20).WriteTo(writer));  // written through at once
    EXPECT_EQ(-2, writer.Close()) << "what was buffered is lost, and said so";
}

// The output refuses bytes for real: a small file system that fills, or the
// process's file-size limit. Part-way the fault goes (space is freed, the
// limit lifted), or it lasts to the close.
enum class Fault { kSmallDisk, kFileSizeLimit };

struct RealCase {
    const char* name;
    Fault fault;
    int frames;       // handed over; the fault comes after about 10 frames
    bool faultGoes;   // 20 frames after the first -2
    int32_t closed;   // Close's result
};

void PrintTo(const RealCase& c, std::ostream* os) { *os << c.name; }

constexpr size_t kRoomLeft = 10000;  // bytes the output takes before it refuses

// Hands the frames over, lifting the fault when the case says so; the
// answers and Close's result go to `report`, the file's bytes to `copy`.
int WriteThroughFault(const RealCase& c, const std::string& directory, const std::function<void()>& lift,
                      const std::string& copy, const std::string& report) {
    CFileNoConvert writer;
    // The codes reach the caller as a status: 3 for an open that failed, 5 for a copy that failed;
    // the caller's own 2 means that the disk could not be filled.
    if (writer.Open((directory + "/download.bin").c_str(), false) != 0) return 3;
    std::ofstream answers(report);
    int firstFull = 0;
    for (int i = 1; i <= c.frames; ++i) {
        const int32_t result = WriteNumbered(writer, i);
        // The first -2 fixes the moment of lifting: if it comes at frame 40, where the buffer is
        // first written, the fault goes after frame 60 has been answered and frame 61 is the first
        // that can profit.
        if (result == -2 && firstFull == 0) firstFull = i;
        if (c.faultGoes && firstFull != 0 && i == firstFull + 20) lift();
        answers << i << ' ' << result << '\n';
    }
    // Frames count from 1, so number 0 marks the line with Close's answer.
    answers << 0 << ' ' << writer.Close() << '\n';
    std::error_code error;
    std::filesystem::copy_file(directory + "/download.bin", copy, std::filesystem::copy_options::overwrite_existing,
                               error);
    return error ? 5 : 0;
}

class PlainWriterRealFaultTest : public PlainWriterTest, public ::testing::WithParamInterface<RealCase> {};

TEST_P(PlainWriterRealFaultTest, EveryTakenFrameIsInTheFileWholeAndInOrder) {
    const RealCase& c = GetParam();
    const std::string copy = dir / "copy.bin";
    const std::string report = dir / "answers";
    int status = 0;
    if (c.fault == Fault::kSmallDisk) {
        status = avitest::RunOnSmallDisk(dir / "disk", 1 << 20, [&](const std::string& disk) {
            if (!avitest::FillLeaving(disk, "filler", kRoomLeft)) return 2;
            return WriteThroughFault(c, disk, [&] { std::filesystem::remove(disk + "/filler"); }, copy, report);
        });
        if (status == avitest::kSmallDiskUnavailable) GTEST_SKIP() << "no small file system here (needs root)";
    } else {
#ifdef _WIN32
        GTEST_SKIP() << "no file-size limit on Windows";
#else
        testsupport::FileSizeLimit limit(kRoomLeft);
        ASSERT_TRUE(limit.Active());
        status = WriteThroughFault(c, dir.Path(), [&] { limit.Lift(); }, copy, report);
#endif
    }
    ASSERT_EQ(0, status);

    std::vector<Answered> answers;
    // Neither 0 nor -2, so a report without Close's line fails the check below.
    int32_t closed = 1;
    std::ifstream in(report);
    for (Answered a{}; in >> a.number >> a.result;) {
        if (a.number == 0) closed = a.result;
        else answers.push_back(a);
    }
    ASSERT_EQ(static_cast<size_t>(c.frames), answers.size());
    EXPECT_EQ(c.closed, closed);
    const std::vector<uint8_t> bytes = FileBytes(copy);
    ExpectWholeFramesInOrder(bytes, answers, closed == -2);
    const bool refusedDuring =
        std::any_of(answers.begin(), answers.end(), [](const Answered& a) { return a.result == -2; });
    EXPECT_TRUE(refusedDuring || closed == -2) << "the client hears of it";
    if (c.faultGoes) {
        EXPECT_TRUE(refusedDuring);
        EXPECT_EQ(0, answers.back().result);
        // The output took about 10000 bytes before it refused, so twice that shows later writes
        // reached the file.
        EXPECT_GT(bytes.size(), 2 * kRoomLeft) << "writing went on once the fault went";
    } else {
        // The 4096 are a tolerance: 5904 bytes or more pass.
        EXPECT_GE(bytes.size() + 4096, kRoomLeft) << "what fitted is stored";
    }
}

// With 200 frames the 40th write meets the fault and later ones run after it has gone. With 30
// frames no write is due by count, so the refusal first shows in Close, which answers -2.
INSTANTIATE_TEST_SUITE_P(
    Faults, PlainWriterRealFaultTest,
    ::testing::Values(RealCase{"SmallDiskFreedPartWay", Fault::kSmallDisk, 200, true, 0},
                      RealCase{"SmallDiskFullAtTheClose", Fault::kSmallDisk, 30, false, -2},
                      RealCase{"SizeLimitLiftedPartWay", Fault::kFileSizeLimit, 200, true, 0},
                      RealCase{"SizeLimitReachedAtTheClose", Fault::kFileSizeLimit, 30, false, -2}),
    [](const ::testing::TestParamInfo<RealCase>& p) { return p.param.name; });


// Frames of a few KB wait in the stream's buffer; a frame of 16 KiB or more
// reaches the file at once, with what waited before it.
TEST_F(PlainWriterTest, LargeFramesReachTheFileAtOnce) {
    CFileNoConvert writer;
    ASSERT_EQ(0, writer.Open(file.c_str(), false));
    struct Step {
        TestFrame frame;
        uintmax_t sizeAfter;
    };
    constexpr uintmax_t kLarge = 16 * 1024;
    // 18032 + 16383 + 16384 = 50799 bytes: the fourth frame carries out the three that wait before
    // it.
    constexpr uintmax_t kFirstFour = 2 * 9016 + (kLarge - 1) + kLarge;
    // The third frame measures 16 + 16367 = 16383 bytes, one too few, and waits although 34415
    // bytes are then held; the fourth has exactly 16384 and goes out. It is the size of the single
    // frame that decides, not the sum waiting. The 316 bytes of the fifth wait until the sixth
    // brings the file to 251155.
    const Step steps[] = {{TestFrame(16, 9000), 0},
                          {TestFrame(16, 9000), 0},
                          {TestFrame(16, kLarge - 17), 0},
                          {TestFrame(16, kLarge - 16), kFirstFour},
                          {TestFrame(16, 300), kFirstFour},
                          {TestFrame(40, 200000), kFirstFour + 316 + 200040}};
    for (const Step& step : steps) {
        ASSERT_EQ(0, step.frame.WriteTo(writer));
        EXPECT_EQ(step.sizeAfter, std::filesystem::file_size(file)) << step.frame.payload.size();
    }
    writer.Close();
}

TEST_F(PlainWriterTest, OpenInAMissingDirectoryFailsAndCreatesNothing) {
    CFileNoConvert writer;
    EXPECT_EQ(-1, writer.Open((dir / "no/such/dir/a.bin").c_str(), false));
    EXPECT_FALSE(std::filesystem::exists(dir / "no"));
    EXPECT_EQ(-1, TestFrame(8, 1).WriteTo(writer));
    EXPECT_EQ(-1, writer.Open(nullptr, false));
}

TEST_F(PlainWriterTest, ClosedWriterRefusesWritesAndTouchesNoFile) {
    CFileNoConvert never(io);
    EXPECT_EQ(0, never.Close());
    EXPECT_EQ(-1, TestFrame(8, 1).WriteTo(never));

    CFileNoConvert writer(io);
    ASSERT_EQ(0, writer.Open(file.c_str(), false));
    ASSERT_EQ(0, TestFrame(8, 1).WriteTo(writer));
    EXPECT_EQ(0, writer.Close());
    EXPECT_EQ(0, writer.Close());
    const int writesBefore = io.writes;
    int32_t taken = 77;
    EXPECT_EQ(-1, TestFrame(8, 1).WriteTo(writer));
    EXPECT_EQ(-1, writer.WriteRawData(reinterpret_cast<const uint8_t*>("x"), 1, &taken));
    EXPECT_EQ(77, taken);
    EXPECT_EQ(writesBefore, io.writes);
    EXPECT_EQ(9u, std::filesystem::file_size(file));
}

TEST_F(PlainWriterTest, UnusableFramesAreRefusedAndNotCounted) {
    CFileNoConvert writer(io);
    ASSERT_EQ(0, writer.Open(file.c_str(), false));
    // Each call below spoils one pointer or length and keeps the others usable, so the checks are
    // met one by one.
    TestFrame frame(8, 4);
    EXPECT_EQ(-1, writer.WriteFrame(frame.header.data(), 8, 0, 0, 0, nullptr));
    EXPECT_EQ(-1, writer.WriteFrame(nullptr, 8, 0, 0, 0, &frame.record));
    EXPECT_EQ(-1, writer.WriteFrame(frame.header.data(), -1, 0, 0, 0, &frame.record));
    EXPECT_EQ(-1, writer.WriteRawData(nullptr, 4, nullptr));
    EXPECT_EQ(-1, writer.WriteRawData(frame.payload.data(), -4, nullptr));
    // payloadLength is still 4, so the frame claims bytes that have no address.
    frame.record.payload = nullptr;
    EXPECT_EQ(-1, frame.WriteTo(writer));
    EXPECT_EQ(0, io.writes);
}

TEST_F(PlainWriterTest, ReopeningTheOpenFileKeepsNothingOfTheOldStream) {
    CFileNoConvert writer;
    ASSERT_EQ(0, writer.Open(file.c_str(), false));
    ASSERT_EQ(0, TestFrame(16, 100).WriteTo(writer));  // still in the stream's buffer
    // Opened again without a Close: the 116 bytes still waiting must not slip into the new file,
    // which ends up with the 13 bytes of the second frame alone.
    ASSERT_EQ(0, writer.Open(file.c_str(), false));
    const TestFrame second(8, 5);
    ASSERT_EQ(0, second.WriteTo(writer));
    writer.Close();
    EXPECT_EQ(second.Bytes(), FileBytes(file));
}

TEST_F(PlainWriterTest, DestroyingThroughTheInterfaceCompletesTheFile) {
    std::unique_ptr<CDecodeConvert> writer(new CFileNoConvert);
    ASSERT_EQ(0, writer->Open(file.c_str(), false));
    ASSERT_EQ(0, TestFrame(16, 1000).WriteTo(*writer));
    // Deletes through the base pointer, which needs a virtual destructor in CDecodeConvert; with
    // no Close called, the destructor has to write the waiting 1016 bytes.
    writer.reset();
    EXPECT_EQ(1016u, std::filesystem::file_size(file));
}

TEST_F(PlainWriterTest, WriteRacingCloseIsWhollyStoredOrNotAtAll) {
    CFileNoConvert writer;
    ASSERT_EQ(0, writer.Open(file.c_str(), false));
    const TestFrame frame(16, 5000);  // beyond the stream buffer: real writes
    QMutex lock;                      // guards `written` for the wait below
    // Waits through QMutex's own lock and unlock, which ThreadSanitizer sees
    // (QWaitCondition unlocks inside Qt, where it does not).
    std::condition_variable_any progressed;
    int written = 0;
    std::thread delivery([&] {
        // Ends at the first write that is refused, which happens once Close has run on the other
        // thread.
        while (frame.WriteTo(writer) == 0) {
            QMutexLocker locker(&lock);
            ++written;
            progressed.notify_all();
        }
    });
    {
        QMutexLocker locker(&lock);
        // Waits for 50 writes so that Close falls into a running delivery; the wait gives up
        // `lock` so that the other thread can count.
        while (written < 50)
            if (progressed.wait_for(lock, std::chrono::seconds(30)) == std::cv_status::timeout) break;
    }
    writer.Close();
    // The join comes before the checks because they read `written` without the lock.
    delivery.join();
    EXPECT_GE(written, 50);
    // Each frame that was answered 0 adds exactly 5016 bytes, 50 of them 250800, so a half-stored
    // frame or one stored but refused would show.
    EXPECT_EQ(static_cast<uintmax_t>(written) * 5016u, std::filesystem::file_size(file));
}

}  // namespace
