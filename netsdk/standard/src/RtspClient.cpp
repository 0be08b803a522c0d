/*
 * Runs RTSP requests over one TCP connection that can also carry media frames. Request goes
 * through Exchange, which writes a message and then calls ReadItem until the matching response
 * turns up, passing frames to the sink on the way. Send only writes, and its answer is consumed
 * later by Pump or skipped by a later Exchange. The CSeq counter, session identifier and
 * authenticator are shared by all requests, so calls must not overlap.
 */
#include "RtspClient.h"

#include "Trace.h"

namespace standard {

RtspClient::RtspClient(std::string host, uint16_t port, Credentials credentials, const Interrupt* interrupt)
    : m_host(std::move(host)), m_port(port), m_credentials(std::move(credentials)), m_interrupt(interrupt) {}

IoStatus RtspClient::Connect(const Deadline& deadline) {
    const IoStatus status = m_connection.Connect(m_host, m_port, deadline, m_interrupt);
    if (status != IoStatus::kOk) m_error = std::string("connect: ") + IoStatusText(status);
    return status;
}

// Session and Authorization appear only once KeepSession and a 401 have supplied them. The
// authorization is computed anew for each message because it depends on the method and URI.
std::string RtspClient::Message(const std::string& method, const std::string& uri,
                                const std::vector<std::pair<std::string, std::string>>& fields, uint32_t cseq) {
    std::string message = method + " " + uri + " RTSP/1.0\r\nCSeq: " + std::to_string(cseq) +
                          "\r\nUser-Agent: NetSDK-standard\r\n";
    if (!m_session.empty()) message += "Session: " + m_session + "\r\n";
    if (m_authenticator) message += "Authorization: " + m_authenticator->Authorization(method, uri) + "\r\n";
    for (const auto& field : fields) message += field.first + ": " + field.second + "\r\n";
    return message + "\r\n";
}

IoStatus RtspClient::ReadItem(InterleavedSink* sink, const Deadline& deadline, bool& gotResponse) {
    gotResponse = false;
    for (;;) {
        // The reader is asked before the socket, since one read may have brought in several items.
        // Only when it has neither a complete item nor a failure are more bytes read into its own
        // buffer and committed.
        const RtspStreamReader::Item item = m_reader.Next();
        if (item == RtspStreamReader::Item::kInterleaved) {
            if (sink != nullptr) sink->OnInterleaved(m_reader.channel(), m_reader.data(), m_reader.length());
            return IoStatus::kOk;
        }
        if (item == RtspStreamReader::Item::kResponse) {
            gotResponse = true;
            return IoStatus::kOk;
        }
        if (item == RtspStreamReader::Item::kFailed) {
            m_error = m_reader.error();
            return IoStatus::kFailed;
        }
        size_t available = 0;
        uint8_t* space = m_reader.Space(available);
        size_t received = 0;
        const IoStatus status = m_connection.ReadSome(space, available, received, deadline, m_interrupt);
        if (status != IoStatus::kOk) {
            m_error = IoStatusText(status);
            return status;
        }
        m_reader.Commit(received);
    }
}

IoStatus RtspClient::Exchange(const std::string& method, const std::string& uri,
                              const std::vector<std::pair<std::string, std::string>>& fields,
                              RtspResponse& response, const Deadline& deadline, InterleavedSink* sink) {
    // A repeat after a 401 passes here again and so gets a CSeq of its own.
    const uint32_t cseq = ++m_cseq;
    const std::string message = Message(method, uri, fields, cseq);
    IoStatus status = m_connection.WriteAll(message.data(), message.size(), deadline, m_interrupt);
    if (status != IoStatus::kOk) {
        m_error = std::string("send: ") + IoStatusText(status);
        return status;
    }
    for (;;) {
        bool gotResponse = false;
        status = ReadItem(sink, deadline, gotResponse);
        if (status != IoStatus::kOk) return status;
        if (!gotResponse) continue;
        const auto field = m_reader.head().Field("CSeq");
        const auto number = field ? ParseDecimal(*field, 0xFFFFFFFFu) : std::nullopt;
        // With a keep-alive sent as 7 and this request as 8, the answer numbered 7 is passed over
        // and reading goes on under the same deadline. A response whose CSeq is absent or
        // unreadable is accepted as the answer.
        if (number && *number != cseq) continue;  // the answer to an earlier keep-alive
        response.status = m_reader.head().status;
        response.head = m_reader.head();
        response.body = m_reader.body();
        return IoStatus::kOk;
    }
}

IoStatus RtspClient::Request(const std::string& method, const std::string& uri,
                             const std::vector<std::pair<std::string, std::string>>& fields,
                             RtspResponse& response, const Deadline& deadline, InterleavedSink* sink) {
    IoStatus status = Exchange(method, uri, fields, response, deadline, sink);
    // At most three sends. The first 401 is answered with any usable challenge; a second one only
    // if it is marked stale, because otherwise the credentials themselves were refused and the 401
    // goes back to the caller. kOk therefore means that a response came, not that it was a
    // success.
    for (int round = 0; round < 2 && status == IoStatus::kOk && response.status == 401; ++round) {
        const auto challenge = ChooseChallenge(response.head.Fields("WWW-Authenticate"));
        if (!challenge || (round == 1 && !Authenticator::IsStale(*challenge))) break;
        m_authenticator = std::make_unique<Authenticator>(*challenge, m_credentials);
        status = Exchange(method, uri, fields, response, deadline, sink);
    }
    if (status == IoStatus::kOk) KeepSession(response.head);
    return status;
}

IoStatus RtspClient::Send(const std::string& method, const std::string& uri, const Deadline& deadline) {
    const std::string message = Message(method, uri, {}, ++m_cseq);
    return m_connection.WriteAll(message.data(), message.size(), deadline, m_interrupt);
}

// Handles at most one frame or response per call, so callers loop. Responses read here belong to
// requests made with Send, and only their status is looked at.
IoStatus RtspClient::Pump(InterleavedSink& sink, const Deadline& deadline) {
    bool gotResponse = false;
    const IoStatus status = ReadItem(&sink, deadline, gotResponse);
    if (status == IoStatus::kOk && gotResponse && m_reader.head().status >= 300)
        netsdk::trace::Line("RTSP keep-alive answered %d", m_reader.head().status);
    return status;
}

// Takes over the identifier and the optional timeout. A missing or unacceptable identifier leaves
// the earlier session in place, and a timeout of zero or one that does not parse leaves the
// earlier timeout.
void RtspClient::KeepSession(const MessageHead& head) {
    const auto field = head.Field("Session");
    if (!field) return;
    const size_t semicolon = field->find(';');
    std::string session = Trim(field->substr(0, semicolon));
    // The session identifier goes back in every request: keep it to safe characters.
    for (char c : session)
        if (static_cast<unsigned char>(c) <= 32 || c == 127) return;
    if (session.empty() || session.size() > 256) return;
    m_session = session;
    if (semicolon == std::string::npos) return;
    const std::string rest = field->substr(semicolon + 1);
    const size_t timeout = rest.find("timeout=");
    if (timeout == std::string::npos) return;
    // For "1234;timeout=90" the digits start 8 characters into the rest. Without a following
    // character the search gives npos, the count becomes huge, and substr stops at the end of the
    // string with "90".
    const std::string digits = rest.substr(timeout + 8, rest.find_first_not_of("0123456789", timeout + 8) - timeout - 8);
    const auto seconds = ParseDecimal(digits, 3600);
    if (seconds && *seconds > 0) m_sessionTimeout = static_cast<int>(*seconds);
}

}  // namespace standard
