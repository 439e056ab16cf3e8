// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <iconv.h>
#include <optional>
#include <string>
#include <string_view>

namespace support {

// The C library's converter between two character sets, a second opinion on the program's own
// tables and on the tests' expected bytes.
class Iconv {
public:
    Iconv(const char* to, const char* from) : handle_(iconv_open(to, from)) {}
    Iconv(const Iconv&) = delete;
    Iconv& operator=(const Iconv&) = delete;
    Iconv(Iconv&&) = delete;
    Iconv& operator=(Iconv&&) = delete;
    ~Iconv()
    {
        if (available()) {
            iconv_close(handle_);
        }
    }

    // iconv_open reports failure as (iconv_t)-1, a pointer made from an integer.
    [[nodiscard]] bool available() const
    {
        // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast,performance-no-int-to-ptr)
        return handle_ != reinterpret_cast<iconv_t>(-1);
    }

    // `text` converted from its initial state, or nothing where the set lacks one of its
    // characters.
    std::optional<std::string> Convert(std::string_view text)
    {
        std::string in(text);
        std::string out(in.size() * 4 + 16, '\0');
        char* inPointer = in.data();
        char* outPointer = out.data();
        std::size_t inLeft = in.size();
        std::size_t outLeft = out.size();
        constexpr auto kFailed = static_cast<std::size_t>(-1);
        iconv(handle_, nullptr, nullptr, nullptr, nullptr);
        if (iconv(handle_, &inPointer, &inLeft, &outPointer, &outLeft) == kFailed || inLeft != 0) {
            return std::nullopt;
        }
        out.resize(out.size() - outLeft);
        return out;
    }

private:
    iconv_t handle_;
};

} // namespace support
