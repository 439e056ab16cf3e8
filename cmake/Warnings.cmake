# SPDX-License-Identifier: MIT
# The strict warnings that every target of the project is built with.
function(sequence_demo_warnings target)
    target_compile_options(${target} PRIVATE
        -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion
        -Wold-style-cast -Wnon-virtual-dtor -Woverloaded-virtual -Wcast-align
        -Wnull-dereference -Wdouble-promotion -Wimplicit-fallthrough
        $<$<BOOL:${SEQUENCE_DEMO_WERROR}>:-Werror>)
endfunction()
