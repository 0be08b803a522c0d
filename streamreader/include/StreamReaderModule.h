/*
 * Stream parser module (libStreamReaderModule.so): cuts the byte stream of our
 * devices into frames.
 *
 * Stream format
 * =============
 * A stream is a sequence of frames; each frame is a header followed by its
 * payload. All multi-byte fields are little-endian.
 *
 * Every header starts with the three start-code bytes B4 7E 2D and a kind
 * byte at offset 3:
 *
 *   kind  header  frame                         ParserFrame kind / type
 *   'I'   16      video I frame (key frame)     1 / 0
 *   'P'    8      video P frame                 1 / 1
 *   'B'    8      video B frame                 1 / 2
 *   'A'    8      audio frame                   2 / 0
 *   'S'    8      stream info frame             3 / info type
 *
 * Byte 3 only names the kind, so a consumer may overwrite it with a kind code
 * of its own and keep every other header field readable.
 *
 * Video I frame header (16 bytes):
 *   0..2   start code
 *   3      'I'
 *   4..6   payload length, 24 bits, at most STREAM_FORMAT_MAX_VIDEO_PAYLOAD
 *   7      frame rate, frames per second, 1..255
 *   8..9   width in pixels, 1..STREAM_FORMAT_MAX_DIMENSION
 *   10..11 height in pixels, 1..STREAM_FORMAT_MAX_DIMENSION
 *   12..15 time stamp, milliseconds on the device's clock (wraps)
 *
 * Video P and B frame header (8 bytes):
 *   0..2   start code
 *   3      'P' or 'B'
 *   4..6   payload length, 24 bits, at most STREAM_FORMAT_MAX_VIDEO_PAYLOAD
 *   7      reserved, written as 0, not checked
 *
 * Audio frame header (8 bytes):
 *   0..2   start code
 *   3      'A'
 *   4..5   payload length, 16 bits
 *   6      bits per sample of the decoded samples, 8, 16, 24 or 32
 *   7      bits 0..3: coding, STREAM_FORMAT_CODING_G711A (the only one);
 *          bits 4..7: sample-rate code, 0..6 for 8000, 11025, 16000, 22050,
 *          32000, 44100, 48000 Hz
 *
 * Stream info frame header (8 bytes):
 *   0..2   start code
 *   3      'S'
 *   4..5   payload length, 16 bits
 *   6..7   info type (STREAM_FORMAT_INFO_TEXT: UTF-8 "key=value" lines;
 *          other values are free); the payload is not interpreted
 *
 * Payloads: video is H.264 in Annex B form (start-code prefixed NAL units);
 * an I frame carries the parameter sets before its slices. Audio is G.711
 * A-law, one byte per sample.
 *
 * A header whose kind is unknown, or whose fields are out of the ranges above,
 * is garbage: the parser skips it and looks for the next start code. The
 * parser finds frames by their lengths, so start codes inside payloads do no
 * harm.
 *
 * Module interface
 * ================
 * STREAM_PARSER_Create(format, options)
 *   format:  STREAM_PARSER_FORMAT_DEVICE (0), the format above; other values
 *            are not supported and give a null handle.
 *   options: 0, or STREAM_PARSER_OPTION_INFO_FRAMES (1) to have stream info
 *            frames returned as frames of kind 3; without it they are consumed
 *            silently. Other bits give a null handle.
 *   The stream session creates its parser with (0, 1), the AVI writer with
 *   (0, 0).
 *
 * STREAM_PARSER_InputData(parser, data, length)
 *   Hands over the next chunk: any size, frames split anywhere. Returns 0 when
 *   taken; STREAM_PARSER_ERROR_ARGUMENT for a null parser or null data;
 *   STREAM_PARSER_ERROR_MEMORY when a frame could not be buffered (the parser
 *   then starts afresh, as after Reset). Frames of the previous chunk that were
 *   not fetched are dropped. A frame wholly inside the chunk is returned in
 *   place, pointing into the caller's chunk; only a frame that straddles
 *   chunks is copied, and the incomplete frame at the chunk's end is copied
 *   before this call returns, so the chunk may be released after the frames of
 *   this call have been fetched.
 *
 * STREAM_PARSER_GetNextFrame(parser)
 *   The next complete frame in stream order, or null when none is left (or
 *   the parser is null). The record and the bytes it points to stay valid
 *   until the next call on the same parser.
 *
 * STREAM_PARSER_GetNextKeyFrame(parser)
 *   Like GetNextFrame, but skips (drops) frames up to the next video I frame.
 *
 * STREAM_PARSER_Reset(parser)
 *   Forgets buffered bytes, pending frames and what was learnt of the stream;
 *   the next chunk starts a new stream. 0, or STREAM_PARSER_ERROR_ARGUMENT for
 *   a null parser.
 *
 * STREAM_PARSER_GetStreamType(parser)
 *   What the stream has carried so far: STREAM_TYPE_VIDEO and/or
 *   STREAM_TYPE_AUDIO bits, 0 before the first frame or after Reset;
 *   STREAM_PARSER_ERROR_ARGUMENT for a null parser.
 *
 * STREAM_PARSER_Destroy(parser)
 *   Frees the parser; null is ignored.
 *
 * Threads: a parser is used by one thread at a time; different parsers are
 * independent. The module prints nothing.
 */
#ifndef STREAM_READER_MODULE_H
#define STREAM_READER_MODULE_H

/* The calling convention of every entry and callback, in one place. */
#ifndef STREAM_PARSER_CALL
#if defined(_WIN32)
#define STREAM_PARSER_CALL __cdecl
#else
#define STREAM_PARSER_CALL
#endif
#endif

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Stream format ---------------------------------------------------- */

#define STREAM_FORMAT_START_CODE_0 0xB4u
#define STREAM_FORMAT_START_CODE_1 0x7Eu
#define STREAM_FORMAT_START_CODE_2 0x2Du

#define STREAM_FORMAT_KIND_I_FRAME 0x49u     /* 'I' */
#define STREAM_FORMAT_KIND_P_FRAME 0x50u     /* 'P' */
#define STREAM_FORMAT_KIND_B_FRAME 0x42u     /* 'B' */
#define STREAM_FORMAT_KIND_AUDIO 0x41u       /* 'A' */
#define STREAM_FORMAT_KIND_STREAM_INFO 0x53u /* 'S' */

#define STREAM_FORMAT_I_FRAME_HEADER_LENGTH 16u
#define STREAM_FORMAT_SHORT_HEADER_LENGTH 8u
#define STREAM_FORMAT_MAX_HEADER_LENGTH 16u

#define STREAM_FORMAT_MAX_VIDEO_PAYLOAD (4u * 1024u * 1024u)
#define STREAM_FORMAT_MAX_SHORT_PAYLOAD 0xFFFFu /* audio and info frames */
#define STREAM_FORMAT_MAX_DIMENSION 8192u

#define STREAM_FORMAT_CODING_G711A 1u
#define STREAM_FORMAT_INFO_TEXT 1u

/* ---- Parser records and codes ----------------------------------------- */

#define STREAM_PARSER_FORMAT_DEVICE 0
#define STREAM_PARSER_OPTION_INFO_FRAMES 1

#define STREAM_PARSER_ERROR_ARGUMENT (-1)
#define STREAM_PARSER_ERROR_MEMORY (-2)

#define STREAM_TYPE_VIDEO 1
#define STREAM_TYPE_AUDIO 2

#define PARSER_FRAME_KIND_VIDEO 1
#define PARSER_FRAME_KIND_AUDIO 2
#define PARSER_FRAME_KIND_STREAM_INFO 3

#define PARSER_FRAME_TYPE_I 0
#define PARSER_FRAME_TYPE_P 1
#define PARSER_FRAME_TYPE_B 2

/* One parsed frame. Video fields are set on video frames (a P or B frame
 * carries those of the latest I frame, 0 before the first); audio fields on
 * audio frames; every other field is 0. */
typedef struct ParserFrame {
    const uint8_t* header;   /* the frame's header bytes (16 for an I frame, else 8) */
    const uint8_t* payload;  /* the payload bytes */
    uint32_t reserved0;
    uint32_t payloadLength;  /* bytes */
    int32_t kind;            /* PARSER_FRAME_KIND_* */
    int32_t type;            /* video: PARSER_FRAME_TYPE_*; info: the info type */
    uint32_t timeStamp;      /* video: time stamp of the (latest) I frame, ms */
    uint32_t reserved1[7];
    int32_t frameRate;       /* video: frames per second */
    int32_t width;           /* video: pixels */
    int32_t height;          /* video: pixels */
    uint32_t reserved2[2];
    uint16_t bitsPerSample;  /* audio: bits per decoded sample */
    uint16_t reserved3;
    int32_t sampleRate;      /* audio: Hz */
} ParserFrame;

/* ---- Entries ------------------------------------------------------------ */

void* STREAM_PARSER_CALL STREAM_PARSER_Create(int32_t format, int32_t options);
void STREAM_PARSER_CALL STREAM_PARSER_Destroy(void* parser);
int32_t STREAM_PARSER_CALL STREAM_PARSER_InputData(void* parser, const uint8_t* data, uint32_t length);
ParserFrame* STREAM_PARSER_CALL STREAM_PARSER_GetNextFrame(void* parser);
int32_t STREAM_PARSER_CALL STREAM_PARSER_Reset(void* parser);
ParserFrame* STREAM_PARSER_CALL STREAM_PARSER_GetNextKeyFrame(void* parser);
int32_t STREAM_PARSER_CALL STREAM_PARSER_GetStreamType(void* parser);

/* Entry types, for callers that look the entries up by name. */
typedef void* (STREAM_PARSER_CALL *StreamParserCreateFn)(int32_t, int32_t);
typedef void (STREAM_PARSER_CALL *StreamParserDestroyFn)(void*);
typedef int32_t (STREAM_PARSER_CALL *StreamParserInputDataFn)(void*, const uint8_t*, uint32_t);
typedef ParserFrame* (STREAM_PARSER_CALL *StreamParserGetFrameFn)(void*);
typedef int32_t (STREAM_PARSER_CALL *StreamParserControlFn)(void*);

#ifdef __cplusplus
} /* extern "C" */

/* The record's layout is shared with consumers built separately: pointers take
 * their natural size and the later fields move with them. */
#define STREAM_READER_PTR_ (sizeof(void*))
static_assert(offsetof(ParserFrame, header) == 0, "ParserFrame layout");
static_assert(offsetof(ParserFrame, payload) == STREAM_READER_PTR_, "ParserFrame layout");
static_assert(offsetof(ParserFrame, payloadLength) == 2 * STREAM_READER_PTR_ + 4, "ParserFrame layout");
static_assert(offsetof(ParserFrame, kind) == 2 * STREAM_READER_PTR_ + 8, "ParserFrame layout");
static_assert(offsetof(ParserFrame, type) == 2 * STREAM_READER_PTR_ + 12, "ParserFrame layout");
static_assert(offsetof(ParserFrame, frameRate) == 2 * STREAM_READER_PTR_ + 48, "ParserFrame layout");
static_assert(offsetof(ParserFrame, width) == 2 * STREAM_READER_PTR_ + 52, "ParserFrame layout");
static_assert(offsetof(ParserFrame, height) == 2 * STREAM_READER_PTR_ + 56, "ParserFrame layout");
static_assert(offsetof(ParserFrame, bitsPerSample) == 2 * STREAM_READER_PTR_ + 68, "ParserFrame layout");
static_assert(offsetof(ParserFrame, sampleRate) == 2 * STREAM_READER_PTR_ + 72, "ParserFrame layout");
#if UINTPTR_MAX == 0xFFFFFFFFu
/* 32-bit targets: the offsets every consumer was built against. */
static_assert(offsetof(ParserFrame, payload) == 4 && offsetof(ParserFrame, payloadLength) == 12 &&
                  offsetof(ParserFrame, kind) == 16 && offsetof(ParserFrame, type) == 20 &&
                  offsetof(ParserFrame, frameRate) == 56 && offsetof(ParserFrame, width) == 60 &&
                  offsetof(ParserFrame, height) == 64 && offsetof(ParserFrame, bitsPerSample) == 76 &&
                  offsetof(ParserFrame, sampleRate) == 80 && sizeof(ParserFrame) == 84,
              "ParserFrame layout (32-bit)");
#else
static_assert(offsetof(ParserFrame, payload) == 8 && offsetof(ParserFrame, payloadLength) == 20 &&
                  offsetof(ParserFrame, kind) == 24 && offsetof(ParserFrame, type) == 28 &&
                  offsetof(ParserFrame, frameRate) == 64 && offsetof(ParserFrame, width) == 68 &&
                  offsetof(ParserFrame, height) == 72 && offsetof(ParserFrame, bitsPerSample) == 84 &&
                  offsetof(ParserFrame, sampleRate) == 88 && sizeof(ParserFrame) == 96,
              "ParserFrame layout (64-bit)");
#endif
#undef STREAM_READER_PTR_
#endif /* __cplusplus */

#endif /* STREAM_READER_MODULE_H */
