// Splits what an RTSP server sends over its TCP connection into responses
// (head and body) and interleaved binary frames ('$', channel, 16-bit
// length, data; RFC 2326 10.12), in one fixed buffer. Requests the server
// sends us are read and skipped. Bytes that start neither are skipped up to
// the next '$' or 'R' and counted.
#pragma once

#include "MessageHead.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace standard {

constexpr size_t kMaxRtspBody = 64 * 1024;

class RtspStreamReader {
public:
    enum class Item { kNeedMore, kResponse, kInterleaved, kFailed };

    RtspStreamReader();

    // Room to read into (the buffer is compacted first); then Commit what was read.
    uint8_t* Space(size_t& available);
    void Commit(size_t count);
    // Feeds bytes by copy (tests and fuzzing).
    size_t Feed(const uint8_t* data, size_t length);

    // The next item in what was read. After kResponse: head(), body(); after
    // kInterleaved: channel(), data(), length(), valid until the next call.
    Item Next();

    const MessageHead& head() const { return m_head; }
    const std::string& body() const { return m_body; }
    uint8_t channel() const { return m_channel; }
    const uint8_t* data() const { return m_data; }
    size_t length() const { return m_length; }
    const std::string& error() const { return m_error; }
    uint64_t SkippedBytes() const { return m_skipped; }

private:
    size_t Buffered() const { return m_end - m_begin; }
    Item ReadMessage(bool& skipped);

    std::vector<uint8_t> m_buffer;
    size_t m_begin = 0;
    size_t m_end = 0;
    MessageHead m_head;
    std::string m_body;
    uint8_t m_channel = 0;
    const uint8_t* m_data = nullptr;
    size_t m_length = 0;
    std::string m_error;
    uint64_t m_skipped = 0;
    bool m_failed = false;
};

}  // namespace standard
