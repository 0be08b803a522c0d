// CAVIConver: lazy streams with the values it hands the AVI layer, the
// key-frame rule, A-law expansion, Open's results and directories, Close,
// raw data through its own parser, and writes that race Close.
#include "AviWriterFrames.h"

#include "platform/AviFileInspector.h"
#include "platform/AviTestMedia.h"

#include "platform/CurrentDirectory.h"
#include "platform/DynamicModules.h"
#include "writers/AlawTable.h"
#include "writers/CAVIConver.h"
#include "writers/ParserModuleLoader.h"

#include <StreamFormat.h>

#include <gtest/gtest.h>

#include <QMutex>
#include <QMutexLocker>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <thread>

namespace avitest {
namespace {

namespace avi = platform::avi;
namespace fs = std::filesystem;

const std::vector<uint8_t> kIPayload = {0, 0, 0, 1, 0x65, 1, 2, 3, 4};
const std::vector<uint8_t> kPPayload = {0, 0, 0, 1, 0x41, 9, 8};

std::vector<uint8_t> BytesOf(const void* record, size_t size)
{
    const auto* bytes = static_cast<const uint8_t*>(record);
    return std::vector<uint8_t>(bytes, bytes + size);
}

ParserFrame IFrame(int32_t width = 352, int32_t height = 288)
{
    return VideoParserFrame(PARSER_FRAME_TYPE_I, kIPayload.data(), kIPayload.size(), width, height);
}

ParserFrame PFrame() { return VideoParserFrame(PARSER_FRAME_TYPE_P, kPPayload.data(), kPPayload.size()); }

// A parser module made of the entries given; the others are missing.
class ScriptedModules : public platform::DynamicModules {
public:
    LoadResult Load(const std::string&) override
    {
        if (!loadable)
            return LoadResult{nullptr, ENOENT};
        return LoadResult{&m_module, 0};
    }
    void* FindEntry(void*, const char* name) override
    {
        const auto found = entries.find(name);
        return found != entries.end() ? found->second : nullptr;
    }
    void Unload(void*) override {}

    bool loadable = true;
    std::map<std::string, void*> entries;

private:
    int m_module = 0;
};

void* CreateNoParser(int32_t, int32_t) { return nullptr; }
void* CreateSomeParser(int32_t, int32_t)
{
    static int parser;
    return &parser;
}
void DestroyParser(void*) {}

class AviWriterTest : public ::testing::Test {
protected:
    void TearDown() override { ParserModuleLoader::ResetForTesting(); }

    // Loads the module through `modules` for the writers made from now on.
    void UseModules(platform::DynamicModules& modules)
    {
        ParserModuleLoader::ResetForTesting(&modules);
        ::testing::internal::CaptureStdout();  // the diagnostic line of a failed load
        m_writer = std::make_unique<CAVIConver>();
        ::testing::internal::GetCapturedStdout();
    }

    ScratchDirectory m_scratch;
    const std::string m_path = m_scratch / "writer.avi";
    std::unique_ptr<CAVIConver> m_writer = std::make_unique<CAVIConver>();
};

TEST_F(AviWriterTest, FirstIFrameCreatesStreamZeroWithItsPictureValues)
{
    ASSERT_EQ(m_writer->Open(m_path.c_str(), false), 0);
    EXPECT_EQ(Hand(*m_writer, IFrame()), 0);
    EXPECT_EQ(Hand(*m_writer, PFrame()), 0);
    const ParserFrame bFrame = VideoParserFrame(PARSER_FRAME_TYPE_B, kPPayload.data(), kPPayload.size());
    EXPECT_EQ(Hand(*m_writer, bFrame), 0) << "other types after the first I frame are stored, unmarked";
    ParserFrame info = PFrame();
    info.kind = PARSER_FRAME_KIND_STREAM_INFO;
    EXPECT_EQ(Hand(*m_writer, info), 0) << "other kinds are taken and change nothing";
    EXPECT_EQ(m_writer->Close(), 0);

    const AviInspection file = InspectAvi(m_path);
    ASSERT_EQ(file.problem, "");
    ASSERT_EQ(file.streams.size(), 1u);
    const riff::StreamHeader& video = file.streams[0].header;
    EXPECT_EQ(video.fccType, avi::FourCC("vids"));
    EXPECT_EQ(video.fccHandler, avi::FourCC("h264"));
    EXPECT_EQ(video.dwFlags, 0u);
    EXPECT_EQ(video.wPriority, 0);
    EXPECT_EQ(video.wLanguage, 0);
    EXPECT_EQ(video.dwScale, 1u);
    EXPECT_EQ(video.dwRate, 25u);
    EXPECT_EQ(video.dwStart, 0u);
    EXPECT_EQ(video.dwInitialFrames, 0u);
    EXPECT_EQ(video.dwSuggestedBufferSize, 304128u);
    EXPECT_EQ(video.dwQuality, 0xFFFFFFFFu);
    EXPECT_EQ(video.dwSampleSize, 0u);
    EXPECT_EQ(std::vector<int16_t>(video.rcFrame, video.rcFrame + 4), (std::vector<int16_t>{0, 0, 352, 288}));
    const avi::BITMAPINFOHEADER format{40, 352, 288, 1, 24, avi::FourCC("h264"), 304128, 0, 0, 0, 0};
    EXPECT_EQ(file.streams[0].format, BytesOf(&format, sizeof format));

    ASSERT_EQ(file.chunks.size(), 3u);
    ASSERT_EQ(file.legacyIndex.size(), 3u);
    EXPECT_EQ(file.chunks[0].size, kIPayload.size());
    EXPECT_EQ(file.legacyIndex[0].dwFlags, avi::AVIIF_KEYFRAME) << "position 0, key frame";
    EXPECT_EQ(file.chunks[1].size, kPPayload.size());
    EXPECT_EQ(file.legacyIndex[1].dwFlags, 0u) << "position 1, no key frame";
    EXPECT_EQ(file.legacyIndex[2].dwFlags, 0u);
    EXPECT_EQ(video.dwLength, 3u);
}

TEST_F(AviWriterTest, PictureSizeIsComputedWithoutOverflow)
{
    struct Case {
        int32_t width;
        int32_t height;
        uint32_t pictureSize;
    };
    const Case cases[] = {{704, 576, 1216512}, {70000, 70000, 0xFFFFFFFFu}, {-4, 10, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        CAVIConver writer;
        ASSERT_EQ(writer.Open(m_path.c_str(), false), 0);
        Hand(writer, IFrame(c.width, c.height));
        writer.Close();
        const AviInspection file = InspectAvi(m_path);
        ASSERT_EQ(file.streams.size(), 1u);
        EXPECT_EQ(file.streams[0].header.dwSuggestedBufferSize, c.pictureSize);
        avi::BITMAPINFOHEADER format{};
        ASSERT_EQ(file.streams[0].format.size(), sizeof format);
        std::memcpy(&format, file.streams[0].format.data(), sizeof format);
        EXPECT_EQ(format.biSizeImage, c.pictureSize);
    }
}

TEST_F(AviWriterTest, FirstAudioFrameCreatesStreamOneWithPcmValues)
{
    std::vector<uint8_t> alaw(320, 0xD5);
    alaw[1] = 0x55;
    ASSERT_EQ(m_writer->Open(m_path.c_str(), false), 0);
    ASSERT_EQ(Hand(*m_writer, IFrame()), 0);
    EXPECT_EQ(Hand(*m_writer, AudioParserFrame(alaw.data(), alaw.size(), 8000, 16)), 0);
    m_writer->Close();

    const AviInspection file = InspectAvi(m_path);
    ASSERT_EQ(file.problem, "");
    ASSERT_EQ(file.streams.size(), 2u);
    const riff::StreamHeader& audio = file.streams[1].header;
    EXPECT_EQ(audio.fccType, avi::FourCC("auds"));
    EXPECT_EQ(audio.fccHandler, avi::FourCC(".pcm"));
    EXPECT_EQ(audio.dwScale, 2u);
    EXPECT_EQ(audio.dwRate, 16000u);
    EXPECT_EQ(audio.dwSampleSize, 2u);
    EXPECT_EQ(audio.dwQuality, 0xFFFFFFFFu);
    EXPECT_EQ(audio.dwSuggestedBufferSize, 304128u) << "kept from the video stream";
    EXPECT_EQ(std::vector<int16_t>(audio.rcFrame, audio.rcFrame + 4), (std::vector<int16_t>{0, 0, 352, 288}));
    EXPECT_EQ(audio.dwLength, 320u) << "samples";
    const avi::WAVEFORMATEX format{1, 1, 8000, 16000, 2, 16, 0};
    EXPECT_EQ(file.streams[1].format, BytesOf(&format, sizeof format));

    const std::vector<InspectedChunk> chunks = file.ChunksOf(avi::FourCC("01wb"));
    ASSERT_EQ(chunks.size(), 1u);
    EXPECT_EQ(chunks[0].size, 640u);
    EXPECT_EQ(file.legacyIndex.back().dwFlags, 0u);
    const std::vector<uint8_t> bytes = ReadBytes(m_path);
    std::vector<int16_t> samples(4);
    std::memcpy(samples.data(), bytes.data() + chunks[0].offset + 8, 8);
    EXPECT_EQ(samples, (std::vector<int16_t>{8, -8, 8, 8}));
}

TEST(AlawTable, ExpandsByG711)
{
    EXPECT_EQ(alaw::kExpansion[0xD5], 8);
    EXPECT_EQ(alaw::kExpansion[0x55], -8);
    int16_t largest = 0;
    for (int16_t sample : alaw::kExpansion)
        largest = std::max<int16_t>(largest, sample < 0 ? int16_t(-sample) : sample);
    EXPECT_EQ(largest, 32256);
}

TEST_F(AviWriterTest, FramesBeforeTheFirstIFrameAreDropped)
{
    const uint8_t alaw[320] = {};
    ASSERT_EQ(m_writer->Open(m_path.c_str(), false), 0);
    EXPECT_EQ(Hand(*m_writer, PFrame()), -1);
    EXPECT_EQ(Hand(*m_writer, AudioParserFrame(alaw, sizeof alaw)), -1);
    EXPECT_EQ(Hand(*m_writer, IFrame()), 0);
    m_writer->Close();

    const AviInspection file = InspectAvi(m_path);
    ASSERT_EQ(file.streams.size(), 1u) << "no audio stream";
    ASSERT_EQ(file.chunks.size(), 1u);
    EXPECT_EQ(file.chunks[0].size, kIPayload.size()) << "the I frame at position 0";
    EXPECT_EQ(file.legacyIndex[0].dwFlags, avi::AVIIF_KEYFRAME);
}

TEST_F(AviWriterTest, OpenCreatesMissingParentDirectories)
{
    const std::string name = m_scratch / "rec/cam1/a.avi";
    EXPECT_EQ(m_writer->Open(name.c_str(), false), 0);
    EXPECT_TRUE(fs::is_directory(m_scratch / "rec/cam1"));
    EXPECT_TRUE(fs::exists(name));
    m_writer->Close();

    // A name without "/" is a file in the current directory, nothing more.
    std::string saved;
    ASSERT_TRUE(platform::ReadCurrentDirectory(saved));
    const std::string plain = m_scratch / "plain";
    fs::create_directory(plain);
    ASSERT_TRUE(platform::ChangeCurrentDirectory(plain));
    CAVIConver writer;
    EXPECT_EQ(writer.Open("b.avi", false), 0);
    writer.Close();
    platform::ChangeCurrentDirectory(saved);
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(plain))
        names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"b.avi"});
}

// "\\" separates folders on Windows, as "/" does; elsewhere it is a
// character of the file name.
TEST_F(AviWriterTest, BackslashesSeparateMissingFoldersOnWindowsOnly)
{
    const std::string name = m_scratch / "bs\\new\\dir\\a.avi";
    EXPECT_EQ(m_writer->Open(name.c_str(), false), 0);
    m_writer->Close();
#ifdef _WIN32
    EXPECT_TRUE(fs::is_directory(m_scratch / "bs/new/dir"));
    EXPECT_TRUE(fs::exists(m_scratch / "bs/new/dir/a.avi"));
#else
    EXPECT_TRUE(fs::is_regular_file(name));
    EXPECT_FALSE(fs::exists(m_scratch / "bs"));
#endif
}

TEST_F(AviWriterTest, FileThatCannotBeCreatedGivesTheLayerCode)
{
    ASSERT_TRUE(WriteBytes(m_scratch / "plainfile", "x", 1));
    const std::string name = m_scratch / "plainfile/a.avi";
    EXPECT_EQ(m_writer->Open(name.c_str(), false), 0x406F);
    EXPECT_EQ(Hand(*m_writer, IFrame()), -1);
    EXPECT_EQ(m_writer->Close(), 0);
}

TEST_F(AviWriterTest, WithoutTheModuleOpenRefusesAndCreatesNothing)
{
    ScriptedModules missing;
    missing.loadable = false;
    UseModules(missing);
    const std::string name = m_scratch / "rec/a.avi";
    EXPECT_EQ(m_writer->Open(name.c_str(), false), -2);
    EXPECT_FALSE(fs::exists(m_scratch / "rec"));
    EXPECT_EQ(Hand(*m_writer, IFrame()), -1);
    int32_t taken = 7;
    EXPECT_EQ(m_writer->WriteRawData(kIPayload.data(), int32_t(kIPayload.size()), &taken), -1);
    EXPECT_EQ(taken, 7);
    EXPECT_EQ(m_writer->Close(), 0);
}

TEST_F(AviWriterTest, SecondCloseChangesNothingAndLaterWritesAreRefused)
{
    const uint8_t alaw[320] = {};
    ASSERT_EQ(m_writer->Open(m_path.c_str(), false), 0);
    Hand(*m_writer, IFrame());
    EXPECT_EQ(m_writer->Close(), 0);
    const std::vector<uint8_t> closed = ReadBytes(m_path);
    EXPECT_EQ(InspectAvi(m_path).streams.size(), 1u);

    EXPECT_EQ(m_writer->Close(), 0);
    EXPECT_EQ(Hand(*m_writer, IFrame()), -1);
    EXPECT_EQ(Hand(*m_writer, AudioParserFrame(alaw, sizeof alaw)), -1);
    EXPECT_EQ(ReadBytes(m_path), closed);
}

TEST_F(AviWriterTest, OpenOnAnOpenWriterCompletesTheFirstFile)
{
    const std::string second = m_scratch / "second.avi";
    ASSERT_EQ(m_writer->Open(m_path.c_str(), false), 0);
    Hand(*m_writer, IFrame());
    ASSERT_EQ(m_writer->Open(second.c_str(), false), 0);
    EXPECT_EQ(Hand(*m_writer, PFrame()), -1) << "a new file waits for its own I frame";
    Hand(*m_writer, IFrame());
    m_writer.reset();  // destroying an open writer completes its file too
    for (const std::string& path : {m_path, second}) {
        const AviInspection file = InspectAvi(path);
        EXPECT_EQ(file.problem, "") << path;
        EXPECT_TRUE(file.hasLegacyIndex) << path;
        EXPECT_EQ(file.chunks.size(), 1u) << path;
    }
}

TEST_F(AviWriterTest, AudioLargerThanAnyBeforeIsStoredWhole)
{
    std::vector<uint8_t> alaw(200000, 0xD5);
    ASSERT_EQ(m_writer->Open(m_path.c_str(), false), 0);
    Hand(*m_writer, IFrame());
    EXPECT_EQ(Hand(*m_writer, AudioParserFrame(alaw.data(), 320)), 0);
    EXPECT_EQ(Hand(*m_writer, AudioParserFrame(alaw.data(), alaw.size())), 0);
    m_writer->Close();
    const std::vector<InspectedChunk> chunks = InspectAvi(m_path).ChunksOf(avi::FourCC("01wb"));
    ASSERT_EQ(chunks.size(), 2u);
    EXPECT_EQ(chunks[1].size, 400000u);
}

TEST_F(AviWriterTest, RawDataGoesThroughTheWritersOwnParser)
{
    const uint8_t alaw[320] = {};
    std::vector<uint8_t> stream;
    streamformat::VideoFacts facts;
    facts.width = 352;
    facts.height = 288;
    ASSERT_TRUE(streamformat::AppendPFrame(stream, kPPayload.data(), kPPayload.size()));  // before any I frame
    ASSERT_TRUE(streamformat::AppendIFrame(stream, facts, kIPayload.data(), kIPayload.size()));
    ASSERT_TRUE(streamformat::AppendPFrame(stream, kPPayload.data(), kPPayload.size()));
    ASSERT_TRUE(streamformat::AppendAudioFrame(stream, streamformat::AudioFacts{}, alaw, sizeof alaw));

    ASSERT_EQ(m_writer->Open(m_path.c_str(), true), 0);
    int32_t taken = -1;
    EXPECT_EQ(m_writer->WriteRawData(stream.data(), int32_t(stream.size()), &taken), 0);
    EXPECT_EQ(taken, int32_t(stream.size()));
    m_writer->Close();

    const AviInspection file = InspectAvi(m_path);
    ASSERT_EQ(file.problem, "");
    ASSERT_EQ(file.streams.size(), 2u);
    EXPECT_EQ(file.streams[0].header.dwSuggestedBufferSize, 304128u) << "picture values of the frame's record";
    // The audio frame follows the second video frame: 40 ms of silence
    // (320 samples) put it at that frame's time.
    ASSERT_EQ(file.chunks.size(), 4u);
    EXPECT_EQ(file.chunks[0].size, kIPayload.size());
    EXPECT_EQ(file.chunks[2].size, 640u);
    EXPECT_EQ(file.chunks[3].size, 640u);

    // Opened without the flag, the writer has no parser for raw data.
    CAVIConver plain;
    ASSERT_EQ(plain.Open((m_scratch / "plain.avi").c_str(), false), 0);
    taken = 7;
    EXPECT_EQ(plain.WriteRawData(stream.data(), int32_t(stream.size()), &taken), -1);
    EXPECT_EQ(taken, 7);
    plain.Close();
}

TEST_F(AviWriterTest, ParserThatCannotBeCreatedFailsOpenWithMinusThree)
{
    ScriptedModules modules;
    modules.entries = {{"STREAM_PARSER_Create", reinterpret_cast<void*>(&CreateNoParser)},
                       {"STREAM_PARSER_Destroy", reinterpret_cast<void*>(&DestroyParser)},
                       {"STREAM_PARSER_InputData", reinterpret_cast<void*>(&STREAM_PARSER_InputData)},
                       {"STREAM_PARSER_GetNextFrame", reinterpret_cast<void*>(&STREAM_PARSER_GetNextFrame)}};
    UseModules(modules);
    EXPECT_EQ(m_writer->Open(m_path.c_str(), true), -3);
    EXPECT_TRUE(fs::exists(m_path)) << "the AVI file exists";
    EXPECT_EQ(Hand(*m_writer, IFrame()), -1);
    EXPECT_EQ(m_writer->Close(), 0);
    const AviInspection file = InspectAvi(m_path);
    EXPECT_EQ(file.problem, "");
    ASSERT_EQ(file.chunks.size(), 1u) << "only the empty frame of a file without an I frame";
    EXPECT_EQ(file.chunks[0].size, 0u);
    ParserModuleLoader::ResetForTesting();  // before `modules` goes
}

TEST_F(AviWriterTest, ModuleLackingAnEntryRefusesParsingOnly)
{
    ScriptedModules modules;
    modules.entries = {{"STREAM_PARSER_Create", reinterpret_cast<void*>(&CreateSomeParser)},
                       {"STREAM_PARSER_Destroy", reinterpret_cast<void*>(&DestroyParser)},
                       {"STREAM_PARSER_GetNextFrame", reinterpret_cast<void*>(&STREAM_PARSER_GetNextFrame)}};
    UseModules(modules);
    EXPECT_EQ(m_writer->Open(m_path.c_str(), true), -3) << "no STREAM_PARSER_InputData";
    EXPECT_EQ(m_writer->Open(m_path.c_str(), false), 0);
    EXPECT_EQ(Hand(*m_writer, IFrame()), 0);
    m_writer->Close();
    EXPECT_EQ(InspectAvi(m_path).chunks.size(), 1u);
    ParserModuleLoader::ResetForTesting();  // before `modules` goes
}

// A delivery thread still writing when Close runs: each write either lands
// whole in the file or is refused; none touches the released file.
TEST_F(AviWriterTest, WritesRacingCloseLandWholeOrAreRefused)
{
    ASSERT_EQ(m_writer->Open(m_path.c_str(), false), 0);
    QMutex lock;
    // Waits through QMutex's own lock and unlock, which ThreadSanitizer sees
    // (QWaitCondition unlocks inside Qt, where it does not).
    std::condition_variable_any progressed;
    int stored = 0;  // under lock
    std::thread delivery([&] {
        for (bool first = true;; first = false) {
            const int32_t result = Hand(*m_writer, first ? IFrame() : PFrame());
            QMutexLocker locker(&lock);
            if (result != 0)
                break;
            ++stored;
            progressed.notify_all();
        }
    });
    bool progressing = true;
    {
        QMutexLocker locker(&lock);
        while (stored < 200 && progressing)
            progressing = progressed.wait_for(lock, std::chrono::seconds(60)) == std::cv_status::no_timeout;
    }
    EXPECT_EQ(m_writer->Close(), 0);
    delivery.join();
    ASSERT_TRUE(progressing) << "the delivery thread stalled";

    const AviInspection file = InspectAvi(m_path);
    ASSERT_EQ(file.problem, "");
    EXPECT_EQ(file.chunks.size(), size_t(stored));
    EXPECT_EQ(file.legacyIndex.size(), size_t(stored));
}

}  // namespace
}  // namespace avitest
