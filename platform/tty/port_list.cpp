// q_vanto --list: one line per serial port of the machine, with what tells
// them apart (the device and its stable names under /dev/serial, the USB
// adapter's ids, maker, product and serial number, the driver, the latency
// timer), read from sysfs and /dev alone: no port is opened.
//
// Fields are "name value" pairs separated by tabs, so that a script can
// split them; a field the system does not know is left out.
#include <dirent.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tty_machine.h"

namespace {

// The kernel's 8250 driver makes ttyS ports whether or not a UART answers
// there; their "type" is then 0 (PORT_UNKNOWN).
constexpr char NO_UART[] = "0";
// The bus of the kernel's serial core: its port and controller devices
// stand between a UART and the driver that found it.
constexpr char SERIAL_CORE_BUS[] = "/bus/serial-base/";
constexpr int DRIVER_SEARCH_DEPTH = 4;

std::string read_value(const std::string& path)
{
    FILE* f = fopen(path.c_str(), "r");
    if (f == nullptr)
        return "";
    char text[256] = "";
    if (fgets(text, sizeof text, f) == nullptr)
        text[0] = 0;
    fclose(f);
    std::string value = text;
    while (!value.empty() && (value.back() == '\n' || value.back() == ' '))
        value.pop_back();
    return value;
}

std::string resolved(const std::string& path)
{
    char target[PATH_MAX];
    return realpath(path.c_str(), target) == nullptr ? "" : target;
}

std::string parent_of(const std::string& path)
{
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? "" : path.substr(0, slash);
}

std::string base_name(const std::string& path)
{
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::vector<std::string> entries(const std::string& folder)
{
    std::vector<std::string> names;
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr)
        return names;
    while (dirent* e = readdir(dir))
        if (e->d_name[0] != '.')
            names.push_back(e->d_name);
    closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

// The driver that found the port, past the serial core's own devices.
std::string driver_of(std::string device)
{
    for (int depth = 0; depth < DRIVER_SEARCH_DEPTH && !device.empty(); ++depth, device = parent_of(device)) {
        std::string driver = resolved(device + "/driver");
        if (!driver.empty() && driver.find(SERIAL_CORE_BUS) == std::string::npos)
            return base_name(driver);
    }
    return "";
}

// The USB device the port belongs to: the nearest folder above it with ids.
std::string usb_device_of(std::string device, const std::string& sys)
{
    for (; device.size() > sys.size(); device = parent_of(device))
        if (access((device + "/idVendor").c_str(), F_OK) == 0)
            return device;
    return "";
}

// The names of /dev/serial/<kind> that lead to the port.
std::vector<std::string> stable_names(const std::string& root, const char* kind, const std::string& port)
{
    std::vector<std::string> found;
    std::string folder = root + "/dev/serial/" + kind;
    for (const std::string& name : entries(folder)) {
        char target[PATH_MAX];
        ssize_t length = readlink((folder + "/" + name).c_str(), target, sizeof target - 1);
        if (length > 0 && base_name(std::string(target, static_cast<size_t>(length))) == port)
            found.push_back(name);
    }
    return found;
}

void field(std::string* line, const char* name, const std::string& value)
{
    if (!value.empty())
        *line += std::string("\t") + name + " " + value;
}

}  // namespace

int tty_list_ports(const char* root)
{
    const std::string base = strcmp(root, "/") == 0 ? "" : root;
    const std::string sys = resolved(base + "/sys");
    const std::string ttys = base + "/sys/class/tty";
    int listed = 0;
    for (const std::string& port : entries(ttys)) {
        std::string device = resolved(ttys + "/" + port + "/device");
        if (device.empty() || read_value(ttys + "/" + port + "/type") == NO_UART)
            continue;  // a virtual terminal, or no UART behind the name
        std::string line = "/dev/" + port;
        std::string usb = usb_device_of(device, sys);
        if (!usb.empty()) {
            field(&line, "usb", read_value(usb + "/idVendor") + ":" + read_value(usb + "/idProduct"));
            field(&line, "manufacturer", read_value(usb + "/manufacturer"));
            field(&line, "product", read_value(usb + "/product"));
            field(&line, "serial", read_value(usb + "/serial"));
        }
        field(&line, "driver", driver_of(device));
        std::string latency = read_value(device + "/latency_timer");
        field(&line, "latency", latency.empty() ? "" : latency + " ms");
        for (const char* kind : {"by-id", "by-path"})
            for (const std::string& name : stable_names(base, kind, port))
                field(&line, kind, "/dev/serial/" + std::string(kind) + "/" + name);
        printf("%s\n", line.c_str());
        ++listed;
    }
    if (listed == 0)
        fprintf(stderr, "q_vanto: no serial port found\n");
    return listed == 0 ? 1 : 0;
}
