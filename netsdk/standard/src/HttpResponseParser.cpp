/*
 * Turns response bytes, arriving in pieces of any size, into a head and a body. Feed drives the
 * state from kHead, through kBody when there is one, to kDone or kFailed. FeedHead gathers and
 * parses the head, StartBody decides how the body will end, and Feed or FeedChunked collects it.
 * m_remaining counts what is left of the whole body in kLength mode, but of the current chunk in
 * kChunked mode. An object reads one response, as nothing sets it back to kHead.
 */
#include "HttpResponseParser.h"

#include <algorithm>

namespace standard {

namespace {

constexpr size_t kMaxChunkLine = 1024;

// Fifteen digits make at most 60 bits, so value can't overflow; an empty text, a sign or a longer
// number gives nothing. For "1a" it computes 1 * 16 + 10 = 26.
std::optional<unsigned long long> ParseHex(const std::string& text) {
    if (text.empty() || text.size() > 15) return std::nullopt;
    unsigned long long value = 0;
    for (char c : text) {
        int digit;
        if (c >= '0' && c <= '9') digit = c - '0';
        else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        else return std::nullopt;
        value = value * 16 + static_cast<unsigned>(digit);
    }
    return value;
}

bool HasToken(const std::string& list, const char* token) {
    size_t position = 0;
    while (position <= list.size()) {
        size_t comma = list.find(',', position);
        if (comma == std::string::npos) comma = list.size();
        if (EqualsIgnoringCase(Trim(list.substr(position, comma - position)), token)) return true;
        position = comma + 1;
    }
    return false;
}

}  // namespace

HttpResponseParser::HttpResponseParser(size_t maxBody, bool noBody) : m_maxBody(maxBody), m_noBody(noBody) {}

// Clears the body so that a partial one can't be taken for a result.
void HttpResponseParser::Fail(const std::string& why) {
    m_state = State::kFailed;
    m_error = why;
    m_body.clear();
}

size_t HttpResponseParser::Feed(const uint8_t* data, size_t length) {
    size_t used = 0;
    while (used < length && (m_state == State::kHead || m_state == State::kBody)) {
        if (m_state == State::kHead) {
            used += FeedHead(data + used, length - used);
            continue;
        }
        if (m_mode == BodyMode::kChunked) {
            used += FeedChunked(data + used, length - used);
            continue;
        }
        size_t take = length - used;
        // Takes only what the body still lacks: with 10 bytes remaining and 50 at hand, 40 stay
        // unused. A body that runs to the close takes everything.
        if (m_mode == BodyMode::kLength) take = static_cast<size_t>(std::min<unsigned long long>(take, m_remaining));
        if (!AppendBody(data + used, take)) return used;
        used += take;
        if (m_mode == BodyMode::kLength) {
            m_remaining -= take;
            if (m_remaining == 0) m_state = State::kDone;
        }
    }
    return used;
}

size_t HttpResponseParser::FeedHead(const uint8_t* data, size_t length) {
    // Look for the end of the head across what came before and the new bytes.
    const size_t before = m_headText.size();
    const size_t look = std::min(length, kMaxHeadBytes + 4 - std::min(before, kMaxHeadBytes + 4));
    m_headText.append(reinterpret_cast<const char*>(data), look);
    // The blank line that ends the head may be split between two calls, so the search steps back
    // three bytes. With 100 bytes held, ending in CR LF CR, and an LF arriving, from is 97, end is
    // 4, headLength is 101 and used is 1.
    const size_t from = before >= 3 ? before - 3 : 0;
    const size_t end = FindHeadEnd(m_headText.data() + from, m_headText.size() - from);
    if (end == 0) {
        if (m_headText.size() > kMaxHeadBytes) Fail("response head longer than 16 KiB");
        return look;
    }
    const size_t headLength = from + end;
    const size_t used = headLength - before;
    m_headText.resize(headLength);
    auto head = ParseMessageHead(m_headText, "HTTP");
    m_headText.clear();
    if (!head) {
        Fail("malformed response head");
        return used;
    }
    if (head->status >= 100 && head->status < 200) return used;  // 100 Continue and the like: the real one follows
    m_head = std::move(*head);
    if (StartBody()) m_state = m_mode == BodyMode::kNone ? State::kDone : State::kBody;
    // A Content-Length of 0 has to end here, since no further byte may come to make Feed notice
    // it.
    if (m_state == State::kBody && m_mode == BodyMode::kLength && m_remaining == 0) m_state = State::kDone;
    return used;
}

// The order matters: a response that can't have a body is settled before its length fields are
// read, Transfer-Encoding goes before Content-Length, and with neither the body runs to the close.
bool HttpResponseParser::StartBody() {
    const int status = m_head.status;
    if (m_noBody || status == 204 || status == 304) {
        m_mode = BodyMode::kNone;
        return true;
    }
    const auto encoding = m_head.Field("Transfer-Encoding");
    if (encoding && !EqualsIgnoringCase(*encoding, "identity")) {
        if (!HasToken(*encoding, "chunked")) {
            Fail("unknown transfer encoding");
            return false;
        }
        m_mode = BodyMode::kChunked;
        return true;
    }
    const auto lengths = m_head.Fields("Content-Length");
    if (lengths.empty()) {
        m_mode = BodyMode::kUntilClose;
        return true;
    }
    std::optional<unsigned long long> length;
    for (const std::string& text : lengths) {
        const auto value = ParseDecimal(text, 1ULL << 53);
        // Repeated Content-Length fields are accepted only when they agree; differing ones would
        // leave the end of the body unknown.
        if (!value || (length && *length != *value)) {
            Fail("invalid Content-Length");
            return false;
        }
        length = value;
    }
    if (*length > m_maxBody) {
        Fail("response body of " + std::to_string(*length) + " bytes is past the limit");
        return false;
    }
    m_mode = BodyMode::kLength;
    m_remaining = *length;
    m_body.reserve(static_cast<size_t>(*length));
    return true;
}

bool HttpResponseParser::AppendBody(const uint8_t* data, size_t length) {
    if (m_body.size() + length > m_maxBody) {
        Fail("response body past the limit of " + std::to_string(m_maxBody) + " bytes");
        return false;
    }
    m_body.append(reinterpret_cast<const char*>(data), length);
    return true;
}

// For 3 CR LF abc CR LF 0 CR LF CR LF the steps are kSize, kData for three bytes, kDataEnd on the
// line end after abc, kSize again, then kTrailer, where the empty line ends the response. An
// unfinished line waits in m_line for the next call.
size_t HttpResponseParser::FeedChunked(const uint8_t* data, size_t length) {
    size_t used = 0;
    while (used < length && m_state == State::kBody) {
        if (m_chunkStep == ChunkStep::kData) {
            const size_t take = static_cast<size_t>(std::min<unsigned long long>(length - used, m_remaining));
            if (!AppendBody(data + used, take)) return used;
            used += take;
            m_remaining -= take;
            if (m_remaining == 0) m_chunkStep = ChunkStep::kDataEnd;
            continue;
        }
        const char c = static_cast<char>(data[used++]);
        if (c != '\n') {
            if (m_line.size() >= kMaxChunkLine) {
                Fail("chunk line too long");
                return used;
            }
            m_line.push_back(c);
            continue;
        }
        std::string line = m_line;
        m_line.clear();
        if (!line.empty() && line.back() == '\r') line.pop_back();
        switch (m_chunkStep) {
        case ChunkStep::kSize: {
            const auto size = ParseHex(Trim(line.substr(0, line.find(';'))));
            if (!size) {
                Fail("malformed chunk size");
                return used;
            }
            // The room left is found by subtraction, so a huge size can't overflow a sum. With a
            // limit of 10 and 8 bytes held, a chunk of 3 is refused before any of its data is
            // read.
            if (*size > m_maxBody - std::min(m_maxBody, m_body.size())) {
                Fail("response body past the limit of " + std::to_string(m_maxBody) + " bytes");
                return used;
            }
            m_remaining = *size;
            m_chunkStep = *size == 0 ? ChunkStep::kTrailer : ChunkStep::kData;
            break;
        }
        case ChunkStep::kDataEnd:
            if (!line.empty()) {
                Fail("chunk longer than its size");
                return used;
            }
            m_chunkStep = ChunkStep::kSize;
            break;
        case ChunkStep::kTrailer:
            // Trailer fields are read past and dropped.
            if (line.empty()) m_state = State::kDone;
            break;
        case ChunkStep::kData: break;
        }
    }
    return used;
}

void HttpResponseParser::FinishAtClose() {
    if (m_state == State::kBody && m_mode == BodyMode::kUntilClose) {
        m_state = State::kDone;
        return;
    }
    if (m_state == State::kHead || m_state == State::kBody) Fail("connection closed before the response ended");
}

// HTTP/1.0 closes unless keep-alive is named; other versions stay open unless close is. A body
// that ran to the close has used up its connection.
bool HttpResponseParser::KeepAlive() const {
    if (m_state != State::kDone || m_mode == BodyMode::kUntilClose) return false;
    const auto connection = m_head.Field("Connection");
    if (m_head.protocol == "HTTP/1.0") return connection && HasToken(*connection, "keep-alive");
    return !(connection && HasToken(*connection, "close"));
}

}  // namespace standard
