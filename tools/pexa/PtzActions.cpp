/*
 * Holds the table of named actions and answers questions about names and codes. FindPtzAction
 * scans the table for an exact name, while AdapterHasPtzCommand works from number ranges alone, so
 * it also covers codes that have no name here, such as 11.
 */
#include "PtzActions.h"

const std::vector<PtzAction>& PtzActions() {
    using Kind = PtzAction::Kind;
    // aux-on and aux-off share code 14 and differ only in the stop flag. The -1 of "code" is a
    // placeholder that ReadRequest of the ptz command replaces with the user's number.
    static const std::vector<PtzAction> actions = {
        {"up", 0, Kind::kContinuous, 0, "tilt up"},
        {"down", 1, Kind::kContinuous, 0, "tilt down"},
        {"left", 2, Kind::kContinuous, 0, "pan left"},
        {"right", 3, Kind::kContinuous, 0, "pan right"},
        {"up-left", 32, Kind::kContinuous, 0, "tilt up and pan left"},
        {"up-right", 33, Kind::kContinuous, 0, "tilt up and pan right"},
        {"down-left", 34, Kind::kContinuous, 0, "tilt down and pan left"},
        {"down-right", 35, Kind::kContinuous, 0, "tilt down and pan right"},
        {"zoom-in", 4, Kind::kContinuous, 0, "zoom in"},
        {"zoom-out", 5, Kind::kContinuous, 0, "zoom out"},
        {"focus-near", 6, Kind::kContinuous, 0, "focus nearer"},
        {"focus-far", 7, Kind::kContinuous, 0, "focus farther"},
        {"iris-open", 8, Kind::kContinuous, 0, "open the iris"},
        {"iris-close", 9, Kind::kContinuous, 0, "close the iris"},
        {"preset-set", 37, Kind::kNumbered, 0, "store the position as preset N"},
        {"preset-clear", 38, Kind::kNumbered, 0, "forget preset N"},
        {"preset-goto", 39, Kind::kNumbered, 0, "go to preset N"},
        {"aux-on", 14, Kind::kNumbered, 0, "switch auxiliary output N on"},
        {"aux-off", 14, Kind::kNumbered, 1, "switch auxiliary output N off"},
        {"code", -1, Kind::kRaw, 0, "send client code N with --value1/2/3"},
    };
    return actions;
}

bool AdapterHasPtzCommand(int32_t code) {
    if (code < 0 || code > 45 || code == 10 || code == 36) return false;
    // The line above leaves 0 to 9, 11 to 35 and 37 to 45; this takes out 15 to 31, so 14 and 32
    // pass.
    return code < 15 || code > 31;
}

std::optional<PtzAction> FindPtzAction(const std::string& name) {
    for (const PtzAction& action : PtzActions())
        if (name == action.name) return action;
    return std::nullopt;
}
