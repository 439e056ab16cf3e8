// SPDX-License-Identifier: MIT
#include "platform/posix/decoder.h"
#include "support/case_name.h"

#include <cstddef>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace {

using platform::posix::Input;
using platform::posix::InputKind;

struct InputCase {
    const char* name;
    std::string_view bytes;        // what the terminal has sent so far
    std::optional<Input> expected; // nothing: it may still go on
    platform::posix::Encoding encoding = platform::posix::Encoding::kUtf8;
    friend std::ostream& operator<<(std::ostream& out, const InputCase& c)
    {
        return out << c.name;
    }
};

class FirstInput : public ::testing::TestWithParam<InputCase> {};

TEST_P(FirstInput, IsWhatTheFirstSequenceIsOnceItIsWhole)
{
    const std::string_view bytes = GetParam().bytes;
    const std::span<const unsigned char> sent(
        // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast)
        reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    const std::optional<Input> input = platform::posix::FirstInput(sent, GetParam().encoding);
    ASSERT_EQ(input.has_value(), GetParam().expected.has_value());
    if (input) {
        EXPECT_EQ(input->kind, GetParam().expected->kind);
        EXPECT_EQ(input->length, GetParam().expected->length);
    }
}

constexpr std::optional<Input> kGoesOn = std::nullopt;
constexpr auto kEightBit = platform::posix::Encoding::kEightBit;

constexpr std::optional<Input> Key(std::size_t length)
{
    return Input{InputKind::kKey, length};
}
constexpr std::optional<Input> Report(std::size_t length)
{
    return Input{InputKind::kReport, length};
}

INSTANTIATE_TEST_SUITE_P(
    Keys, FirstInput,
    ::testing::Values(
        InputCase{"Nothing", "", kGoesOn}, InputCase{"Letter", "a", Key(1)},
        InputCase{"LetterThenMore", "ab", Key(1)}, InputCase{"Enter", "\r", Key(1)},
        InputCase{"CtrlC", "\x03", Key(1)},
        // UTF-8: the lead byte says how many follow; a byte that does not continue ends it.
        InputCase{"TwoByteLetterStarted", "\xd0", kGoesOn},
        InputCase{"TwoByteLetter", "\xd0\xb6", Key(2)},
        InputCase{"ThreeByteSign", "\xe2\x82\xac", Key(3)},
        InputCase{"ThreeByteSignStarted", "\xe2\x82", kGoesOn},
        InputCase{"FourByteEmoji", "\xf0\x9f\x98\x80", Key(4)},
        InputCase{"LeadThenAscii",
                  "\xd0"
                  "a",
                  Key(1)},
        InputCase{"LeadThenLead", "\xd6\xd6", Key(1)},
        InputCase{"BrokenThreeByte",
                  "\xe2\x82"
                  "a",
                  Key(2)},
        // The edges of each lead byte's range, whole and with their last byte still to come.
        InputCase{"FirstTwoByteLead", "\xc2\xa9", Key(2)},
        InputCase{"FirstTwoByteLeadStarted", "\xc2", kGoesOn},
        InputCase{"LastTwoByteLead", "\xdf\xbf", Key(2)},
        InputCase{"LastTwoByteLeadStarted", "\xdf", kGoesOn},
        InputCase{"FirstThreeByteLead", "\xe0\xa0\x80", Key(3)},
        InputCase{"FirstThreeByteLeadStarted", "\xe0\xa0", kGoesOn},
        InputCase{"LastThreeByteLead", "\xef\xbc\x81", Key(3)},
        InputCase{"LastThreeByteLeadStarted", "\xef\xbc", kGoesOn},
        InputCase{"LastThreeByteLeadAlone", "\xef", kGoesOn},
        InputCase{"LastFourByteLead", "\xf4\x8f\xbf\xbf", Key(4)},
        InputCase{"LastFourByteLeadStarted", "\xf4\x8f\xbf", kGoesOn},
        InputCase{"FirstFourByteLeadAlone", "\xf0", kGoesOn},
        // Bytes no UTF-8 character starts with: letters of an 8-bit code page.
        InputCase{"Continuation", "\xa6", Key(1)}, InputCase{"HighestByte", "\xff", Key(1)},
        InputCase{"OverlongLead", "\xc0", Key(1)}, InputCase{"BeyondUnicode", "\xf5", Key(1)},
        // A terminal without UTF-8 sends every letter as one byte, leads' look-alikes too.
        InputCase{"EightBitKoi8Zhe", "\xd6", Key(1), kEightBit},
        InputCase{"EightBitCp866Er", "\xe0", Key(1), kEightBit},
        InputCase{"EightBitHighest", "\xff", Key(1), kEightBit},
        InputCase{"EightBitLettersInARow", "\xe0\xe0", Key(1), kEightBit},
        InputCase{"EightBitAltLetter", "\x1b\xd6", Key(2), kEightBit},
        InputCase{"EightBitUp", "\x1b[A", Key(3), kEightBit},
        // Escape sequences.
        InputCase{"Escape", "\x1b", kGoesOn}, InputCase{"ControlSequenceStarted", "\x1b[", kGoesOn},
        InputCase{"Up", "\x1b[A", Key(3)}, InputCase{"F5", "\x1b[15~", Key(5)},
        InputCase{"F5Started", "\x1b[15", kGoesOn}, InputCase{"CtrlUp", "\x1b[1;5A", Key(6)},
        InputCase{"UpThenUp", "\x1b[A\x1b[A", Key(3)},
        InputCase{"LinuxConsoleF1", "\x1b[[A", Key(4)},
        InputCase{"LinuxConsoleF1Started", "\x1b[[", kGoesOn},
        InputCase{"SequenceBrokenOff", "\x1b[1\x03", Key(3)},
        InputCase{"DeleteIsNoFinalByte", "\x1b[\x7f", Key(2)},
        // rxvt's Shift with an editing key, or with F11 (F21): digits, then '$'.
        InputCase{"RxvtShiftDelete", "\x1b[3$", Key(4)},
        InputCase{"RxvtShiftF11", "\x1b[23$", Key(5)},
        InputCase{"RxvtCtrlDelete", "\x1b[3^", Key(4)},
        // rxvt-unicode's Ctrl+Shift with an editing key ends in '@', the lowest final byte.
        InputCase{"RxvtCtrlShiftDelete", "\x1b[3@", Key(4)},
        InputCase{"DollarWithoutDigits", "\x1b[$", kGoesOn},
        // Mouse reports, no keys: X10's ESC [ M, then button, column and row as raw bytes;
        // SGR's numbers, M for a press or motion and m for a release; urxvt's numbers and M.
        InputCase{"MouseReportStarted", "\x1b[M", kGoesOn},
        InputCase{"MouseReportHalfway", "\x1b[M !", kGoesOn},
        InputCase{"MouseReport", "\x1b[M !!", Report(6)},
        InputCase{"MouseReportFarRight", "\x1b[M#\xff\x7f", Report(6)},
        InputCase{"MouseReportThenKey", "\x1b[M#%#a", Report(6)},
        InputCase{"SgrMousePress", "\x1b[<0;5;3M", Report(9)},
        InputCase{"SgrMouseRelease", "\x1b[<0;5;3m", Report(9)},
        InputCase{"SgrMouseMotion", "\x1b[<35;10;3M", Report(11)},
        InputCase{"SgrMouseStarted", "\x1b[<0;5;3", kGoesOn},
        InputCase{"UrxvtMouse", "\x1b[32;5;3M", Report(9)},
        // Focus reports, and keys that share their final bytes.
        InputCase{"FocusIn", "\x1b[I", Report(3)}, InputCase{"FocusOut", "\x1b[O", Report(3)},
        InputCase{"ShiftTab", "\x1b[Z", Key(3)}, InputCase{"CtrlF3", "\x1b[1;5R", Key(6)},
        InputCase{"SgrLessThanOtherFinal", "\x1b[<1A", Key(5)},
        InputCase{"AltBeforeAReport", "\x1b\x1b[I", Key(1)},
        // A bracketed paste's markers, and numbers near them that are keys.
        InputCase{"PasteStart", "\x1b[200~", Input{InputKind::kPasteStart, 6}},
        InputCase{"PasteEnd", "\x1b[201~", Input{InputKind::kPasteEnd, 6}},
        InputCase{"PasteStartStarted", "\x1b[200", kGoesOn},
        InputCase{"F9IsNoMarker", "\x1b[20~", Key(5)},
        InputCase{"NumberBeyondTheMarkers", "\x1b[202~", Key(6)},
        InputCase{"MarkerWithModifier", "\x1b[200;2~", Key(8)},
        InputCase{"SingleShiftF1", "\x1bOP", Key(3)},
        InputCase{"SingleShiftStarted", "\x1bO", kGoesOn}, InputCase{"AltX", "\x1bx", Key(2)},
        InputCase{"AltCyrillic", "\x1b\xd0\xb6", Key(3)}, InputCase{"AltUp", "\x1b\x1b[A", Key(4)},
        InputCase{"AltEscape", "\x1b\x1b", kGoesOn},
        // A sequence that never ends is cut at the longest key.
        InputCase{"LongSequence", "\x1b[11111111111111111111111111111", kGoesOn},
        InputCase{"EndlessSequence", "\x1b[111111111111111111111111111111", Key(32)}),
    support::CaseName());

} // namespace
