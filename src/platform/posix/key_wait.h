// SPDX-License-Identifier: MIT
#pragma once

#include <chrono>
#include <cstddef>

// The key wait's gaps and a paste's bounds, stated here once: the wait keeps them, the tests time
// it by them, and CMake reads them for the manual page, so each is written as one plain number.
namespace platform::posix {

// How long the rest of a key may lag behind the bytes before it: the gap starts again with every
// piece that comes, and the paste's time limit below bounds the whole. Only bytes that may begin
// a longer key (a lone Escape, `ESC [`, `ESC [ M`), or a key whose last bytes never come, wait
// this out; editors call it the ttimeout and keep it short too.
inline constexpr std::chrono::milliseconds kKeyGap{100};

// A paste ends once no input has come for this long, a bracketed one once none has come for this
// long after a closing marker. Terminals write a paste in pieces of 128 or 256 bytes, at most
// 12 ms apart in xterm and rxvt-unicode (st and mlterm a large one as bracketed pieces some 4 ms
// apart), so the gap is four times that; a key typed a few such gaps after the paste is the
// shell's again.
inline constexpr std::chrono::milliseconds kQuietGap{50};

// The most of a paste that the wait drops, so that an endless stream cannot hold the program:
// a time and a number of bytes. A terminal writes a 32 KiB paste in under 20 ms. A sequence
// that trickles in is read for that time at most too.
inline constexpr std::chrono::milliseconds kPasteTimeLimit{1000};
inline constexpr std::size_t kPasteByteLimit = 1024UL * 1024UL;

} // namespace platform::posix
