// The transcript of a run, for proof of a download: with Q_VANTO_LOG=FILE
// each run appends to FILE its start, the port and its settings, every line
// sent and every answer with the time since the start, and how it ended.
// Without the variable every call here does nothing.
//
// It listens where a host machine sees the run: the model's UART (bytes
// written to THR, bytes received), the console, the key tests and the
// exit. A transcript that cannot be written is said once on stderr; the
// download goes on.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "pc_model.h"

// Before the run; device_of names the device that COMn (port 0, 1) is bound to.
void transcript_open(const char* download_file, const char* (*device_of)(int port));

void transcript_port_set(int port, const uart_params& params);
void transcript_sent(int port, uint8_t byte);
void transcript_received(int port, uint8_t byte);
void transcript_console(const char* text, size_t length);
void transcript_key_test(bool key_waiting);
void transcript_key_taken();

void transcript_exit(int16_t code);
void transcript_break();
