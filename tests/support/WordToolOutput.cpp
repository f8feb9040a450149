/*
 * Turns the word tool's text output into typed lists and scores the words heard against those
 * spoken. The parser goes through the lines once, sorts them by their first field and tracks
 * whether the kinds came in the expected order. Lines of an unknown kind stay in the raw list but
 * affect nothing else.
 */
#include "tests/support/WordToolOutput.h"

#include <map>

namespace zorvan::fixtures
{
juce::StringArray WordToolOutput::heardWords() const
{
    juce::StringArray all;
    for (const auto& word : words)
        all.add(word.text);
    return all;
}

// The pointer leads into the regions vector, so it lasts only while this object and that vector
// stay unchanged. The first region with the key wins.
const WordToolOutput::Region* WordToolOutput::regionWith(const juce::String& key) const
{
    for (const auto& region : regions)
        if (region.words.contains(key))
            return &region;
    return nullptr;
}

WordToolOutput parseWordToolOutput(const juce::String& output)
{
    WordToolOutput parsed;
    parsed.lines = juce::StringArray::fromLines(output.trimEnd());
    int stage = 0;
    for (const auto& line : parsed.lines)
    {
        const auto fields = juce::StringArray::fromTokens(line, " ", {});
        const auto& kind = fields[0];
        const int lineStage = kind == "progress"     ? 0
                              : kind == "word"       ? 1
                              : kind == "region"     ? 2
                              : kind == "unreliable" ? 3
                                                     : 4;
        if (lineStage == 4 && kind != "done")
            continue; // a standard-error line
        // Once false, this stays false. A word after a region fails because 1 < 2, and any known
        // line after "done" fails too, a second "done" included.
        parsed.inOrder = parsed.inOrder && lineStage >= stage && parsed.done < 0;
        stage = lineStage;
        // A word's text is all that follows the third space, so "word 1.0 1.5 good morning" keeps
        // "good morning" whole.
        if (kind == "progress")
            parsed.progress.push_back(fields[1].getDoubleValue());
        else if (kind == "word")
            parsed.words.push_back({fields[1].getDoubleValue(), fields[2].getDoubleValue(),
                                    line.fromFirstOccurrenceOf(" ", false, false)
                                        .fromFirstOccurrenceOf(" ", false, false)
                                        .fromFirstOccurrenceOf(" ", false, false)});
        else if (kind == "region")
            parsed.regions.push_back({fields[1].getDoubleValue(), fields[2].getDoubleValue(),
                                      juce::StringArray::fromTokens(fields[3], ",", {})});
        else if (kind == "unreliable")
            parsed.unreliable = line;
        else
            parsed.done = fields[1].getIntValue();
    }
    return parsed;
}

// Order plays no part, but repeats do: spoken "a a b" against heard "a b c" finds two of three, as
// the single heard "a" is used up.
double shareHeard(const juce::StringArray& spoken, const juce::StringArray& heard)
{
    std::map<juce::String, int> available;
    for (const auto& word : heard)
        ++available[word];
    int found = 0;
    for (const auto& word : spoken)
        if (available[word] > 0)
        {
            --available[word];
            ++found;
        }
    // No spoken words give 0 rather than a division by zero.
    return spoken.isEmpty() ? 0.0 : (double)found / spoken.size();
}
} // namespace zorvan::fixtures
