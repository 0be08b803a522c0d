/*
 * Scales byte counts by 1024 and bit rates by 1000 until they are short enough to read.
 */
#include "Sizes.h"

#include "Console.h"

namespace sizes {

namespace {

std::string Scaled(double value, const char* const units[], int unitCount, double step) {
    int unit = 0;
    // The last unit takes whatever is left, however large. 1536 bytes are divided once and print
    // as "1.50 KiB".
    while (value >= step && unit + 1 < unitCount) {
        value /= step;
        ++unit;
    }
    if (unit == 0) return console::Format("%.0f %s", value, units[0]);
    return console::Format(value < 10 ? "%.2f %s" : value < 100 ? "%.1f %s" : "%.0f %s", value, units[unit]);
}

}  // namespace

std::string Bytes(uint64_t bytes) {
    static const char* const units[] = {"B", "KiB", "MiB", "GiB", "TiB"};
    return Scaled(static_cast<double>(bytes), units, 5, 1024.0);
}

std::string Rate(double bytesPerSecond) {
    // Converting a negative double to an unsigned integer is undefined, so it becomes 0 first.
    return Bytes(static_cast<uint64_t>(bytesPerSecond < 0 ? 0 : bytesPerSecond)) + "/s";
}

std::string BitRate(double bitsPerSecond) {
    static const char* const units[] = {"bit/s", "kbit/s", "Mbit/s", "Gbit/s"};
    return Scaled(bitsPerSecond < 0 ? 0 : bitsPerSecond, units, 4, 1000.0);
}

}  // namespace sizes
