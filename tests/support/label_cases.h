// SPDX-License-Identifier: MIT
#pragma once

#include "support/expected_output.h"
#include "text.h"

#include <cstddef>
#include <ostream>
#include <string_view>

#include <gtest/gtest.h>

namespace support {

// The three labels with the length each must have and the line of the expected output that
// each begins, as a table for parameterised tests.
struct LabelCase {
    const char* name;
    const char* label;
    std::size_t length;
    std::size_t line;

    // The label in code page 866, as the expected output states it.
    [[nodiscard]] std::string_view Oem() const
    {
        return ExpectedLine(line).substr(0, length);
    }
    friend std::ostream& operator<<(std::ostream& out, const LabelCase& c)
    {
        return out << c.name;
    }
};

inline constexpr LabelCase kInputLabelCase{"Input", text::kInputLabel, 28, 0};
inline constexpr LabelCase kRemovalLabelCase{"Removal", text::kRemovalLabel, 25, 1};
inline constexpr LabelCase kReplacementLabelCase{"Replacement", text::kReplacementLabel, 35, 4};

inline auto LabelCases()
{
    return ::testing::Values(kInputLabelCase, kRemovalLabelCase, kReplacementLabelCase);
}

} // namespace support
