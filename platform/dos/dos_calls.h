// The DOS file and process services that the C-library subset stands on.
#pragma once

#include <stdint.h>

constexpr int16_t STANDARD_INPUT = 0;
constexpr int16_t STANDARD_OUTPUT = 1;

// INT 21h AH=3Fh / 40h: bytes moved, or -1 when DOS reports an error.
int16_t dos_read(int16_t handle, void* buffer, uint16_t size);
int16_t dos_write(int16_t handle, const void* buffer, uint16_t size);
