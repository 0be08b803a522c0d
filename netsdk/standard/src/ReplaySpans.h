// What a playback or download plays: the span of a file record, or the
// spans of a channel inside a search condition's local time span, one after
// another, time that an earlier span covered not played twice.
#pragma once

#include "RecordingSpan.h"

#include <NetSDK.h>

#include <vector>

namespace standard {

class LoginSession;

// False (traced) when the record is not one of ours or has no length.
bool SpansOfFile(LoginSession& login, const NetFileRecord& record, std::vector<RecordingSpan>& spans);

// False when the condition names no channel or span of the device, or
// nothing of the condition's record type was recorded in it.
bool SpansOfCondition(LoginSession& login, const NetFindCondition& condition, std::vector<RecordingSpan>& spans);

}  // namespace standard
