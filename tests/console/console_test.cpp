// SPDX-License-Identifier: MIT
#include "console/console.h"
#include "support/case_name.h"
#include "support/expected_output.h"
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

class OemLabel : public ::testing::TestWithParam<support::LabelCase> {};

TEST_P(OemLabel, IsTheLabelAsTheExpectedOutputBeginsItsLine)
{
    const std::string oem = console::ToOem(GetParam().label);
    EXPECT_EQ(oem.size(), GetParam().length);
    EXPECT_EQ(oem, GetParam().Oem());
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

// The code page 866 byte of an ASCII byte or a Russian letter of Windows-1251, by the published
// correspondence of the two code pages: 866 keeps ASCII, and puts А-Я and а-п in a row from 0x80
// and р-я from 0xE0.
unsigned char PublishedOemOf(unsigned char ansi)
{
    if (ansi < 0x80) {
        return ansi;
    }
    if (ansi >= 0xF0) {
        return static_cast<unsigned char>(ansi - 0xF0 + 0xE0);
    }
    return static_cast<unsigned char>(ansi - 0xC0 + 0x80);
}

TEST(WriteElement, WritesEveryNonZeroByteAsExactlyOneByte)
{
    for (unsigned byte = 1; byte < 256; ++byte) {
        std::ostringstream stream;
        console::Output out{stream};
        console::WriteElement(out, static_cast<char>(byte));
        ASSERT_EQ(stream.str().size(), 1U) << "byte " << byte;
        // The bytes 0x80 to 0xBF, signs and other alphabets' letters, are checked against iconv
        // and against Windows itself by the conversion's own tests.
        if (byte < 0x80 || byte >= 0xC0) {
            EXPECT_EQ(static_cast<unsigned char>(stream.str()[0]),
                      PublishedOemOf(static_cast<unsigned char>(byte)))
                << "byte " << byte;
        }
    }
}

TEST(WriteElement, OfTheSentenceGivesItsBytesInTheExpectedOutput)
{
    const std::string sentence = text::kSampleSentence.data();
    std::ostringstream stream;
    console::Output out{stream};
    for (const char element : sentence) {
        console::WriteElement(out, element);
    }
    const support::LabelCase& input = support::kInputLabelCase;
    EXPECT_EQ(stream.str(), support::ExpectedLine(input.line).substr(input.length));
}

TEST(WriteLabel, WritesTheLabelAsTheExpectedOutputHasIt)
{
    std::ostringstream stream;
    console::Output out{stream};
    console::WriteLabel(out, text::kRemovalLabel);
    EXPECT_EQ(stream.str(), support::kRemovalLabelCase.Oem());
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

    // Later writes that fail for another cause (reaching the buffer again, with the stream's
    // state cleared) leave the first cause in place.
    buffer.failure = EIO;
    stream.clear();
    console::WriteElement(out, 'X');
    ASSERT_TRUE(stream.fail()) << "the later write did not fail";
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
