// SPDX-License-Identifier: MIT
#pragma once

#include "platform/posix/encoding.h"

#include <memory>
#include <streambuf>

// The console's output: code page 866 text as the console shows it. A Windows console shows the
// bytes that a program writes in its code page, 866 on a Russian system; a terminal shows them in
// its own character set, so they are turned into that set on their way there.
namespace platform::posix {

// A stream buffer that writes code page 866 text to the file descriptor `output` in the character
// set `set`: what was put since the last flush, in one write(2), which fails the stream where it
// fails, errno saying why. Code page 866 itself gets the bytes as they are. A set that cannot show
// the Russian alphabet (ASCII, Latin-1), or that the C library cannot convert to (iconv(3) needs
// a module of its own for each 8-bit set, which a system may lack), gets UTF-8, which nearly every
// terminal speaks and which needs no module. Bytes below 0x80 are the same in every set.
std::unique_ptr<std::streambuf> ConsoleOutput(const CharacterSet& set, int output);

} // namespace platform::posix
