// How a fuzz input cuts its stream into chunks: a count byte (1 + count % 16
// sizes follow), then one byte per chunk size, used in turn. A size byte below
// 0xF0 is the size itself (0 gives an empty chunk); 0xF0 to 0xFF give
// 256 to 4096 bytes in steps of 256.
//
// Every chunk is handed over in a heap block of exactly its size, released
// once the chunk has been consumed, so the sanitizer sees any read beyond a
// chunk and any use of a chunk after its release.
#pragma once

#include "FuzzInput.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace fuzzinput {

class ChunkPlan {
public:
    static constexpr size_t kMaxSizes = 16;

    explicit ChunkPlan(ByteReader& input) {
        const size_t count = 1 + input.Take<uint8_t>() % kMaxSizes;
        for (size_t i = 0; i < count; ++i) m_sizes.push_back(SizeOf(input.Take<uint8_t>()));
    }

    // Calls consume(chunk, length) for consecutive chunks that cover `data`.
    // A plan of empty chunks only hands over the rest in one chunk after one
    // round of empty ones.
    template <typename Consume>
    void Cut(const uint8_t* data, size_t size, Consume consume) const {
        size_t at = 0;
        size_t emptyInARow = 0;
        for (size_t i = 0; at < size; ++i) {
            size_t length = std::min(m_sizes[i % m_sizes.size()], size - at);
            if (length == 0 && ++emptyInARow > m_sizes.size()) length = size - at;
            if (length != 0) emptyInARow = 0;
            std::unique_ptr<uint8_t[]> chunk(new uint8_t[length]);
            if (length != 0) std::memcpy(chunk.get(), data + at, length);
            consume(static_cast<const uint8_t*>(chunk.get()), length);
            at += length;
        }
    }

    // The plan's bytes for a seed: `sizes` as size bytes (each size must be
    // one the encoding can express).
    static std::vector<uint8_t> Encode(const std::vector<size_t>& sizes) {
        std::vector<uint8_t> bytes{static_cast<uint8_t>(sizes.size() - 1)};
        for (size_t size : sizes)
            bytes.push_back(size < 0xF0 ? static_cast<uint8_t>(size) : static_cast<uint8_t>(0xEF + size / 256));
        return bytes;
    }

private:
    static size_t SizeOf(uint8_t code) { return code < 0xF0 ? code : size_t{code - 0xEFu} * 256; }

    std::vector<size_t> m_sizes;
};

}  // namespace fuzzinput
