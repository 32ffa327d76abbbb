/*
 * Turns the UART's rate and frame into a raw termios for a serial device, and checks from what the
 * device reads back whether it took them. One table pairs each supported baud rate with its
 * termios speed constant and is searched both ways: to choose the speed to ask for, and to name a
 * speed read back. The comparison's result is empty on success, or text naming both settings.
 */
#include "tty_settings.h"

namespace {

const struct {
    int32_t rate;
    speed_t speed;
} SPEEDS[] = {{110, B110},   {150, B150},   {300, B300},     {600, B600},     {1200, B1200},   {2400, B2400},
              {4800, B4800}, {9600, B9600}, {19200, B19200}, {38400, B38400}, {57600, B57600}, {115200, B115200}};

speed_t speed_of(int32_t rate)
{
    for (const auto& s : SPEEDS)
        if (s.rate == rate)
            return s.speed;
    // An unlisted rate, such as 14400, gives B0, and device_termios then keeps the device's own
    // speed.
    return B0;
}

std::string rate_text(speed_t speed)
{
    for (const auto& s : SPEEDS)
        if (s.speed == speed)
            return std::to_string(s.rate) + " baud";
    return "another rate";
}

tcflag_t character_size(int16_t data_bits)
{
    switch (data_bits) {
    case 5: return CS5;
    case 6: return CS6;
    case 7: return CS7;
    // Any value other than 5, 6 or 7 asks for 8 data bits.
    default: return CS8;
    }
}

// "9600 baud 7E1"
std::string settings_text(const termios& t)
{
    tcflag_t size = t.c_cflag & CSIZE;
    char frame[] = {
        size == CS5   ? '5'
        : size == CS6 ? '6'
        : size == CS7 ? '7'
                      : '8',
        (t.c_cflag & PARENB) == 0   ? 'N'
        : (t.c_cflag & PARODD) != 0 ? 'O'
                                    : 'E',
        (t.c_cflag & CSTOPB) != 0 ? '2' : '1',
        0,
    };
    return rate_text(cfgetospeed(&t)) + " " + frame;
}

}  // namespace

termios device_termios(const termios& own, const uart_params* params)
{
    termios t = own;
    cfmakeraw(&t);
    t.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    t.c_cflag &= ~static_cast<tcflag_t>(CRTSCTS);
    t.c_cflag |= CLOCAL | CREAD;
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    if (params == nullptr)
        return t;
    // The frame bits are cleared first so none of the device's own survive; any parity letter but
    // 'N' or 'O' counts as even.
    t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CSTOPB);
    t.c_cflag |= character_size(params->data_bits);
    if (params->parity != 'N')
        t.c_cflag |= PARENB;
    if (params->parity == 'O')
        t.c_cflag |= PARODD;
    if (params->stop_bits == 2)
        t.c_cflag |= CSTOPB;
    speed_t speed = speed_of(params->rate);
    if (speed != B0) {
        cfsetispeed(&t, speed);
        cfsetospeed(&t, speed);
    }
    return t;
}

std::string settings_not_taken(const termios& asked, const termios& applied, bool is_pty)
{
    // A pty is held only to its stop bits and speeds.
    tcflag_t frame = is_pty ? CSTOPB : CSIZE | PARENB | PARODD | CSTOPB;
    if (cfgetospeed(&asked) == cfgetospeed(&applied) && cfgetispeed(&asked) == cfgetispeed(&applied) &&
        (asked.c_cflag & frame) == (applied.c_cflag & frame))
        return "";
    return "settings not taken: asked " + settings_text(asked) + ", the device took " + settings_text(applied);
}
