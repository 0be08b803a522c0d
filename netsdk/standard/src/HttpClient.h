// An HTTP/1.1 client for one device: one kept-alive connection, requests
// one at a time, Basic or Digest authentication answered on 401. Every
// request is bounded by its deadline from the moment it starts (connect,
// send and the whole response) and by the response size limits.
#pragma once

#include "Deadline.h"
#include "HttpAuth.h"
#include "HttpResponseParser.h"
#include "Interrupt.h"
#include "TcpStream.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace standard {

constexpr size_t kMaxHttpBody = 4 * 1024 * 1024;

struct HttpRequest {
    std::string method = "POST";
    std::string path = "/";
    std::string contentType;
    std::string body;
    std::vector<std::pair<std::string, std::string>> fields;
};

struct HttpResult {
    IoStatus io = IoStatus::kFailed;  // kOk when a whole response arrived
    int status = 0;
    MessageHead head;
    std::string body;
    std::string error;  // why it failed, for traces (never a credential)
};

class HttpClient {
public:
    HttpClient(std::string host, uint16_t port, Credentials credentials, const Interrupt* interrupt = nullptr);

    // Sends the request and reads its response. With `authenticate` a 401
    // is answered once (twice when the first nonce was stale) with the
    // credentials; without it the 401 is the result.
    HttpResult Send(const HttpRequest& request, const Deadline& deadline, bool authenticate = true);
    void Close() { m_connection.Close(); }

    const std::string& host() const { return m_host; }
    uint16_t port() const { return m_port; }
    uint32_t LocalAddress() const { return m_connection.LocalAddress(); }

private:
    HttpResult Exchange(const HttpRequest& request, const Deadline& deadline);
    HttpResult ExchangeOnce(const std::string& message, const HttpRequest& request, const Deadline& deadline,
                            bool& sentOnReused);
    std::string Message(const HttpRequest& request);

    std::string m_host;
    uint16_t m_port;
    Credentials m_credentials;
    const Interrupt* m_interrupt;
    TcpStream m_connection;
    std::unique_ptr<Authenticator> m_authenticator;  // the challenge last answered, reused pre-emptively
};

}  // namespace standard
