// SPDX-License-Identifier: MIT
#pragma once

#include <span>
#include <string_view>

namespace support {

// A test's text as the bytes the decoder reads: tables spell their sequences as strings.
inline std::span<const unsigned char> Bytes(std::string_view text)
{
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast)
    return {reinterpret_cast<const unsigned char*>(text.data()), text.size()};
}

} // namespace support
