// SPDX-License-Identifier: MIT
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <iterator>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// The program's output, stated once for every test, the bench's floors and the release test:
// its six lines in code page 866, each ended by "\n", written out byte by byte here rather than
// computed by the code under test (the text turned into code page 866 by another tool); and the
// same six lines as a terminal is sent them in its own character set, from the text as UTF-8.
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

// The six lines as text, which a UTF-8 terminal is sent as it stands.
inline constexpr std::string_view kExpectedText =
    "Входная последовательность: Это очень простой тест.\n"
    "После удаления букв 'т': Эо очень просой ес.\n"
    "\n"
    "Входная последовательность: Это очень простой тест.\n"
    "После замены букв 'о' буквами 'X': ЭтX Xчень прXстXй тест.\n"
    "\n";

// Line `index` (from 0) of the expected output, without its "\n".
constexpr std::string_view ExpectedLine(std::size_t index)
{
    std::size_t start = 0;
    for (std::size_t line = 0; line < index; ++line) {
        start += kExpectedLineLengths.at(line);
    }
    return kExpectedOutput.substr(start, kExpectedLineLengths.at(index) - 1);
}

// `output` with each "\n" as `lineEnd`.
inline std::string WithLineEnds(const std::string& output, std::string_view lineEnd)
{
    std::string ended;
    for (const char byte : output) {
        if (byte == '\n') {
            ended += lineEnd;
        } else {
            ended += byte;
        }
    }
    return ended;
}

// The output with each "\n" as `lineEnd`: "\r\n" as a terminal shows it (it turns "\n" into
// "\r\n") and as the Windows runtime writes it.
inline std::string ExpectedOutput(std::string_view lineEnd = "\n")
{
    return WithLineEnds(std::string(kExpectedOutput), lineEnd);
}

// The character sets that a terminal may be sent the text in.
enum class CharacterSet { kUtf8, kKoi8R, kIso88595, kCp1251, kCp866 };

// The byte of a Russian letter, U+0410 А to U+044F я, in an 8-bit set, as each set lays out the
// alphabet: ISO-8859-5 and CP1251 in its order from 0xB0 and 0xC0; KOI8-R by the Latin letters
// that sound alike, small letters from 0xC0 and capitals from 0xE0.
inline char RussianLetterIn(CharacterSet set, char32_t letter)
{
    constexpr std::u32string_view kKoi8RSmall = U"юабцдефгхийклмнопярстужвьызшэщчъ";
    const auto offset = static_cast<unsigned>(letter - U'А');
    const bool small = letter >= U'а';
    switch (set) {
    case CharacterSet::kIso88595:
        return static_cast<char>(0xB0 + offset);
    case CharacterSet::kCp1251:
        return static_cast<char>(0xC0 + offset);
    case CharacterSet::kKoi8R:
        return static_cast<char>((small ? 0xC0 : 0xE0) +
                                 kKoi8RSmall.find(small ? letter : letter + (U'а' - U'А')));
    case CharacterSet::kUtf8:
    case CharacterSet::kCp866:
        break;
    }
    throw std::invalid_argument("not an 8-bit set laid out here");
}

// The expected output as a terminal in `set` is sent it, each "\n" as `lineEnd`: for an 8-bit set
// the text's ASCII as it stands and each of its Russian letters (two bytes of UTF-8 each) as that
// set's byte.
inline std::string ExpectedOutputIn(CharacterSet set, std::string_view lineEnd = "\n")
{
    switch (set) {
    case CharacterSet::kUtf8:
        return WithLineEnds(std::string(kExpectedText), lineEnd);
    case CharacterSet::kCp866:
        return ExpectedOutput(lineEnd);
    case CharacterSet::kKoi8R:
    case CharacterSet::kIso88595:
    case CharacterSet::kCp1251:
        break;
    }
    std::string bytes;
    for (std::size_t i = 0; i < kExpectedText.size(); ++i) {
        const auto lead = static_cast<unsigned char>(kExpectedText[i]);
        if (lead < 0x80) {
            bytes += static_cast<char>(lead);
            continue;
        }
        const auto next = static_cast<unsigned char>(kExpectedText.at(++i));
        bytes +=
            RussianLetterIn(set, static_cast<char32_t>(((lead & 0x1FU) << 6U) | (next & 0x3FU)));
    }
    return WithLineEnds(bytes, lineEnd);
}

// The length of each line of `output`, its "\n" included: what each flush hands on.
inline std::vector<std::size_t> LineLengths(std::string_view output)
{
    std::vector<std::size_t> lengths;
    for (std::size_t start = 0; start < output.size();) {
        const std::size_t end = output.find('\n', start);
        lengths.push_back((end == std::string_view::npos ? output.size() : end + 1) - start);
        start += lengths.back();
    }
    return lengths;
}

} // namespace support
