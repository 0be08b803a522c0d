#include "platform/LocalTime.h"

#include <ctime>

namespace platform {

// The C runtime reads TZ or the system's zone here; the conversions are left
// to the caller's general one (mktime), which uses what was read.
void LoadLocalZone() { ::_tzset(); }

bool LocalTimeToUtc(const CivilTime&, int64_t&) { return false; }

}  // namespace platform
