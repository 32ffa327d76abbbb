// What differs between the POSIX and the Windows sockets that a device
// server is reached through, in one place: the handle, the error codes and
// their texts, waiting, closing.
#pragma once

#include <string>

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>

#include <mstcpip.h>  // after winsock2.h, which it needs
#else
#include <errno.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#ifdef _WIN32

using socket_handle = SOCKET;
using socket_length = int;  // of a send or recv
constexpr socket_handle NO_SOCKET = INVALID_SOCKET;
constexpr int SEND_FLAGS = 0;  // no SIGPIPE to keep away
constexpr int WOULD_BLOCK = WSAEWOULDBLOCK;
constexpr int CONNECT_UNDER_WAY = WSAEWOULDBLOCK;
constexpr int CONNECT_TIMED_OUT = WSAETIMEDOUT;

// The Windows machine's text for a system error code (win_device.cpp).
void win_error_text(DWORD error, char* text, size_t size);

inline int socket_error()
{
    return WSAGetLastError();
}

inline void set_socket_error(int error)
{
    WSASetLastError(error);
}

inline std::string socket_error_text(int error)
{
    char text[256];
    win_error_text(static_cast<DWORD>(error), text, sizeof text);
    return text;
}

// Winsock is started once, before the first socket.
inline bool sockets_started()
{
    static const bool started = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    return started;
}

inline socket_handle open_nonblocking_socket(const addrinfo* a)
{
    socket_handle s = socket(a->ai_family, a->ai_socktype, a->ai_protocol);
    u_long on = 1;
    if (s != NO_SOCKET && ioctlsocket(s, FIONBIO, &on) != 0) {
        closesocket(s);
        return NO_SOCKET;
    }
    return s;
}

inline int poll_socket(pollfd* p, int timeout_ms)
{
    return WSAPoll(p, 1, timeout_ms);
}

// Every segment acknowledged at once from now on (see the POSIX one); a
// system without the setting (Wine among them) refuses it and delays.
inline void acknowledge_at_once(socket_handle s)
{
    DWORD every = 1;
    DWORD returned;
    WSAIoctl(s, SIO_TCP_SET_ACK_FREQUENCY, &every, sizeof every, nullptr, 0, &returned, nullptr, nullptr);
}

inline void close_socket(socket_handle s)
{
    closesocket(s);
}

#else

using socket_handle = int;
using socket_length = size_t;  // of a send or recv
constexpr socket_handle NO_SOCKET = -1;
constexpr int SEND_FLAGS = MSG_NOSIGNAL;  // a closed connection is an error, not a signal
constexpr int WOULD_BLOCK = EAGAIN;
constexpr int CONNECT_UNDER_WAY = EINPROGRESS;
constexpr int CONNECT_TIMED_OUT = ETIMEDOUT;

inline int socket_error()
{
    return errno;
}

inline void set_socket_error(int error)
{
    errno = error;
}

inline std::string socket_error_text(int error)
{
    return strerror(error);
}

inline bool sockets_started()
{
    return true;
}

inline socket_handle open_nonblocking_socket(const addrinfo* a)
{
    return socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
}

inline int poll_socket(pollfd* p, int timeout_ms)
{
    int n;
    while ((n = poll(p, 1, timeout_ms)) < 0 && errno == EINTR) {
    }
    return n;
}

// What the server sent so far is acknowledged now. A server that holds a
// small segment until its last one is acknowledged (Nagle) would otherwise
// hold the device's answer for our delayed acknowledgement, some 40 ms,
// whenever its last segment was no answer (a telnet reply, half an answer)
// and we had nothing to send. Said after such a read and before the tool
// waits on the server. Delaying stays the rule: a line that answers a
// segment carries its acknowledgement, where a pure one sent first would
// cost the line its way.
inline void acknowledge_at_once(socket_handle s)
{
    int push_owed = 1;
    int delay = 0;
    setsockopt(s, IPPROTO_TCP, TCP_QUICKACK, &push_owed, sizeof push_owed);
    setsockopt(s, IPPROTO_TCP, TCP_QUICKACK, &delay, sizeof delay);
}

inline void close_socket(socket_handle s)
{
    close(s);
}

#endif
