// Whether a device took the UART's settings, as the tty machine judges it
// from what the kernel reads back: a pty carries 8 bits without parity,
// whatever it is asked, and a serial port must take the frame it is given.
#include <gtest/gtest.h>

#include "platform/tty/tty_settings.h"

namespace {

struct read_back {
    const char* what;
    uart_params asked;
    bool is_pty;
    speed_t speed;          // the device's, read back
    tcflag_t frame;         // CSIZE, PARENB, PARODD, CSTOPB read back
    const char* not_taken;  // "" when taken
};

constexpr uart_params LINE_7E1 = {9600, 7, 'E', 1};
constexpr uart_params LINE_8N2 = {1200, 8, 'N', 2};
constexpr uart_params LINE_8O2 = {1200, 8, 'O', 2};

const read_back CASES[] = {
    {"a pty keeps 8 bits without parity", LINE_7E1, true, B9600, CS8, ""},
    {"a serial port that keeps 8 bits without parity", LINE_7E1, false, B9600, CS8,
     "settings not taken: asked 9600 baud 7E1, the device took 9600 baud 8N1"},
    {"a serial port that took everything", LINE_7E1, false, B9600, CS7 | PARENB, ""},
    {"a serial port that took odd parity for even", LINE_7E1, false, B9600, CS7 | PARENB | PARODD,
     "settings not taken: asked 9600 baud 7E1, the device took 9600 baud 7O1"},
    {"a pty that kept another rate", LINE_7E1, true, B4800, CS8,
     "settings not taken: asked 9600 baud 7E1, the device took 4800 baud 8N1"},
    {"a pty that kept one stop bit for two", LINE_8N2, true, B1200, CS8,
     "settings not taken: asked 1200 baud 8N2, the device took 1200 baud 8N1"},
    {"a serial port at 2 stop bits and odd parity", LINE_8O2, false, B1200, CS8 | PARENB | PARODD | CSTOPB, ""},
};

TEST(DeviceSettings, AreJudgedByWhatTheDeviceTookPerKindOfDevice)
{
    const termios own{};
    for (const read_back& c : CASES) {
        termios asked = device_termios(own, &c.asked);
        termios applied = asked;
        applied.c_cflag = (asked.c_cflag & ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CSTOPB)) | c.frame;
        cfsetispeed(&applied, c.speed);
        cfsetospeed(&applied, c.speed);
        EXPECT_EQ(settings_not_taken(asked, applied, c.is_pty), c.not_taken) << c.what;
    }
}

}  // namespace
