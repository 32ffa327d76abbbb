// The download application: its shared state and procedures.
#pragma once

#include <stdint.h>

#include "download_file.h"
#include "serial/com.h"

constexpr uint16_t LINE_BUFFER_SIZE = 256;
constexpr uint16_t REPLY_BUFFER_SIZE = 256;

// entry.cpp
extern const char* file_name;
extern text_stream download_file;
extern int16_t ask_settings;
extern int16_t port_switch;
int16_t parse_switch(const char* argument);

// prepare.cpp
// Every run's line unless the dialogue chose other port, parity or rate:
// its data and stop bits hold for every run, which the file checker judges
// words by.
constexpr line_settings default_settings = {0, 9600, 1, 1, 7};
extern line_settings current_settings;
void prepare_run(int16_t ask);
void setup_settings(int16_t ask);
int16_t confirm_settings();

// transfer.cpp
extern char line_buffer[LINE_BUFFER_SIZE];
extern int32_t word_number;  // the word being sent and answered; 0 for the first line
void run_transfer(int16_t ask);

// reply.cpp
extern uint8_t reply_buffer[REPLY_BUFFER_SIZE];
extern com_status run_status;
extern int16_t slowest_answer;  // the most misses an answer of this run took
void await_reply();
void check_answers_in_step();
void listen_after_last_answer();
[[noreturn]] void report_error();
[[noreturn]] void stop_run(const char* message, int32_t value);
[[noreturn]] void stop_port_unavailable(int16_t port_index, const char* reason);
[[noreturn]] void stop_with_key();
