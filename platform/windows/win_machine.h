// Internals shared by the files of the Windows machine: the real-time
// machine of machine.h on COM ports, the console and its control events.
#pragma once

#include <windows.h>

// Prints one line per COM port of the machine, opening none; the exit code:
// 0, or 1 when there is none.
int win_list_ports();

// Called once from main(), before any other thread exists.
void win_keep_console();        // remembers the console's modes for every way out, and the keys' file
void win_watch_break_events();  // Ctrl-C, Ctrl-Break, closing the window

// The console as found at start, for good: no key mode after this.
void win_restore_console();

// The ports' part in a way out (win_break.cpp), registered by the port
// code when it opens one, so that a program that opens none (the file
// checker) links none of it: whether one is open (a break then waits for
// the main flow), and the release of every port (each back to its own
// settings and closed).
void win_ports_at_way_out(bool (*any_open)(), void (*release)());

// The device path that COMn (port 0, 1) is bound to, for the transcript.

// Anything but a key test happened: the next key test answers at once.
void win_note_activity();

// A break that waits for the main flow: taken at its next key test or
// console output, which come between the lines of a transfer.
void win_take_pending_break();

// The system's text for a Win32 error code, without its line end.
void win_error_text(DWORD error, char* text, size_t size);
