// The few socket calls that differ between POSIX and Winsock, behind one
// set of names. Every socket of the library is non-blocking and waited on
// with poll (WSAPoll on Windows).
#pragma once

#if defined(_WIN32)
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#endif

#include <cstdint>
#include <string>

namespace standard {

#if defined(_WIN32)
using NativeSocket = SOCKET;
constexpr NativeSocket kNoSocket = INVALID_SOCKET;
#else
using NativeSocket = int;
constexpr NativeSocket kNoSocket = -1;
#endif

// Starts Winsock once per process (nothing on POSIX); false when it cannot.
bool StartSockets();

void CloseSocket(NativeSocket socket);
bool MakeNonBlocking(NativeSocket socket);
// The last socket call's error, and whether it means "try again later".
int LastSocketError();
bool WouldBlock(int error);
bool ConnectInProgress(int error);
std::string SocketErrorText(int error);

// Waits on the given descriptors; returns the number ready, 0 on time-out,
// -1 on error (an interruption by a signal counts as 0 ready).
int PollSockets(pollfd* fds, unsigned count, int timeoutMs);

// send() without raising SIGPIPE on a closed peer.
long SendBytes(NativeSocket socket, const void* data, size_t length);
long ReceiveBytes(NativeSocket socket, void* data, size_t length);

}  // namespace standard
