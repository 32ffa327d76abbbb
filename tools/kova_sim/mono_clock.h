// Seconds on the monotonic clock: all pacing is measured against it.
#pragma once

#include <time.h>

inline double mono_now()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}
