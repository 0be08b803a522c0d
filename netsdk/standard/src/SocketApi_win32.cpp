/*
 * Maps the shared socket calls onto Winsock, which needs StartSockets to succeed before the others
 * are used.
 */
#include "SocketApi.h"

#include <mutex>

namespace standard {

bool StartSockets() {
    // The static initialiser runs once, even with several threads, and later calls return its
    // stored result, including a failure.
    static const bool started = [] {
        WSADATA data;
        return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    return started;
}

void CloseSocket(NativeSocket socket) {
    if (socket != kNoSocket) ::closesocket(socket);
}

bool MakeNonBlocking(NativeSocket socket) {
    u_long on = 1;
    return ::ioctlsocket(socket, FIONBIO, &on) == 0;
}

int LastSocketError() { return ::WSAGetLastError(); }
bool WouldBlock(int error) { return error == WSAEWOULDBLOCK || error == WSAEINTR; }
// A non-blocking connect reports WSAEWOULDBLOCK here, where POSIX uses EINPROGRESS.
bool ConnectInProgress(int error) { return error == WSAEWOULDBLOCK || error == WSAEINPROGRESS; }
std::string SocketErrorText(int error) { return "Winsock error " + std::to_string(error); }

int PollSockets(pollfd* fds, unsigned count, int timeoutMs) {
    return ::WSAPoll(fds, static_cast<ULONG>(count), timeoutMs);
}

long SendBytes(NativeSocket socket, const void* data, size_t length) {
    // Winsock takes an int length, so length must fit in one.
    return ::send(socket, static_cast<const char*>(data), static_cast<int>(length), 0);
}

long ReceiveBytes(NativeSocket socket, void* data, size_t length) {
    return ::recv(socket, static_cast<char*>(data), static_cast<int>(length), 0);
}

}  // namespace standard
