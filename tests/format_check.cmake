# Every C++ file of the tree in the house style of .clang-format.
# Run as: cmake -DROOT=<source tree> -DCLANG_FORMAT=<program> -P format_check.cmake
if(NOT CLANG_FORMAT)
  message(FATAL_ERROR "clang-format missing: run scripts/install-packages.sh --tests")
endif()

set(sources "")
foreach(folder app pc serial platform tools tests)
  file(GLOB_RECURSE found "${ROOT}/${folder}/*.h" "${ROOT}/${folder}/*.cpp")
  list(APPEND sources ${found})
endforeach()
execute_process(COMMAND "${CLANG_FORMAT}" --dry-run --Werror ${sources}
                WORKING_DIRECTORY "${ROOT}" RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "files not in the house style: run clang-format -i on them")
endif()
