/*
 * Opens the simulator's line as a pseudo-terminal, a loopback TCP listener, an outgoing TCP
 * connection or a serial device, as o.line selects. Each opener fills sim_line and, on failure,
 * writes a message to error. The listen and connect openers also watch stop_fd and return
 * OPEN_STOPPED when it fires. close_line undoes open_line: it closes both descriptors and removes
 * the pty link only if the link still points at this line's slave.
 */
#include "line_open.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include "mono_clock.h"

namespace {

// open_connect retries for this long, pausing CONNECT_RETRY_PAUSE_MS between attempts.
constexpr double CONNECT_RETRY_S = 10.0;
constexpr int CONNECT_RETRY_PAUSE_MS = 100;
constexpr long DEFAULT_DEVICE_BAUD = 9600;
constexpr char PTY_SLAVES[] = "/dev/pts/";

// Reads errno, so it must be called before any other call can change it.
std::string system_error(const std::string& what)
{
    return what + ": " + strerror(errno);
}

bool set_nonblocking(int fd)
{
    int flags = fcntl(fd, F_GETFL);
    return flags >= 0 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

// Waits up to timeout_ms (-1: no limit) for fd to become ready; false when stop_fd fired.
bool wait_unless_stopped(int fd, int stop_fd, int timeout_ms)
{
    // poll ignores a negative fd, so open_connect passes -1 to get a pause that stop_fd can cut
    // short.
    pollfd fds[2] = {{fd, POLLIN, 0}, {stop_fd, POLLIN, 0}};
    // A signal restarts the wait with the full timeout.
    while (poll(fds, 2, timeout_ms) < 0 && errno == EINTR) {
    }
    // A timeout or fd becoming ready both return true; only stop_fd turns the result false.
    return (fds[1].revents & POLLIN) == 0;
}

// DC1 and DC3 are protocol bytes: no translation and no software flow control.
void make_raw(termios* t)
{
    cfmakeraw(t);
    t->c_iflag &= ~static_cast<tcflag_t>(IXOFF | IXANY);
}

// Where the link at path points, or "" when it is no link.
std::string link_target(const std::string& path)
{
    char target[PATH_MAX];
    // readlink does not terminate its result, so the returned length builds the string.
    ssize_t length = readlink(path.c_str(), target, sizeof target - 1);
    return length < 0 ? std::string() : std::string(target, static_cast<size_t>(length));
}

// A link an earlier kova_sim left behind: to a pty slave that is gone.
bool is_stale_link(const std::string& path)
{
    std::string target = link_target(path);
    struct stat st;
    // A name that is no link gives "", which fails the prefix test and is never counted as stale.
    return target.compare(0, sizeof PTY_SLAVES - 1, PTY_SLAVES) == 0 && stat(target.c_str(), &st) != 0 &&
           errno == ENOENT;
}

// Links an optional name to the slave. Only a stale link of our own is
// replaced: any other file of that name, a link to a live pty among them,
// may be someone else's.
bool make_link(const std::string& link, const char* target, std::string* error)
{
    // Any other file of that name stays, and symlink then fails.
    if (is_stale_link(link))
        unlink(link.c_str());
    if (symlink(target, link.c_str()) != 0) {
        *error = system_error("symlink " + link);
        return false;
    }
    return true;
}

open_result open_pty(const sim_options& o, sim_line* line, std::string* error)
{
    // The master is the simulator's end. The raw settings are applied to the slave, which stays
    // open in slave_fd until release_own_slave closes it.
    line->fd = posix_openpt(O_RDWR | O_NOCTTY);
    if (line->fd < 0 || grantpt(line->fd) != 0 || unlockpt(line->fd) != 0) {
        *error = system_error("posix_openpt");
        return OPEN_FAILED;
    }
    const char* slave = ptsname(line->fd);
    if (slave == nullptr) {
        *error = system_error("ptsname");
        return OPEN_FAILED;
    }
    const std::string slave_path = slave;
    line->slave_fd = open(slave_path.c_str(), O_RDWR | O_NOCTTY);
    termios t;
    if (line->slave_fd < 0 || tcgetattr(line->slave_fd, &t) != 0) {
        *error = system_error("open " + slave_path);
        return OPEN_FAILED;
    }
    make_raw(&t);
    if (tcsetattr(line->slave_fd, TCSANOW, &t) != 0 || !set_nonblocking(line->fd)) {
        *error = system_error("raw mode on " + slave_path);
        return OPEN_FAILED;
    }
    if (!o.pty_link.empty()) {
        if (!make_link(o.pty_link, slave_path.c_str(), error))
            return OPEN_FAILED;
        // Recorded so close_line can remove the link only while it still points at this slave.
        line->link = o.pty_link;
        line->link_target = slave_path;
    }
    // The slave path is printed so another program can open it.
    printf("kova_sim: line %s\n", slave_path.c_str());
    fflush(stdout);
    return OPEN_OK;
}

sockaddr_in loopback_address(int port)
{
    sockaddr_in a;
    memset(&a, 0, sizeof a);
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

// Each byte goes out at once, so that pacing and trickling reach the peer as timed.
bool prepare_socket(int fd)
{
    int one = 1;
    return setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one) == 0 && set_nonblocking(fd);
}

open_result open_listen(const sim_options& o, int stop_fd, sim_line* line, std::string* error)
{
    int server = socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    sockaddr_in a = loopback_address(o.port);
    // SO_REUSEADDR lets the port be bound again soon after an earlier run. The backlog of 1 is
    // enough because only one connection is accepted.
    if (server < 0 || setsockopt(server, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0 ||
        bind(server, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(server, 1) != 0) {
        *error = system_error("listen on 127.0.0.1:" + std::to_string(o.port));
        if (server >= 0)
            close(server);
        return OPEN_FAILED;
    }
    socklen_t len = sizeof a;
    // After binding port 0, this reads back the port the system chose, so the printed port is the
    // real one.
    getsockname(server, reinterpret_cast<sockaddr*>(&a), &len);  // port 0 asks for a free one
    printf("kova_sim: listening 127.0.0.1:%d\n", ntohs(a.sin_port));
    fflush(stdout);

    open_result result = OPEN_STOPPED;
    // Waits without limit for one client. The listening socket is closed either way, so no second
    // client can connect.
    if (wait_unless_stopped(server, stop_fd, -1)) {
        line->fd = accept(server, nullptr, nullptr);
        result = line->fd >= 0 && prepare_socket(line->fd) ? OPEN_OK : OPEN_FAILED;
        if (result == OPEN_FAILED)
            *error = system_error("accept");
    }
    close(server);
    line->is_tcp = true;
    return result;
}

open_result open_connect(const sim_options& o, int stop_fd, sim_line* line, std::string* error)
{
    sockaddr_in a = loopback_address(o.port);
    const std::string& host = o.connect_host;
    // "localhost" keeps the loopback address loopback_address already set.
    if (host != "localhost" && inet_pton(AF_INET, host.c_str(), &a.sin_addr) != 1) {
        *error = "not an IPv4 address: " + host;
        return OPEN_FAILED;
    }
    line->is_tcp = true;
    const double give_up = mono_now() + CONNECT_RETRY_S;
    for (;;) {
        // A socket whose connect failed is closed, so each attempt needs a new one.
        line->fd = socket(AF_INET, SOCK_STREAM, 0);
        if (line->fd < 0) {
            *error = system_error("socket");
            return OPEN_FAILED;
        }
        if (connect(line->fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0)
            break;
        *error = system_error("connect to " + host + ":" + std::to_string(o.port));
        close(line->fd);
        line->fd = -1;
        // The deadline is checked before the pause, so the last attempt starts at most about
        // CONNECT_RETRY_S after the first.
        if (mono_now() >= give_up)
            return OPEN_FAILED;
        if (!wait_unless_stopped(-1, stop_fd, CONNECT_RETRY_PAUSE_MS))
            return OPEN_STOPPED;
    }
    if (!prepare_socket(line->fd)) {
        *error = system_error("socket options");
        return OPEN_FAILED;
    }
    return OPEN_OK;
}

// Only rates in this list map to a termios speed; any other value is refused.
bool device_speed(long baud, speed_t* out)
{
    switch (baud) {
    case 300: *out = B300; return true;
    case 600: *out = B600; return true;
    case 1200: *out = B1200; return true;
    case 2400: *out = B2400; return true;
    case 4800: *out = B4800; return true;
    case 9600: *out = B9600; return true;
    case 19200: *out = B19200; return true;
    case 38400: *out = B38400; return true;
    case 57600: *out = B57600; return true;
    case 115200: *out = B115200; return true;
    default: return false;
    }
}

tcflag_t data_bits_flag(int data_bits)
{
    switch (data_bits) {
    case 5: return CS5;
    case 6: return CS6;
    case 7: return CS7;
    // Any value other than 5, 6 or 7 gives 8 data bits.
    default: return CS8;
    }
}

open_result open_device(const sim_options& o, sim_line* line, std::string* error)
{
    speed_t speed;
    // A baud of 0 selects 9600, so the error message only ever names a rate that was actually
    // given.
    if (!device_speed(o.baud != 0 ? o.baud : DEFAULT_DEVICE_BAUD, &speed)) {
        *error = "no such rate for a serial device: " + std::to_string(o.baud);
        return OPEN_FAILED;
    }
    // Opened non-blocking, so reads return at once when no byte is waiting.
    line->fd = open(o.device_path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    termios t;
    if (line->fd < 0 || tcgetattr(line->fd, &t) != 0) {
        *error = system_error("open " + o.device_path);
        return OPEN_FAILED;
    }
    make_raw(&t);
    // Size, parity, stop bits and hardware flow control are cleared before the frame is set, so no
    // bit of an earlier setting stays. CLOCAL ignores the modem control lines; CREAD enables
    // receiving.
    t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
    t.c_cflag |= CLOCAL | CREAD | data_bits_flag(o.frame.data_bits);
    // Any parity letter but 'N' enables parity; 'O' makes it odd, and every other letter leaves it
    // even.
    if (o.frame.parity != 'N')
        t.c_cflag |= PARENB;
    if (o.frame.parity == 'O')
        t.c_cflag |= PARODD;
    if (o.frame.stop_bits == 2)
        t.c_cflag |= CSTOPB;
    cfsetispeed(&t, speed);
    cfsetospeed(&t, speed);
    if (tcsetattr(line->fd, TCSANOW, &t) != 0) {
        *error = system_error("settings of " + o.device_path);
        return OPEN_FAILED;
    }
    line->is_device = true;
    return OPEN_OK;
}

}  // namespace

open_result open_line(const sim_options& o, int stop_fd, sim_line* line, std::string* error)
{
    switch (o.line) {
    case LINE_PTY: return open_pty(o, line, error);
    case LINE_LISTEN: return open_listen(o, stop_fd, line, error);
    case LINE_CONNECT: return open_connect(o, stop_fd, line, error);
    case LINE_DEVICE: return open_device(o, line, error);
    // LINE_NONE and any value the switch does not name fall through to the error below.
    case LINE_NONE: break;
    }
    *error = "no line given";
    return OPEN_FAILED;
}

void release_own_slave(sim_line* line)
{
    // Sets slave_fd to -1, so a second call closes nothing.
    if (line->slave_fd >= 0)
        close(line->slave_fd);
    line->slave_fd = -1;
}

void close_line(sim_line* line)
{
    // Every field is reset below, so calling this again closes and unlinks nothing more.
    if (line->fd >= 0)
        close(line->fd);
    release_own_slave(line);
    // Only while it is still ours: someone may have put another in its place.
    if (!line->link.empty() && link_target(line->link) == line->link_target)
        unlink(line->link.c_str());
    line->fd = -1;
    line->slave_fd = -1;
    line->link.clear();
}
