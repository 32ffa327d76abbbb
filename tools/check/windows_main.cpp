// q_vanto_check.exe: the checker on the Windows machine's console, which
// must be set up before anything is printed.
#include "check_main.h"
#include "platform/windows/win_machine.h"

int main(int argc, char** argv)
{
    win_keep_console();
    check_main(argc, argv, "q_vanto_check");
}
