#pragma once

#include "tools/words/SpeechRecogniser.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <functional>
#include <map>
#include <vector>

// zorvan-words: transcribes one audio file and reports, one line per event on standard
// output, the words it heard ("word"), padded regions around the words of a list
// ("region"), a verdict when the transcription cannot be trusted ("unreliable") and a
// closing "done". Failures are one line on standard error and exit code 1.
//
//   zorvan-words <model> <input audio> [--threads N] [--list <words>] [--vocab <words>]
//                [--language <code>] [--pad <ms>] [--words]
//
// The application reads these lines (and only standard output), so their form, order
// and number format are fixed; everything here is free functions without state, and
// run() is the whole program, callable by the tests.
namespace zorvan::wordTool
{
// One padded span around heard words of the list.
struct Region
{
    double start = 0.0; // seconds from the start of the audio, never below 0
    double end = 0.0;
    juce::StringArray words; // normalised keys heard inside, each once, in order of first appearance
};

// Counts of every normalised key heard, one entry per key.
using WordCounts = std::map<juce::String, int>;

// Whether a finished transcription can be trusted.
struct Verdict
{
    int total = 0;       // sum of all counts
    int distinct = 0;    // number of distinct keys
    double share = 0.0;  // share of the five most frequent keys in the total
    juce::String reason; // empty when trusted
};

// The settings of one run.
struct Options
{
    bool usage = false; // fewer than two arguments: print the usage line
    juce::File model;
    juce::File input;
    int threads = 1;
    juce::File wordList;   // none when not given
    juce::File vocabulary; // none when not given
    juce::String language = "en";
    double padding = 0.12;  // seconds
    bool wordLines = false; // "word" lines in list mode too
};

constexpr int maxThreads = 32;
constexpr int maxHintEntries = 160;
constexpr double maxPadding = 2.0;
constexpr int blockFrames = 65536;

extern const char* const usageLine;

// Reads the arguments after the program name; relative paths are taken from
// workingDirectory.
Options parseCommandLine(const juce::StringArray& arguments, const juce::File& workingDirectory, int defaultThreads);

// Half the hardware threads, at least 1.
int defaultThreadCount();

// The entries of a word-list file: UTF-8 (invalid bytes become U+FFFD) or UTF-16 with a
// byte-order mark; lines split at CR, LF or CR LF, trimmed; empty lines and lines
// beginning with "#" skipped; each entry once, in file order. Unreadable reads as empty.
juce::StringArray loadWordList(const juce::File& file);

// The same, from the file's bytes.
juce::StringArray parseWordList(const void* data, size_t size);

// Letters and digits only, lower-cased: "Don't" gives "dont", "F-16" gives "f16".
// Needs a UTF-8 character locale (useUnicodeCharacterClasses) to keep non-ASCII letters.
juce::String normalise(const juce::String& text);

// The keys of list entries, empty keys dropped, each once, in entry order.
juce::StringArray normaliseList(const juce::StringArray& entries);

// Sorts by start and joins regions that overlap or touch.
std::vector<Region> merge(std::vector<Region> regions);

Verdict judge(const WordCounts& counts);

// Decodes UTF-8, replacing each invalid sequence (and NUL) with U+FFFD.
juce::String fromUtf8(const char* data, size_t size);

// Numbers in the output lines: general notation, six significant digits ("%g" in the
// C numeric locale): 12.34, 0.05, 1, 1234.57.
juce::String formatNumber(double value);

// share * 100 rounded to the nearest integer, halves to the even neighbour.
int percentOf(double share);

// Where the lines go: each call gets one line without its line feed.
struct Lines
{
    std::function<void(const juce::String&)> out; // standard output
    std::function<void(const juce::String&)> err; // standard error
};

// Standard output and standard error, each line flushed at once.
Lines standardLines();

// What the segments are reported against.
struct ReportSettings
{
    bool listMode = false;
    juce::StringArray keys; // the normalised list
    double padding = 0.12;
    bool wordLines = false;
};

// Prints the "word" lines for the segments, then the "region" lines, at most one
// "unreliable" line and "done". Returns the number given on the "done" line.
int report(const std::vector<speech::Segment>& segments, const ReportSettings& settings, const Lines& lines);

// The recognition library's progress, as a "progress" line.
void printProgress(int percent, const Lines& lines);

// The signal the recogniser hears: the mean of all channels, or for an eight-channel
// stem file the vocals (channels 6 and 7 at half gain each). Read block by block.
std::vector<float> readMono(juce::AudioFormatReader& reader, int length);

// Brings a mono signal to 16 kHz with five-point Lagrange interpolation (no filter).
std::vector<float> toRecognitionRate(std::vector<float> mono, double sampleRate);

// Makes the C library's wide-character classes (which JUCE's letter tests and case
// mapping use) cover every Unicode letter; only the character classes change, so
// numbers keep their point. True on success.
bool useUnicodeCharacterClasses();

// The whole program: parse, check, prepare, recognise, report. Returns the exit code.
int run(const juce::StringArray& arguments, const Lines& lines);
} // namespace zorvan::wordTool
