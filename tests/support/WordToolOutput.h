#pragma once

#include <juce_core/juce_core.h>

#include <vector>

// The standard-output lines of zorvan-words, read back for tests and benchmarks.
namespace zorvan::fixtures
{
struct WordToolOutput
{
    struct Word
    {
        double t0 = 0.0, t1 = 0.0;
        juce::String text;
    };
    struct Region
    {
        double start = 0.0, end = 0.0;
        juce::StringArray words;
    };

    juce::StringArray lines; // every line, standard error's included
    std::vector<double> progress;
    std::vector<Word> words;
    std::vector<Region> regions;
    juce::String unreliable; // the whole "unreliable" line, or empty
    int done = -1;           // the number on the "done" line, -1 without one
    bool inOrder = true;     // progress, words, regions, unreliable, then done last

    juce::StringArray heardWords() const;
    const Region* regionWith(const juce::String& key) const; // null when no region names it
};

WordToolOutput parseWordToolOutput(const juce::String& output);

// Share of `spoken` found among `heard`, each heard word matched once.
double shareHeard(const juce::StringArray& spoken, const juce::StringArray& heard);
} // namespace zorvan::fixtures
