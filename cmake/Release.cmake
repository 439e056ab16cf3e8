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
    # second definition would only clash with it. Without optimization (Debug, or -O0 as
    # Debian's noopt gives it) the C library leaves the functions unchecked whatever the level
    # (glibc checks only where __OPTIMIZE__ is defined), so none is set there.
    # Each flag only where the toolchain takes it (Apple's linker has no -z, for one).
    include(CheckPIESupported)
    include(CheckCXXCompilerFlag)
    include(CheckLinkerFlag)
    check_pie_supported()
    set(CMAKE_POSITION_INDEPENDENT_CODE ON)
    set(hardening "")
    foreach(flag IN ITEMS -fstack-protector-strong -fstack-clash-protection)
        string(MAKE_C_IDENTIFIER "SEQUENCE_DEMO_TAKES${flag}" accepted)
        check_cxx_compiler_flag(${flag} ${accepted})
        if(${accepted})
            string(APPEND hardening "${flag} ")
        endif()
    endforeach()
    set(CMAKE_CXX_FLAGS "${hardening}${CMAKE_CXX_FLAGS}")
    if(NOT CMAKE_CXX_FLAGS MATCHES "_FORTIFY_SOURCE")
        # Each configuration whose flags optimize: the last -O of its flags is not -O0.
        foreach(config IN LISTS CMAKE_CONFIGURATION_TYPES CMAKE_BUILD_TYPE)
            string(TOUPPER "${config}" upper)
            string(REGEX MATCHALL "(^| )-O[^ ]*" levels
                " ${CMAKE_CXX_FLAGS} ${CMAKE_CXX_FLAGS_${upper}}")
            list(LENGTH levels count)
            if(count GREATER 0)
                list(GET levels -1 last)
                if(NOT last MATCHES "-O0$")
                    add_compile_definitions($<$<CONFIG:${config}>:_FORTIFY_SOURCE=2>)
                endif()
            endif()
        endforeach()
    endif()
    set(hardening "")
    foreach(flag IN ITEMS -Wl,-z,relro -Wl,-z,now)
        string(MAKE_C_IDENTIFIER "SEQUENCE_DEMO_TAKES${flag}" accepted)
        check_linker_flag(CXX ${flag} ${accepted})
        if(${accepted})
            string(APPEND hardening "${flag} ")
        endif()
    endforeach()
    set(CMAKE_EXE_LINKER_FLAGS "${hardening}${CMAKE_EXE_LINKER_FLAGS}")

    # GCC's runtime linked in where SEQUENCE_DEMO_STATIC_RUNTIME asks for it, which the GCC
    # Runtime Library Exception allows. The link map says what went in, for the notices.
    if(SEQUENCE_DEMO_STATIC_RUNTIME)
        add_link_options(-static-libstdc++ -static-libgcc)
    endif()
endif()
