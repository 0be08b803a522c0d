/*
 * Works in two passes over the caller's buffer and copies nothing: the first finds start codes and
 * measures the NAL units, the second groups those units into pictures. Results are offsets, so
 * they have meaning only beside the same data. Grouping keeps one picture open, hands it over when
 * a unit opens the next one, and once more at the end of the input.
 */
#include "AnnexB.h"

namespace netsdk {

namespace {

bool IsSlice(uint8_t type) { return type == naltype::kSlice || type == naltype::kIdrSlice; }

// NAL units that open a new picture when the current one already has a slice.
bool StartsPicture(uint8_t type) {
    return type == naltype::kAccessUnitDelimiter || type == naltype::kSequenceParameterSet ||
           type == naltype::kPictureParameterSet || type == naltype::kSei || (type >= 14 && type <= 18);
}

// A slice whose first_mb_in_slice is 0 (the Exp-Golomb code "1") starts a picture.
bool IsFirstSliceOfPicture(const uint8_t* data, size_t size, const NalUnit& unit) {
    const size_t next = unit.body + 1;
    return next < size && next < unit.offset + unit.length && (data[next] & 0x80u) != 0;
}

// Collects the NAL units of one picture.
class PictureBuilder {
public:
    void Add(const NalUnit& unit) {
        if (m_empty) m_unit.offset = unit.offset;
        m_empty = false;
        m_unit.length = unit.offset + unit.length - m_unit.offset;
        if (IsSlice(unit.type)) m_hasSlice = true;
        if (unit.type == naltype::kIdrSlice) m_unit.key = true;
    }
    bool HasSlice() const { return m_hasSlice; }
    // Hands the picture over if it holds a slice, and starts afresh.
    void FlushInto(std::vector<AccessUnit>& out) {
        // Only a key picture can enter an empty `out`, so a non-empty `out` means that an IDR
        // picture has already been seen.
        if (m_hasSlice && (m_unit.key || !out.empty())) out.push_back(m_unit);
        *this = PictureBuilder();
    }

private:
    AccessUnit m_unit;
    bool m_empty = true;
    bool m_hasSlice = false;
};

}  // namespace

std::vector<NalUnit> FindNalUnits(const uint8_t* data, size_t size) {
    std::vector<NalUnit> units;
    for (size_t i = 0; i + 3 <= size; ++i) {
        if (data[i] != 0 || data[i + 1] != 0 || data[i + 2] != 1) continue;
        NalUnit unit;
        // A zero ahead of the three bytes belongs to a four-byte start code: with 00 00 00 01 at
        // 10, the match is at i = 11, offset is 10 and body is 14.
        unit.offset = (i > 0 && data[i - 1] == 0) ? i - 1 : i;
        unit.body = i + 3;
        unit.type = unit.body < size ? static_cast<uint8_t>(data[unit.body] & 0x1Fu) : 0;
        if (!units.empty()) units.back().length = unit.offset - units.back().offset;
        units.push_back(unit);
        i += 2;
    }
    if (!units.empty()) units.back().length = size - units.back().offset;
    return units;
}

std::vector<AccessUnit> SplitAccessUnits(const uint8_t* data, size_t size, const std::vector<NalUnit>& units) {
    std::vector<AccessUnit> pictures;
    PictureBuilder picture;
    for (const NalUnit& unit : units) {
        const bool opens = StartsPicture(unit.type) ||
                           (IsSlice(unit.type) && IsFirstSliceOfPicture(data, size, unit));
        // Parameter sets ahead of the first slice do not close the picture, so SPS, PPS and IDR
        // slice stay together.
        if (opens && picture.HasSlice()) picture.FlushInto(pictures);
        picture.Add(unit);
    }
    picture.FlushInto(pictures);
    return pictures;
}

}  // namespace netsdk
