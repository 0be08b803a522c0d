// Reads a stream program's bytes in order, one tick at a time, into a buffer
// that is sized once: reading allocates nothing.
#pragma once

#include "StreamProgram.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace netsdk {

class ProgramReader {
public:
    explicit ProgramReader(const StreamProgram& program);  // the program outlives the reader

    // Continues with program tick `tick` (past the end: at the end).
    void SeekToTick(uint64_t tick);
    // Copies up to `max` next bytes into `out`; returns how many (0 at the end).
    size_t Read(uint8_t* out, size_t max);

    uint64_t Offset() const { return m_offset; }
    // The program tick the next byte belongs to.
    uint64_t Tick() const { return m_tick; }
    bool AtEnd() const { return m_tick >= m_program.TotalTicks(); }

private:
    void LoadTick();

    const StreamProgram& m_program;
    uint64_t m_tick = 0;
    uint64_t m_offset = 0;
    std::vector<uint8_t> m_tickBytes;
    size_t m_usedInTick = 0;
    bool m_loaded = false;
};

}  // namespace netsdk
