// The table of open AVI writers that the process's end on Windows walks
// (DllMain's process detach): walked here directly, as if the process ended
// while the writers were open and nobody closed them.
#include "AviWriterFrames.h"

#include "platform/AviFileInspector.h"
#include "platform/AviTestMedia.h"
#include "writers/CAVIConver.h"
#include "writers/OpenWriters.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace avitest {
namespace {

const std::vector<uint8_t> kIPayload = {0, 0, 0, 1, 0x65, 1, 2, 3, 4};
const std::vector<uint8_t> kPPayload = {0, 0, 0, 1, 0x41, 9, 8};

void HandTwoFrames(CAVIConver& writer)
{
    EXPECT_EQ(Hand(writer, VideoParserFrame(PARSER_FRAME_TYPE_I, kIPayload.data(), kIPayload.size())), 0);
    EXPECT_EQ(Hand(writer, VideoParserFrame(PARSER_FRAME_TYPE_P, kPPayload.data(), kPPayload.size())), 0);
}

void ExpectCompleteWithTwoFrames(const std::string& path)
{
    const AviInspection file = InspectAvi(path);
    EXPECT_EQ(file.problem, "") << path;
    EXPECT_TRUE(file.hasLegacyIndex) << path;
    EXPECT_EQ(file.legacyIndex.size(), 2u) << path;
    EXPECT_EQ(file.chunks.size(), 2u) << path;
    EXPECT_EQ(file.mainHeader.dwTotalFrames, 2u) << path;
}

// Open files are completed (index, header counts, buffered frames) and their
// writers closed; a file closed before is left as it was, and a second walk
// finds nothing.
TEST(OpenWriters, ProcessEndCompletesEveryOpenFileOnce)
{
    ScratchDirectory scratch;
    const std::string paths[3] = {scratch / "first.avi", scratch / "second.avi", scratch / "closed.avi"};
    CAVIConver writers[3];
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(writers[i].Open(paths[i].c_str(), false), 0);
        HandTwoFrames(writers[i]);
    }
    ASSERT_EQ(writers[2].Close(), 0);
    const std::vector<uint8_t> closed = ReadBytes(paths[2]);

    OpenWriters::CompleteAllAtExit();
    ExpectCompleteWithTwoFrames(paths[0]);
    ExpectCompleteWithTwoFrames(paths[1]);
    EXPECT_EQ(ReadBytes(paths[2]), closed);
    const std::vector<uint8_t> completed = ReadBytes(paths[0]);
    EXPECT_EQ(Hand(writers[0], VideoParserFrame(PARSER_FRAME_TYPE_I, kIPayload.data(), kIPayload.size())), -1)
        << "the writer is closed afterwards";
    EXPECT_EQ(writers[0].Close(), 0);
    OpenWriters::CompleteAllAtExit();
    EXPECT_EQ(ReadBytes(paths[0]), completed);
}

// Writers beyond the table's slots are left out: the walk completes the
// others, and theirs stay open until they close.
TEST(OpenWriters, WritersBeyondTheTableCompleteWhenTheyClose)
{
    ScratchDirectory scratch;
    const size_t count = OpenWriters::kSlots + 2;
    std::vector<std::unique_ptr<CAVIConver>> writers;
    std::vector<std::string> paths;
    for (size_t i = 0; i < count; ++i) {
        writers.push_back(std::make_unique<CAVIConver>());
        paths.push_back(scratch / ("clip" + std::to_string(i) + ".avi"));
        ASSERT_EQ(writers.back()->Open(paths.back().c_str(), false), 0);
        HandTwoFrames(*writers.back());
    }
    OpenWriters::CompleteAllAtExit();
    ExpectCompleteWithTwoFrames(paths.front());
    ExpectCompleteWithTwoFrames(paths[OpenWriters::kSlots - 1]);
    for (size_t i = OpenWriters::kSlots; i < count; ++i) {
        EXPECT_FALSE(InspectAvi(paths[i]).hasLegacyIndex) << "still open: " << paths[i];
        EXPECT_EQ(writers[i]->Close(), 0);
        ExpectCompleteWithTwoFrames(paths[i]);
    }
}

}  // namespace
}  // namespace avitest
