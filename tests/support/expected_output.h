// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <string_view>

namespace support {

// Bytes from a string of hex digits, so that expected bytes can be stated readably in a test.
std::string FromHex(std::string_view hex);

// The 210 bytes the program writes: its six lines in code page 866, each ended by "\n".
std::string ExpectedOutput();

// The same lines with each "\n" as `lineEnd`: "\r\n" as a terminal shows them (it turns "\n"
// into "\r\n") and as the Windows runtime writes them.
std::string ExpectedOutput(std::string_view lineEnd);

} // namespace support
