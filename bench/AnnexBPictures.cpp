#include "AnnexBPictures.h"

namespace bench {

namespace {

constexpr uint8_t kSlice = 1;
constexpr uint8_t kIdrSlice = 5;

// Offset of the next start code (00 00 01) at or after `from`, or `size`.
size_t NextStartCode(const uint8_t* data, size_t size, size_t from) {
    for (size_t i = from; i + 3 <= size; ++i) {
        if (data[i + 2] > 1) {
            i += 2;  // no start code can end at i + 2
            continue;
        }
        if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1) return i;
    }
    return size;
}

}  // namespace

std::vector<Picture> SplitPictures(const uint8_t* data, size_t size) {
    std::vector<Picture> pictures;
    Picture current;
    bool open = false;       // `current` has begun
    bool hasSlice = false;   // `current` holds a slice already
    size_t code = NextStartCode(data, size, 0);
    while (code < size) {
        const size_t header = code + 3;
        const size_t next = NextStartCode(data, size, header);
        // A four-byte start code's leading zero belongs to the unit it starts.
        const size_t unitStart = code > 0 && data[code - 1] == 0 ? code - 1 : code;
        if (header < size) {
            const uint8_t type = data[header] & 0x1F;
            const bool slice = type == kSlice || type == kIdrSlice;
            // first_mb_in_slice is 0 exactly when its Exp-Golomb code is the
            // single bit 1.
            const bool firstSlice = slice && header + 1 < size && (data[header + 1] & 0x80) != 0;
            const bool startsPicture = !open || (hasSlice && (!slice || firstSlice));
            if (startsPicture) {
                if (open) {
                    current.length = unitStart - current.offset;
                    if (current.key || !pictures.empty()) pictures.push_back(current);
                }
                current = Picture{unitStart, 0, false};
                open = true;
                hasSlice = false;
            }
            if (slice) hasSlice = true;
            if (type == kIdrSlice) current.key = true;
        }
        code = next;
    }
    if (open && hasSlice) {
        current.length = size - current.offset;
        if (current.key || !pictures.empty()) pictures.push_back(current);
    }
    return pictures;
}

}  // namespace bench
