// The module's C entries. No exception leaves them: a failed allocation shows
// as a null handle or STREAM_PARSER_ERROR_MEMORY.
#include "StreamParser.h"

#include <StreamReaderModule.h>

#include <new>

namespace {

StreamParser* AsParser(void* parser) { return static_cast<StreamParser*>(parser); }

}  // namespace

extern "C" {

void* STREAM_PARSER_Create(int32_t format, int32_t options) {
    // An option bit other than the info frames flag refuses the whole call instead of being
    // ignored.
    if (format != STREAM_PARSER_FORMAT_DEVICE || (options & ~STREAM_PARSER_OPTION_INFO_FRAMES) != 0)
        return nullptr;
    return new (std::nothrow) StreamParser((options & STREAM_PARSER_OPTION_INFO_FRAMES) != 0);
}

// A null handle is harmless here, as deleting a null pointer does nothing.
void STREAM_PARSER_Destroy(void* parser) { delete AsParser(parser); }

int32_t STREAM_PARSER_InputData(void* parser, const uint8_t* data, uint32_t length) {
    // Null data is refused even when length is 0.
    if (parser == nullptr || data == nullptr) return STREAM_PARSER_ERROR_ARGUMENT;
    try {
        AsParser(parser)->InputData(data, length);
        return 0;
    } catch (...) {
        // The exception may have left the chunk, carry and ready frames half updated. Reset brings
        // them back to a consistent empty state, so the handle stays usable, but the carried
        // bytes, the learned video facts and the stream type are lost.
        AsParser(parser)->Reset();
        return STREAM_PARSER_ERROR_MEMORY;
    }
}

ParserFrame* STREAM_PARSER_GetNextFrame(void* parser) {
    return parser != nullptr ? AsParser(parser)->GetNextFrame() : nullptr;
}

int32_t STREAM_PARSER_Reset(void* parser) {
    if (parser == nullptr) return STREAM_PARSER_ERROR_ARGUMENT;
    AsParser(parser)->Reset();
    return 0;
}

ParserFrame* STREAM_PARSER_GetNextKeyFrame(void* parser) {
    return parser != nullptr ? AsParser(parser)->GetNextKeyFrame() : nullptr;
}

int32_t STREAM_PARSER_GetStreamType(void* parser) {
    // The error code shares the return value with the stream type bits, so a caller must compare
    // against it before testing bits.
    return parser != nullptr ? AsParser(parser)->StreamType() : STREAM_PARSER_ERROR_ARGUMENT;
}

}  // extern "C"
