# Includes point down only: pc/ is the ground floor; app/ and serial/ stand
# on it; the machines in platform/ implement it and never reach into app/.
# tools/ are programs beside the tool: they may stand on pc/, the tool's
# reader in app/ and a machine's entry, never on the driver or on tests/,
# and nothing of the tool includes them.
# Run as: cmake -DROOT=<source tree> -P include_layers.cmake
set(forbidden_pc "app/|serial/|platform/|tools/")
set(forbidden_serial "app/|platform/|tools/")
set(forbidden_app "platform/|tools/")
set(forbidden_platform "app/|serial/|tools/")
set(forbidden_tools "serial/|tests/")

set(failures "")
foreach(layer pc serial app platform tools)
  file(GLOB_RECURSE sources "${ROOT}/${layer}/*.h" "${ROOT}/${layer}/*.cpp")
  foreach(source IN LISTS sources)
    file(STRINGS "${source}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(line IN LISTS includes)
      if(line MATCHES "\"(${forbidden_${layer}})")
        file(RELATIVE_PATH name "${ROOT}" "${source}")
        string(APPEND failures "\n  ${name}: ${line}")
      endif()
    endforeach()
  endforeach()
endforeach()
if(failures)
  message(FATAL_ERROR "includes that point up:${failures}")
endif()
