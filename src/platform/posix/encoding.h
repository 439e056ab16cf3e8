// SPDX-License-Identifier: MIT
#pragma once

#include "platform/posix/decoder.h"

namespace platform::posix {

// How the terminal on standard input sends the characters beyond ASCII, as its IUTF8 flag and the
// locale's name together tell; read before the wait changes the terminal, from the background
// too.
Encoding TerminalEncoding();

} // namespace platform::posix
