// Results of the RIFF/AVI layer: 0 for success, else the AVI file library's
// error codes (severity error, interface facility, 0x4000 + n).
#pragma once

#include <cstdint>

namespace platform::avi {

constexpr int32_t MakeAviError(uint32_t code)
{
    return static_cast<int32_t>(0x80040000u | (0x4000u + code));
}

constexpr int32_t AVIERR_OK = 0;
constexpr int32_t AVIERR_UNSUPPORTED = MakeAviError(101);
constexpr int32_t AVIERR_BADFORMAT = MakeAviError(102);
constexpr int32_t AVIERR_MEMORY = MakeAviError(103);
constexpr int32_t AVIERR_BADFLAGS = MakeAviError(105);
constexpr int32_t AVIERR_BADPARAM = MakeAviError(106);
constexpr int32_t AVIERR_BADSIZE = MakeAviError(107);
constexpr int32_t AVIERR_BADHANDLE = MakeAviError(108);
constexpr int32_t AVIERR_FILEWRITE = MakeAviError(110);
constexpr int32_t AVIERR_FILEOPEN = MakeAviError(111);

static_assert(AVIERR_FILEOPEN == static_cast<int32_t>(0x8004406Fu), "AVIERR_FILEOPEN");

}  // namespace platform::avi
