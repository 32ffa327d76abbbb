// The transcript of a run, for proof of a download: with Q_VANTO_LOG=FILE
// each run appends to FILE one record per line: its start (tool, machine,
// host, user, the file's path, size and SHA-256, its first line), the port
// and its settings, every line sent and every answer with the time since
// the start, and one result record (outcome, lines sent and answered, the
// progress figure, duration, exit code). Fields are separated by tabs, each
// a name, a blank and a value; text is escaped as the screen shows the
// device's text, so no value holds a tab or a line end. The format is
// documented in q_vanto(1) and kept stable. Without the variable every
// call here does nothing.
//
// It is fed where a host machine sees the run, outside the UART model: the
// device side of each real-time machine (bytes sent, bytes received as the
// UART holds them), the BIOS set-up and the key tests (pc_operations.cpp),
// and the console, the keys taken and the exit, which it listens to in the
// host library once it is open. A transcript that cannot be opened and
// written to stops the run before anything is sent: a proof that was asked
// for must not turn out missing after the download. One that fails later is
// said once on stderr as it fails, the download goes on, and the last word
// on stderr says the transcript is incomplete.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "pc_model.h"

// Who made the run, for its start record; the machine's main knows it.
struct run_identity {
    const char* tool_version;
    const char* machine;  // "Linux", "Windows"
    const char* host;
    const char* user;
    const char* file_path;  // the download file, absolute where the system can say
};

// Before the run; device_of names the device that COMn (port 0, 1) is bound
// to. False, with the reason said, when a transcript was asked for and its
// first record cannot be written.
bool transcript_open(const run_identity& who, const char* download_file, const char* (*device_of)(int port));

void transcript_port_set(int port, const uart_params& params);
void transcript_sent(int port, uint8_t byte);
void transcript_received(int port, uint8_t byte);
void transcript_key_test(bool key_waiting);
void transcript_key_taken();
void transcript_break();
