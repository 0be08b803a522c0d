// Client PTZ codes to the network library's PTZ commands, and where each
// command wants the three values of the client's PtzParams.
#pragma once

#include <pexa_adapter.h>

#include <cstdint>
#include <optional>

namespace control {

// How a library command takes the client's values (half = value2 / 2 + 1):
enum class PtzShape {
    A,  // value2, value1, value3
    B,  // half, value1, value3
    C,  // half, half, value3
    D,  // value1, value2, value3
    E,  // value1, value2, value3; command 29 instead of 28 when stopping
};

// One call of the library's PTZ operation.
struct PtzCall {
    int32_t command;
    int32_t first;
    int32_t second;
    int32_t third;
    int32_t stop;
};

// The library command for a client code, or none for a code without one.
std::optional<int32_t> MapPtzCommand(int32_t clientCode);

PtzShape PtzShapeOf(int32_t libraryCommand);

// The call for a mapped library command with the client's values.
PtzCall ArrangePtzCall(int32_t libraryCommand, const PtzParams& params);

}  // namespace control
