// SPDX-License-Identifier: MIT
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <iterator>
#include <string>
#include <string_view>

// The program's output, stated once for every test, the bench's floor and the release test:
// its six lines in code page 866, each ended by "\n", written out byte by byte here rather than
// computed by the code under test (the text turned into code page 866 by another tool).
namespace support {

inline constexpr std::string_view kExpectedOutput =
    // "Входная последовательность: Это очень простой тест."
    "\x82\xe5\xae\xa4\xad\xa0\xef\x20\xaf\xae\xe1\xab\xa5\xa4\xae\xa2\xa0\xe2\xa5\xab\xec\xad"
    "\xae\xe1\xe2\xec\x3a\x20\x9d\xe2\xae\x20\xae\xe7\xa5\xad\xec\x20\xaf\xe0\xae\xe1\xe2\xae"
    "\xa9\x20\xe2\xa5\xe1\xe2\x2e\x0a"
    // "После удаления букв 'т': Эо очень просой ес."
    "\x8f\xae\xe1\xab\xa5\x20\xe3\xa4\xa0\xab\xa5\xad\xa8\xef\x20\xa1\xe3\xaa\xa2\x20\x27\xe2"
    "\x27\x3a\x20\x9d\xae\x20\xae\xe7\xa5\xad\xec\x20\xaf\xe0\xae\xe1\xae\xa9\x20\xa5\xe1\x2e"
    "\x0a"
    // an empty line
    "\x0a"
    // "Входная последовательность: Это очень простой тест."
    "\x82\xe5\xae\xa4\xad\xa0\xef\x20\xaf\xae\xe1\xab\xa5\xa4\xae\xa2\xa0\xe2\xa5\xab\xec\xad"
    "\xae\xe1\xe2\xec\x3a\x20\x9d\xe2\xae\x20\xae\xe7\xa5\xad\xec\x20\xaf\xe0\xae\xe1\xe2\xae"
    "\xa9\x20\xe2\xa5\xe1\xe2\x2e\x0a"
    // "После замены букв 'о' буквами 'X': ЭтX Xчень прXстXй тест."
    "\x8f\xae\xe1\xab\xa5\x20\xa7\xa0\xac\xa5\xad\xeb\x20\xa1\xe3\xaa\xa2\x20\x27\xae\x27\x20"
    "\xa1\xe3\xaa\xa2\xa0\xac\xa8\x20\x27\x58\x27\x3a\x20\x9d\xe2\x58\x20\x58\xe7\xa5\xad\xec"
    "\x20\xaf\xe0\x58\xe1\xe2\x58\xa9\x20\xe2\xa5\xe1\xe2\x2e\x0a"
    // an empty line
    "\x0a";

// The length of each line, its "\n" included: what each flush hands on.
inline constexpr auto kExpectedLineLengths = [] {
    std::array<std::size_t, 6> lengths{};
    std::size_t start = 0;
    for (std::size_t& length : lengths) {
        length = kExpectedOutput.find('\n', start) + 1 - start;
        start += length;
    }
    return lengths;
}();

static_assert(kExpectedOutput.size() == 210);
static_assert(std::ranges::count(kExpectedOutput, '\n') == std::ssize(kExpectedLineLengths));

// Line `index` (from 0) of the expected output, without its "\n".
constexpr std::string_view ExpectedLine(std::size_t index)
{
    std::size_t start = 0;
    for (std::size_t line = 0; line < index; ++line) {
        start += kExpectedLineLengths.at(line);
    }
    return kExpectedOutput.substr(start, kExpectedLineLengths.at(index) - 1);
}

// The output with each "\n" as `lineEnd`: "\r\n" as a terminal shows it (it turns "\n" into
// "\r\n") and as the Windows runtime writes it.
inline std::string ExpectedOutput(std::string_view lineEnd = "\n")
{
    std::string output;
    for (const char byte : kExpectedOutput) {
        if (byte == '\n') {
            output += lineEnd;
        } else {
            output += byte;
        }
    }
    return output;
}

} // namespace support
