// SPDX-License-Identifier: MIT
#include "platform/platform.h"

#include <iostream>
#include <memory>
#include <streambuf>
#include <string>

#include <gtest/gtest.h>

namespace {

// A console's stream buffer that keeps what it is given until it is flushed, as the program's
// own does, and tells what was flushed.
class Console : public std::streambuf {
public:
    explicit Console(std::string& flushed) : flushed_(flushed) {}

protected:
    int_type overflow(int_type byte) override
    {
        pending_ += traits_type::to_char_type(byte);
        return byte;
    }
    int sync() override
    {
        flushed_ += pending_;
        pending_.clear();
        return 0;
    }

private:
    std::string& flushed_;
    std::string pending_;
};

// What the program wrote last goes on to the console before std::cout has its own buffer back,
// and that buffer is the one that std::cout had before.
TEST(StandardStreams, HandOnTheLastTextThenGiveStandardOutputBack)
{
    std::streambuf* const own = std::cout.rdbuf();
    std::string flushed;
    {
        const platform::StandardStreams streams(std::make_unique<Console>(flushed));
        std::cout << "not flushed";
        EXPECT_EQ(flushed, "");
        EXPECT_NE(std::cout.rdbuf(), own);
    }
    EXPECT_EQ(flushed, "not flushed");
    EXPECT_EQ(std::cout.rdbuf(), own);
}

// Where the console needs no buffer of its own, std::cout keeps its own.
TEST(StandardStreams, LeaveStandardOutputAloneWithoutAConsoleBuffer)
{
    std::streambuf* const own = std::cout.rdbuf();
    {
        const platform::StandardStreams streams;
        EXPECT_EQ(std::cout.rdbuf(), own);
    }
    EXPECT_EQ(std::cout.rdbuf(), own);
}

} // namespace
