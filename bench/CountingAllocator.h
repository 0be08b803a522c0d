// Counts the heap allocations of the whole process (every thread) while a
// window is open. A program that links CountingAllocator.cpp has malloc,
// calloc, realloc, the aligned allocations and every operator new replaced by
// counting versions over glibc's allocator.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace bench {

struct AllocationCount {
    uint64_t allocations = 0;
    uint64_t bytes = 0;
    // Sizes of the first allocations of the window, for telling them apart.
    static constexpr size_t kSizesKept = 8;
    size_t sizes[kSizesKept] = {};

    // "65536 65536 24" or "none".
    std::string SizesText() const;
};

void StartCountingAllocations();
AllocationCount StopCountingAllocations();

}  // namespace bench
