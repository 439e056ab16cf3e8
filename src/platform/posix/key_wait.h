// SPDX-License-Identifier: MIT
#pragma once

#include <chrono>
#include <cstddef>

// The key wait's gaps and a paste's bounds, stated here once: the wait keeps them, the tests time
// it by them, and CMake reads them for the manual page, so each is written as one plain number.
namespace platform::posix {

// How long the rest of a key may lag behind the bytes before it: the gap starts again with every
// piece that comes, and the paste's time limit below bounds the whole. Only bytes that may begin
// a longer key wait this out: a lone Escape, `ESC [`, `ESC O` and `ESC [ M`, a sequence whose
// final byte has not come, and in UTF-8 a lead byte whose continuation bytes have not. Editors
// call it the ttimeout and keep it short too.
inline constexpr std::chrono::milliseconds kKeyGap{100};

// A paste without markers ends once no input has come for this long. Terminals write a paste in
// pieces of 128 or 256 bytes, at most 12 ms apart in xterm and rxvt-unicode (tmux 4 KiB at a
// time, under 20 ms apart on a busy machine), so the gap is four times that; a key typed a few
// such gaps after the paste is the shell's again.
inline constexpr std::chrono::milliseconds kQuietGap{50};

// A bracketed paste ends once no input has come for this long after a closing marker: st and
// mlterm send a large selection as bracketed pieces, mlterm at times some 100 ms apart; and a key
// typed a quarter second after the paste must still be the shell's.
inline constexpr std::chrono::milliseconds kPieceGap{150};

// The most of a paste that the wait drops, so that an endless stream cannot hold the program:
// a time and a number of bytes. screen, the slowest of the terminals measured, took up to 2.3 s
// to deliver 1 MiB with every core busy (tmux 0.84 s, mlterm 0.09 s), 4 KiB at a time with
// pauses of 100 or 200 ms; so a paste of 1 MiB with its markers is dropped whole at that rate. A
// sequence that trickles in is read for that time at most too.
inline constexpr std::chrono::milliseconds kPasteTimeLimit{3000};
inline constexpr std::size_t kPasteByteLimit = 2UL * 1024UL * 1024UL;

} // namespace platform::posix
