// Binding to the network device library (libNetSDK.so, linked at load time).
// The library's operations and records are declared by its own header; this
// file adds what the adapter needs to read their results.
#pragma once

#include <NetSDK.h>

#include <cstdint>

namespace netlib {

// Results that the adapter reads as booleans count only their low byte.
inline bool LowByteTrue(int32_t result) { return (static_cast<uint32_t>(result) & 0xFFu) != 0; }
inline uint8_t LowByte(int32_t result) { return static_cast<uint8_t>(static_cast<uint32_t>(result) & 0xFFu); }

// Stream starts report failure as 0 or -10000.
constexpr int32_t kStreamStartRefused = -10000;
inline bool IsStreamHandle(int32_t result) { return result != 0 && result != kStreamStartRefused; }

// Connection timing handed over at initialisation.
constexpr int32_t kConnectWaitMs = 2000;
constexpr int32_t kConnectTries = 1;

}  // namespace netlib
