// SPDX-License-Identifier: MIT
#include "support/expected_output.h"

#include <cstddef>
#include <string>

namespace support {

std::string FromHex(std::string_view hex)
{
    std::string bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        bytes.push_back(static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
    }
    return bytes;
}

std::string ExpectedOutput()
{
    // Stated on its own, not computed by the code under test: the text converted to code page
    // 866 by another tool, one line to a string.
    return FromHex(
               // "Входная последовательность: Это очень простой тест."
               "82e5aea4ada0ef20afaee1aba5a4aea2a0e2a5abecadaee1e2ec3a20"
               "9de2ae20aee7a5adec20afe0aee1e2aea920e2a5e1e22e0a") +
           FromHex(
               // "После удаления букв 'т': Эо очень просой ес."
               "8faee1aba520e3a4a0aba5ada8ef20a1e3aaa22027e2273a20"
               "9dae20aee7a5adec20afe0aee1aea920a5e12e0a") +
           FromHex("0a") +
           FromHex(
               // "Входная последовательность: Это очень простой тест."
               "82e5aea4ada0ef20afaee1aba5a4aea2a0e2a5abecadaee1e2ec3a20"
               "9de2ae20aee7a5adec20afe0aee1e2aea920e2a5e1e22e0a") +
           FromHex(
               // "После замены букв 'о' буквами 'X': ЭтX Xчень прXстXй тест."
               "8faee1aba520a7a0aca5adeb20a1e3aaa22027ae2720a1e3aaa2a0aca8202758273a20"
               "9de2582058e7a5adec20afe058e1e258a920e2a5e1e22e0a") +
           FromHex("0a");
}

std::string ExpectedOutput(std::string_view lineEnd)
{
    std::string output;
    for (const char byte : ExpectedOutput()) {
        if (byte == '\n') {
            output += lineEnd;
        } else {
            output += byte;
        }
    }
    return output;
}

} // namespace support
