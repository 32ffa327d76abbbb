// Internals shared by the files of the web machine: the real-time machine of
// machine.h in a browser tab, on a port of the Web Serial API, with a
// terminal widget as the keyboard and screen.
//
// There is one thread. Where the other machines sleep, this one awaits
// (emscripten's ASYNCIFY unwinds the program and rewinds it when the pause
// ends), and only while it awaits does the browser run the page: bytes
// read from the port and keys typed are queued on the JavaScript side then
// (web_machine.js), and reach the model when the awaited pause ends. A pause
// ends early for a byte or a key, so an answer is seen as soon as the
// browser has it, and the ticks keep their length on the browser's clock.
#pragma once

#include <stdint.h>

// Bytes read from the port that the UART can take now, one receive
// interrupt each; a byte refused because RBR still holds the last one waits
// in the queue and is offered again at the next delivery.
void web_deliver_received();

// Anything but a key test happened: the next key test answers at once.
void web_note_activity();

// Every port closed, what was sent before handed over first.
void web_release_lines();

// What the transcript calls the port that COMn (port 0, 1) is bound to.
const char* device_of_port(int port);
