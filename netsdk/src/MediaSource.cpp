/*
 * Loads a video and an optional audio file whole, then indexes them once so that a tick of the
 * endless loop can be placed and built without walking the stream. Load runs Index before it hands
 * the source out as const, and the tick methods rely on the picture list and tables being filled.
 * The sizes that Index adds up must equal the bytes AppendTick writes, or the offsets drift from
 * the data.
 */
#include "MediaSource.h"

#include "AnnexB.h"
#include "H264PictureSize.h"

#include <StreamFormat.h>

#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace netsdk {

namespace {

// The file's bytes; false, with the reason, for anything but a readable
// regular file (a directory opens, but reading it fails).
bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& bytes, std::string& why) {
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(path, error);
    if (error) {
        why = error.message();
        return false;
    }
    if (std::filesystem::is_directory(status)) {
        why = "it is a directory";
        return false;
    }
    if (!std::filesystem::is_regular_file(status)) {
        why = "it is not a regular file";
        return false;
    }
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        why = "it cannot be opened";
        return false;
    }
    try {
        bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    } catch (const std::exception& failure) {
        why = failure.what();
        return false;
    }
    // The copy above ends at a read error just as it does at the end of the file; bad() tells the
    // two apart.
    if (file.bad()) why = "it cannot be read";
    return !file.bad();
}

size_t FrameBytes(size_t payload, bool key) {
    return payload + (key ? STREAM_FORMAT_I_FRAME_HEADER_LENGTH : STREAM_FORMAT_SHORT_HEADER_LENGTH);
}

}  // namespace

std::shared_ptr<const MediaSource> MediaSource::Load(const std::string& videoPath, const std::string& audioPath,
                                                     std::string& error) {
    auto source = std::make_shared<MediaSource>();
    std::string why;
    if (!ReadWholeFile(videoPath, source->m_video, why)) {
        error = "\"video\" " + videoPath + " cannot be read: " + why;
        return nullptr;
    }
    if (!audioPath.empty() && !ReadWholeFile(audioPath, source->m_audio, why)) {
        error = "\"audio\" " + audioPath + " cannot be read: " + why;
        return nullptr;
    }
    if (!source->Index(error)) {
        error = "\"video\" " + videoPath + ": " + error;
        return nullptr;
    }
    return source;
}

bool MediaSource::Index(std::string& error) {
    const std::vector<NalUnit> units = FindNalUnits(m_video.data(), m_video.size());
    for (const NalUnit& unit : units) {
        if (unit.type != naltype::kSequenceParameterSet) continue;
        // Counts from the body to the unit's end, as body is an offset into the file and not into
        // the unit.
        const auto size = ReadPictureSize(m_video.data() + unit.body, unit.offset + unit.length - unit.body);
        // A size over the limit leaves m_width at 0 and so fails below like an unreadable set; the
        // break means only the first set is tried.
        if (size && size->width <= STREAM_FORMAT_MAX_DIMENSION && size->height <= STREAM_FORMAT_MAX_DIMENSION) {
            m_width = size->width;
            m_height = size->height;
        }
        break;
    }
    if (m_width == 0) {
        error = "no readable sequence parameter set";
        return false;
    }
    for (const AccessUnit& unit : SplitAccessUnits(m_video.data(), m_video.size(), units)) {
        if (unit.length > STREAM_FORMAT_MAX_VIDEO_PAYLOAD) {
            error = "a picture too large for the stream format";
            return false;
        }
        m_pictures.push_back({unit.offset, unit.length, unit.key});
    }
    if (m_pictures.empty()) {
        error = "no IDR picture";
        return false;
    }
    // Cuts a trailing partial block: 1000 bytes at 320 a block keep 960, and with under 320 bytes
    // the source has no audio.
    m_audioBlocks = m_audio.size() / kAudioBlockBytes;
    m_audio.resize(m_audioBlocks * kAudioBlockBytes);
    // The audio share is the same for every tick, so the two files can loop at different lengths
    // without changing a cycle's size.
    const size_t audioFrame = m_audioBlocks > 0 ? kAudioBlockBytes + STREAM_FORMAT_SHORT_HEADER_LENGTH : 0;
    uint64_t offset = 0;
    size_t lastKey = 0;
    for (size_t i = 0; i < m_pictures.size(); ++i) {
        const size_t tickBytes = FrameBytes(m_pictures[i].length, m_pictures[i].key) + audioFrame;
        m_tickOffsets.push_back(offset);
        offset += tickBytes;
        if (tickBytes > m_maxTickBytes) m_maxTickBytes = tickBytes;
        if (m_pictures[i].key) lastKey = i;
        m_lastKey.push_back(lastKey);
    }
    // The extra last entry is the size of one whole picture cycle, which OffsetOfTick multiplies.
    m_tickOffsets.push_back(offset);
    return true;
}

uint64_t MediaSource::OffsetOfTick(uint64_t tick) const {
    // With 10 pictures, tick 23 is two whole cycles plus the offset of picture 3.
    const uint64_t cycles = tick / m_pictures.size();
    return cycles * m_tickOffsets.back() + m_tickOffsets[PictureIndex(tick)];
}

uint64_t MediaSource::KeyTickAtOrBefore(uint64_t tick) const {
    const size_t index = PictureIndex(tick);
    // tick - index is the cycle's first tick: with 10 pictures and keys at 0 and 5, tick 27 has
    // index 7 and gives 27 - 7 + 5 = 25.
    return tick - index + m_lastKey[index];
}

void MediaSource::AppendTick(uint64_t tick, std::vector<uint8_t>& out) const {
    const Picture& picture = m_pictures[PictureIndex(tick)];
    const uint8_t* payload = m_video.data() + picture.offset;
    if (picture.key) {
        streamformat::VideoFacts facts;
        facts.frameRate = kFrameRate;
        facts.width = m_width;
        facts.height = m_height;
        // The product is 64-bit and is cut to 32 bits, so the stamp wraps after about 49.7 days of
        // ticks.
        facts.timeStamp = static_cast<uint32_t>(tick * kTickMs);
        streamformat::AppendIFrame(out, facts, payload, picture.length);
    } else {
        streamformat::AppendPFrame(out, payload, picture.length);
    }
    if (m_audioBlocks == 0) return;
    streamformat::AudioFacts audio;
    audio.sampleRate = kSampleRate;
    audio.bitsPerSample = 16;
    const size_t block = static_cast<size_t>(tick % m_audioBlocks);
    streamformat::AppendAudioFrame(out, audio, m_audio.data() + block * kAudioBlockBytes, kAudioBlockBytes);
}

}  // namespace netsdk
