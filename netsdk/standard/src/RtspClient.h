// An RTSP/1.0 client on one TCP connection (RFC 2326): requests with CSeq,
// session and Basic/Digest authentication, responses read in between the
// interleaved media frames, which go to a sink as they come.
#pragma once

#include "Deadline.h"
#include "HttpAuth.h"
#include "Interrupt.h"
#include "RtspStreamReader.h"
#include "TcpStream.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace standard {

class InterleavedSink {
public:
    virtual ~InterleavedSink() = default;
    virtual void OnInterleaved(uint8_t channel, const uint8_t* data, size_t length) = 0;
};

struct RtspResponse {
    int status = 0;
    MessageHead head;
    std::string body;
};

class RtspClient {
public:
    RtspClient(std::string host, uint16_t port, Credentials credentials, const Interrupt* interrupt);

    IoStatus Connect(const Deadline& deadline);
    void Close() { m_connection.Close(); }
    // The interrupt of later waits (null: only their deadlines end them).
    void SetInterrupt(const Interrupt* interrupt) { m_interrupt = interrupt; }

    // Sends a request and waits for its response; interleaved frames that
    // arrive meanwhile go to `sink` (or are dropped without one). A 401 is
    // answered with the credentials (again once for a stale nonce).
    IoStatus Request(const std::string& method, const std::string& uri,
                     const std::vector<std::pair<std::string, std::string>>& fields, RtspResponse& response,
                     const Deadline& deadline, InterleavedSink* sink);
    // Sends a request without waiting: its response is read and dropped by Pump.
    IoStatus Send(const std::string& method, const std::string& uri, const Deadline& deadline);
    // Reads what arrives before the deadline and hands the frames on;
    // kTimedOut when nothing came.
    IoStatus Pump(InterleavedSink& sink, const Deadline& deadline);

    // From the Session field of the SETUP response.
    const std::string& session() const { return m_session; }
    int sessionTimeoutSeconds() const { return m_sessionTimeout; }
    const std::string& error() const { return m_error; }
    const TcpStream& connection() const { return m_connection; }
    uint64_t SkippedBytes() const { return m_reader.SkippedBytes(); }

private:
    std::string Message(const std::string& method, const std::string& uri,
                        const std::vector<std::pair<std::string, std::string>>& fields, uint32_t cseq);
    IoStatus ReadItem(InterleavedSink* sink, const Deadline& deadline, bool& gotResponse);
    IoStatus Exchange(const std::string& method, const std::string& uri,
                      const std::vector<std::pair<std::string, std::string>>& fields, RtspResponse& response,
                      const Deadline& deadline, InterleavedSink* sink);
    void KeepSession(const MessageHead& head);

    std::string m_host;
    uint16_t m_port;
    Credentials m_credentials;
    const Interrupt* m_interrupt;
    TcpStream m_connection;
    RtspStreamReader m_reader;
    uint32_t m_cseq = 0;
    std::string m_session;
    int m_sessionTimeout = 60;
    std::unique_ptr<Authenticator> m_authenticator;
    std::string m_error;
};

}  // namespace standard
