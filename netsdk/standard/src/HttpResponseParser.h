// Reads one HTTP/1.1 response from bytes as they arrive: the head, then a
// body by Content-Length, in chunks, or up to the end of the connection,
// each bounded.
#pragma once

#include "MessageHead.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace standard {

class HttpResponseParser {
public:
    enum class State { kHead, kBody, kDone, kFailed };

    // `maxBody`: a larger body fails the response. `noBody`: the request
    // was HEAD (the response has no body whatever its fields say).
    explicit HttpResponseParser(size_t maxBody, bool noBody = false);

    // Takes bytes; returns how many it used. Bytes past the end of the
    // response are not used (they start the next one).
    size_t Feed(const uint8_t* data, size_t length);
    // The peer closed the connection: ends a body that runs to the close,
    // fails a response that is not complete.
    void FinishAtClose();

    State state() const { return m_state; }
    bool Done() const { return m_state == State::kDone; }
    bool Failed() const { return m_state == State::kFailed; }
    const std::string& error() const { return m_error; }
    const MessageHead& head() const { return m_head; }
    const std::string& body() const { return m_body; }
    // Whether the connection may carry another request afterwards.
    bool KeepAlive() const;

private:
    enum class BodyMode { kNone, kLength, kChunked, kUntilClose };
    enum class ChunkStep { kSize, kData, kDataEnd, kTrailer };

    size_t FeedHead(const uint8_t* data, size_t length);
    size_t FeedChunked(const uint8_t* data, size_t length);
    bool StartBody();
    bool AppendBody(const uint8_t* data, size_t length);
    void Fail(const std::string& why);

    size_t m_maxBody;
    bool m_noBody;
    State m_state = State::kHead;
    std::string m_error;
    std::string m_headText;
    MessageHead m_head;
    std::string m_body;
    BodyMode m_mode = BodyMode::kNone;
    unsigned long long m_remaining = 0;
    ChunkStep m_chunkStep = ChunkStep::kSize;
    std::string m_line;
};

}  // namespace standard
