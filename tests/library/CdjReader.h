#pragma once

#include <juce_core/juce_core.h>

// Runs the independent stick reader (cdj_reader.py, standard library Python only) and
// hands back its verdict and its JSON.
namespace zorvan::cdjreader
{
struct Reading
{
    int exitCode = -1;
    juce::String violation; // its standard error, "violation: ..." when it found one
    juce::var json;         // what it printed, when it exited 0
};

Reading readStick(const juce::File& stick);
Reading readDatabase(const juce::File& pdb);
Reading readAnalysis(const juce::File& anlz);

// The element of an array whose `key` property equals `value`; void when none.
juce::var findBy(const juce::var& array, const juce::String& key, const juce::var& value);
} // namespace zorvan::cdjreader
