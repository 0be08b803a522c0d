// NETSDK_FindFile for standard devices: the condition's channel and local
// span, the spans the recording search finds, written as file records.
#pragma once

#include <NetSDK.h>

#include <cstdint>

namespace standard {

class LoginSession;

// 1 when the search ran (a device without a search service finds nothing),
// with `found` records written to `files`; 0 for a channel the device does
// not have, a span whose times do not exist or do not follow each other, a
// device that did not answer, or a log-out during the search.
int32_t FindFiles(LoginSession& login, const NetFindCondition& condition, NetFileRecord* files, int32_t capacity,
                  int32_t* found);

}  // namespace standard
