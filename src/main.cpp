// SPDX-License-Identifier: MIT
#include "console/console.h"
#include "text.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <new>
#include <string_view>
#include <vector>

namespace {

// Room for the results. The sentence must stay shorter, so that a zero always ends a result.
constexpr std::size_t kResultSize = 30;
static_assert(text::kSampleSentence.size() - 1 < kResultSize,
              "the result buffer must outlast the sentence by a zero");

// Shows the sample sentence, the sentence without 'т' and the sentence with 'о' replaced by 'X',
// each under its label, then waits for a key.
void Demonstrate(console::Output& out)
{
    const std::array<char, text::kSampleSentence.size()> sentence = text::kSampleSentence;
    std::vector<char> input;
    std::vector<char> result(kResultSize, '\0');
    std::size_t position = 0;

    for (position = 0; sentence.at(position) != '\0'; ++position) {
        input.push_back(sentence.at(position));
    }

    console::WriteLabel(out, text::kInputLabel);
    for (position = 0; position < input.size(); ++position) {
        console::WriteElement(out, input[position]);
    }
    console::EndLine(out);

    std::remove_copy(input.begin(), input.end(), result.begin(), text::kRemovedLetter);
    console::WriteLabel(out, text::kRemovalLabel);
    for (position = 0; result[position] != '\0'; ++position) {
        console::WriteElement(out, result[position]);
    }
    console::EndLine(out);
    console::EndLine(out);

    console::WriteLabel(out, text::kInputLabel);
    for (position = 0; position < input.size(); ++position) {
        console::WriteElement(out, input[position]);
    }
    console::EndLine(out);

    std::replace_copy(input.begin(), input.end(), result.begin(), text::kReplacedLetter,
                      text::kReplacementLetter);
    console::WriteLabel(out, text::kReplacementLabel);
    for (position = 0; result[position] != '\0'; ++position) {
        console::WriteElement(out, result[position]);
    }
    console::EndLine(out);
    console::EndLine(out);

    console::WaitForKey();
}

// Says on stderr why the run failed (stdout may be what failed) and gives the failing status.
int Fail(std::string_view reason)
{
    std::cerr << "sequence-demo: " << reason << '\n';
    return EXIT_FAILURE;
}

} // namespace

int main()
{
    try {
        const auto streams = console::SetUpStandardStreams();
        console::Output out{std::cout};
        Demonstrate(out);
        if (out.error) {
            return Fail("cannot write the output: " + out.error.message());
        }
    } catch (const std::bad_alloc&) {
        return Fail("out of memory");
    } catch (const std::exception& error) {
        return Fail(error.what());
    }
    return EXIT_SUCCESS;
}
