// q_vanto_check FILE...: the checker's command line, the same on every machine.
#pragma once

// program is the name the usage text and the version show.
[[noreturn]] void check_main(int argc, char** argv, const char* program);
