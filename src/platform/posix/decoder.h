// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

namespace platform::posix {

// The most bytes of a sequence that may be a key; one that has not ended by then ends there. Alt
// with such a sequence (an Escape before it) takes one byte more.
inline constexpr std::size_t kLongestKey = 32;

// The most bytes of a terminal's answer to a query that the wait reads whole; a longer answer is
// cut there, and the wait drops its rest.
inline constexpr std::size_t kLongestAnswer = 4096;

// A bracketed paste's markers (xterm's mode 2004), which a terminal writes before and after the
// text that it pastes.
inline constexpr std::string_view kPasteStartMarker = "\x1b[200~";
inline constexpr std::string_view kPasteEndMarker = "\x1b[201~";

// How a terminal sends the characters beyond ASCII.
enum class Encoding {
    kUtf8,     // as UTF-8: a lead byte waits for its continuation bytes, over a slow link too
    kEightBit, // one byte each, in an 8-bit code page such as KOI8-R or CP866
    // Either, as the bytes come: a terminal writes a character's bytes in one piece, so a lead
    // byte whose continuation bytes came with it is a UTF-8 character, and one that came alone
    // is an 8-bit letter.
    kUtf8InOnePiece,
};

// What a terminal's sequence is to the wait. Only a key press ends it, as only key presses end
// Windows' _getch; reports (of the mouse, of focus, of a key's release or a modifier pressed
// alone) and a terminal's answers to queries are passed over, and a bracketed paste's markers say
// where a paste begins and ends.
enum class InputKind {
    kKey,
    kReport,
    kAnswer,
    kLongAnswer, // the first kLongestAnswer bytes of an answer that goes on beyond them
    kPasteStart,
    kPasteEnd,
};

// The first sequence of a terminal's input: what it is and how many bytes it takes.
struct Input {
    InputKind kind;
    std::size_t length;
    friend bool operator==(const Input&, const Input&) = default;
};

// What the wait knows of the input after the bytes it has.
enum class Following {
    kMayCome,    // more may be on its way: only what no later byte can change is told
    kNoneYet,    // nothing came with them, and a terminal writes a sequence in one piece
    kNoneComing, // the key gap has passed or the input has ended: the bytes are all there is
};

// What `bytes`, the start of what a terminal sent, begin with, so that the wait can judge it the
// moment it is whole: in UTF-8 a lead byte announces its continuation bytes; `ESC [` and `ESC O`
// run to their final byte (an X10 mouse report takes three characters more, and `ESC [ M` without
// them is a key once the key gap has passed), control strings (`ESC ]`, `ESC P`, `ESC X`, `ESC ^`,
// `ESC _`) run to their terminator, and ESC before another key is Alt with that key. Nothing while
// it may still go on: only more bytes, or a gap, can tell then; with `kNoneComing` there is always
// a verdict, of whichever kind.
std::optional<Input> FirstInput(std::span<const unsigned char> bytes, Encoding encoding,
                                Following following = Following::kMayCome);

} // namespace platform::posix
