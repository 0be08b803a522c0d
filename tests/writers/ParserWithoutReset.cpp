// A stand-in parser module with every entry but STREAM_PARSER_Reset.
#include <cstdint>

struct ParserFrame;

extern "C" {
void* STREAM_PARSER_Create(int32_t, int32_t) {
    // The address of a static int serves as the parser: non-null, the same for each Create, and
    // with nothing for Destroy to free.
    static int parser;
    return &parser;
}
void STREAM_PARSER_Destroy(void*) {}
int32_t STREAM_PARSER_InputData(void*, const uint8_t*, uint32_t) { return 0; }
ParserFrame* STREAM_PARSER_GetNextFrame(void*) { return nullptr; }
ParserFrame* STREAM_PARSER_GetNextKeyFrame(void*) { return nullptr; }
int32_t STREAM_PARSER_GetStreamType(void*) { return 0; }
}
