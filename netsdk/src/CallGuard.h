// Runs the body of an exported function so that no exception leaves it.
#pragma once

#include "Trace.h"

#include <cstdint>
#include <exception>

namespace netsdk {

template <typename Body>
int32_t GuardedCall(const char* name, Body&& body) noexcept {
    try {
        return body();
    } catch (const std::exception& error) {
        trace::Line("%s failed: %s", name, error.what());
    } catch (...) {
        trace::Line("%s failed", name);
    }
    return 0;
}

template <typename Body>
void GuardedVoidCall(const char* name, Body&& body) noexcept {
    GuardedCall(name, [&] {
        body();
        return int32_t{0};
    });
}

}  // namespace netsdk
