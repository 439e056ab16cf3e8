// SPDX-License-Identifier: MIT
// The least a program can do to show the same block: write it ready-made through std::cout with
// the same six flushes, then read one byte. To a terminal it writes the block as a UTF-8 terminal
// is sent it, the converted text, ready-made too. The demonstration's cost is measured against it.
#include "support/expected_output.h"

#include <iostream>
#include <string_view>
#include <unistd.h>

int main()
{
    const bool terminal = isatty(STDOUT_FILENO) != 0;
    const std::string_view block = terminal ? support::kExpectedText : support::kExpectedOutput;
    for (std::size_t start = 0; start < block.size();) {
        const std::size_t length = block.find('\n', start) + 1 - start;
        std::cout << block.substr(start, length) << std::flush;
        start += length;
    }
    char key = 0;
    return read(STDIN_FILENO, &key, 1) < 0 ? 1 : 0;
}
