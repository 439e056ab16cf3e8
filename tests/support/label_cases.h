// SPDX-License-Identifier: MIT
#pragma once

#include "text.h"

#include <cstddef>
#include <ostream>

#include <gtest/gtest.h>

namespace support {

// The three labels with the length each must have, as a table for parameterised tests.
struct LabelCase {
    const char* name;
    const char* label;
    std::size_t length;
    friend std::ostream& operator<<(std::ostream& out, const LabelCase& c)
    {
        return out << c.name;
    }
};

inline auto LabelCases()
{
    return ::testing::Values(LabelCase{"Input", text::kInputLabel, 28},
                             LabelCase{"Removal", text::kRemovalLabel, 25},
                             LabelCase{"Replacement", text::kReplacementLabel, 35});
}

} // namespace support
