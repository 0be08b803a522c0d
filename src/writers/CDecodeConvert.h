// The file writer of a download: the stream session hands it every frame.
// The virtual slots, in order: Open, Close, WriteFrame, WriteRawData, the
// destructor (writers are destroyed through this interface).
#pragma once

#include <StreamReaderModule.h>

#include <cstdint>

class CDecodeConvert {
public:
    // Results of the write operations (the writers add codes of their own).
    enum WriteResult : int32_t {
        kWriteTaken = 0,
        kWriteNotOpen = -1,
        kWriteDiskFull = -2,
    };

    CDecodeConvert() = default;
    CDecodeConvert(const CDecodeConvert&) = delete;
    CDecodeConvert& operator=(const CDecodeConvert&) = delete;

    // Opens the output `fileName` (8-bit text, passed on unchanged); 0 when
    // open. `parseInput` asks for a parser of raw data (WriteRawData).
    virtual int32_t Open(const char* fileName, bool parseInput) = 0;
    // Closes the output; always 0.
    virtual int32_t Close() = 0;
    // Stores one parsed frame preceded by its header block.
    virtual int32_t WriteFrame(const uint8_t* header, int32_t headerLength, int32_t width,
                               int32_t height, int32_t frameRate, const ParserFrame* frame) = 0;
    // Stores raw stream data; `taken` receives the number of bytes taken
    // whenever the result is 0 or kWriteDiskFull.
    virtual int32_t WriteRawData(const uint8_t* data, int32_t length, int32_t* taken) = 0;
    virtual ~CDecodeConvert() = default;
};
