// The device named on the command line, for the machines whose ports lead
// to the host's devices. Argument 1 is always the download file; an
// argument after it that names a device is the device of the run's port
// (whichever the run uses) and never reaches the switch parser, so that the
// program goes to the device the operator named or to none.
#pragma once

// Takes the arguments that names_device accepts out of argv. False, with the
// reason said, when more than one names a device.
bool take_device_argument(int* argc, char** argv, bool (*names_device)(const char* argument));

// The device named on the command line, or null.
const char* named_device();
