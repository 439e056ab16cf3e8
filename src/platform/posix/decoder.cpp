// SPDX-License-Identifier: MIT
#include "platform/posix/decoder.h"

#include <algorithm>
#include <array>
#include <numeric>

namespace platform::posix {
namespace {

constexpr unsigned char kEscape = 0x1B;
constexpr unsigned char kBell = 0x07;             // ends xterm's OSC strings, as ST does
constexpr unsigned char kStringTerminator = '\\'; // ESC \: ST, which ends a control string
constexpr unsigned char kControlSequence = '[';   // ESC [: CSI, as arrows and F5 send
constexpr unsigned char kSingleShift = 'O';       // ESC O: SS3, as F1 and keypad keys send
// ESC ], ESC P, ESC X, ESC ^ and ESC _: OSC, DCS, SOS, PM and APC, the control strings in which
// terminals answer queries of their colours, names and versions.
constexpr std::array<unsigned char, 5> kControlStrings{']', 'P', 'X', '^', '_'};
constexpr unsigned char kLinuxConsoleKey = '['; // ESC [ [ A: the Linux console's F1
constexpr unsigned char kMouseReport = 'M';     // ESC [ M, then button, column and row
constexpr std::size_t kMouseReportFields = 3;
constexpr unsigned char kSgrMouse = '<';     // ESC [ < button ; column ; row M (or m)
constexpr unsigned char kMouseRelease = 'm'; // SGR's final byte for a release
constexpr unsigned char kFocusIn = 'I';      // ESC [ I and ESC [ O, with focus events on
constexpr unsigned char kFocusOut = 'O';
constexpr unsigned char kRxvtShift = '$'; // ESC [ 3 $: rxvt's Shift+Delete, and its kin

// The private markers that only answers begin with: ESC [ ? 6 c (DA1), ESC [ > 41;379;0 c (DA2),
// ESC [ ? 2004;2 $ y (DECRPM). SGR's mouse reports have the fourth, `<`.
constexpr std::array<unsigned char, 3> kAnswerMarkers{'=', '>', '?'};
// The final bytes that only answers end with: a status report's n, a window report's t,
// DECREPTPARM's x and DECRPM's y.
constexpr std::array<unsigned char, 4> kAnswerFinals{'n', 't', 'x', 'y'};
// ESC [ row ; column R reports where the cursor is; xterm's F3 with modifiers is ESC [ 1 ; m R,
// m from 2 to 16 (1 + Shift 1, Alt 2, Ctrl 4, Meta 8), which the key keeps.
constexpr unsigned char kCursorPosition = 'R';
constexpr unsigned kLeastModifiers = 2;
constexpr unsigned kMostModifiers = 16;
// kitty's keys, ESC [ code ; modifiers : event u, and the event type of a release.
constexpr unsigned char kKittyKey = 'u';
constexpr unsigned kReleaseEvent = 3;
// kitty's codes of the keys that Windows' _getch does not return for: Caps Lock, Scroll Lock and
// Num Lock; Shift, Ctrl, Alt, Super, Hyper and Meta on either side, and the ISO level shifts.
constexpr unsigned kFirstLockKey = 57358;
constexpr unsigned kLastLockKey = 57360;
constexpr unsigned kFirstModifierKey = 57441;
constexpr unsigned kLastModifierKey = 57454;

// What the decoder is told besides the bytes.
struct Reading {
    Encoding encoding;
    Following following;
};

// Parameter and intermediate bytes of a control sequence, and the byte that ends it.
constexpr bool IsInsideSequence(unsigned char byte)
{
    return byte >= 0x20 && byte <= 0x3F;
}
constexpr bool IsFinalByte(unsigned char byte)
{
    return byte >= 0x40 && byte <= 0x7E;
}
constexpr bool IsDigit(unsigned char byte)
{
    return byte >= '0' && byte <= '9';
}

constexpr bool IsContinuation(unsigned char byte)
{
    return (byte & 0xC0) == 0x80;
}

template <std::size_t Size>
constexpr bool IsOneOf(unsigned char byte, const std::array<unsigned char, Size>& set)
{
    return std::ranges::find(set, byte) != set.end();
}

// The continuation bytes that a UTF-8 lead byte announces. Any other byte is a key by itself:
// an ASCII key, or a byte that starts no UTF-8 character.
constexpr std::size_t ContinuationBytes(unsigned char lead)
{
    if (lead >= 0xC2 && lead <= 0xDF) {
        return 1;
    }
    if (lead >= 0xE0 && lead <= 0xEF) {
        return 2;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        return 3;
    }
    return 0;
}

constexpr std::optional<Input> Key(std::size_t length)
{
    return Input{InputKind::kKey, length};
}

// A sequence of `kind` that has not ended in `bytes`: nothing while it may still go on; what came,
// once no more is coming.
constexpr std::optional<Input> Unfinished(std::span<const unsigned char> bytes, InputKind kind,
                                          Following following)
{
    return following == Following::kNoneComing ? std::optional<Input>(Input{kind, bytes.size()})
                                               : std::nullopt;
}

// Something of `length` bytes, once that many have come.
constexpr std::optional<Input> Whole(std::span<const unsigned char> bytes, Input input,
                                     Following following)
{
    return bytes.size() >= input.length ? std::optional<Input>(input)
                                        : Unfinished(bytes, input.kind, following);
}

// A UTF-8 character of which only the first `came` bytes have come, and no more with them.
constexpr std::optional<Input> UnfinishedCharacter(std::size_t came, Reading reading)
{
    if (reading.following == Following::kMayCome) {
        return std::nullopt;
    }
    if (reading.encoding == Encoding::kUtf8InOnePiece) {
        return Key(1); // a lead byte alone: an 8-bit letter
    }
    return reading.following == Following::kNoneComing ? Key(came) : std::nullopt;
}

// A character. In UTF-8, its lead byte and the continuation bytes that follow; a byte that is no
// continuation ends it early. In an 8-bit code page, one byte; where either may be, a lead byte
// whose character has not come whole with it.
std::optional<Input> Character(std::span<const unsigned char> bytes, Reading reading)
{
    if (reading.encoding == Encoding::kEightBit) {
        return Key(1);
    }
    const std::size_t length = 1 + ContinuationBytes(bytes.front());
    for (std::size_t i = 1; i < length; ++i) {
        if (i == bytes.size()) {
            return UnfinishedCharacter(i, reading);
        }
        if (!IsContinuation(bytes[i])) {
            return Key(reading.encoding == Encoding::kUtf8InOnePiece ? 1 : i);
        }
    }
    return Key(length);
}

// The `index`th of the fields of `text` that `Separator` divides, if there are that many.
template <unsigned char Separator>
std::optional<std::span<const unsigned char>> Field(std::span<const unsigned char> text,
                                                    std::size_t index)
{
    for (;; --index) {
        const auto end =
            static_cast<std::size_t>(std::ranges::find(text, Separator) - text.begin());
        if (index == 0) {
            return text.first(end);
        }
        if (end == text.size()) {
            return std::nullopt;
        }
        text = text.subspan(end + 1);
    }
}

// The number that a field of digits is; nothing for an empty field, or one with other bytes.
std::optional<unsigned> Number(std::optional<std::span<const unsigned char>> field)
{
    constexpr std::size_t kMostDigits = 9;
    if (!field || field->empty() || field->size() > kMostDigits ||
        !std::ranges::all_of(*field, IsDigit)) {
        return std::nullopt;
    }
    return std::accumulate(
        field->begin(), field->end(), 0U,
        [](unsigned number, unsigned char digit) { return number * 10 + (digit - '0'); });
}

// A cursor position report: a row and a column, unless they are F3's 1 and its modifiers.
bool IsCursorPosition(std::span<const unsigned char> parameters)
{
    const std::optional<unsigned> row = Number(Field<';'>(parameters, 0));
    const std::optional<unsigned> column = Number(Field<';'>(parameters, 1));
    if (!row || !column || Field<';'>(parameters, 2)) {
        return false;
    }
    return *row != 1 || *column < kLeastModifiers || *column > kMostModifiers;
}

// kitty's report of a key let go: the event type after the modifiers says so.
bool IsRelease(std::span<const unsigned char> parameters)
{
    const auto modifiers = Field<';'>(parameters, 1);
    return modifiers && Number(Field<':'>(*modifiers, 1)) == kReleaseEvent;
}

// kitty's report of a modifier or lock key pressed alone.
bool IsModifierAlone(std::span<const unsigned char> parameters)
{
    const auto key = Field<';'>(parameters, 0);
    const std::optional<unsigned> code = key ? Number(Field<':'>(*key, 0)) : std::nullopt;
    return code && ((*code >= kFirstLockKey && *code <= kLastLockKey) ||
                    (*code >= kFirstModifierKey && *code <= kLastModifierKey));
}

// Whether a whole control sequence without a private marker is a report: urxvt's mouse reports
// (numbers, then M), a focus report, or one of kitty's reports of keys that are no key presses.
bool IsReport(std::span<const unsigned char> parameters, unsigned char final)
{
    if (parameters.empty()) {
        return final == kFocusIn || final == kFocusOut;
    }
    return final == kMouseReport || IsRelease(parameters) ||
           (final == kKittyKey && IsModifierAlone(parameters));
}

// Whether a whole control sequence is a paste's `marker`.
bool IsMarker(std::span<const unsigned char> sequence, std::string_view marker)
{
    return std::ranges::equal(sequence, marker, {}, {},
                              [](char c) { return static_cast<unsigned char>(c); });
}

// What a whole control sequence is: a mouse report (SGR's `<` ones among them), a focus report,
// kitty's reports, an answer, a paste marker, or else a key.
InputKind KindOfSequence(std::span<const unsigned char> sequence)
{
    const std::span<const unsigned char> parameters = sequence.subspan(2, sequence.size() - 3);
    const unsigned char final = sequence.back();
    const unsigned char marker = parameters.empty() ? 0 : parameters.front();
    if (marker == kSgrMouse) {
        return final == kMouseReport || final == kMouseRelease ? InputKind::kReport
                                                               : InputKind::kKey;
    }
    if (IsOneOf(marker, kAnswerMarkers) || IsOneOf(final, kAnswerFinals) ||
        (final == kCursorPosition && IsCursorPosition(parameters))) {
        return InputKind::kAnswer;
    }
    if (IsReport(parameters, final)) {
        return InputKind::kReport;
    }
    if (IsMarker(sequence, kPasteStartMarker)) {
        return InputKind::kPasteStart;
    }
    if (IsMarker(sequence, kPasteEndMarker)) {
        return InputKind::kPasteEnd;
    }
    return InputKind::kKey;
}

// What a control sequence that begins with `marker` is where it breaks off or never ends.
constexpr InputKind KindOfUnended(unsigned char marker)
{
    if (marker == kSgrMouse) {
        return InputKind::kReport;
    }
    return IsOneOf(marker, kAnswerMarkers) ? InputKind::kAnswer : InputKind::kKey;
}

// An X10 mouse report: `ESC [ M` and three characters, for the button, the column and the row.
// They are raw bytes, and in a UTF-8 terminal (mode 1005) a column or row beyond 95 is a UTF-8
// character of two bytes. No character of a report is an Escape, so one ends it early. `ESC [ M`
// with no character after it is st's Ctrl+Delete and the SCO consoles' F1, a key, once the key
// gap has passed or an Escape follows: a slow link splits a report there as anywhere else.
std::optional<Input> MouseReport(std::span<const unsigned char> bytes, Reading reading)
{
    constexpr std::size_t kIntroducer = 3;
    std::size_t at = kIntroducer;
    for (std::size_t field = 0; field < kMouseReportFields; ++field) {
        const InputKind kind = at == kIntroducer ? InputKind::kKey : InputKind::kReport;
        if (at == bytes.size()) {
            return Unfinished(bytes, kind, reading.following);
        }
        if (bytes[at] == kEscape) {
            return Input{kind, at};
        }
        const std::optional<Input> character = Character(bytes.subspan(at), reading);
        if (!character) {
            return std::nullopt;
        }
        at += character->length;
    }
    return Input{InputKind::kReport, at};
}

// How the bytes after a sequence's two-byte introducer end, as far as they have come: at a final
// byte (which rxvt's shifted keys, where `rxvtShift` says they may come, replace with `$` after
// digits), before a byte that belongs to no sequence, cut at `longest` bytes, or not yet.
enum class Ending { kFinal, kBrokenOff, kCut, kNotYet };
struct SequenceEnd {
    Ending ending;
    std::size_t length;
};

SequenceEnd ScanSequence(std::span<const unsigned char> bytes, std::size_t longest, bool rxvtShift)
{
    constexpr std::size_t kIntroducer = 2;
    bool digitsOnly = true;
    for (std::size_t i = kIntroducer; i < std::min(bytes.size(), longest); ++i) {
        if (IsFinalByte(bytes[i]) ||
            (rxvtShift && bytes[i] == kRxvtShift && digitsOnly && i > kIntroducer)) {
            return {Ending::kFinal, i + 1};
        }
        if (!IsInsideSequence(bytes[i])) {
            return {Ending::kBrokenOff, i};
        }
        digitsOnly = digitsOnly && IsDigit(bytes[i]);
    }
    return bytes.size() >= longest ? SequenceEnd{Ending::kCut, longest}
                                   : SequenceEnd{Ending::kNotYet, bytes.size()};
}

// `ESC [`, then parameter bytes up to one final byte. rxvt ends its shifted keys with `$` after
// the digits instead; an X10 mouse report is `ESC [ M` and three characters; the Linux console
// sends F1 to F5 as `ESC [ [` and a letter. A byte that belongs to no sequence ends it before
// that byte. A key is at most kLongestKey bytes; an answer, which a private marker announces, at
// most kLongestAnswer.
std::optional<Input> ControlSequence(std::span<const unsigned char> bytes, Reading reading)
{
    constexpr std::size_t kIntroducer = 2;
    if (bytes.size() == kIntroducer) {
        return Unfinished(bytes, InputKind::kKey, reading.following);
    }
    const unsigned char marker = bytes[kIntroducer];
    if (marker == kLinuxConsoleKey) {
        return Whole(bytes, {InputKind::kKey, kIntroducer + 2}, reading.following);
    }
    if (marker == kMouseReport) {
        return MouseReport(bytes, reading);
    }
    const InputKind unended = KindOfUnended(marker);
    const std::size_t longest = unended == InputKind::kAnswer ? kLongestAnswer : kLongestKey;
    const SequenceEnd end = ScanSequence(bytes, longest, true);
    switch (end.ending) {
    case Ending::kFinal:
        return Input{KindOfSequence(bytes.first(end.length)), end.length};
    case Ending::kBrokenOff:
        return Input{unended, end.length};
    case Ending::kCut:
        return Input{unended == InputKind::kAnswer ? InputKind::kLongAnswer : unended, end.length};
    case Ending::kNotYet:
        break;
    }
    return Unfinished(bytes, unended, reading.following);
}

// `ESC O`, SS3, read as a control sequence: parameter bytes, then the final byte, as konsole's
// Shift+F1 `ESC O 2 P` and older VTE's `ESC O 1 ; 2 P` have them. However it ends, it is a key.
std::optional<Input> SingleShift(std::span<const unsigned char> bytes, Following following)
{
    const SequenceEnd end = ScanSequence(bytes, kLongestKey, false);
    return end.ending == Ending::kNotYet ? Unfinished(bytes, InputKind::kKey, following)
                                         : Key(end.length);
}

// A control string, as terminals answer in: its introducer, then any bytes up to BEL or ST. A
// terminal writes an answer in one piece, so an introducer that came alone is Alt with `]`, `P`,
// `X`, `^` or `_`, and an introducer that an Escape follows at once is that key too. Another
// Escape breaks a string off before it.
std::optional<Input> ControlString(std::span<const unsigned char> bytes, Following following)
{
    constexpr std::size_t kIntroducer = 2;
    if (bytes.size() == kIntroducer) {
        return following == Following::kMayCome ? std::nullopt : Key(kIntroducer);
    }
    const std::span<const unsigned char> within =
        bytes.first(std::min(bytes.size(), kLongestAnswer));
    for (std::size_t i = kIntroducer; i < within.size(); ++i) {
        if (within[i] == kBell) {
            return Input{InputKind::kAnswer, i + 1};
        }
        if (within[i] != kEscape) {
            continue;
        }
        if (i + 1 == within.size()) {
            break;
        }
        if (within[i + 1] == kStringTerminator) {
            return Input{InputKind::kAnswer, i + 2};
        }
        return i == kIntroducer ? Key(kIntroducer) : Input{InputKind::kAnswer, i};
    }
    if (bytes.size() >= kLongestAnswer) {
        return Input{InputKind::kLongAnswer, kLongestAnswer};
    }
    return Unfinished(bytes, InputKind::kAnswer, following);
}

std::optional<Input> Decode(std::span<const unsigned char> bytes, Reading reading)
{
    if (bytes.front() != kEscape) {
        return Character(bytes, reading);
    }
    if (bytes.size() == 1) {
        // A lone Escape, or the start of a sequence: only the key gap tells.
        return Unfinished(bytes, InputKind::kKey, reading.following);
    }
    const unsigned char second = bytes[1];
    if (second == kControlSequence) {
        return ControlSequence(bytes, reading);
    }
    if (second == kSingleShift) {
        return SingleShift(bytes, reading.following);
    }
    if (IsOneOf(second, kControlStrings)) {
        return ControlString(bytes, reading.following);
    }
    if (second == kEscape && bytes.size() > 2 && bytes[2] == kEscape) {
        return Key(1); // Escapes in a row, each a key of its own: no key is Alt twice
    }
    // Alt with a key; an Escape before what is no key is a key of its own.
    const std::optional<Input> after = Decode(bytes.subspan(1), reading);
    if (!after) {
        return std::nullopt;
    }
    return Key(after->kind == InputKind::kKey ? 1 + after->length : 1);
}

} // namespace

std::optional<Input> FirstInput(std::span<const unsigned char> bytes, Encoding encoding,
                                Following following)
{
    if (bytes.empty()) {
        return std::nullopt;
    }
    return Decode(bytes, {encoding, following});
}

} // namespace platform::posix
