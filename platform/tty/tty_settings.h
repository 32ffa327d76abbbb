// The termios of a device: what the tool asks of a serial device for the
// UART's rate and frame, and whether the device took it.
#pragma once

#include <termios.h>

#include <string>

#include "platform/model/pc_model.h"

// The device's own settings made raw, with no flow control by the system
// (DC1 and DC3 are the device's answers), carrier ignored, and the rate and
// frame of params when there are any. A rate that termios has no speed for
// leaves the device's own.
termios device_termios(const termios& own, const uart_params* params);

// Why the device did not take the settings asked, judged by what tcgetattr
// reads back after tcsetattr (which succeeds when any part was taken), or ""
// when it did: the rate, the data bits, the parity and the stop bits. A pty
// carries 8 bits without parity whatever it is asked, and that is no
// refusal: it has no wire on which a frame could differ.
std::string settings_not_taken(const termios& asked, const termios& applied, bool is_pty);
