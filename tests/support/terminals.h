// SPDX-License-Identifier: MIT
#pragma once

#include "support/terminal.h"

#include <array>
#include <chrono>
#include <cstddef>
#include <ostream>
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

// How terminals deliver a large paste, as measured under Xvfb (a selection pasted with xsel and the
// terminal's paste key, five runs each, idle and with every core busy): its size, in pieces of
// how many bytes how far apart, with a pause of how long after every how many pieces; in markers
// of its own each, or the whole in one pair.
struct PasteRate {
    const char* name;
    std::size_t size;
    std::size_t pieceSize;
    Delay apart;
    std::size_t piecesBetweenPauses;
    Delay pause;
    bool eachPieceBracketed;
    friend std::ostream& operator<<(std::ostream& out, const PasteRate& rate)
    {
        return out << rate.name;
    }
};

inline constexpr std::size_t kMebibyte = 1024UL * 1024UL;

inline constexpr std::array kPasteRates{
    // screen took up to 2.3 s for 1 MiB with every core busy, pausing 100 or 200 ms at a time.
    PasteRate{"Screen", kMebibyte, 4096, 5ms, 50, kScreensPause, false},
    // tmux took up to 0.84 s for 1 MiB, 4 KiB at a time some 3 ms apart, never more than 9 ms.
    PasteRate{"Tmux", kMebibyte, 4096, 3ms, 32, 9ms, false},
    // mlterm sends 1 MiB as 263 bracketed pieces of 4,000 bytes in 0.09 s, but pauses some 100 ms
    // between two now and then.
    PasteRate{"Mlterm", kMebibyte, 4000, Delay{300}, 50, 100ms, true},
};

} // namespace support
