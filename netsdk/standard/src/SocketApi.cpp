/*
 * Maps the shared socket calls onto POSIX, with errors read from errno, so LastSocketError must
 * directly follow the failed call.
 */
#include "SocketApi.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace standard {

bool StartSockets() { return true; }

void CloseSocket(NativeSocket socket) {
    if (socket != kNoSocket) ::close(socket);
}

bool MakeNonBlocking(NativeSocket socket) {
    // Reads the flags first so that the others survive; close-on-exec keeps child programs from
    // inheriting the socket.
    const int flags = ::fcntl(socket, F_GETFL, 0);
    return flags >= 0 && ::fcntl(socket, F_SETFL, flags | O_NONBLOCK) == 0 &&
           ::fcntl(socket, F_SETFD, FD_CLOEXEC) == 0;
}

int LastSocketError() { return errno; }
bool WouldBlock(int error) { return error == EAGAIN || error == EWOULDBLOCK || error == EINTR; }
// An interrupted connect continues in the background, like one in progress.
bool ConnectInProgress(int error) { return error == EINPROGRESS || error == EINTR; }
std::string SocketErrorText(int error) { return std::strerror(error); }

int PollSockets(pollfd* fds, unsigned count, int timeoutMs) {
    const int ready = ::poll(fds, count, timeoutMs);
    // Zero can therefore come before timeoutMs has passed.
    if (ready < 0 && errno == EINTR) return 0;
    return ready;
}

long SendBytes(NativeSocket socket, const void* data, size_t length) {
    return static_cast<long>(::send(socket, data, length, MSG_NOSIGNAL));
}

// Zero means the peer closed its side.
long ReceiveBytes(NativeSocket socket, void* data, size_t length) {
    return static_cast<long>(::recv(socket, data, length, 0));
}

}  // namespace standard
