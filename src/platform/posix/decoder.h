// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <optional>
#include <span>

namespace platform::posix {

// The most bytes the wait reads as one key; a longer sequence ends there.
inline constexpr std::size_t kLongestKey = 32;

// How a terminal sends the characters beyond ASCII: as UTF-8, or one byte each (an 8-bit code
// page such as KOI8-R or CP866).
enum class Encoding { kUtf8, kEightBit };

// What a terminal's sequence is to the wait. Only a key press ends it, as only key presses end
// Windows' _getch; a mouse or focus report is passed over, and a bracketed paste's markers say
// where a paste begins and ends.
enum class InputKind { kKey, kReport, kPasteStart, kPasteEnd };

// The first sequence of a terminal's input: what it is and how many bytes it takes.
struct Input {
    InputKind kind;
    std::size_t length;
    friend bool operator==(const Input&, const Input&) = default;
};

// What `bytes`, the start of what a terminal sent, begin with, so that the wait can judge it the
// moment it is whole: in UTF-8 a lead byte announces its continuation bytes; `ESC [` runs to its
// final byte (an X10 mouse report takes its three bytes more), `ESC O` takes one more, and ESC
// before another key is Alt with that key. Nothing while it may still go on: only more bytes, or
// a gap, can tell then.
std::optional<Input> FirstInput(std::span<const unsigned char> bytes, Encoding encoding);

} // namespace platform::posix
