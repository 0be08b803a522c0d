/*
 * Walks through a sequence parameter set bit by bit to find the coded size, the cropping and the
 * optional timing fields. The fields have variable lengths and no offsets, so even those of no
 * interest must be read in their exact order to reach the next one. BitReader remembers a read
 * past the end, which lets ReadPictureSize parse straight on and test for failure once, before it
 * computes the size.
 */
#include "H264PictureSize.h"

#include "AnnexB.h"

#include <vector>

namespace netsdk {

namespace {

// Bits of a NAL unit's payload with the emulation-prevention bytes removed.
// Reading past the end sets the failed flag and yields zeros.
class BitReader {
public:
    // Drops a byte 3 that follows two zeros: 00 00 03 01 becomes 00 00 01. The count restarts
    // after a dropped byte, so in 00 00 03 00 00 03 both threes go.
    BitReader(const uint8_t* data, size_t length) {
        m_bytes.reserve(length);
        int zeros = 0;
        for (size_t i = 0; i < length; ++i) {
            if (zeros >= 2 && data[i] == 3) {
                zeros = 0;
                continue;
            }
            zeros = data[i] == 0 ? zeros + 1 : 0;
            m_bytes.push_back(data[i]);
        }
    }

    uint32_t Bit() {
        if (m_bit >= m_bytes.size() * 8) {
            m_failed = true;
            return 0;
        }
        // Bits are taken from the most significant end of each byte.
        const uint32_t value = (m_bytes[m_bit / 8] >> (7 - m_bit % 8)) & 1u;
        ++m_bit;
        return value;
    }
    uint32_t Bits(int count) {
        uint32_t value = 0;
        for (int i = 0; i < count; ++i) value = (value << 1) | Bit();
        return value;
    }
    // Unsigned Exp-Golomb code; codes longer than 32 bits fail.
    uint32_t Ue() {
        // Counts the leading zeros, then reads as many bits after the 1. For 00101 there are two
        // zeros, and the result is 4 - 1 + 1 = 4. Past the end Bit yields zeros, so the failed
        // flag is what stops the loop there.
        int zeros = 0;
        while (Bit() == 0) {
            if (++zeros > 31 || m_failed) {
                m_failed = true;
                return 0;
            }
        }
        return static_cast<uint32_t>((uint64_t{1} << zeros) - 1 + Bits(zeros));
    }
    // Maps the codes 0, 1, 2, 3, 4 to 0, 1, -1, 2, -2.
    int32_t Se() {
        const uint32_t code = Ue();
        const auto magnitude = static_cast<int32_t>((code + 1) / 2);
        return (code & 1u) ? magnitude : -magnitude;
    }
    bool Failed() const { return m_failed; }

private:
    std::vector<uint8_t> m_bytes;
    size_t m_bit = 0;
    bool m_failed = false;
};

// Profiles whose parameter set has the extra chroma fields. A wrong answer here would misplace
// every field read after them.
bool HasChromaFields(uint32_t profile) {
    switch (profile) {
    case 100: case 110: case 122: case 244: case 44: case 83: case 86: case 118: case 128: case 138: case 139:
    case 134: case 135:
        return true;
    default:
        return false;
    }
}

// The values must be followed although they are not kept: once next becomes 0 the list holds no
// more codes. A first code of -8 gives (8 - 8 + 256) % 256 = 0, so the remaining entries read
// nothing.
void SkipScalingList(BitReader& bits, int size) {
    int32_t last = 8;
    int32_t next = 8;
    for (int j = 0; j < size && !bits.Failed(); ++j) {
        if (next != 0) next = (last + bits.Se() + 256) % 256;
        last = next == 0 ? last : next;
    }
}

// Reads the chroma fields of the high profiles; returns chroma_format_idc.
uint32_t ReadChromaFields(BitReader& bits) {
    const uint32_t chromaFormat = bits.Ue();
    if (chromaFormat == 3) bits.Bit();  // separate_colour_plane_flag
    bits.Ue();                          // bit_depth_luma_minus8
    bits.Ue();                          // bit_depth_chroma_minus8
    bits.Bit();                         // qpprime_y_zero_transform_bypass_flag
    if (bits.Bit()) {                   // seq_scaling_matrix_present_flag
        const int lists = chromaFormat == 3 ? 12 : 8;
        // The first six lists have 16 entries, the others 64.
        for (int i = 0; i < lists && !bits.Failed(); ++i)
            if (bits.Bit()) SkipScalingList(bits, i < 6 ? 16 : 64);
    }
    return chromaFormat;
}

// Types other than 0 and 1 have no fields here. The cycle count comes from the data and may be
// huge, so the loop also ends when the bits run out.
void SkipPictureOrderFields(BitReader& bits) {
    const uint32_t type = bits.Ue();
    if (type == 0) {
        bits.Ue();  // log2_max_pic_order_cnt_lsb_minus4
    } else if (type == 1) {
        bits.Bit();
        bits.Se();
        bits.Se();
        const uint32_t cycle = bits.Ue();
        for (uint32_t i = 0; i < cycle && !bits.Failed(); ++i) bits.Se();
    }
}

// Frames per second from the timing fields of the video usability
// information (time_scale / (2 * num_units_in_tick)); 0 when it gives none.
uint32_t ReadVuiFrameRate(BitReader& bits) {
    if (bits.Bit() && bits.Bits(8) == 255) bits.Bits(32);  // aspect_ratio_idc, extended SAR
    if (bits.Bit()) bits.Bit();                            // overscan_appropriate_flag
    if (bits.Bit()) {                                      // video_signal_type_present_flag
        bits.Bits(4);                                      // video_format, video_full_range_flag
        if (bits.Bit()) bits.Bits(24);                     // colour primaries, transfer, matrix
    }
    if (bits.Bit()) {  // chroma_loc_info_present_flag
        bits.Ue();
        bits.Ue();
    }
    if (!bits.Bit()) return 0;  // timing_info_present_flag
    const uint64_t unitsInTick = bits.Bits(32);
    const uint64_t timeScale = bits.Bits(32);
    // A zero tick would divide by zero below. Running out of bits here costs only the frame rate,
    // not the picture size.
    if (bits.Failed() || unitsInTick == 0) return 0;
    // Adding half the divisor rounds to the nearest whole rate: 60000 and 1001 give 61001 / 2002 =
    // 30 for 29.97 frames per second.
    const uint64_t rate = (timeScale + unitsInTick) / (2 * unitsInTick);
    return rate <= 0xFFFFFFFFu ? static_cast<uint32_t>(rate) : 0;
}

}  // namespace

std::optional<PictureSize> ReadPictureSize(const uint8_t* nal, size_t length) {
    // The low five bits of the header byte hold the NAL unit type.
    if (nal == nullptr || length < 2 || (nal[0] & 0x1Fu) != naltype::kSequenceParameterSet) return std::nullopt;
    BitReader bits(nal + 1, length - 1);
    const uint32_t profile = bits.Bits(8);
    bits.Bits(16);  // constraint flags, level_idc
    bits.Ue();      // seq_parameter_set_id
    // Profiles without chroma fields are 4:2:0, which is format 1; the crop units below depend on
    // it.
    const uint32_t chromaFormat = HasChromaFields(profile) ? ReadChromaFields(bits) : 1;
    bits.Ue();  // log2_max_frame_num_minus4
    SkipPictureOrderFields(bits);
    bits.Ue();   // max_num_ref_frames
    bits.Bit();  // gaps_in_frame_num_value_allowed_flag
    const uint64_t widthMbs = uint64_t{bits.Ue()} + 1;
    const uint64_t heightUnits = uint64_t{bits.Ue()} + 1;
    const uint32_t frameMbsOnly = bits.Bit();
    if (!frameMbsOnly) bits.Bit();  // mb_adaptive_frame_field_flag
    bits.Bit();                     // direct_8x8_inference_flag
    uint64_t cropLeft = 0, cropRight = 0, cropTop = 0, cropBottom = 0;
    if (bits.Bit()) {
        cropLeft = bits.Ue();
        cropRight = bits.Ue();
        cropTop = bits.Ue();
        cropBottom = bits.Ue();
    }
    // Checked before the usability information is read, so that a set cut off in there still gives
    // its size.
    if (bits.Failed()) return std::nullopt;
    const uint32_t frameRate = bits.Bit() ? ReadVuiFrameRate(bits) : 0;
    // Crop offsets count chroma samples, not pixels: with 4:2:0 one step is two columns and two
    // lines, and the lines double again when the set allows field coding.
    const uint64_t cropUnitX = (chromaFormat == 1 || chromaFormat == 2) ? 2 : 1;
    const uint64_t cropUnitY = (chromaFormat == 1 ? 2 : 1) * (2 - frameMbsOnly);
    const uint64_t fullWidth = widthMbs * 16;
    // Without frame_mbs_only a height unit covers two macroblock rows. For 1080 lines, 68 units
    // give 1088 and a bottom crop of 4 removes 8; with field coding, 34 units and a crop of 2 come
    // to the same.
    const uint64_t fullHeight = heightUnits * 16 * (2 - frameMbsOnly);
    const uint64_t cropX = cropUnitX * (cropLeft + cropRight);
    const uint64_t cropY = cropUnitY * (cropTop + cropBottom);
    // Tested before subtracting, as a crop as large as the picture would leave nothing or wrap
    // around. The 64-bit sums cannot overflow with 32-bit fields.
    if (cropX >= fullWidth || cropY >= fullHeight || fullWidth > UINT32_MAX || fullHeight > UINT32_MAX)
        return std::nullopt;
    return PictureSize{static_cast<uint32_t>(fullWidth - cropX), static_cast<uint32_t>(fullHeight - cropY), frameRate};
}

}  // namespace netsdk
