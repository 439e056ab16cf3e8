// SPDX-License-Identifier: MIT
#pragma once

#include <chrono>
#include <string_view>

// What terminals send and what their users do, which the key wait is held to: each figure is a
// requirement of its own, with the reason for it, and never a copy of the wait's own numbers, so
// that a wrong number in the program fails the tests instead of changing them with it.
namespace support {

using namespace std::chrono_literals;

// A bracketed paste's markers as terminals write them around the text (xterm's mode 2004).
inline constexpr std::string_view kPasteStart = "\x1b[200~";
inline constexpr std::string_view kPasteEnd = "\x1b[201~";

// The rest of a key may come this long after its start over a slow link (ssh across a continent
// or over a mobile network splits keys between packets), and the key must still be one key.
inline constexpr auto kSlowLinkLag = 40ms;

// A lone Escape (vi's, a menu's) must end the wait within a quarter second, or the program looks
// stuck to the person who pressed it.
inline constexpr auto kEscapeAnswered = 250ms;

// A person types the next command a quarter second after a paste at the soonest, and it must
// reach the shell.
inline constexpr auto kTypedAfterAPaste = 250ms;

// How far apart the pieces of a paste come: xterm and rxvt-unicode write one 128 or 256 bytes at
// a time, at most some 12 ms apart.
inline constexpr auto kPiecesApart = 12ms;

// A stream that never ends (a paste whose end is lost, a program writing to the terminal's
// input) must give the terminal back within five seconds, before a person reaches for Ctrl+C.
inline constexpr auto kEndlessStreamLimit = 5s;

// screen on a busy machine stops a large paste for 100 or 200 ms at a time, within its markers.
inline constexpr auto kScreensPause = 200ms;

} // namespace support
