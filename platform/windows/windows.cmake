# The Windows build: q_vanto.exe from the portable sources, the model of the
# PC and platform/windows, cross-compiled by mingw-w64 when it is installed.
# A project of its own (platform/windows/CMakeLists.txt) with its toolchain
# file, so that no host compiler or flag reaches it.
include(ExternalProject)

find_program(Q_VANTO_MINGW_CXX NAMES x86_64-w64-mingw32-g++-posix)
if(Q_VANTO_MINGW_CXX)
  set(Q_VANTO_EXE "${CMAKE_BINARY_DIR}/windows/q_vanto.exe")
  set(Q_VANTO_CHECK_EXE "${CMAKE_BINARY_DIR}/windows/q_vanto_check.exe")
  ExternalProject_Add(q_vanto_windows
    SOURCE_DIR "${CMAKE_CURRENT_LIST_DIR}"
    BINARY_DIR "${CMAKE_BINARY_DIR}/windows"
    CMAKE_ARGS "-DCMAKE_TOOLCHAIN_FILE=${CMAKE_CURRENT_LIST_DIR}/mingw_toolchain.cmake"
               -DCMAKE_BUILD_TYPE=Release -DQ_VANTO_WERROR=${Q_VANTO_WERROR} -DQ_VANTO_VERSION=${PROJECT_VERSION}
    INSTALL_COMMAND ""
    BUILD_ALWAYS ON  # its sources are outside this project's view
    BUILD_BYPRODUCTS "${Q_VANTO_EXE}" "${Q_VANTO_CHECK_EXE}")

  # The release archive: the tool, the file checker and a short text on their use.
  set(Q_VANTO_ZIP "${CMAKE_BINARY_DIR}/q_vanto-${PROJECT_VERSION}-windows.zip")
  add_custom_command(
    OUTPUT "${Q_VANTO_ZIP}"
    COMMAND "${CMAKE_COMMAND}" -E copy "${CMAKE_CURRENT_LIST_DIR}/README.txt" README.txt
    COMMAND "${CMAKE_COMMAND}" -E tar cf "${Q_VANTO_ZIP}" --format=zip -- q_vanto.exe q_vanto_check.exe README.txt
    WORKING_DIRECTORY "${CMAKE_BINARY_DIR}/windows"
    DEPENDS q_vanto_windows "${Q_VANTO_EXE}" "${Q_VANTO_CHECK_EXE}" "${CMAKE_CURRENT_LIST_DIR}/README.txt"
    COMMENT "Windows: packing q_vanto-${PROJECT_VERSION}-windows.zip"
    VERBATIM)
  add_custom_target(q_vanto_windows_zip ALL DEPENDS "${Q_VANTO_ZIP}")
else()
  message(STATUS "x86_64-w64-mingw32-g++-posix not found: q_vanto.exe is not built "
                 "(scripts/install-packages.sh --tests installs it)")
endif()
