/*
 * Reaches a device server over TCP and carries the line's bytes through it. connect_device_server
 * takes the kind from the path's scheme and splits HOST:PORT at the last colon. It then tries each
 * address the lookup gives until one connects within the timeout, and sends the telnet greeting
 * for rfc2217. The read and write functions stand in for recv and send. For rfc2217 they pass what
 * is read through the device_server's decoder and double IAC in what is written. The half of a
 * doubled IAC that send could not take is kept in owed_iac, so later writes must go through the
 * same device_server.
 */
#include "device_server.h"

#include <string.h>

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
void send_command(socket_handle fd, const std::string& command)
{
    int ignored = static_cast<int>(send(fd, command.data(), static_cast<socket_length>(command.size()), SEND_FLAGS));
    (void)ignored;
}

socket_handle connect_bounded(const addrinfo* a, std::string* why)
{
    socket_handle fd = open_nonblocking_socket(a);
    if (fd == NO_SOCKET) {
        *why = socket_error_text(socket_error());
        return NO_SOCKET;
    }
    int error = 0;
    // A non-blocking connect usually returns at once with CONNECT_UNDER_WAY; the socket turns
    // writable when the attempt ends, whether it connected or not.
    if (connect(fd, a->ai_addr, static_cast<socklen_t>(a->ai_addrlen)) != 0) {
        error = socket_error();
        if (error == CONNECT_UNDER_WAY) {
            pollfd ready{fd, POLLOUT, 0};
            int n = poll_socket(&ready, CONNECT_TIMEOUT_MS);
            socklen_t length = sizeof error;
            // A poll that finds nothing ready within CONNECT_TIMEOUT_MS counts as a timeout.
            // Otherwise SO_ERROR holds the attempt's own result, 0 when it connected.
            error = n == 0 ? CONNECT_TIMED_OUT
                    : getsockopt(fd, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &length) != 0
                        ? socket_error()
                        : error;
        }
    }
    if (error != 0) {
        *why = socket_error_text(error);
        // Closed here so the caller can go on to the next address with nothing left open.
        close_socket(fd);
        return NO_SOCKET;
    }
    // A line goes out as one segment, at once.
    int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
    // Whatever the server has sent by now is acknowledged at once as well (sockets.h).
    acknowledge_at_once(fd);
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

socket_handle connect_device_server(device_server& s, const char* path, std::string* failure)
{
    // Cleared first, so a reused device_server carries no decoder state or owed IAC from an
    // earlier connection.
    s = device_server{};
    s.kind = device_server_of(path);
    std::string address = address_of(path);
    // The last colon marks the port, so an IPv6 host keeps its colons: "[::1]:7000" gives host
    // "[::1]", then "::1" once its brackets go, and port "7000".
    size_t colon = address.rfind(':');
    std::string host = colon == std::string::npos ? "" : address.substr(0, colon);
    if (host.size() > 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);  // [::1]
    // ":7000" fails on the empty host, "host:" on nothing after the colon, and a path with no
    // colon on the empty host.
    if (host.empty() || colon + 1 >= address.size()) {
        *failure = std::string(path) + ": not HOST:PORT";
        return NO_SOCKET;
    }
    if (!sockets_started()) {
        *failure = std::string(path) + ": " + socket_error_text(socket_error());
        return NO_SOCKET;
    }
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    // The text after the colon goes to getaddrinfo as the service.
    int lookup = getaddrinfo(host.c_str(), address.c_str() + colon + 1, &hints, &found);
    if (lookup != 0) {
        *failure = std::string(path) + ": " + gai_strerror(lookup);
        return NO_SOCKET;
    }
    std::string why;
    socket_handle fd = NO_SOCKET;
    // Addresses are tried in the lookup's order; why holds the reason of the last one tried, which
    // is what is reported when none connects.
    for (const addrinfo* a = found; a != nullptr && fd == NO_SOCKET; a = a->ai_next)
        fd = connect_bounded(a, &why);
    freeaddrinfo(found);
    if (fd == NO_SOCKET) {
        *failure = std::string(path) + ": " + why;
        return NO_SOCKET;
    }
    if (s.kind == RFC2217)
        send_command(fd, telnet::client_greeting());
    return fd;
}

void set_server_line(const device_server& s, socket_handle fd, const uart_params& params)
{
    if (s.kind == RFC2217)
        send_command(fd, telnet::set_line(params.rate, params.data_bits, params.parity, params.stop_bits));
}

void set_server_modem_lines(const device_server& s, socket_handle fd, bool dtr, bool rts)
{
    if (s.kind == RFC2217)
        send_command(fd, telnet::set_modem_lines(dtr, rts));
}

void before_waiting_on_server(const device_server& s, socket_handle fd)
{
    if (s.kind != NOT_A_SERVER)
        acknowledge_at_once(fd);
}

ssize_t read_device_server(device_server& s, socket_handle fd, uint8_t* buffer, size_t size)
{
    ssize_t n = recv(fd, reinterpret_cast<char*>(buffer), static_cast<socket_length>(size), 0);
    // Raw TCP, end of stream (0) and errors pass through as recv gave them.
    if (n <= 0 || s.kind != RFC2217)
        return n;
    std::string data;
    std::string answer;
    // The decoder keeps its state between calls, so a command split over two reads is still taken
    // out whole.
    s.decoder.feed(buffer, static_cast<size_t>(n), &data, &answer);
    if (!answer.empty())
        send_command(fd, answer);
    if (data.empty()) {
        acknowledge_at_once(fd);  // no line of ours answers this one
        // A read that held only telnet commands looks to the caller like no data yet, not like the
        // end of stream that 0 would mean.
        set_socket_error(WOULD_BLOCK);
        return -1;
    }
    // Decoding only removes bytes, so the data fits back into buffer.
    memcpy(buffer, data.data(), data.size());
    return static_cast<ssize_t>(data.size());
}

ssize_t write_device_server(device_server& s, socket_handle fd, const uint8_t* bytes, size_t size)
{
    if (s.kind != RFC2217)
        return send(fd, reinterpret_cast<const char*>(bytes), static_cast<socket_length>(size), SEND_FLAGS);
    // The second half of a doubled IAC that the system had no room for goes
    // first, so the stream stays whole.
    if (s.owed_iac) {
        const uint8_t iac = telnet::IAC;
        // If even this byte cannot go, none of the new bytes are sent and owed_iac stays set for
        // the next call.
        if (send(fd, reinterpret_cast<const char*>(&iac), 1, SEND_FLAGS) != 1)
            return -1;
        s.owed_iac = false;
    }
    std::string encoded = telnet::encode_data(std::string(reinterpret_cast<const char*>(bytes), size));
    ssize_t n = send(fd, encoded.data(), static_cast<socket_length>(encoded.size()), SEND_FLAGS);
    if (n < 0)
        return -1;
    // The caller keeps what did not go out, counted in its own bytes.
    size_t taken = 0;
    size_t sent = 0;
    // Maps what send took back to the caller's bytes, each IAC costing two. Bytes 41 FF 42 encode
    // to 41 FF FF 42. If send took 2, the loop ends with taken 2 and sent 3, so owed_iac is set
    // and the second FF leads the next call.
    while (taken < size && sent < static_cast<size_t>(n)) {
        sent += bytes[taken] == telnet::IAC ? 2 : 1;
        ++taken;
    }
    s.owed_iac = sent > static_cast<size_t>(n);
    return static_cast<ssize_t>(taken);
}
