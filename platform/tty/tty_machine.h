// Internals shared by the files of the tty machine: the real-time machine
// of machine.h on serial devices (termios), the terminal and POSIX signals.
#pragma once

#include <string>

// Called once from main(), in this order, before any other thread exists.
void tty_open_standard_streams();  // a closed one is opened on /dev/null
void tty_keep_terminal();          // remembers the terminal's settings for every way out, and the keys' file
void tty_watch_break_signals();    // blocks them in every thread to come; one thread takes them

// The terminal as found at start, for good: no key mode after this.
void tty_restore_terminal();

// Prints one line per serial port under root's /sys and /dev, opening none;
// the exit code: 0, or 1 when there is none.
int tty_list_ports(const char* root);

// For a device the user may not open: how to get access (a serial group to
// join), or who may open it (owner, group, mode).
std::string tty_access_hint(const char* path);

// The ways out (tty_exit.cpp): the release of the devices (each back to its
// own settings and closed), registered by the device code; the one way out,
// kept by the thread that takes it; and the devices and the terminal as
// they were found.
void tty_release_at_way_out(void (*release)());
void tty_take_way_out();
void tty_leave_as_found();

// Anything but a key test happened: the next key test answers at once.
void tty_note_activity();
