#pragma once

#include "tests/support/TestSupport.h"
#include "tools/stems/stemnet/SeparationModel.h"

#include <gmock/gmock.h>

#include <cstdint>
#include <string>
#include <vector>

// Weights files for the stem tool's tests, written by make_weights.py (which knows the
// file format and the weight names on its own, not through the loader).
namespace zorvan::stemtest
{
// The complete four-source file the CTest fixture writes once per build.
juce::File fullWeights();

// The complete file loaded once per test program (the loader's lines swallowed); null
// when it does not load. Shared by the program's tests: one that changes a weight puts
// it back.
stemnet::separation_model* fullModel();

// Runs the generator: OUT plus options (see make_weights.py --help). True when it wrote
// the file.
bool makeWeights(const juce::File& out, const juce::StringArray& options = {});

// Several files in one run of the generator (it starts in about a second, mostly NumPy).
struct WeightsRequest
{
    juce::File out;
    juce::StringArray options;
};
bool makeWeights(const std::vector<WeightsRequest>& requests);

// One value the generator recorded: a weight's name, an index tuple and the float bits.
struct ManifestValue
{
    std::string name;
    std::vector<long> index;
    uint32_t bits = 0;
};

std::vector<ManifestValue> readManifest(const juce::File& weights);

// The lines of a text, without their line ends (the last line break adds no line).
std::vector<std::string> lines(const std::string& text);
} // namespace zorvan::stemtest
