// SPDX-License-Identifier: MIT
#include "platform/posix/key.h"
#include "support/case_name.h"

#include <cstddef>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace {

struct KeyLengthCase {
    const char* name;
    std::string_view bytes;              // what the terminal has sent so far
    std::optional<std::size_t> expected; // nothing: the key may still go on
    platform::posix::Encoding encoding = platform::posix::Encoding::kUtf8;
    friend std::ostream& operator<<(std::ostream& out, const KeyLengthCase& c)
    {
        return out << c.name;
    }
};

class KeyLength : public ::testing::TestWithParam<KeyLengthCase> {};

TEST_P(KeyLength, IsTheFirstKeysLengthOnceItIsWhole)
{
    const std::string_view bytes = GetParam().bytes;
    const std::span<const unsigned char> sent(
        // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast)
        reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    EXPECT_EQ(platform::posix::KeyLength(sent, GetParam().encoding), GetParam().expected);
}

constexpr std::optional<std::size_t> kGoesOn = std::nullopt;
constexpr auto kEightBit = platform::posix::Encoding::kEightBit;

INSTANTIATE_TEST_SUITE_P(
    Keys, KeyLength,
    ::testing::Values(
        KeyLengthCase{"Nothing", "", kGoesOn}, KeyLengthCase{"Letter", "a", 1},
        KeyLengthCase{"LetterThenMore", "ab", 1}, KeyLengthCase{"Enter", "\r", 1},
        KeyLengthCase{"CtrlC", "\x03", 1},
        // UTF-8: the lead byte says how many follow; a byte that does not continue ends it.
        KeyLengthCase{"TwoByteLetterStarted", "\xd0", kGoesOn},
        KeyLengthCase{"TwoByteLetter", "\xd0\xb6", 2},
        KeyLengthCase{"ThreeByteSign", "\xe2\x82\xac", 3},
        KeyLengthCase{"ThreeByteSignStarted", "\xe2\x82", kGoesOn},
        KeyLengthCase{"FourByteEmoji", "\xf0\x9f\x98\x80", 4},
        KeyLengthCase{"LeadThenAscii",
                      "\xd0"
                      "a",
                      1},
        KeyLengthCase{"LeadThenLead", "\xd6\xd6", 1},
        KeyLengthCase{"BrokenThreeByte",
                      "\xe2\x82"
                      "a",
                      2},
        // Bytes no UTF-8 character starts with: letters of an 8-bit code page.
        KeyLengthCase{"Continuation", "\xa6", 1}, KeyLengthCase{"HighestByte", "\xff", 1},
        KeyLengthCase{"OverlongLead", "\xc0", 1}, KeyLengthCase{"BeyondUnicode", "\xf5", 1},
        // A terminal without UTF-8 sends every letter as one byte, leads' look-alikes too.
        KeyLengthCase{"EightBitKoi8Zhe", "\xd6", 1, kEightBit},
        KeyLengthCase{"EightBitCp866Er", "\xe0", 1, kEightBit},
        KeyLengthCase{"EightBitHighest", "\xff", 1, kEightBit},
        KeyLengthCase{"EightBitLettersInARow", "\xe0\xe0", 1, kEightBit},
        KeyLengthCase{"EightBitAltLetter", "\x1b\xd6", 2, kEightBit},
        KeyLengthCase{"EightBitUp", "\x1b[A", 3, kEightBit},
        // Escape sequences.
        KeyLengthCase{"Escape", "\x1b", kGoesOn},
        KeyLengthCase{"ControlSequenceStarted", "\x1b[", kGoesOn}, KeyLengthCase{"Up", "\x1b[A", 3},
        KeyLengthCase{"F5", "\x1b[15~", 5}, KeyLengthCase{"F5Started", "\x1b[15", kGoesOn},
        KeyLengthCase{"CtrlUp", "\x1b[1;5A", 6}, KeyLengthCase{"UpThenUp", "\x1b[A\x1b[A", 3},
        KeyLengthCase{"LinuxConsoleF1", "\x1b[[A", 4},
        KeyLengthCase{"LinuxConsoleF1Started", "\x1b[[", kGoesOn},
        KeyLengthCase{"SequenceBrokenOff", "\x1b[1\x03", 3},
        KeyLengthCase{"DeleteIsNoFinalByte", "\x1b[\x7f", 2},
        // rxvt's Shift with an editing key, or with F11 (F21): digits, then '$'.
        KeyLengthCase{"RxvtShiftDelete", "\x1b[3$", 4},
        KeyLengthCase{"RxvtShiftF11", "\x1b[23$", 5}, KeyLengthCase{"RxvtCtrlDelete", "\x1b[3^", 4},
        KeyLengthCase{"DollarWithoutDigits", "\x1b[$", kGoesOn},
        // An X10 mouse report: ESC [ M, then button, column and row as raw bytes.
        KeyLengthCase{"MouseReportStarted", "\x1b[M", kGoesOn},
        KeyLengthCase{"MouseReportHalfway", "\x1b[M !", kGoesOn},
        KeyLengthCase{"MouseReport", "\x1b[M !!", 6},
        KeyLengthCase{"MouseReportFarRight", "\x1b[M#\xff\x7f", 6},
        KeyLengthCase{"SingleShiftF1", "\x1bOP", 3},
        KeyLengthCase{"SingleShiftStarted", "\x1bO", kGoesOn}, KeyLengthCase{"AltX", "\x1bx", 2},
        KeyLengthCase{"AltCyrillic", "\x1b\xd0\xb6", 3}, KeyLengthCase{"AltUp", "\x1b\x1b[A", 4},
        KeyLengthCase{"AltEscape", "\x1b\x1b", kGoesOn},
        // A sequence that never ends is cut at the longest key.
        KeyLengthCase{"LongSequence", "\x1b[11111111111111111111111111111", kGoesOn},
        KeyLengthCase{"EndlessSequence", "\x1b[111111111111111111111111111111", 32}),
    support::CaseName());

} // namespace
