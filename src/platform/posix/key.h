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

// How many of `bytes`, the start of what a terminal sent, make up its first key, so that the
// wait can end the moment a key is whole: in UTF-8 a lead byte announces its continuation bytes;
// `ESC [` runs to its final byte (an X10 mouse report takes its three bytes more), `ESC O` takes
// one more, and ESC before another key is Alt with that key. Nothing while the key may still go
// on: only more bytes, or a gap, can tell then.
std::optional<std::size_t> KeyLength(std::span<const unsigned char> bytes, Encoding encoding);

} // namespace platform::posix
