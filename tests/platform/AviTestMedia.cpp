/*
 * Loads the H.264 and A-law fixtures, cuts the video into frames, and gives the tests small
 * helpers for whole files and a temporary directory. The first call of Fixtures reads both files,
 * passes the video through SplitAccessUnits and keeps the result for the whole process. Frames are
 * stored as offsets into the stream's bytes, so they are valid only together with the buffer they
 * were cut from. Reading reports no errors of its own: a file that cannot be opened yields no
 * bytes, and callers check for that.
 */
#include "platform/AviTestMedia.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace avitest {

namespace {

struct NalUnit {
    size_t start;  // of its start code, the leading zero byte included
    uint8_t type;
};

std::vector<NalUnit> FindNalUnits(const std::vector<uint8_t>& data)
{
    std::vector<NalUnit> units;
    // The bound leaves room for the byte after a three-byte start code, which holds the type; a
    // start code at the very end is ignored.
    for (size_t i = 0; i + 3 < data.size(); ++i) {
        if (data[i] != 0 || data[i + 1] != 0 || data[i + 2] != 1)
            continue;
        // For 00 00 00 01 65 the match is at index 1, the start moves back to 0, and 0x65 & 0x1F
        // gives type 5.
        const size_t start = (i > 0 && data[i - 1] == 0) ? i - 1 : i;
        units.push_back(NalUnit{start, uint8_t(data[i + 3] & 0x1F)});
        // With the loop's own step this lands on the type byte, past the start code.
        i += 2;
    }
    return units;
}

}  // namespace

size_t TestMedia::KeyFrames() const
{
    size_t count = 0;
    for (const FrameSpan& frame : frames)
        count += frame.key ? 1 : 0;
    return count;
}

// Parameter sets, IDR slice, slice gives two frames: the first runs from offset 0 to the second
// slice's start code and is key, the second holds just its slice. Every slice unit closes a frame,
// so the stream must carry one slice per picture.
std::vector<FrameSpan> SplitAccessUnits(const std::vector<uint8_t>& annexB)
{
    constexpr uint8_t kSlice = 1;
    constexpr uint8_t kIdrSlice = 5;
    const std::vector<NalUnit> units = FindNalUnits(annexB);
    std::vector<FrameSpan> frames;
    size_t frameStart = 0;
    bool key = false;
    for (size_t i = 0; i < units.size(); ++i) {
        key = key || units[i].type == kIdrSlice;
        if (units[i].type != kSlice && units[i].type != kIdrSlice)
            continue;
        // Ending at the next unit's start code, leading zero included, leaves no gap between
        // neighbouring frames.
        const size_t end = i + 1 < units.size() ? units[i + 1].start : annexB.size();
        frames.push_back(FrameSpan{frameStart, end - frameStart, key});
        frameStart = end;
        key = false;
    }
    return frames;
}

const TestMedia& Fixtures()
{
    static const TestMedia media = [] {
        TestMedia loaded;
        loaded.annexB = ReadBytes(PEXA_FIXTURE_DIR "/h264_704x576_25fps.h264");
        loaded.alaw = ReadBytes(PEXA_FIXTURE_DIR "/alaw_8000hz_mono.alaw");
        loaded.frames = SplitAccessUnits(loaded.annexB);
        // A missing file shows up only here, as empty data. Throwing leaves the static
        // uninitialised, so a later call tries again.
        if (loaded.frames.empty() || loaded.alaw.empty())
            throw std::runtime_error("AVI test fixtures missing in " PEXA_FIXTURE_DIR);
        return loaded;
    }();
    return media;
}

std::vector<uint8_t> ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string ReadText(const std::string& path)
{
    const std::vector<uint8_t> bytes = ReadBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

// A failed open also returns false, because writing to a failed stream leaves it failed.
bool WriteBytes(const std::string& path, const void* data, size_t length)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(static_cast<const char*>(data), std::streamsize(length));
    return bool(out);
}

ScratchDirectory::ScratchDirectory()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "pexa-avi-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so it needs the string's own writable buffer,
    // and the path is kept only once the directory exists.
    if (::mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("cannot create a scratch directory");
    m_path = pattern;
}

ScratchDirectory::~ScratchDirectory()
{
    // The error code overload reports a failed removal without throwing, which a destructor must
    // not do.
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
}

}  // namespace avitest
