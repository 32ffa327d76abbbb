// q_vanto_check on a host: the checker on the host's platform, whose file
// and console calls are all it uses.
#include "check_main.h"

int main(int argc, char** argv)
{
    check_main(argc, argv, "q_vanto_check");
}
