// The plain file writer stores header block and payload unchanged, flushes on
// every 40th counted write, reports a full disk as -2, and refuses writes
// while not open.
#include "ScriptedFileIo.h"
#include "TempDirectory.h"

#include "support/SystemErrors.h"
#include "writers/CFileNoConvert.h"

#include <gtest/gtest.h>

#include <QMutex>
#include <QMutexLocker>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

namespace {

// One frame as the session hands it over: header block and ParserFrame.
struct TestFrame {
    TestFrame(size_t headerLength, size_t payloadLength) : header(headerLength), payload(payloadLength) {
        for (size_t i = 0; i < header.size(); ++i) header[i] = static_cast<uint8_t>(0xA0 + i);
        for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<uint8_t>(i * 7);
        record.payload = payload.data();
        record.payloadLength = static_cast<uint32_t>(payload.size());
        record.kind = PARSER_FRAME_KIND_VIDEO;
    }
    int32_t WriteTo(CDecodeConvert& writer) const {
        return writer.WriteFrame(header.data(), static_cast<int32_t>(header.size()), 352, 288, 25, &record);
    }
    std::vector<uint8_t> Bytes() const {
        std::vector<uint8_t> bytes = header;
        bytes.insert(bytes.end(), payload.begin(), payload.end());
        return bytes;
    }

    std::vector<uint8_t> header;
    std::vector<uint8_t> payload;
    ParserFrame record{};
};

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

    std::vector<uint8_t> expected = iFrame.Bytes();
    expected.insert(expected.end(), std::begin(raw), std::end(raw));
    const auto p = pFrame.Bytes();
    expected.insert(expected.end(), p.begin(), p.end());
    EXPECT_EQ(expected, FileBytes(file));
}

TEST_F(PlainWriterTest, FlushesOnEvery40thCountedWrite) {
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
    for (int i = 1; i <= 39; ++i) ASSERT_EQ(0, i % 2 ? frame.WriteTo(writer) : writer.WriteRawData(raw, 3, nullptr));
    EXPECT_EQ(0, io.flushes);
    // The 40th flushes even though it stored nothing (an error other than a
    // full disk is not reported).
    io.writeFailures[io.writes + 1] = {0, EIO};
    io.writeFailures[io.writes + 2] = {0, EIO};
    EXPECT_EQ(0, frame.WriteTo(writer));
    EXPECT_EQ(1, io.flushes);
    for (int i = 41; i <= 80; ++i) ASSERT_EQ(0, frame.WriteTo(writer));
    EXPECT_EQ(2, io.flushes);

    // The count goes on across Close and a new Open.
    writer.Close();
    ASSERT_EQ(0, writer.Open(file.c_str(), false));
    for (int i = 81; i <= 119; ++i) ASSERT_EQ(0, frame.WriteTo(writer));
    EXPECT_EQ(2, io.flushes);
    EXPECT_EQ(0, frame.WriteTo(writer));
    EXPECT_EQ(3, io.flushes);
}

struct DiskCase {
    const char* name;
    std::map<int, ScriptedFileIo::Failure> writeFailures;  // 1: header, 2: payload
    std::map<int, int> flushFailures;
    int32_t result;
    size_t storedFromFrame;  // bytes of the 40th frame that reach the file
};

void PrintTo(const DiskCase& c, std::ostream* os) { *os << c.name; }

class PlainWriterDiskTest : public PlainWriterTest, public ::testing::WithParamInterface<DiskCase> {};

// The case's failures hit the 40th write (header, payload, and its flush).
TEST_P(PlainWriterDiskTest, FullDiskIsMinusTwoOtherErrorsAreNotReported) {
    const DiskCase& c = GetParam();
    const TestFrame frame(16, 1000);
    CFileNoConvert writer(io);
    ASSERT_EQ(0, writer.Open(file.c_str(), false));
    for (int i = 1; i < 40; ++i) ASSERT_EQ(0, frame.WriteTo(writer));
    for (const auto& [call, failure] : c.writeFailures) io.writeFailures[io.writes + call] = failure;
    for (const auto& [call, error] : c.flushFailures) io.flushFailures[io.flushes + call] = error;

    EXPECT_EQ(c.result, frame.WriteTo(writer));
    EXPECT_EQ(0, frame.WriteTo(writer));  // still open; the next write goes through
    writer.Close();
    const auto bytes = FileBytes(file);
    ASSERT_EQ(40 * 1016u + c.storedFromFrame, bytes.size());
    const auto whole = frame.Bytes();
    EXPECT_TRUE(std::equal(whole.begin(), whole.end(), bytes.end() - 1016)) << "the frame after";
}

INSTANTIATE_TEST_SUITE_P(
    Failures, PlainWriterDiskTest,
    ::testing::Values(
        DiskCase{"PayloadNotStoredHeaderKept", {{2, {0, syserr::kDiskFull}}}, {}, -2, 16},
        DiskCase{"HeaderNotStoredPayloadStillTried", {{1, {0, syserr::kDiskFull}}}, {}, -2, 1000},
        DiskCase{"BothNotStored", {{1, {0, syserr::kDiskFull}}, {2, {0, syserr::kDiskFull}}}, {}, -2, 0},
        DiskCase{"OtherWriteError", {{2, {0, syserr::kOtherWriteError}}}, {}, 0, 16},
        DiskCase{"FlushFindsDiskFull", {}, {{1, syserr::kDiskFull}}, -2, 1016},
        DiskCase{"FlushFindsOtherError", {}, {{1, syserr::kOtherWriteError}}, 0, 1016}),
    [](const ::testing::TestParamInfo<DiskCase>& p) { return p.param.name; });

TEST_F(PlainWriterTest, RawDataReportsTheBytesTaken) {
    CFileNoConvert writer(io);
    const uint8_t raw[10] = {};
    int32_t taken = 77;
    EXPECT_EQ(-1, writer.WriteRawData(raw, 10, &taken));
    EXPECT_EQ(77, taken) << "untouched when not open";

    ASSERT_EQ(0, writer.Open(file.c_str(), false));
    struct Case {
        ScriptedFileIo::Failure failure;
        int32_t result, taken;
    };
    for (const Case& c : {Case{{3, syserr::kDiskFull}, 0, 3}, Case{{0, syserr::kDiskFull}, -2, 0}, Case{{0, syserr::kOtherWriteError}, 0, 0}}) {
        io.writeFailures[io.writes + 1] = c.failure;
        taken = 77;
        EXPECT_EQ(c.result, writer.WriteRawData(raw, 10, &taken));
        EXPECT_EQ(c.taken, taken);
    }
    writer.Close();
    EXPECT_EQ(3u, std::filesystem::file_size(file));
}

TEST_F(PlainWriterTest, RealFullDeviceShowsOnlyItemsBeyondTheStreamBuffer) {
    if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    CFileNoConvert writer;
    ASSERT_EQ(0, writer.Open("/dev/full", false));
    EXPECT_EQ(0, TestFrame(16, 100).WriteTo(writer));       // buffered
    EXPECT_EQ(-2, TestFrame(16, 1 << 20).WriteTo(writer));  // written through at once
    writer.Close();
}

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
    constexpr uintmax_t kFirstFour = 2 * 9016 + (kLarge - 1) + kLarge;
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
    TestFrame frame(8, 4);
    EXPECT_EQ(-1, writer.WriteFrame(frame.header.data(), 8, 0, 0, 0, nullptr));
    EXPECT_EQ(-1, writer.WriteFrame(nullptr, 8, 0, 0, 0, &frame.record));
    EXPECT_EQ(-1, writer.WriteFrame(frame.header.data(), -1, 0, 0, 0, &frame.record));
    EXPECT_EQ(-1, writer.WriteRawData(nullptr, 4, nullptr));
    EXPECT_EQ(-1, writer.WriteRawData(frame.payload.data(), -4, nullptr));
    frame.record.payload = nullptr;
    EXPECT_EQ(-1, frame.WriteTo(writer));
    EXPECT_EQ(0, io.writes);
}

TEST_F(PlainWriterTest, ReopeningTheOpenFileKeepsNothingOfTheOldStream) {
    CFileNoConvert writer;
    ASSERT_EQ(0, writer.Open(file.c_str(), false));
    ASSERT_EQ(0, TestFrame(16, 100).WriteTo(writer));  // still in the stream's buffer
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
        while (frame.WriteTo(writer) == 0) {
            QMutexLocker locker(&lock);
            ++written;
            progressed.notify_all();
        }
    });
    {
        QMutexLocker locker(&lock);
        while (written < 50)
            if (progressed.wait_for(lock, std::chrono::seconds(30)) == std::cv_status::timeout) break;
    }
    writer.Close();
    delivery.join();
    EXPECT_GE(written, 50);
    EXPECT_EQ(static_cast<uintmax_t>(written) * 5016u, std::filesystem::file_size(file));
}

}  // namespace
