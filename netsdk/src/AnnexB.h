// Cuts an H.264 byte stream in Annex B form (start-code prefixed NAL units)
// into access units, one per picture: an I frame is the parameter sets and
// IDR slices of a picture, a P frame the slices of a non-IDR picture.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace netsdk {

namespace naltype {
constexpr uint8_t kSlice = 1;
constexpr uint8_t kIdrSlice = 5;
constexpr uint8_t kSei = 6;
constexpr uint8_t kSequenceParameterSet = 7;
constexpr uint8_t kPictureParameterSet = 8;
constexpr uint8_t kAccessUnitDelimiter = 9;
}  // namespace naltype

struct NalUnit {
    size_t offset = 0;  // of its start code
    size_t length = 0;  // start code included, up to the next start code
    size_t body = 0;    // offset of the NAL header byte
    uint8_t type = 0;
};

struct AccessUnit {
    size_t offset = 0;  // of its first start code
    size_t length = 0;
    bool key = false;   // holds an IDR slice
};

// Every NAL unit of the stream, in order.
std::vector<NalUnit> FindNalUnits(const uint8_t* data, size_t size);

// The pictures of the stream that hold slices, in order; pictures before the
// first IDR picture are left out, as a decoder could not use them.
std::vector<AccessUnit> SplitAccessUnits(const uint8_t* data, size_t size, const std::vector<NalUnit>& units);

}  // namespace netsdk
