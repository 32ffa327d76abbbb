#include "tty_device_server.h"

#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr char RAW_SCHEME[] = "tcp://";
constexpr char RFC2217_SCHEME[] = "rfc2217://";
// An unreachable server ends the run at once, not after the system's own
// minutes of retries.
constexpr int CONNECT_TIMEOUT_MS = 5000;

const char* address_of(const char* path)
{
    return strstr(path, "://") + strlen("://");
}

// A whole small message, such as a command, or nothing: the server answers
// nobody, and a command cut in two would corrupt the stream.
void send_command(int fd, const std::string& command)
{
    // MSG_DONTWAIT keeps a full socket buffer from blocking the caller, and MSG_NOSIGNAL turns a
    // closed peer into an error instead of SIGPIPE.
    ssize_t ignored = send(fd, command.data(), command.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    (void)ignored;
}

int connect_bounded(const addrinfo* a, std::string* why)
{
    int fd = socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) {
        *why = strerror(errno);
        return -1;
    }
    int error = 0;
    if (connect(fd, a->ai_addr, a->ai_addrlen) != 0) {
        error = errno;
        // The socket is non-blocking, so the connect goes on in the background; poll waits for it
        // to become writable, and each EINTR starts the full timeout again.
        if (error == EINPROGRESS) {
            pollfd ready{fd, POLLOUT, 0};
            int n;
            while ((n = poll(&ready, 1, CONNECT_TIMEOUT_MS)) < 0 && errno == EINTR) {
            }
            socklen_t length = sizeof error;
            // A poll that timed out gives ETIMEDOUT; otherwise SO_ERROR holds the connect's
            // outcome, 0 on success.
            error = n == 0 ? ETIMEDOUT : getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0 ? errno : error;
        }
    }
    if (error != 0) {
        *why = strerror(error);
        close(fd);
        return -1;
    }
    // A line goes out as one segment, at once.
    int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    return fd;
}

}  // namespace

device_server_kind device_server_of(const char* path)
{
    if (strncmp(path, RAW_SCHEME, sizeof RAW_SCHEME - 1) == 0)
        return RAW_TCP;
    if (strncmp(path, RFC2217_SCHEME, sizeof RFC2217_SCHEME - 1) == 0)
        return RFC2217;
    return NOT_A_SERVER;
}

int connect_device_server(device_server& s, const char* path, std::string* failure)
{
    s = device_server{};
    s.kind = device_server_of(path);
    std::string address = address_of(path);
    // The last colon splits off the port, so an IPv6 host keeps its own colons: "[::1]:23" gives
    // "[::1]" and "23".
    size_t colon = address.rfind(':');
    std::string host = colon == std::string::npos ? "" : address.substr(0, colon);
    if (host.size() > 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);  // [::1]
    // Rejects a path with no host or no port, such as "host:" or ":23".
    if (host.empty() || colon + 1 >= address.size()) {
        *failure = std::string(path) + ": not HOST:PORT";
        return -1;
    }
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    int lookup = getaddrinfo(host.c_str(), address.c_str() + colon + 1, &hints, &found);
    if (lookup != 0) {
        *failure = std::string(path) + ": " + gai_strerror(lookup);
        return -1;
    }
    std::string why;
    int fd = -1;
    // The first address that connects is used; why keeps the reason of the last one that failed.
    for (const addrinfo* a = found; a != nullptr && fd < 0; a = a->ai_next)
        fd = connect_bounded(a, &why);
    freeaddrinfo(found);
    if (fd < 0) {
        *failure = std::string(path) + ": " + why;
        return -1;
    }
    if (s.kind == RFC2217)
        send_command(fd, telnet::client_greeting());
    return fd;
}

void set_server_line(const device_server& s, int fd, const uart_params& params)
{
    if (s.kind == RFC2217)
        send_command(fd, telnet::set_line(params.rate, params.data_bits, params.parity, params.stop_bits));
}

void set_server_modem_lines(const device_server& s, int fd, bool dtr, bool rts)
{
    if (s.kind == RFC2217)
        send_command(fd, telnet::set_modem_lines(dtr, rts));
}

ssize_t read_device_server(device_server& s, int fd, uint8_t* buffer, size_t size)
{
    ssize_t n = read(fd, buffer, size);
    if (n <= 0 || s.kind != RFC2217)
        return n;
    std::string data;
    std::string answer;
    s.decoder.feed(buffer, static_cast<size_t>(n), &data, &answer);
    if (!answer.empty())
        send_command(fd, answer);
    // A read that brought only commands looks like a non-blocking read that found nothing.
    if (data.empty()) {
        errno = EAGAIN;
        return -1;
    }
    memcpy(buffer, data.data(), data.size());
    return static_cast<ssize_t>(data.size());
}

ssize_t write_device_server(device_server& s, int fd, const uint8_t* bytes, size_t size)
{
    // Raw TCP carries the bytes unchanged.
    if (s.kind != RFC2217)
        return send(fd, bytes, size, MSG_NOSIGNAL);
    // The second half of a doubled IAC that the kernel had no room for goes
    // first, so the stream stays whole.
    if (s.owed_iac) {
        const uint8_t iac = telnet::IAC;
        if (send(fd, &iac, 1, MSG_NOSIGNAL) != 1)
            return -1;
        s.owed_iac = false;
    }
    std::string encoded = telnet::encode_data(std::string(reinterpret_cast<const char*>(bytes), size));
    ssize_t n = send(fd, encoded.data(), encoded.size(), MSG_NOSIGNAL);
    if (n < 0)
        return -1;
    // The caller keeps what did not go out, counted in its own bytes.
    size_t taken = 0;
    size_t sent = 0;
    // Maps the encoded bytes sent back to the caller's bytes. For {0x41, IAC, 0x42} the encoding
    // is 4 bytes; if send takes 2, 0x41 counts 1 and IAC counts 2, so sent is 3 and taken is 2.
    // owed_iac is then set, and the caller resends from 0x42.
    while (taken < size && sent < static_cast<size_t>(n)) {
        sent += bytes[taken] == telnet::IAC ? 2 : 1;
        ++taken;
    }
    s.owed_iac = sent > static_cast<size_t>(n);
    return static_cast<ssize_t>(taken);
}
