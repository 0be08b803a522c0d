// Cuts an H.264 elementary stream in Annex B form into pictures, as a device
// sends them: a picture is every NAL unit from the first one that belongs to
// it (parameter sets, delimiters, SEI or its first slice) up to the next
// picture's first. A picture with an IDR slice is a key picture.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace bench {

struct Picture {
    size_t offset = 0;  // of its first start code
    size_t length = 0;  // up to the next picture's first start code
    bool key = false;
};

// Every picture of the stream in order, from the first key picture on.
std::vector<Picture> SplitPictures(const uint8_t* data, size_t size);

}  // namespace bench
