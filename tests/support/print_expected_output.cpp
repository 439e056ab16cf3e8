// SPDX-License-Identifier: MIT
// Prints the program's expected output for the tests that are scripts (the release test): as
// the program writes it, or with --windows as the Windows runtime writes it, with "\r\n".
#include "support/expected_output.h"

#include <cstddef>
#include <iostream>
#include <span>
#include <string_view>

int main(int argc, char** argv)
{
    const auto arguments = std::span(argv, static_cast<std::size_t>(argc));
    const bool windows = arguments.size() > 1 && std::string_view(arguments[1]) == "--windows";
    std::cout << support::ExpectedOutput(windows ? "\r\n" : "\n") << std::flush;
    return std::cout ? 0 : 1;
}
