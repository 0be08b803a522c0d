// Byte counts and rates as people read them.
#pragma once

#include <cstdint>
#include <string>

namespace sizes {

// "812 B", "12.5 KiB", "3.40 MiB", "1.02 GiB".
std::string Bytes(uint64_t bytes);
// Bytes per second, as Bytes followed by "/s".
std::string Rate(double bytesPerSecond);
// Bits per second: "412 kbit/s", "2.10 Mbit/s".
std::string BitRate(double bitsPerSecond);

}  // namespace sizes
