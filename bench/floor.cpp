// SPDX-License-Identifier: MIT
// The least a program can do to show the same block: write it ready-made through std::cout with
// the same six flushes, then read one byte. The demonstration's cost is measured against it.
#include "support/expected_output.h"

#include <cstddef>
#include <iostream>
#include <unistd.h>

int main()
{
    std::size_t start = 0;
    for (const std::size_t length : support::kExpectedLineLengths) {
        std::cout << support::kExpectedOutput.substr(start, length) << std::flush;
        start += length;
    }
    char key = 0;
    return read(STDIN_FILENO, &key, 1) < 0 ? 1 : 0;
}
