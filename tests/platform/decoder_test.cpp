// SPDX-License-Identifier: MIT
#include "platform/posix/decoder.h"
#include "support/bytes.h"
#include "support/case_name.h"
#include "support/terminals.h"

#include <array>
#include <cstddef>
#include <optional>
#include <ostream>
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
    // What the wait knows of what follows: by default, that more may come.
    platform::posix::Following following = platform::posix::Following::kMayCome;
    friend std::ostream& operator<<(std::ostream& out, const InputCase& c)
    {
        return out << c.name;
    }
};

class FirstInput : public ::testing::TestWithParam<InputCase> {};

TEST_P(FirstInput, IsWhatTheFirstSequenceIsOnceItIsWhole)
{
    const std::optional<Input> input = platform::posix::FirstInput(
        support::Bytes(GetParam().bytes), GetParam().encoding, GetParam().following);
    ASSERT_EQ(input.has_value(), GetParam().expected.has_value());
    if (input) {
        EXPECT_EQ(input->kind, GetParam().expected->kind);
        EXPECT_EQ(input->length, GetParam().expected->length);
    }
}

constexpr std::optional<Input> kGoesOn = std::nullopt;
constexpr auto kEightBit = platform::posix::Encoding::kEightBit;
constexpr auto kUtf8 = platform::posix::Encoding::kUtf8;
constexpr auto kInOnePiece = platform::posix::Encoding::kUtf8InOnePiece;
// Nothing more came with the bytes; no more is coming at all.
constexpr auto kNoneYet = platform::posix::Following::kNoneYet;
constexpr auto kNoneComing = platform::posix::Following::kNoneComing;

constexpr std::optional<Input> Key(std::size_t length)
{
    return Input{InputKind::kKey, length};
}
constexpr std::optional<Input> Report(std::size_t length)
{
    return Input{InputKind::kReport, length};
}
constexpr std::optional<Input> Answer(std::size_t length)
{
    return Input{InputKind::kAnswer, length};
}

using platform::posix::kLongestKey;
using support::kPasteEnd;
using support::kPasteStart;
constexpr std::size_t kMarkerLength = kPasteStart.size();

// The longest key's length of a sequence that has not ended: its introducer, then digits.
template <char Introducer>
constexpr auto kUnended = [] {
    std::array<char, kLongestKey> bytes{};
    bytes.fill('1');
    bytes[0] = '\x1b';
    bytes[1] = Introducer;
    return bytes;
}();
template <char Introducer>
constexpr std::string_view Unended()
{
    return {kUnended<Introducer>.data(), kUnended<Introducer>.size()};
}

// The decoder's table. An array, not arguments of ::testing::Values, whose template takes the
// compiler minutes for a table this long.
constexpr std::array kInputCases{
    InputCase{"Nothing", "", kGoesOn},
    InputCase{"Letter", "a", Key(1)},
    InputCase{"LetterThenMore", "ab", Key(1)},
    InputCase{"Enter", "\r", Key(1)},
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
    InputCase{"Continuation", "\xa6", Key(1)},
    InputCase{"HighestByte", "\xff", Key(1)},
    InputCase{"OverlongLead", "\xc0", Key(1)},
    InputCase{"BeyondUnicode", "\xf5", Key(1)},
    // A terminal without UTF-8 sends every letter as one byte, leads' look-alikes too.
    InputCase{"EightBitKoi8Zhe", "\xd6", Key(1), kEightBit},
    InputCase{"EightBitCp866Er", "\xe0", Key(1), kEightBit},
    InputCase{"EightBitHighest", "\xff", Key(1), kEightBit},
    InputCase{"EightBitLettersInARow", "\xe0\xe0", Key(1), kEightBit},
    InputCase{"EightBitAltLetter", "\x1b\xd6", Key(2), kEightBit},
    InputCase{"EightBitUp", "\x1b[A", Key(3), kEightBit},
    // Where UTF-8 and an 8-bit code page may both be, a character's bytes come in one piece;
    // in UTF-8, a lead byte alone waits for the gap.
    InputCase{"OnePieceLetter", "\xd0\xb6", Key(2), kInOnePiece},
    InputCase{"OnePieceLeadWhileMoreMayCome", "\xd0", kGoesOn, kInOnePiece},
    InputCase{"OnePieceLeadAlone", "\xd0", Key(1), kInOnePiece, kNoneYet},
    InputCase{"OnePieceCp866Er", "\xe0", Key(1), kInOnePiece, kNoneYet},
    InputCase{"OnePieceCp866ErA", "\xe0\xa0", Key(1), kInOnePiece, kNoneYet},
    InputCase{"OnePieceLeadThenAscii",
              "\xd0"
              "a",
              Key(1), kInOnePiece},
    InputCase{"OnePieceBrokenThreeByte",
              "\xe2\x82"
              "a",
              Key(1), kInOnePiece},
    InputCase{"OnePieceEuroSign", "\xe2\x82\xac", Key(3), kInOnePiece},
    InputCase{"Utf8LeadAloneWaitsForTheGap", "\xd0", kGoesOn, kUtf8, kNoneYet},
    InputCase{"Utf8LeadAsItStands", "\xd0", Key(1), kUtf8, kNoneComing},
    InputCase{"Utf8ThreeByteHalfAsItStands", "\xe2\x82", Key(2), kUtf8, kNoneComing},
    InputCase{"EscapeWaitsForTheGap", "\x1b", kGoesOn, kUtf8, kNoneYet},
    InputCase{"EscapeAsItStands", "\x1b", Key(1), kUtf8, kNoneComing},
    InputCase{"AltEscapeAsItStands", "\x1b\x1b", Key(2), kUtf8, kNoneComing},
    InputCase{"EscapesInARow", "\x1b\x1b\x1b", Key(1)},
    InputCase{"SequenceAsItStands", "\x1b[1", Key(3), kUtf8, kNoneComing},
    // Escape sequences.
    InputCase{"Escape", "\x1b", kGoesOn},
    InputCase{"ControlSequenceStarted", "\x1b[", kGoesOn},
    InputCase{"Up", "\x1b[A", Key(3)},
    InputCase{"F5", "\x1b[15~", Key(5)},
    InputCase{"F5Started", "\x1b[15", kGoesOn},
    InputCase{"CtrlUp", "\x1b[1;5A", Key(6)},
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
    // ESC [ M alone is st's Ctrl+Delete and the SCO consoles' F1, or a report that a slow link
    // split: the key gap tells. No report holds an Escape.
    InputCase{"MouseReportStartedWithNoMoreYet", "\x1b[M", kGoesOn, kUtf8, kNoneYet},
    InputCase{"CtrlDeleteAsItStands", "\x1b[M", Key(3), kUtf8, kNoneComing},
    InputCase{"CtrlDeleteThenUp", "\x1b[M\x1b[A", Key(3)},
    InputCase{"MouseReportHalfway", "\x1b[M !", kGoesOn},
    InputCase{"MouseReport", "\x1b[M !!", Report(6)},
    InputCase{"MouseReportFarRight", "\x1b[M#\xff\x7f", Report(6)},
    InputCase{"MouseReportThenKey", "\x1b[M#%#a", Report(6)},
    InputCase{"SgrMousePress", "\x1b[<0;5;3M", Report(9)},
    InputCase{"SgrMouseRelease", "\x1b[<0;5;3m", Report(9)},
    InputCase{"SgrMouseMotion", "\x1b[<35;10;3M", Report(11)},
    InputCase{"SgrMouseStarted", "\x1b[<0;5;3", kGoesOn},
    InputCase{"SgrMouseUnendedAsItStands", "\x1b[<35;10;5", Report(10), kUtf8, kNoneComing},
    InputCase{"SgrMouseBrokenOff", "\x1b[<0;5\x1b[<0;5;3M", Report(6)},
    InputCase{"UrxvtMouse", "\x1b[32;5;3M", Report(9)},
    // Mouse mode 1005: in UTF-8, a column or row beyond 95 is a character of two bytes (xterm,
    // column 102). A report misread is still a report.
    InputCase{"Utf8MouseClick",
              "\x1b[M \xc2\x86"
              "0",
              Report(7)},
    InputCase{"Utf8MouseRelease",
              "\x1b[M#\xc2\x86"
              "0",
              Report(7)},
    InputCase{"Utf8MouseMotion",
              "\x1b[MC\xc2\x81"
              "0",
              Report(7)},
    InputCase{"Utf8MouseFarRightAndDown", "\x1b[M \xc2\x86\xc2\x90", Report(8)},
    InputCase{"Utf8MouseClickStarted", "\x1b[M \xc2\x86", kGoesOn},
    InputCase{"Utf8MouseInOnePiece",
              "\x1b[M \xc2\x86"
              "0",
              Report(7), kInOnePiece},
    InputCase{"EightBitMouseFarRight", "\x1b[M \xc2\x86", Report(6), kEightBit},
    InputCase{"RawMouseMisreadAsItStands", "\x1b[M \xc3\xa1", Report(6), kUtf8, kNoneComing},
    InputCase{"RawMouseMisreadBeforeTheNext", "\x1b[M \xc3\xa1\x1b[M", Report(6)},
    InputCase{"MouseReportAsItStands", "\x1b[M ", Report(4), kUtf8, kNoneComing},
    // kitty's keyboard protocol: a release, and a modifier or lock key alone, are no key
    // presses.
    InputCase{"KittyRelease", "\x1b[120;1:3u", Report(10)},
    InputCase{"KittyPress", "\x1b[120;1:1u", Key(10)},
    InputCase{"KittyRepeat", "\x1b[120;1:2u", Key(10)},
    InputCase{"KittyKey", "\x1b[120u", Key(6)},
    InputCase{"KittyEscape", "\x1b[27u", Key(5)},
    InputCase{"KittyLeftCtrlAlone", "\x1b[57442;5u", Report(10)},
    InputCase{"KittyLeftShiftAlone", "\x1b[57441u", Report(8)},
    InputCase{"KittyIsoLevel5ShiftAlone", "\x1b[57454u", Report(8)},
    InputCase{"KittyCapsLockAlone", "\x1b[57358u", Report(8)},
    InputCase{"KittyNumLockAlone", "\x1b[57360u", Report(8)},
    InputCase{"KittyMediaKey", "\x1b[57440u", Key(8)},
    InputCase{"KittyBeyondTheModifiers", "\x1b[57455u", Key(8)},
    InputCase{"KittyPrintScreen", "\x1b[57361u", Key(8)},
    InputCase{"KittyUpReleased", "\x1b[1;1:3A", Report(8)},
    InputCase{"KittyPageUpReleased", "\x1b[5;1:3~", Report(8)},
    InputCase{"KittyReleaseWithText", "\x1b[97;1:3;97u", Report(12)},
    // Focus reports, and keys that share their final bytes.
    InputCase{"FocusIn", "\x1b[I", Report(3)},
    InputCase{"FocusOut", "\x1b[O", Report(3)},
    InputCase{"ShiftTab", "\x1b[Z", Key(3)},
    InputCase{"CtrlF3", "\x1b[1;5R", Key(6)},
    InputCase{"SgrLessThanOtherFinal", "\x1b[<1A", Key(5)},
    InputCase{"AltBeforeAReport", "\x1b\x1b[I", Key(1)},
    // A bracketed paste's markers, and numbers near them that are keys.
    InputCase{"PasteStart", kPasteStart, Input{InputKind::kPasteStart, kMarkerLength}},
    InputCase{"PasteEnd", kPasteEnd, Input{InputKind::kPasteEnd, kMarkerLength}},
    InputCase{"PasteStartStarted", kPasteStart.substr(0, kMarkerLength - 1), kGoesOn},
    InputCase{"PasteEndStarted", kPasteEnd.substr(0, kMarkerLength - 1), kGoesOn},
    InputCase{"F9IsNoMarker", "\x1b[20~", Key(5)},
    InputCase{"NumberBeyondTheMarkers", "\x1b[202~", Key(6)},
    InputCase{"MarkerWithModifier", "\x1b[200;2~", Key(8)},
    InputCase{"SingleShiftF1", "\x1bOP", Key(3)},
    // SS3 with parameters, as konsole and older VTE send F1 to F4 with modifiers.
    InputCase{"KonsoleShiftF1", "\x1bO2P", Key(4)},
    InputCase{"KonsoleAltF4", "\x1bO3S", Key(4)},
    InputCase{"KonsoleCtrlF1", "\x1bO5P", Key(4)},
    InputCase{"VteShiftF1", "\x1bO1;2P", Key(6)},
    InputCase{"KonsoleShiftF1Started", "\x1bO2", kGoesOn},
    InputCase{"VteShiftF1Started", "\x1bO1;2", kGoesOn},
    InputCase{"SingleShiftBrokenOff", "\x1bO\x03", Key(2)},
    InputCase{"SingleShiftAsItStands", "\x1bO", Key(2), kUtf8, kNoneComing},
    InputCase{"SingleShiftStarted", "\x1bO", kGoesOn},
    InputCase{"AltX", "\x1bx", Key(2)},
    InputCase{"AltCyrillic", "\x1b\xd0\xb6", Key(3)},
    InputCase{"AltUp", "\x1b\x1b[A", Key(4)},
    InputCase{"AltEscape", "\x1b\x1b", kGoesOn},
    // Terminals' answers to queries, as xterm, rxvt-unicode, st, konsole and tmux send them,
    // and the keys that share their bytes: where bytes can be a key, the key wins.
    InputCase{"XtermCursorPosition", "\x1b[2;1R", Answer(6)},
    InputCase{"CursorPositionTopLeft", "\x1b[1;1R", Answer(6)},
    InputCase{"CursorPositionAtRowOneIsShiftF3", "\x1b[1;2R", Key(6)},
    InputCase{"MetaCtrlAltShiftF3", "\x1b[1;16R", Key(7)},
    InputCase{"CursorPositionBeyondF3sModifiers", "\x1b[1;17R", Answer(7)},
    InputCase{"CursorPositionWithANine", "\x1b[19;80R", Answer(8)},
    InputCase{"XtermDeviceAttributes", "\x1b[?64;1;2;6;9;15;16;17;18;21;22;28c", Answer(35)},
    InputCase{"XtermDeviceAttributesStarted", "\x1b[?64;1;2;6;9;15;16;17;18;21;22;28", kGoesOn},
    InputCase{"XtermSecondaryAttributes", "\x1b[>41;379;0c", Answer(12)},
    InputCase{"XtermBackgroundColour", "\x1b]11;rgb:ffff/ffff/ffff\x07", Answer(24)},
    InputCase{"XtermForegroundColour", "\x1b]10;rgb:0000/0000/0000\x1b\\", Answer(25)},
    InputCase{"ColourStarted", "\x1b]11;rgb:ffff", kGoesOn},
    InputCase{"ColourUpToItsTerminatorsEscape", "\x1b]10;rgb:0000/0000/0000\x1b", kGoesOn},
    InputCase{"XtermVersion", "\x1bP>|XTerm(379)\x1b\\", Answer(16)},
    InputCase{"XtermModeReport", "\x1b[?2004;2$y", Answer(11)},
    // The answers that only their final byte tells: DECREPTPARM's x, an ANSI mode's DECRPM y.
    InputCase{"XtermTerminalParameters", "\x1b[2;1;1;112;112;1;0x", Answer(20)},
    InputCase{"AnsiModeReport", "\x1b[4;2$y", Answer(7)},
    // The third of the markers that only answers begin with.
    InputCase{"AnswerWithTheEqualsMarker", "\x1b[=1;2c", Answer(7)},
    InputCase{"RxvtWindowSize", "\x1b[8;30;120t", Answer(11)},
    InputCase{"RxvtDeviceAttributes", "\x1b[?1;2c", Answer(7)},
    InputCase{"StDeviceAttributes", "\x1b[?6c", Answer(5)},
    InputCase{"KonsoleVersion", "\x1bP>|Konsole 22.12.3\x1b\\", Answer(21)},
    InputCase{"TmuxVersion", "\x1bP>|tmux 3.3a\x1b\\", Answer(15)},
    InputCase{"StatusReport", "\x1b[0n", Answer(4)},
    InputCase{"KittyGraphicsReply", "\x1b_Gi=1;OK\x1b\\", Answer(11)},
    InputCase{"PrivacyMessage", "\x1b^x\x1b\\", Answer(5)},
    InputCase{"StartOfString", "\x1bXx\x1b\\", Answer(5)},
    InputCase{"AnswerThenKey", "\x1b[?6cx", Answer(5)},
    InputCase{"StringBrokenOffByAnEscape", "\x1b]11;rgb\x1b[A", Answer(8)},
    InputCase{"StringUnendedAsItStands", "\x1b]11;rgb", Answer(8), kUtf8, kNoneComing},
    InputCase{"StringUnendedWithNoMoreYet", "\x1b]11;rgb", kGoesOn, kUtf8, kNoneYet},
    InputCase{"AnswerUnendedAsItStands", "\x1b[?64;1", Answer(7), kUtf8, kNoneComing},
    // Alt with the bytes that begin control strings: a key, when it came alone, or an Escape
    // follows it.
    InputCase{"AltRightBracket", "\x1b]", Key(2), kUtf8, kNoneYet},
    InputCase{"AltShiftP", "\x1bP", Key(2), kUtf8, kNoneYet},
    InputCase{"AltShiftX", "\x1bX", Key(2), kUtf8, kNoneYet},
    InputCase{"AltCaret", "\x1b^", Key(2), kUtf8, kNoneYet},
    InputCase{"AltUnderscore", "\x1b_", Key(2), kUtf8, kNoneYet},
    InputCase{"AltRightBracketWhileMoreMayCome", "\x1b]", kGoesOn},
    InputCase{"AltShiftPEightBit", "\x1bP", Key(2), kEightBit, kNoneYet},
    InputCase{"AltRightBracketThenUp", "\x1b]\x1b[A", Key(2)},
    InputCase{"AltRightBracketAsItStands", "\x1b]", Key(2), kUtf8, kNoneComing},
    // A sequence that never ends is cut at the longest key.
    InputCase{"LongSequence", Unended<'['>().substr(0, kLongestKey - 1), kGoesOn},
    InputCase{"EndlessSequence", Unended<'['>(), Key(kLongestKey)},
    InputCase{"LongSingleShift", Unended<'O'>().substr(0, kLongestKey - 1), kGoesOn},
    InputCase{"EndlessSingleShift", Unended<'O'>(), Key(kLongestKey)},
};

INSTANTIATE_TEST_SUITE_P(Keys, FirstInput, ::testing::ValuesIn(kInputCases), support::CaseName());

// The first input of `bytes` in a UTF-8 terminal.
std::optional<Input>
FirstOf(std::string_view bytes,
        platform::posix::Following following = platform::posix::Following::kMayCome)
{
    return platform::posix::FirstInput(support::Bytes(bytes), kUtf8, following);
}

// An answer is read whole up to the longest answer, far beyond the longest key; one that has not
// ended by then is cut there, whatever comes after, and so is one that never ends.
TEST(LongAnswer, IsReadWholeUpToItsBoundAndCutThere)
{
    using platform::posix::kLongestAnswer;
    constexpr std::optional<Input> kCut = Input{InputKind::kLongAnswer, kLongestAnswer};
    const std::string colour = "\x1b]" + std::string(kLongestAnswer - 3, 'f') + "\x07";
    EXPECT_EQ(FirstOf(colour), Answer(kLongestAnswer));
    const std::string attributes = "\x1b[?" + std::string(kLongestAnswer - 4, '1') + "c";
    EXPECT_EQ(FirstOf(attributes), Answer(kLongestAnswer));
    const std::string version = "\x1bP" + std::string(kLongestAnswer - 3, 'v') + "\x1b\\";
    EXPECT_EQ(FirstOf(version), kCut) << "its terminator ends beyond the bound";
    EXPECT_EQ(FirstOf(std::string_view(version).substr(0, kLongestAnswer)), kCut);
    EXPECT_EQ(FirstOf(std::string_view(version).substr(0, kLongestAnswer - 1)), kGoesOn);
    EXPECT_EQ(FirstOf(attributes + "x"), Answer(kLongestAnswer));
    EXPECT_EQ(FirstOf("\x1b[?" + std::string(kLongestAnswer, '1')), kCut);
    EXPECT_EQ(FirstOf("\x1b]" + std::string(kLongestAnswer, 'f'),
                      platform::posix::Following::kNoneComing),
              kCut);
}

} // namespace
