// Reads the picture size (and frame rate, if given) that an H.264 sequence
// parameter set announces.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace netsdk {

struct PictureSize {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t frameRate = 0;  // from the timing information, 0 when the set gives none
};

// `nal` points to the NAL header byte of a sequence parameter set, `length`
// bytes long; nothing when it is not one or cannot be read.
std::optional<PictureSize> ReadPictureSize(const uint8_t* nal, size_t length);

}  // namespace netsdk
