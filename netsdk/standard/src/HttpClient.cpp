/*
 * Sends a request over one kept connection and gathers its response, in three layers. ExchangeOnce
 * writes the message and parses the answer, Exchange repeats that once when a kept connection
 * proves dead, and Send answers a 401 by making an Authenticator from the challenge. The
 * connection and the Authenticator outlast a request, so a later Send goes out with its
 * Authorization already attached. Nothing here is locked: calls must come one at a time.
 */
#include "HttpClient.h"

#include "Trace.h"

namespace standard {

HttpClient::HttpClient(std::string host, uint16_t port, Credentials credentials, const Interrupt* interrupt)
    : m_host(std::move(host)), m_port(port), m_credentials(std::move(credentials)), m_interrupt(interrupt) {}

// Has to be called anew for every sending: Authorization advances the nonce count each time, so
// the same text sent twice would repeat a count. Port 80 is left out of Host, any other is named,
// as in cam:8080.
std::string HttpClient::Message(const HttpRequest& request) {
    std::string message = request.method + " " + request.path + " HTTP/1.1\r\nHost: " + m_host;
    if (m_port != 80) message += ":" + std::to_string(m_port);
    message += "\r\n";
    if (m_authenticator) message += "Authorization: " + m_authenticator->Authorization(request.method, request.path) + "\r\n";
    if (!request.contentType.empty()) message += "Content-Type: " + request.contentType + "\r\n";
    for (const auto& field : request.fields) message += field.first + ": " + field.second + "\r\n";
    message += "Content-Length: " + std::to_string(request.body.size()) + "\r\n\r\n";
    message += request.body;
    return message;
}

// Tells in sentOnReused whether a failure may be repeated: it starts true when the connection was
// already open, and turns false once a byte came back or when reading failed with a status other
// than kClosed or kFailed. After a success its value means nothing.
HttpResult HttpClient::ExchangeOnce(const std::string& message, const HttpRequest& request,
                                    const Deadline& deadline, bool& sentOnReused) {
    HttpResult result;
    sentOnReused = m_connection.IsOpen();
    if (!m_connection.IsOpen()) {
        result.io = m_connection.Connect(m_host, m_port, deadline, m_interrupt);
        if (result.io != IoStatus::kOk) {
            result.error = std::string("connect: ") + IoStatusText(result.io);
            return result;
        }
    }
    result.io = m_connection.WriteAll(message.data(), message.size(), deadline, m_interrupt);
    if (result.io != IoStatus::kOk) {
        result.error = std::string("send: ") + IoStatusText(result.io);
        m_connection.Close();
        return result;
    }
    HttpResponseParser parser(kMaxHttpBody, request.method == "HEAD");
    uint8_t buffer[16 * 1024];
    bool anyByte = false;
    while (!parser.Done() && !parser.Failed()) {
        size_t received = 0;
        result.io = m_connection.ReadSome(buffer, sizeof buffer, received, deadline, m_interrupt);
        // The close itself ends a body that has no stated length, so this may still be a success;
        // io is then set to kOk after the loop.
        if (result.io == IoStatus::kClosed) {
            parser.FinishAtClose();
            if (parser.Done()) break;
            result.error = "connection closed before the response ended";
            m_connection.Close();
            if (anyByte) sentOnReused = false;  // the server did answer: no retry
            return result;
        }
        if (result.io != IoStatus::kOk) {
            result.error = std::string("receive: ") + IoStatusText(result.io);
            m_connection.Close();
            // A reset before any answer on a kept connection: the server had closed it.
            if (anyByte || result.io != IoStatus::kFailed) sentOnReused = false;
            return result;
        }
        anyByte = true;
        parser.Feed(buffer, received);
    }
    if (parser.Failed()) {
        result.io = IoStatus::kFailed;
        result.error = parser.error();
        m_connection.Close();
        sentOnReused = false;
        return result;
    }
    result.io = IoStatus::kOk;
    result.status = parser.head().status;
    result.head = parser.head();
    result.body = parser.body();
    if (!parser.KeepAlive()) m_connection.Close();
    return result;
}

HttpResult HttpClient::Exchange(const HttpRequest& request, const Deadline& deadline) {
    bool sentOnReused = false;
    HttpResult result = ExchangeOnce(Message(request), request, deadline, sentOnReused);
    // A kept-alive connection the server had closed meanwhile: once more on a new one.
    if (result.io != IoStatus::kOk && sentOnReused && result.io != IoStatus::kInterrupted && !deadline.Passed())
        result = ExchangeOnce(Message(request), request, deadline, sentOnReused);
    return result;
}

HttpResult HttpClient::Send(const HttpRequest& request, const Deadline& deadline, bool authenticate) {
    HttpResult result = Exchange(request, deadline);
    // If the nonce kept from an earlier Send has expired, that 401 already uses up round 0. With
    // the first request and two rounds, at most three calls of Exchange take place.
    for (int round = 0; round < 2 && authenticate && result.io == IoStatus::kOk && result.status == 401; ++round) {
        const auto challenge = ChooseChallenge(result.head.Fields("WWW-Authenticate"));
        if (!challenge) {
            netsdk::trace::Line("%s:%u asks for an authentication we cannot answer", m_host.c_str(), m_port);
            break;
        }
        // A second 401 after our answer is a refusal unless the nonce was stale.
        if (round == 1 && !Authenticator::IsStale(*challenge)) break;
        // A new nonce needs a new Authenticator, since the count starts again at 1 with it.
        m_authenticator = std::make_unique<Authenticator>(*challenge, m_credentials);
        result = Exchange(request, deadline);
    }
    return result;
}

}  // namespace standard
