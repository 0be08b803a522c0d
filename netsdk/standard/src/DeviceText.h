// Channel names come from devices as UTF-8; the adapter reads device text
// in a double-byte character set: the one PEXA_DEVICE_CHARSET names (an
// iconv name, or a Windows code-page number), else the locale's (Windows:
// the ANSI code page). Names are converted to it; a character it cannot
// hold becomes '?'.
#pragma once

#include <string>

namespace standard {

std::string ToDeviceText(const std::string& utf8);

}  // namespace standard
