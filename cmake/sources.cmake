# The tool's sources, named once for every project that builds them: the
# main build, the Windows cross-build and the fuzz targets' clang build.
# The includer sets Q_VANTO_ROOT to the tree's root.

# The application and the driver: the same sources for every machine.
set(Q_VANTO_APP_SOURCES app/download_file.cpp app/entry.cpp app/prepare.cpp app/reply.cpp app/transfer.cpp)
set(Q_VANTO_SERIAL_SOURCES serial/port_control.cpp serial/rx_ring.cpp)
# The model of the PC that every host-side machine runs them on.
set(Q_VANTO_MODEL_SOURCES platform/model/pc_model.cpp platform/model/pc_operations.cpp platform/model/sha256.cpp
    platform/model/transcript.cpp)
# The C-library subset on a host, over machine.h: no model, so the file
# checker links it alone.
set(Q_VANTO_HOST_LIBRARY_SOURCES platform/model/host_library.cpp)
# What the real-time machines share around the model: the wait ticks on a
# real clock, and the delivery of received bytes from a reader thread.
set(Q_VANTO_REAL_TIME_SOURCES platform/model/real_time/tick_pacing.cpp platform/model/real_time/byte_delivery.cpp)
# What the tool answers on the tty and Windows machines instead of sending a
# file: its help, its version, and the test for the words they answer.
set(Q_VANTO_HELP_SOURCES platform/model/help_and_version.cpp)
# The machines around the model: virtual time for tests, real serial
# devices and the terminal on POSIX, COM ports and the console on Windows,
# Web Serial and a terminal widget in a browser.
set(Q_VANTO_SCRIPT_SOURCES platform/script/script_machine.cpp)
# Device servers on the network, for the machines that reach them.
set(Q_VANTO_NET_SOURCES platform/net/device_server.cpp platform/net/telnet_codec.cpp)
# Of the tty and Windows machines, the console and the way out are all the
# file checker needs (*_CONSOLE_SOURCES); the tool needs the rest too.
set(Q_VANTO_TTY_CONSOLE_SOURCES platform/tty/tty_console.cpp platform/tty/tty_exit.cpp)
set(Q_VANTO_TTY_SOURCES platform/model/device_argument.cpp platform/tty/device_access.cpp platform/tty/port_list.cpp
    platform/tty/tty_clock.cpp platform/tty/tty_device.cpp
    platform/tty/tty_flow_wait.cpp platform/tty/tty_ports.cpp platform/tty/tty_receive.cpp platform/tty/tty_send.cpp
    platform/tty/tty_settings.cpp platform/tty/tty_signals.cpp)
set(Q_VANTO_WINDOWS_CONSOLE_SOURCES platform/windows/win_console.cpp platform/windows/win_break.cpp)
set(Q_VANTO_WINDOWS_SOURCES platform/model/device_argument.cpp platform/windows/win_clock.cpp
    platform/windows/win_device.cpp platform/windows/win_flow_wait.cpp platform/windows/win_port_list.cpp
    platform/windows/win_ports.cpp platform/windows/win_receive.cpp platform/windows/win_send.cpp
    platform/windows/win_server_traffic.cpp)
set(Q_VANTO_WEB_SOURCES platform/model/real_time/tick_pacing.cpp platform/web/web_clock.cpp
    platform/web/web_console.cpp platform/web/web_line.cpp)
# The file checker, on any machine's reader.
set(Q_VANTO_CHECK_SOURCES tools/check/check_main.cpp tools/check/check_file.cpp tools/check/hex_record.cpp
    tools/check/address_ranges.cpp)

foreach(list APP SERIAL MODEL NET HOST_LIBRARY REAL_TIME HELP SCRIPT TTY_CONSOLE TTY WINDOWS_CONSOLE WINDOWS WEB CHECK)
  list(TRANSFORM Q_VANTO_${list}_SOURCES PREPEND "${Q_VANTO_ROOT}/")
endforeach()
