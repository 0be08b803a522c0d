#include "StreamAssembler.h"

#include "G711.h"
#include "H264PictureSize.h"
#include "Trace.h"

#include <StreamFormat.h>

#include <algorithm>

namespace standard {

namespace {

constexpr uint8_t kStartCode[4] = {0, 0, 0, 1};
constexpr uint8_t kIdr = 5;
constexpr uint8_t kSps = 7;
constexpr uint8_t kPps = 8;
constexpr uint32_t kDefaultFrameRate = 25;

// Calls `each(nal, length)` for the NAL units of an Annex B unit.
template <typename Each>
void ForEachNal(const uint8_t* data, size_t length, Each&& each) {
    // A NAL is reported when the next start code, or the end of the data, shows where it stops.
    // For 00 00 00 01 67 AA 00 00 01 68 the calls are (67 AA) and (68). Empty units are skipped,
    // so the callback can read nal[0].
    size_t at = 0;
    size_t begin = SIZE_MAX;
    while (at + 3 <= length) {
        if (data[at] == 0 && data[at + 1] == 0 && data[at + 2] == 1) {
            if (begin != SIZE_MAX) {
                size_t end = at;
                while (end > begin && data[end - 1] == 0) --end;  // the zero of a 4-byte start code
                if (end > begin) each(data + begin, end - begin);
            }
            at += 3;
            begin = at;
            continue;
        }
        ++at;
    }
    if (begin != SIZE_MAX && begin < length) each(data + begin, length - begin);
}

}  // namespace

StreamAssembler::StreamAssembler(FrameSink& sink, uint32_t videoClockRate,
                                 const std::vector<std::vector<uint8_t>>& parameterSets, uint32_t sdpFrameRate)
    : m_sink(sink), m_clockRate(videoClockRate == 0 ? 90000 : videoClockRate), m_sdpFrameRate(sdpFrameRate) {
    m_sps.reserve(1024);
    m_pps.reserve(1024);
    m_payload.reserve(512 * 1024);
    m_frame.reserve(512 * 1024);
    m_audio.reserve(8 * 1024);
    for (const auto& set : parameterSets) KeepParameterSet(set.data(), set.size());
}

void StreamAssembler::KeepParameterSet(const uint8_t* nal, size_t length) {
    // The empty check must come before nal[0] is read.
    if (length == 0 || length > 1024) return;
    // The low five bits are the NAL type: 0x67 gives 7 (SPS), 0x68 gives 8 (PPS).
    const uint8_t type = nal[0] & 0x1F;
    std::vector<uint8_t>* kept = type == kSps ? &m_sps : type == kPps ? &m_pps : nullptr;
    if (kept == nullptr) return;
    if (kept->size() == length && std::equal(kept->begin(), kept->end(), nal)) return;
    kept->assign(nal, nal + length);
    if (type == kSps) m_spsRead = false;
}

void StreamAssembler::ReadSequenceFacts() {
    if (m_spsRead || m_sps.empty()) return;
    m_spsRead = true;
    const auto facts = netsdk::ReadPictureSize(m_sps.data(), m_sps.size());
    if (!facts) {
        netsdk::trace::Line("the sequence parameter set cannot be read: no picture size");
        m_width = m_height = 0;
        return;
    }
    m_width = facts->width;
    m_height = facts->height;
    m_spsFrameRate = facts->frameRate;
}

uint32_t StreamAssembler::FrameRate() const {
    uint32_t rate = m_spsFrameRate != 0 ? m_spsFrameRate : m_sdpFrameRate != 0 ? m_sdpFrameRate : m_measuredRate;
    if (rate == 0) rate = kDefaultFrameRate;
    return std::min<uint32_t>(rate, 255);
}

uint32_t StreamAssembler::MillisecondsOf(uint32_t rtpTimestamp) {
    if (!m_haveFirstTime) {
        m_haveFirstTime = true;
        m_lastRtp = rtpTimestamp;
        return 0;
    }
    // The signed difference survives the 32-bit wrap: from 0xFFFFFF00 to 0x00000E10 is +3856. A
    // zero or backward step leaves the clock alone and repeats the last time.
    const auto step = static_cast<int32_t>(rtpTimestamp - m_lastRtp);
    if (step > 0) {
        m_rtpTicks += static_cast<uint32_t>(step);
        // Rounded clock rate over step: 90000 and 3003 give 91501 / 3003 = 30. The first step that
        // yields 1 to 255 fixes the measured rate.
        const uint64_t rate = (m_clockRate + static_cast<uint32_t>(step) / 2) / static_cast<uint32_t>(step);
        if (m_measuredRate == 0 && rate > 0 && rate <= 255) m_measuredRate = static_cast<uint32_t>(rate);
        m_lastRtp = rtpTimestamp;
    }
    return static_cast<uint32_t>(m_rtpTicks * 1000 / m_clockRate);
}

void StreamAssembler::OnAccessUnit(const uint8_t* unit, size_t length, uint32_t rtpTimestamp) {
    bool key = false;
    bool slices = false;
    bool hasSps = false;
    bool hasPps = false;
    ForEachNal(unit, length, [&](const uint8_t* nal, size_t size) {
        const uint8_t type = nal[0] & 0x1F;
        if (type == kSps || type == kPps) KeepParameterSet(nal, size);
        hasSps |= type == kSps;
        hasPps |= type == kPps;
        key |= type == kIdr;
        slices |= type >= 1 && type <= 5;
    });
    if (!slices) return;  // parameter sets alone: kept for the next I frame
    if (!key && !m_seenKeyFrame) return;
    m_payload.clear();
    m_frame.clear();
    bool written;
    if (key) {
        ReadSequenceFacts();
        if (m_width == 0 || m_height == 0) {
            // Both refusal messages share one flag, so a stream that keeps failing is traced once.
            if (!m_sizeRefusalTraced) netsdk::trace::Line("an I frame without a readable sequence parameter set is left out");
            m_sizeRefusalTraced = true;
            return;
        }
        // If either set is absent from the unit, both kept ones go in front. m_sps cannot be empty
        // here, because a nonzero size was read from it.
        if (!hasSps || !hasPps) {
            // The stream sends its parameter sets out of band (in the description) only.
            m_payload.insert(m_payload.end(), kStartCode, kStartCode + 4);
            m_payload.insert(m_payload.end(), m_sps.begin(), m_sps.end());
            if (!m_pps.empty()) {
                m_payload.insert(m_payload.end(), kStartCode, kStartCode + 4);
                m_payload.insert(m_payload.end(), m_pps.begin(), m_pps.end());
            }
        }
        m_payload.insert(m_payload.end(), unit, unit + length);
        streamformat::VideoFacts facts;
        // Must run before FrameRate, since this step may be the one that sets m_measuredRate.
        facts.timeStamp = MillisecondsOf(rtpTimestamp);
        facts.frameRate = FrameRate();
        facts.width = m_width;
        facts.height = m_height;
        written = streamformat::AppendIFrame(m_frame, facts, m_payload.data(), m_payload.size());
        if (written) m_seenKeyFrame = true;
        else if (!m_sizeRefusalTraced) {
            netsdk::trace::Line("an I frame of %ux%u does not fit the stream format: left out", m_width, m_height);
            m_sizeRefusalTraced = true;
        }
    } else {
        MillisecondsOf(rtpTimestamp);
        written = streamformat::AppendPFrame(m_frame, unit, length);
    }
    if (!written) return;
    ++m_frames;
    m_sink.OnFrame(m_frame.data(), m_frame.size());
}

void StreamAssembler::OnAudio(const uint8_t* samples, size_t length, bool muLaw, uint32_t sampleRate) {
    if (!m_seenKeyFrame || length == 0) return;  // audio joins the stream with its first picture
    const uint8_t* alaw = samples;
    if (muLaw) {
        m_audio.resize(length);
        ConvertMuLawToALaw(samples, length, m_audio.data());
        alaw = m_audio.data();
    }
    streamformat::AudioFacts facts;
    facts.sampleRate = sampleRate == 0 ? 8000 : sampleRate;
    m_frame.clear();
    if (!streamformat::AppendAudioFrame(m_frame, facts, alaw, length)) return;
    ++m_frames;
    m_sink.OnFrame(m_frame.data(), m_frame.size());
}

}  // namespace standard
