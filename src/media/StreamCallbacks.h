// Callbacks that the network library calls on its own threads with stream
// data and positions; the user value is the manager.
#pragma once

#include <NetSDK.h>

#include <cstdint>

int32_t OnStreamData(int32_t stream, int32_t dataType, const uint8_t* data, uint32_t length, void* user);
int32_t OnStreamDataRecord(int32_t stream, const StreamDataChunk* chunk, void* user);
int32_t OnStreamPos(int32_t stream, uint32_t total, uint32_t done, void* user);
