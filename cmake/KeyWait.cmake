# SPDX-License-Identifier: MIT
# The key wait's numbers, read from the headers where the code states them, for what states them
# beside the code: the manual page (KEY_GAP, QUIET_GAP, PIECE_GAP, PASTE_TIME_LIMIT,
# PASTE_BYTE_LIMIT, LONGEST_KEY and LONGEST_ANSWER, as its text writes them) and the fuzzer's
# longest input (SEQUENCE_DEMO_LONGEST_ANSWER, in bytes). A change to a header configures the
# build again.

# Sets VARIABLE to the value of the constant NAME of HEADER, written there as `NAME = VALUE;` or
# `NAME{VALUE};`, VALUE an expression of whole numbers such as `1024UL * 1024UL`.
function(sequence_demo_constant variable header name)
    file(STRINGS ${header} lines REGEX "${name}( = |{)")
    # (file(STRINGS) gives a semicolon as "\;".)
    if(NOT lines MATCHES "${name}( = |\\{)([0-9uUlL *+<]+)(\\}|\\\\?;)")
        message(FATAL_ERROR "${header} has no ${name} of a whole number, as the manual page takes "
            "it from there (cmake/KeyWait.cmake)")
    endif()
    string(REGEX REPLACE "([0-9])[uUlL]+" "\\1" expression "${CMAKE_MATCH_2}")
    math(EXPR value "${expression}")
    set(${variable} ${value} PARENT_SCOPE)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${header})
endfunction()

# Sets VARIABLE to a time of MILLISECONDS as the manual page writes it: whole seconds as such.
function(sequence_demo_time_text variable milliseconds)
    math(EXPR seconds "${milliseconds} / 1000")
    math(EXPR rest "${milliseconds} % 1000")
    if(seconds GREATER 0 AND rest EQUAL 0)
        set(${variable} "${seconds}\\ s" PARENT_SCOPE)
    else()
        set(${variable} "${milliseconds}\\ ms" PARENT_SCOPE)
    endif()
endfunction()

# Sets VARIABLE to a number of BYTES as the manual page writes it: whole MiB or KiB as such.
function(sequence_demo_size_text variable bytes)
    foreach(unit MiB:1048576 KiB:1024)
        string(REPLACE ":" ";" unit ${unit})
        list(GET unit 0 name)
        list(GET unit 1 size)
        math(EXPR rest "${bytes} % ${size}")
        if(bytes GREATER_EQUAL size AND rest EQUAL 0)
            math(EXPR count "${bytes} / ${size}")
            set(${variable} "${count}\\ ${name}" PARENT_SCOPE)
            return()
        endif()
    endforeach()
    set(${variable} "${bytes}\\ bytes" PARENT_SCOPE)
endfunction()

set(wait_header ${PROJECT_SOURCE_DIR}/src/platform/posix/key_wait.h)
set(decoder_header ${PROJECT_SOURCE_DIR}/src/platform/posix/decoder.h)
sequence_demo_constant(milliseconds ${wait_header} kKeyGap)
sequence_demo_time_text(KEY_GAP ${milliseconds})
sequence_demo_constant(milliseconds ${wait_header} kQuietGap)
sequence_demo_time_text(QUIET_GAP ${milliseconds})
sequence_demo_constant(milliseconds ${wait_header} kPieceGap)
sequence_demo_time_text(PIECE_GAP ${milliseconds})
sequence_demo_constant(milliseconds ${wait_header} kPasteTimeLimit)
sequence_demo_time_text(PASTE_TIME_LIMIT ${milliseconds})
sequence_demo_constant(bytes ${wait_header} kPasteByteLimit)
sequence_demo_size_text(PASTE_BYTE_LIMIT ${bytes})
sequence_demo_constant(LONGEST_KEY ${decoder_header} kLongestKey)
sequence_demo_constant(SEQUENCE_DEMO_LONGEST_ANSWER ${decoder_header} kLongestAnswer)
sequence_demo_size_text(LONGEST_ANSWER ${SEQUENCE_DEMO_LONGEST_ANSWER})
