/*
 * Streams a program by loading one tick into m_tickBytes and handing it out in pieces of the
 * caller's size. m_tick, m_usedInTick and m_offset advance together, so a later Read resumes in
 * the middle of a tick.
 */
#include "ProgramReader.h"

#include <algorithm>
#include <cstring>

namespace netsdk {

ProgramReader::ProgramReader(const StreamProgram& program) : m_program(program) {
    m_tickBytes.reserve(program.MaxTickBytes());
}

void ProgramReader::SeekToTick(uint64_t tick) {
    m_tick = std::min(tick, m_program.TotalTicks());
    m_offset = m_program.OffsetOfTick(m_tick);
    // Without this, Read would go on with the bytes of the tick loaded before the seek.
    m_loaded = false;
    m_usedInTick = 0;
}

size_t ProgramReader::Read(uint8_t* out, size_t max) {
    size_t copied = 0;
    while (copied < max && !AtEnd()) {
        if (!m_loaded) LoadTick();
        const size_t take = std::min(max - copied, m_tickBytes.size() - m_usedInTick);
        std::memcpy(out + copied, m_tickBytes.data() + m_usedInTick, take);
        copied += take;
        m_usedInTick += take;
        m_offset += take;
        // The tick advances once its last byte is out. With ticks of 100 and 50 bytes, a Read of
        // 120 takes 100 and 20 and stays in the second tick.
        if (m_usedInTick == m_tickBytes.size()) {
            ++m_tick;
            m_loaded = false;
            m_usedInTick = 0;
        }
    }
    return copied;
}

void ProgramReader::LoadTick() {
    const StreamProgram::Place place = m_program.Locate(m_tick);
    // clear keeps the capacity reserved in the constructor.
    m_tickBytes.clear();
    m_program.Source(place.segment).AppendTick(place.sourceTick, m_tickBytes);
    m_loaded = true;
}

}  // namespace netsdk
