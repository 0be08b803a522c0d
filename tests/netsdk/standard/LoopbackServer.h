// A scripted TCP server on 127.0.0.1 for protocol tests: each accepted
// connection runs the handler on the server's thread, one after another.
#pragma once

#include "SocketApi.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

namespace standardtest {

using standard::NativeSocket;

// Listens on a loopback port the system picks and hands each accepted connection, with a running
// index, to the handler given at construction. The constructor binds and listens before it starts
// the thread, so a client may connect as soon as the object exists. The destructor ends the loop
// by setting a flag and then making one connection itself. A handler that does not return holds up
// later clients and the destructor's join. The static helpers do blocking reads and writes on a
// connection and keep no state, so handlers can call them directly.
class LoopbackServer {
public:
    using Handler = std::function<void(NativeSocket connection, int index)>;

    explicit LoopbackServer(Handler handler) : m_handler(std::move(handler)) {
        standard::StartSockets();
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(m_listener, 8);
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
        // The socket was bound with port 0, so the system chose a free one; getsockname wrote it
        // back in network byte order.
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { Run(); });
    }
    ~LoopbackServer() {
        // Set before the connection below, so that Run finds the flag when its accept returns and
        // leaves without calling the handler.
        m_stopping = true;
        // Wake the accept with a connection of our own.
        NativeSocket poke = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(m_port);
        ::connect(poke, reinterpret_cast<sockaddr*>(&address), sizeof address);
        // Run still uses the listener until this returns, so the listener is closed only
        // afterwards.
        m_thread.join();
        standard::CloseSocket(poke);
        standard::CloseSocket(m_listener);
    }
    uint16_t port() const { return m_port; }
    int connections() const { return m_connections.load(); }

    // Reads until `marker` has arrived (or the peer closes); returns all read.
    static std::string ReadUntil(NativeSocket socket, const std::string& marker) {
        std::string text;
        char byte;
        while (text.find(marker) == std::string::npos) {
            // One byte at a time, so that nothing past the marker is taken from the socket;
            // ReadRequest reads the body from there.
            const long got = ::recv(socket, &byte, 1, 0);
            if (got <= 0) break;
            text.push_back(byte);
        }
        return text;
    }
    // A request head and its Content-Length body.
    static std::string ReadRequest(NativeSocket socket) {
        std::string head = ReadUntil(socket, "\r\n\r\n");
        const size_t field = head.find("Content-Length: ");
        if (field == std::string::npos) return head;
        // 16 is the length of "Content-Length: ", and stoul stops at the CR after the digits.
        size_t length = std::stoul(head.substr(field + 16));
        std::string body(length, '\0');
        size_t got = 0;
        while (got < length) {
            const long n = ::recv(socket, &body[got], static_cast<int>(length - got), 0);
            if (n <= 0) break;
            got += static_cast<size_t>(n);
        }
        // A peer that closes early gives a shorter body, not one padded with nul bytes.
        return head + body.substr(0, got);
    }
    static bool SendText(NativeSocket socket, const std::string& text) {
        size_t sent = 0;
        while (sent < text.size()) {
            // Without SIGPIPE when the client has gone (the library under test closes at will).
            const long n = standard::SendBytes(socket, text.data() + sent, text.size() - sent);
            if (n <= 0) return false;
            sent += static_cast<size_t>(n);
        }
        return true;
    }

private:
    void Run() {
        for (int index = 0;; ++index) {
            NativeSocket connection = ::accept(m_listener, nullptr, nullptr);
            if (connection == standard::kNoSocket || m_stopping) {
                standard::CloseSocket(connection);
                return;
            }
            ++m_connections;
            m_handler(connection, index);
            standard::CloseSocket(connection);
        }
    }

    Handler m_handler;
    NativeSocket m_listener = standard::kNoSocket;
    uint16_t m_port = 0;
    std::atomic<bool> m_stopping{false};
    std::atomic<int> m_connections{0};
    std::thread m_thread;
};

}  // namespace standardtest
