// Frames for the plain writer's tests, as the session hands them over, and
// the check that a file holds the frames the writer took, whole and in order.
#pragma once

#include "writers/CFileNoConvert.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace plaintest {

// One frame as the session hands it over: header block and ParserFrame.
struct TestFrame {
    TestFrame(size_t headerLength, size_t payloadLength) : header(headerLength), payload(payloadLength) {
        for (size_t i = 0; i < header.size(); ++i) header[i] = static_cast<uint8_t>(0xA0 + i);
        for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<uint8_t>(i * 7);
        record.payload = payload.data();
        record.payloadLength = static_cast<uint32_t>(payload.size());
        record.kind = PARSER_FRAME_KIND_VIDEO;
    }
    int32_t WriteTo(CDecodeConvert& writer) const {
        return writer.WriteFrame(header.data(), static_cast<int32_t>(header.size()), 352, 288, 25, &record);
    }
    std::vector<uint8_t> Bytes() const {
        std::vector<uint8_t> bytes = header;
        bytes.insert(bytes.end(), payload.begin(), payload.end());
        return bytes;
    }

    std::vector<uint8_t> header;
    std::vector<uint8_t> payload;
    ParserFrame record{};
};

// A frame the writer answered 0 is in the file, whole and in order, unless a
// -2 came after it; a frame answered -2 is in the file whole or not at all.
// Frames carry their number in every payload byte, so a gap or a cut frame
// in the middle shows.
inline std::vector<uint8_t> FrameBytes(int number) {
    TestFrame frame(16, 1000);
    std::fill(frame.payload.begin(), frame.payload.end(), static_cast<uint8_t>(number));
    return frame.Bytes();
}

struct Answered {
    int number;
    int32_t result;
};

// Splits the file into the frames it holds (a cut one only at its end) and
// checks them against the answers. `closeRefused`: Close answered -2, so
// the frames after the file's end may be missing (it cut the last too).
inline void ExpectWholeFramesInOrder(const std::vector<uint8_t>& bytes, const std::vector<Answered>& answers,
                              bool closeRefused) {
    const bool lastMayBeCut = closeRefused;
    size_t at = 0;
    size_t next = 0;
    while (at < bytes.size()) {
        // The next frame in the file is the earliest answered frame that matches.
        bool matched = false;
        for (; next < answers.size(); ++next) {
            const std::vector<uint8_t> expected = FrameBytes(answers[next].number);
            const size_t length = std::min(expected.size(), bytes.size() - at);
            if (std::equal(expected.begin(), expected.begin() + static_cast<ptrdiff_t>(length),
                           bytes.begin() + static_cast<ptrdiff_t>(at))) {
                ASSERT_TRUE(length == expected.size() || lastMayBeCut) << "frame " << answers[next].number << " cut";
                at += length;
                matched = true;
                ++next;
                break;
            }
            EXPECT_NE(0, answers[next].result) << "frame " << answers[next].number << " was taken but is missing";
        }
        ASSERT_TRUE(matched) << "bytes at " << at << " are no frame that was handed over";
    }
    for (; next < answers.size() && !closeRefused; ++next)
        EXPECT_NE(0, answers[next].result) << "frame " << answers[next].number << " was taken but is missing";
}

inline int32_t WriteNumbered(CDecodeConvert& writer, int number) {
    TestFrame frame(16, 1000);
    std::fill(frame.payload.begin(), frame.payload.end(), static_cast<uint8_t>(number));
    return frame.WriteTo(writer);
}

}  // namespace plaintest
