/*
 * Prints formatted diagnostic lines, once the environment switch has been found on.
 */
#include "Trace.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace netsdk::trace {

bool Enabled() {
    // Evaluated once, on the first call; later changes of the variable go unnoticed.
    static const bool enabled = [] {
        const char* value = std::getenv("NETSDK_TRACE");
        return value != nullptr && std::strcmp(value, "1") == 0;
    }();
    return enabled;
}

void Line(const char* format, ...) {
    if (!Enabled()) return;
    char text[1024];
    va_list args;
    va_start(args, format);
    // Longer text is cut to 1023 characters.
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    std::fprintf(stderr, "netsdk: %s\n", text);
}

}  // namespace netsdk::trace
