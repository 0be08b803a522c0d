/*
 * Formats diagnostic lines in a fixed stack buffer, behind a switch that is read from the
 * environment once, at first use.
 */
#include "Trace.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>

namespace standard::trace {

bool Enabled() {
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
    // Text beyond 1023 characters is cut.
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    std::fprintf(stderr, "netsdk-standard: %s\n", text);
}

}  // namespace standard::trace
