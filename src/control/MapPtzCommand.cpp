/*
 * Translates a client PTZ request in two steps. MapPtzCommand looks up the library command, and
 * ArrangePtzCall puts the client's values in the order that command takes, as chosen by
 * PtzShapeOf. The second step expects the result of the first, not a client code.
 */
#include "control/MapPtzCommand.h"

#include <iterator>

namespace control {

namespace {

// Negative because 0 is itself a library command.
constexpr int32_t kNone = -1;

// Library command by client code 0..45; kNone where a code has no command.
constexpr int32_t kCommandByCode[] = {
    0,     1,     2,     3,     9,     8,     11,    10,    12,    13,     // 0..9
    kNone, 19,    17,    18,    28,    kNone, kNone, kNone, kNone, kNone,  // 10..19
    kNone, kNone, kNone, kNone, kNone, kNone, kNone, kNone, kNone, kNone,  // 20..29
    kNone, kNone, 4,     6,     5,     7,     kNone, 26,    27,    30,     // 30..39
    20,    21,    22,    23,    24,    25,                                 // 40..45
};
static_assert(std::size(kCommandByCode) == 46, "client codes 0 to 45");

constexpr int32_t kMoveCommand = 28;
constexpr int32_t kStopMoveCommand = 29;

// The division drops the remainder: 7 gives 4, and both 0 and 1 give 1.
int32_t HalfValue(int32_t value) { return value / 2 + 1; }

}  // namespace

std::optional<int32_t> MapPtzCommand(int32_t clientCode) {
    if (clientCode < 0 || clientCode >= static_cast<int32_t>(std::size(kCommandByCode))) return std::nullopt;
    const int32_t command = kCommandByCode[clientCode];
    if (command == kNone) return std::nullopt;
    return command;
}

// Tests library commands, not client codes: client code 32 maps to command 4 and so takes shape C,
// while client code 4 maps to 9 and takes shape A.
PtzShape PtzShapeOf(int32_t libraryCommand) {
    if (libraryCommand >= 0 && libraryCommand <= 3) return PtzShape::B;
    if (libraryCommand >= 4 && libraryCommand <= 7) return PtzShape::C;
    if (libraryCommand == 26 || libraryCommand == 27 || libraryCommand == 30) return PtzShape::D;
    if (libraryCommand == kMoveCommand) return PtzShape::E;
    return PtzShape::A;
}

PtzCall ArrangePtzCall(int32_t libraryCommand, const PtzParams& params) {
    const int32_t half = HalfValue(params.value2);
    // Starts in the client's own order, which D and E keep; the other shapes replace only first
    // and second. With value1 = 5 and value2 = 7, A passes 7, 5, B passes 4, 5 and C passes 4, 4.
    PtzCall call{libraryCommand, params.value1, params.value2, params.value3, params.stop};
    switch (PtzShapeOf(libraryCommand)) {
    case PtzShape::A:
        call.first = params.value2;
        call.second = params.value1;
        break;
    case PtzShape::B:
        call.first = half;
        call.second = params.value1;
        break;
    case PtzShape::C:
        call.first = half;
        call.second = half;
        break;
    case PtzShape::D: break;
    case PtzShape::E:
        // The shape is chosen from command 28 before this swap. The stop value itself is still
        // passed on in the call.
        if (params.stop != 0) call.command = kStopMoveCommand;
        break;
    }
    return call;
}

}  // namespace control
