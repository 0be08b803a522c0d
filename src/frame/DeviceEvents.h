// Callbacks that the network library calls on its own threads with device
// messages and disconnection notices; the user value is the manager.
#pragma once

#include <cstdint>

void OnDisconnect(int32_t login, const char* address, int32_t port, void* user);
bool OnDeviceMessage(int32_t login, const char* record, uint32_t length, void* user);
