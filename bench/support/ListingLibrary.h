#pragma once

#include <juce_core/juce_core.h>

// The benchmarks' library of 50,000 tracks: 30,000 imported and analysed, 10,000
// imported only, 10,000 analysed only, each analysis with a beat list and a small
// waveform, and one crate (id 1, "Bench") of 1,000 tracks. Artists "Artist 0" to
// "Artist 996", titles "Title N", genre House, imported key 8A, analysed keys 0-11.
namespace zorvan::benchsupport
{
constexpr int importedAndAnalysed = 30000;
constexpr int importedOnly = 10000;
constexpr int analysedOnly = 10000;
constexpr int crateSize = 1000;

// The path of track i.
juce::String listingPathOf(int i);

// Fills an open library's database file in one transaction over a second connection
// (storing 40,000 analyses one by one would take longer than the measurements); each
// beat list holds beatCount beats.
void fillListingLibrary(const juce::File& database, int beatCount);
} // namespace zorvan::benchsupport
