# The DOS build: Q_VANTO.COM from the portable sources and platform/dos,
# compiled by the host's g++ in -m16 mode (32-bit code that runs in real
# mode on a 386 or later) and linked into a flat .COM by GNU ld.
#
# Custom commands keep these objects apart from the host build, whose
# compiler and flags (sanitizers, coverage) must not reach them.

get_filename_component(Q_VANTO_DOS_ROOT "${CMAKE_CURRENT_LIST_DIR}/../.." ABSOLUTE)
set(Q_VANTO_DOS_DIR "${CMAKE_CURRENT_LIST_DIR}")
set(Q_VANTO_DOS_OBJECTS "${CMAKE_BINARY_DIR}/dos_objects")

find_program(Q_VANTO_DOS_CXX NAMES g++ REQUIRED)
find_program(Q_VANTO_DOS_LD NAMES ld REQUIRED)

set(Q_VANTO_DOS_CXX_FLAGS
    -m16 -march=i386 -Os -std=c++17
    -ffreestanding -fno-exceptions -fno-rtti -fno-pic -fno-pie
    -fno-asynchronous-unwind-tables -fno-stack-protector -fno-threadsafe-statics
    -fno-tree-loop-distribute-patterns -fno-use-cxa-atexit -nostdlib
    -ffunction-sections -fdata-sections
    ${Q_VANTO_WARNINGS}
    "-I${Q_VANTO_DOS_ROOT}"
    "-DQ_VANTO_VERSION=\"${PROJECT_VERSION}\"")
set(Q_VANTO_DOS_ASM_FLAGS -m16 ${Q_VANTO_WARNINGS})

set(Q_VANTO_DOS_PLATFORM_SOURCES
    "${Q_VANTO_DOS_DIR}/startup.S"
    "${Q_VANTO_DOS_DIR}/interrupt_stubs.S"
    "${Q_VANTO_DOS_DIR}/startup.cpp"
    "${Q_VANTO_DOS_DIR}/pc_services.cpp"
    "${Q_VANTO_DOS_DIR}/console_print.cpp"
    "${Q_VANTO_DOS_DIR}/dos_files.cpp"
    "${Q_VANTO_DOS_DIR}/compiler_support.cpp")

# Compiles each source once; the object paths go to out_objects.
function(q_vanto_dos_compile out_objects)
    set(objects)
    foreach(source IN LISTS ARGN)
        file(RELATIVE_PATH relative "${Q_VANTO_DOS_ROOT}" "${source}")
        set(object "${Q_VANTO_DOS_OBJECTS}/${relative}.o")
        get_filename_component(object_dir "${object}" DIRECTORY)
        if(source MATCHES "\\.S$")
            set(flags ${Q_VANTO_DOS_ASM_FLAGS})
        else()
            set(flags ${Q_VANTO_DOS_CXX_FLAGS})
        endif()
        add_custom_command(
            OUTPUT "${object}"
            COMMAND "${CMAKE_COMMAND}" -E make_directory "${object_dir}"
            COMMAND "${Q_VANTO_DOS_CXX}" ${flags} -MD -MF "${object}.d" -c "${source}" -o "${object}"
            DEPENDS "${source}"
            DEPFILE "${object}.d"
            COMMENT "DOS: compiling ${relative}"
            VERBATIM)
        list(APPEND objects "${object}")
    endforeach()
    set(${out_objects} ${objects} PARENT_SCOPE)
endfunction()

q_vanto_dos_compile(Q_VANTO_DOS_PLATFORM_OBJECTS ${Q_VANTO_DOS_PLATFORM_SOURCES})
add_custom_target(q_vanto_dos_platform DEPENDS ${Q_VANTO_DOS_PLATFORM_OBJECTS})

# q_vanto_dos_program(<target> <NAME.COM> <sources>...): a .COM in the build
# folder from the given sources and the platform. The linker script fails
# the link when the image passes 32 KB or the program outgrows its segment.
function(q_vanto_dos_program target com_name)
    q_vanto_dos_compile(objects ${ARGN})
    set(com_file "${CMAKE_CURRENT_BINARY_DIR}/${com_name}")
    add_custom_command(
        OUTPUT "${com_file}"
        COMMAND "${Q_VANTO_DOS_LD}" -m elf_i386 -T "${Q_VANTO_DOS_DIR}/com_image.ld"
                --gc-sections -Map "${com_file}.map" -o "${com_file}"
                ${objects} ${Q_VANTO_DOS_PLATFORM_OBJECTS}
        DEPENDS ${objects} ${Q_VANTO_DOS_PLATFORM_OBJECTS} "${Q_VANTO_DOS_DIR}/com_image.ld"
        COMMENT "DOS: linking ${com_name}"
        VERBATIM)
    add_custom_target(${target} ALL DEPENDS "${com_file}")
    add_dependencies(${target} q_vanto_dos_platform)
endfunction()

q_vanto_dos_program(q_vanto_com Q_VANTO.COM ${Q_VANTO_APP_SOURCES} ${Q_VANTO_SERIAL_SOURCES})
