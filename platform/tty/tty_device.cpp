// The device half of the tty machine (tty_device.h).
//
// COMn is bound to the device named by Q_VANTO_COMn. One program per
// device: a UUCP lock file (LCK..<name> in /run/lock or /var/lock) of a live
// process makes the device busy, and once open it is locked with flock(),
// which tools of our kind honour, and TIOCEXCL, which keeps any other
// program from opening it (root excepted). No lock file of our own is made:
// one left by a crash would be honoured by others, and TIOCEXCL already
// keeps them out.
//
// Every setting changed is kept and put back at the close: the termios,
// the low-latency flag, the exclusive mode.
#include "tty_device.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "platform/model/device_argument.h"
#include "platform/model/machine.h"
#include "tty_machine.h"
#include "tty_settings.h"

namespace {

const char* const DEFAULT_DEVICES[MODEL_PORTS] = {"/dev/ttyS0", "/dev/ttyS1"};

// Device numbers of pseudo-terminal slaves (the kernel's major.h).
constexpr unsigned UNIX98_PTY_SLAVE_MAJOR = 136;
constexpr unsigned UNIX98_PTY_MAJOR_COUNT = 8;

const char* const LOCK_DIRECTORIES[] = {"/run/lock", "/var/lock"};
constexpr size_t LOCK_FILE_PID_LENGTH = 10;  // "%10d\n", as the UUCP convention writes it

const char* base_name(const char* path)
{
    const char* slash = strrchr(path, '/');
    return slash != nullptr ? slash + 1 : path;
}

// The live process whose UUCP lock file names this device, or 0.
pid_t lock_file_owner(const char* name, std::string* lock_path)
{
    for (const char* directory : LOCK_DIRECTORIES) {
        std::string path = std::string(directory) + "/LCK.." + name;
        int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            continue;
        char text[LOCK_FILE_PID_LENGTH + 2] = {};
        ssize_t n = read(fd, text, sizeof text - 1);
        close(fd);
        long pid = n > 0 ? strtol(text, nullptr, 10) : 0;
        if (pid > 0 && (kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM)) {
            *lock_path = path;
            return static_cast<pid_t>(pid);
        }
    }
    return 0;
}

// Empty when the device may be ours: no live lock file under the name it
// was given or under the name of the device it leads to.
std::string lock_file_claim(const char* path)
{
    std::string lock_path;
    pid_t owner = lock_file_owner(base_name(path), &lock_path);
    char* real = realpath(path, nullptr);
    if (owner == 0 && real != nullptr && strcmp(base_name(real), base_name(path)) != 0)
        owner = lock_file_owner(base_name(real), &lock_path);
    free(real);
    if (owner == 0)
        return "";
    return std::string(path) + ": busy, locked by process " + std::to_string(owner) + " (" + lock_path + ")";
}

// A USB adapter holds a short answer back until its latency timer runs
// out (16 ms on common parts), a third of a line's time at 9600 baud: ask for
// low latency, which such drivers turn into a 1 ms timer. A device that
// refuses (a pty) stays as it is.
void ask_low_latency(tty_device& d)
{
    serial_struct serial{};
    if (ioctl(d.fd, TIOCGSERIAL, &serial) != 0 || (serial.flags & ASYNC_LOW_LATENCY) != 0)
        return;
    d.saved_serial = serial;
    serial.flags |= ASYNC_LOW_LATENCY;
    d.low_latency_asked = ioctl(d.fd, TIOCSSERIAL, &serial) == 0;
}

}  // namespace

// The device named on the command line serves whichever port the run uses.
const char* device_of_port(int port)
{
    if (named_device() != nullptr)
        return named_device();
    const char* path = getenv(PORT_VARIABLES[port]);
    return path != nullptr && *path != 0 ? path : DEFAULT_DEVICES[port];
}

std::string unusable(const char* path, int error)
{
    std::string reason = std::string(path) + ": " + strerror(error);
    std::string hint = error == EACCES ? tty_access_hint(path) : "";
    return hint.empty() ? reason : reason + "\n\t\t" + hint;
}

std::string open_device(tty_device& d, const char* path)
{
    if (device_server_of(path) != NOT_A_SERVER) {
        std::string failure;
        d.fd = connect_device_server(d.server, path, &failure);
        d.is_pty = false;
        d.no_wire = true;
        return d.fd < 0 ? failure : "";
    }
    d.server.kind = NOT_A_SERVER;
    std::string claim = lock_file_claim(path);
    if (!claim.empty())
        return claim;
    int fd = open(path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return unusable(path, errno);
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        std::string reason =
            errno == EWOULDBLOCK ? std::string(path) + ": busy, in use by another program" : unusable(path, errno);
        close(fd);
        return reason;
    }
    if (tcgetattr(fd, &d.saved) != 0) {
        std::string reason = unusable(path, errno);
        close(fd);
        return reason;
    }
    ioctl(fd, TIOCEXCL);  // a pty honours it too; root may open it all the same
    struct stat status;
    d.is_pty = fstat(fd, &status) == 0 && major(status.st_rdev) >= UNIX98_PTY_SLAVE_MAJOR &&
               major(status.st_rdev) < UNIX98_PTY_SLAVE_MAJOR + UNIX98_PTY_MAJOR_COUNT;
    d.no_wire = d.is_pty;
    d.fd = fd;
    ask_low_latency(d);
    return "";
}

// A device that did not take the settings (a rate or frame its driver
// lacks) leaves the port an absent UART, and why is said by the run's stop.
std::string set_device(tty_device& d, const char* path, const uart_params* params)
{
    if (d.server.kind != NOT_A_SERVER) {
        if (params != nullptr)
            set_server_line(d.server, d.fd, *params);
        return "";
    }
    termios asked = device_termios(d.saved, params);
    termios applied;
    if (tcsetattr(d.fd, TCSANOW, &asked) != 0 || tcgetattr(d.fd, &applied) != 0)
        return std::string(path) + ": settings not taken: " + strerror(errno);
    std::string refusal = settings_not_taken(asked, applied, d.is_pty);
    return refusal.empty() ? "" : std::string(path) + ": " + refusal;
}

// A pty has no modem lines; its ENOTTY or EINVAL changes nothing.
void drive_modem_lines(const tty_device& d, bool dtr, bool rts)
{
    if (d.server.kind != NOT_A_SERVER) {
        set_server_modem_lines(d.server, d.fd, dtr, rts);
        return;
    }
    int dtr_bit = TIOCM_DTR;
    int rts_bit = TIOCM_RTS;
    ioctl(d.fd, dtr ? TIOCMBIS : TIOCMBIC, &dtr_bit);
    ioctl(d.fd, rts ? TIOCMBIS : TIOCMBIC, &rts_bit);
}

// Nothing has read the device before the driver's open, so what came
// before it is all in the kernel's input queue.
// A device server is reached at the open: nothing came before it.
void drop_input(const tty_device& d)
{
    if (d.server.kind == NOT_A_SERVER)
        tcflush(d.fd, TCIFLUSH);
}

void close_device(tty_device& d)
{
    if (d.server.kind != NOT_A_SERVER) {
        close(d.fd);
        d.fd = -1;
        return;
    }
    tcsetattr(d.fd, TCSANOW, &d.saved);
    if (d.low_latency_asked)
        ioctl(d.fd, TIOCSSERIAL, &d.saved_serial);
    d.low_latency_asked = false;
    ioctl(d.fd, TIOCNXCL);  // a pty outlives us: the next program may open it
    close(d.fd);            // and the flock goes with it
    d.fd = -1;
}

ssize_t read_device(tty_device& d, uint8_t* buffer, size_t size)
{
    return d.server.kind != NOT_A_SERVER ? read_device_server(d.server, d.fd, buffer, size) : read(d.fd, buffer, size);
}

ssize_t write_device(tty_device& d, const uint8_t* bytes, size_t size)
{
    return d.server.kind != NOT_A_SERVER ? write_device_server(d.server, d.fd, bytes, size) : write(d.fd, bytes, size);
}
