// q_vanto.exe --list: one line per COM port of the machine, with what tells
// them apart: the COM name, the system's device name and, where the device
// manager knows the port, its friendly name ("USB Serial Port (COM6)") and
// hardware id. Read from the registry and the device manager: no port is
// opened. Fields are "name value" pairs separated by tabs, as on the host.
#include <windows.h>

#include <initguid.h>  // the class GUIDs below are defined here, not only declared

#include <devguid.h>
#include <setupapi.h>
#include <stdio.h>
#include <string.h>

#include <string>

#include "win_machine.h"

namespace {

constexpr char SERIAL_PORTS_KEY[] = "HARDWARE\\DEVICEMAP\\SERIALCOMM";
constexpr char PORT_NAME_VALUE[] = "PortName";
constexpr DWORD TEXT_SIZE = 512;

std::string device_property(HDEVINFO devices, SP_DEVINFO_DATA* device, DWORD property)
{
    char text[TEXT_SIZE] = "";
    if (!SetupDiGetDeviceRegistryPropertyA(devices, device, property, nullptr, reinterpret_cast<BYTE*>(text),
                                           sizeof text - 1, nullptr))
        return "";
    return text;  // a multi-string's first string: the most specific hardware id
}

// The device manager's friendly name and hardware id of the port named com.
void describe(const char* com, std::string* line)
{
    HDEVINFO devices = SetupDiGetClassDevsA(&GUID_DEVCLASS_PORTS, nullptr, nullptr, DIGCF_PRESENT);
    if (devices == INVALID_HANDLE_VALUE)
        return;
    SP_DEVINFO_DATA device{};
    device.cbSize = sizeof device;
    for (DWORD i = 0; SetupDiEnumDeviceInfo(devices, i, &device); ++i) {
        HKEY key = SetupDiOpenDevRegKey(devices, &device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
        if (key == INVALID_HANDLE_VALUE)
            continue;
        char name[TEXT_SIZE] = "";
        DWORD size = sizeof name - 1;
        bool same = RegQueryValueExA(key, PORT_NAME_VALUE, nullptr, nullptr, reinterpret_cast<BYTE*>(name), &size) ==
                        ERROR_SUCCESS &&
                    _stricmp(name, com) == 0;
        RegCloseKey(key);
        if (!same)
            continue;
        std::string friendly = device_property(devices, &device, SPDRP_FRIENDLYNAME);
        std::string hardware = device_property(devices, &device, SPDRP_HARDWAREID);
        if (!friendly.empty())
            *line += "\tname " + friendly;
        if (!hardware.empty())
            *line += "\thardware " + hardware;
        break;
    }
    SetupDiDestroyDeviceInfoList(devices);
}

}  // namespace

int win_list_ports()
{
    HKEY ports;
    int listed = 0;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, SERIAL_PORTS_KEY, 0, KEY_READ, &ports) == ERROR_SUCCESS) {
        for (DWORD i = 0;; ++i) {
            char device[TEXT_SIZE];
            char com[TEXT_SIZE];
            DWORD device_size = sizeof device;
            DWORD com_size = sizeof com - 1;
            DWORD type = 0;
            LONG found =
                RegEnumValueA(ports, i, device, &device_size, nullptr, &type, reinterpret_cast<BYTE*>(com), &com_size);
            if (found == ERROR_NO_MORE_ITEMS)
                break;
            if (found != ERROR_SUCCESS || type != REG_SZ)
                continue;
            com[com_size] = 0;
            std::string line = std::string(com) + "\tdevice " + device;
            describe(com, &line);
            printf("%s\n", line.c_str());
            ++listed;
        }
        RegCloseKey(ports);
    }
    if (listed == 0)
        fprintf(stderr, "q_vanto: no serial port found\n");
    return listed == 0 ? 1 : 0;
}
