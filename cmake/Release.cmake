# SPDX-License-Identifier: MIT
# How the programs are built to be handed out: hardened, with nothing of the build machine in
# them, so that two builds of one commit are the same to the bit.

# Build paths leave the debug information and __FILE__: the tree's root reads as ".".
add_compile_options(-ffile-prefix-map=${PROJECT_SOURCE_DIR}=.)

if(WIN32)
    # The oldest Windows it runs on, which the header states: XP SP3 (5.1). The runtimes (the
    # win32 thread model) and the headers are held to what XP has.
    set(SEQUENCE_DEMO_WINDOWS_FLOOR 0x0501)
    add_compile_definitions(_WIN32_WINNT=${SEQUENCE_DEMO_WINDOWS_FLOOR}
                            WINVER=${SEQUENCE_DEMO_WINDOWS_FLOOR})
    # Its C and C++ runtimes inside, so that it needs nothing but system DLLs; ASLR, DEP and
    # Terminal Server awareness.
    add_link_options(-static $<$<CONFIG:Release>:-s>
        -Wl,--major-os-version,5 -Wl,--minor-os-version,1
        -Wl,--major-subsystem-version,5 -Wl,--minor-subsystem-version,1
        -Wl,--dynamicbase -Wl,--nxcompat -Wl,--tsaware)
    # The image version is the project's. CMake would take it from a target's VERSION, which for
    # an executable also renames the file behind a symbolic link.
    string(REPLACE "<TARGET_VERSION_MAJOR>,--minor-image-version,<TARGET_VERSION_MINOR>"
        "${PROJECT_VERSION_MAJOR},--minor-image-version,${PROJECT_VERSION_MINOR}"
        CMAKE_CXX_LINK_EXECUTABLE "${CMAKE_CXX_LINK_EXECUTABLE}")
    # The link time: the commit's, where SOURCE_DATE_EPOCH gives it at configuration (the linker
    # reads it then, whatever the build's environment), or none at all.
    if(DEFINED ENV{SOURCE_DATE_EPOCH})
        set(CMAKE_CXX_LINKER_LAUNCHER
            ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=$ENV{SOURCE_DATE_EPOCH})
    else()
        add_link_options(-Wl,--no-insert-timestamp)
    endif()
    enable_language(RC)
else()
    # Debian's hardening: PIE, full RELRO with immediate binding, stack protection, and checked
    # string and memory functions where the build optimizes. They go before the packager's own
    # flags, which therefore win; a packager who sets _FORTIFY_SOURCE keeps that level, since a
    # second definition would only clash with it.
    include(CheckPIESupported)
    check_pie_supported()
    set(CMAKE_POSITION_INDEPENDENT_CODE ON)
    set(CMAKE_CXX_FLAGS "-fstack-protector-strong -fstack-clash-protection ${CMAKE_CXX_FLAGS}")
    if(NOT CMAKE_CXX_FLAGS MATCHES "_FORTIFY_SOURCE")
        add_compile_definitions($<$<NOT:$<CONFIG:Debug>>:_FORTIFY_SOURCE=2>)
    endif()
    set(CMAKE_EXE_LINKER_FLAGS "-Wl,-z,relro -Wl,-z,now ${CMAKE_EXE_LINKER_FLAGS}")
endif()
