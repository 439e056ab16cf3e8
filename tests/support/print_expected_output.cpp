// SPDX-License-Identifier: MIT
// Prints the program's expected output for the tests that are scripts: as the program writes it
// to a pipe or a file, with --windows as the Windows runtime writes it, with "\r\n", or with
// --utf-8 as a UTF-8 terminal is sent it.
#include "support/expected_output.h"

#include <cstddef>
#include <iostream>
#include <span>
#include <string_view>

int main(int argc, char** argv)
{
    const auto arguments = std::span(argv, static_cast<std::size_t>(argc));
    const std::string_view option = arguments.size() > 1 ? arguments[1] : "";
    if (option == "--windows") {
        std::cout << support::ExpectedOutput("\r\n");
    } else if (option == "--utf-8") {
        std::cout << support::ExpectedOutputIn(support::CharacterSet::kUtf8);
    } else if (option.empty()) {
        std::cout << support::ExpectedOutput();
    } else {
        std::cerr << "expected-output: unknown option " << option << '\n';
        return 2;
    }
    std::cout << std::flush;
    return std::cout ? 0 : 1;
}
