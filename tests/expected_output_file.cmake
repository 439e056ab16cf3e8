# SPDX-License-Identifier: MIT
# Fails unless the file EXPECTED holds exactly the bytes that the program PRINTER prints.
execute_process(COMMAND ${PRINTER} OUTPUT_FILE ${CMAKE_CURRENT_BINARY_DIR}/expected-output.printed
    RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "${PRINTER} exited ${status}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${EXPECTED}
        ${CMAKE_CURRENT_BINARY_DIR}/expected-output.printed
    RESULT_VARIABLE differ)
file(SIZE ${EXPECTED} expected_size)
file(SIZE ${CMAKE_CURRENT_BINARY_DIR}/expected-output.printed printed_size)
if(NOT differ EQUAL 0)
    message(FATAL_ERROR "${EXPECTED} (${expected_size} bytes) is not what ${PRINTER} prints "
        "(${printed_size} bytes): write it again with `${PRINTER} >${EXPECTED}`")
endif()
message(STATUS "${EXPECTED} holds the ${printed_size} bytes that ${PRINTER} prints")
