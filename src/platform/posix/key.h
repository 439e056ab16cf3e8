// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <optional>
#include <span>

namespace platform::posix {

// The most bytes the wait reads as one key; a longer sequence ends there.
inline constexpr std::size_t kLongestKey = 32;

// How many of `bytes`, the start of what a terminal sent, make up its first key, so that the
// wait can end the moment a key is whole: a UTF-8 lead byte announces its continuation bytes,
// `ESC [` runs to its final byte, `ESC O` takes one more, and ESC before another key is Alt with
// that key. Nothing while the key may still go on: only more bytes, or a gap, can tell then.
std::optional<std::size_t> KeyLength(std::span<const unsigned char> bytes);

} // namespace platform::posix
