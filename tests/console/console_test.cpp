// SPDX-License-Identifier: MIT
#include "console/console.h"
#include "platform/platform.h"
#include "support/case_name.h"
#include "support/label_cases.h"
#include "text.h"

#include <array>
#include <cerrno>
#include <ostream>
#include <sstream>
#include <streambuf>
#include <string>
#include <utility>

#include <gtest/gtest.h>

namespace {

// The code page 866 form of Windows-1251 text, converted one byte at a time.
std::string ConvertedBytewise(const std::string& ansi)
{
    std::string oem;
    for (const char byte : ansi) {
        std::string one(1, byte);
        platform::CharToOemA(one.c_str(), one.data());
        oem += one;
    }
    return oem;
}

class OemLabel : public ::testing::TestWithParam<support::LabelCase> {};

TEST_P(OemLabel, KeepsItsLengthAndMatchesBytewiseConversion)
{
    const std::string label = GetParam().label;
    const std::string oem = console::ToOem(label);
    EXPECT_EQ(oem.size(), GetParam().length);
    EXPECT_EQ(oem, ConvertedBytewise(label));
    EXPECT_EQ(label, GetParam().label) << "the argument must be left as it is";
}

INSTANTIATE_TEST_SUITE_P(Labels, OemLabel, support::LabelCases(), support::CaseName());

TEST(ToOem, OfAnEmptyStringIsEmpty)
{
    EXPECT_EQ(console::ToOem(""), "");
}

TEST(ToOem, ConvertsTheRussianLettersOfTheSentence)
{
    EXPECT_EQ(console::ToOem("\xDD\xF2\xEE"), "\x9D\xE2\xAE"); // "Это"
}

TEST(WriteElement, WritesEveryNonZeroByteAsExactlyItsOneOemByte)
{
    for (unsigned byte = 1; byte < 256; ++byte) {
        std::ostringstream stream;
        console::Output out{stream};
        console::WriteElement(out, static_cast<char>(byte));
        EXPECT_EQ(stream.str(), ConvertedBytewise(std::string(1, static_cast<char>(byte))))
            << "byte " << byte;
    }
}

TEST(WriteElement, OfTheSentenceGivesWhatToOemGivesForIt)
{
    const std::string sentence = text::kSampleSentence.data();
    std::ostringstream stream;
    console::Output out{stream};
    for (const char element : sentence) {
        console::WriteElement(out, element);
    }
    EXPECT_EQ(stream.str(), console::ToOem(sentence));
}

TEST(WriteLabel, WritesTheOemFormOfTheLabel)
{
    std::ostringstream stream;
    console::Output out{stream};
    console::WriteLabel(out, text::kRemovalLabel);
    EXPECT_EQ(stream.str(), console::ToOem(text::kRemovalLabel));
    EXPECT_FALSE(out.error);
}

// A stream buffer that records what reaches it and how often it is flushed.
class RecordingBuffer : public std::stringbuf {
public:
    int flushes = 0;

protected:
    int sync() override
    {
        ++flushes;
        return std::stringbuf::sync();
    }
};

TEST(EndLine, WritesAPlainNewlineAndFlushes)
{
    RecordingBuffer buffer;
    std::ostream stream(&buffer);
    console::Output out{stream};
    console::WriteElement(out, '\xF2');
    EXPECT_EQ(buffer.flushes, 0);
    console::EndLine(out);
    EXPECT_EQ(buffer.str(), "\xE2\n");
    EXPECT_EQ(buffer.flushes, 1);
}

// A stream buffer whose every write fails as a full disk would, setting errno.
class FailingBuffer : public std::streambuf {
public:
    int failure = ENOSPC;

protected:
    int_type overflow(int_type /*character*/) override
    {
        errno = failure;
        return traits_type::eof();
    }
};

TEST(Output, KeepsTheCauseOfTheFirstFailedWrite)
{
    FailingBuffer buffer;
    std::ostream stream(&buffer);
    console::Output out{stream};
    console::WriteLabel(out, text::kInputLabel);
    ASSERT_TRUE(out.error);
    EXPECT_EQ(out.error, std::errc::no_space_on_device);

    buffer.failure = EIO;
    console::WriteElement(out, 'X');
    console::EndLine(out);
    EXPECT_EQ(out.error, std::errc::no_space_on_device);
}

TEST(Output, NotesAFailureInEachWayOfWriting)
{
    using Write = void (*)(console::Output&);
    const std::array<std::pair<const char*, Write>, 3> ways{{
        {"label", [](console::Output& out) { console::WriteLabel(out, "x"); }},
        {"element", [](console::Output& out) { console::WriteElement(out, 'x'); }},
        {"line end", [](console::Output& out) { console::EndLine(out); }},
    }};
    for (const auto& [name, write] : ways) {
        FailingBuffer buffer;
        std::ostream stream(&buffer);
        console::Output out{stream};
        write(out);
        EXPECT_EQ(out.error, std::errc::no_space_on_device) << name;
    }
}

} // namespace
