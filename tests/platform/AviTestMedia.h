// Media for the AVI tests: the committed H.264 and A-law fixtures (made by
// scripts/make_fixtures.sh), with the H.264 stream cut into frames the way a
// device sends them (parameter sets travel with their I frame).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace avitest {

constexpr int32_t kWidth = 704;
constexpr int32_t kHeight = 576;
constexpr int32_t kFrameRate = 25;
constexpr size_t kAlawBytesPerFrame = 8000 / kFrameRate;  // 40 ms at 8 kHz

struct FrameSpan {
    size_t offset;
    size_t length;
    bool key;  // holds an IDR slice
};

struct TestMedia {
    std::vector<uint8_t> annexB;
    std::vector<FrameSpan> frames;
    std::vector<uint8_t> alaw;

    const uint8_t* FrameData(size_t i) const { return annexB.data() + frames[i].offset; }
    size_t KeyFrames() const;
};

// The fixtures, read once.
const TestMedia& Fixtures();

// Cuts an Annex B stream into access units: each ends with its slice, and
// the parameter sets before a slice belong to its frame. The frames, laid
// end to end, are the input.
std::vector<FrameSpan> SplitAccessUnits(const std::vector<uint8_t>& annexB);

std::vector<uint8_t> ReadBytes(const std::string& path);
// A file's bytes as text (a peer program's output).
std::string ReadText(const std::string& path);
bool WriteBytes(const std::string& path, const void* data, size_t length);

// A fresh directory below the system's temporary directory, removed with
// everything in it when the object goes.
class ScratchDirectory {
public:
    ScratchDirectory();
    ~ScratchDirectory();
    ScratchDirectory(const ScratchDirectory&) = delete;
    ScratchDirectory& operator=(const ScratchDirectory&) = delete;

    const std::string& Path() const { return m_path; }
    std::string operator/(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

}  // namespace avitest
