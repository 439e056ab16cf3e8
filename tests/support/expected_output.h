#pragma once

#include <string>
#include <string_view>

namespace support {

// Bytes from a string of hex digits, so that expected bytes can be stated readably in a test.
std::string FromHex(std::string_view hex);

// The 210 bytes the program writes: its six lines in code page 866, each ended by "\n".
std::string ExpectedOutput();

} // namespace support
