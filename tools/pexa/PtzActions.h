// The client's pan/tilt/zoom command codes by name. Moves and lens actions
// run until stopped (the same code sent again with the stop flag); presets
// and auxiliary switches are single commands that take a number.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct PtzAction {
    enum class Kind {
        kContinuous,  // runs until the stop; speed in value2
        kNumbered,    // takes a number (preset, auxiliary output) in value1
        kRaw,         // "code N": any client code with the values given
    };

    const char* name;
    int32_t code;
    Kind kind;
    uint8_t stop;  // stop flag of a numbered action
    const char* meaning;
};

const std::vector<PtzAction>& PtzActions();
std::optional<PtzAction> FindPtzAction(const std::string& name);
// Whether the adapter has a command for the client code (the PTZ code table
// of docs/api.md: 0 to 45 but for 10, 15 to 31 and 36); the adapter refuses
// every other code itself, without asking the device.
bool AdapterHasPtzCommand(int32_t code);
