/*
 * Supplies the default clock: steady_clock readings, which never decrease, cut to whole
 * milliseconds.
 */
#include "AviWriteOptions.h"

#include <chrono>

namespace platform::avi {

uint64_t SteadyClockMilliseconds()
{
    using namespace std::chrono;
    return uint64_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

}  // namespace platform::avi
