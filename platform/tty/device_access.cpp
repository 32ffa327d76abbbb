// Why the user may not open a device, in terms the user can act on: the
// groups that serial devices belong to on Linux (dialout, and uucp on some
// systems) admit their members, so joining one helps only where the device
// is in it and the user is not; anywhere else the device's owner, group and
// mode say who may open it.
#include <grp.h>
#include <pwd.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tty_machine.h"

namespace {

const char* const SERIAL_GROUPS[] = {"dialout", "uucp"};
constexpr mode_t PERMISSION_BITS = 07777;

bool user_in_group(gid_t group)
{
    if (getegid() == group)
        return true;
    int count = getgroups(0, nullptr);
    std::vector<gid_t> groups(count > 0 ? static_cast<size_t>(count) : 0);
    count = getgroups(static_cast<int>(groups.size()), groups.data());
    for (int i = 0; i < count; ++i)
        if (groups[static_cast<size_t>(i)] == group)
            return true;
    return false;
}

std::string name_of_group(gid_t id)
{
    const group* g = getgrgid(id);
    return g != nullptr ? g->gr_name : std::to_string(id);
}

std::string name_of_user(uid_t id)
{
    const passwd* p = getpwuid(id);
    return p != nullptr ? p->pw_name : std::to_string(id);
}

}  // namespace

std::string tty_access_hint(const char* path)
{
    struct stat st;
    if (stat(path, &st) != 0)
        return "";
    std::string group = name_of_group(st.st_gid);
    for (const char* serial_group : SERIAL_GROUPS)
        if (group == serial_group && !user_in_group(st.st_gid))
            return "your user needs access to it: join the group " + group + " (sudo adduser $USER " + group +
                   "), then log in again";
    char mode[8];
    snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & PERMISSION_BITS));
    return "owner " + name_of_user(st.st_uid) + ", group " + group + ", mode " + mode;
}
