// Scripted answers of operations: counted scripts answer first, in the order
// added, then the latest standing script of the operation.
#pragma once

#include <NetSDKControl.h>

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

namespace netsdk {

struct ScriptAnswer {
    int32_t result = 0;
    bool hasOut = false;
    std::vector<uint8_t> out;
    bool hasOutCount = false;
    int32_t outCount = 0;

    // Copies the scripted out-record into `dest`, at most `capacity` bytes.
    void CopyOut(void* dest, size_t capacity) const;
    // Writes the scripted count to the int32 out-argument, if scripted.
    void WriteCount(int32_t* dest) const;
};

class ScriptBook {
public:
    // Ignores a null script, an unknown ordinal and a count that is neither
    // positive nor NETCTL_FOREVER.
    void Add(const NetScript* script);
    // The answer for one call of `ordinal` with `command` (used by the
    // operations that take a command), consuming one use of a counted script.
    std::optional<ScriptAnswer> Take(int32_t ordinal, int32_t command);
    void Clear();

private:
    struct Entry {
        int32_t ordinal;
        int32_t command;
        int32_t remaining;  // uses left, or NETCTL_FOREVER
        ScriptAnswer answer;

        bool Matches(int32_t callOrdinal, int32_t callCommand) const;
    };

    // Guards both lists: tests script from their thread while operations run
    // on any thread.
    std::mutex m_lock;
    std::vector<Entry> m_counted;   // in the order added
    std::vector<Entry> m_standing;  // latest last
};

}  // namespace netsdk
