#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <vector>

namespace zorvan
{
// The per-track analysis file that CDJ players read beside the device database
// ("ANLZ0000.DAT" under PIONEER/USBANLZ): the track's path on the stick, its beat grid,
// memory and hot cues with the saved loop, and a 400-column waveform preview.
//
// File layout (all numbers big-endian): a 28-byte PMAI header holding the file length,
// then tagged sections, each with its header length and total length: PPTH (path,
// UTF-16BE), PQTZ (beats), PCOB memory cues, PCOB hot cues (each cue a 56-byte PCPT
// entry) and, once a preview is set, PWAV.
//
// Threading: a writer is one caller's value; gridFromTempo and inspect are stateless.
// Any thread.
class AnlzWriter
{
public:
    struct Beat
    {
        int beatInBar = 1;  // 1 to 4
        double tempo = 0.0; // beats per minute
        double time = 0.0;  // seconds from the start of the audio
    };

    struct Cue
    {
        double start = 0.0;   // seconds
        int hotCueNumber = 0; // 1 to 8 are hot cues A to H; 0 or less a memory cue
        double loopEnd = 0.0; // seconds, loops only
        uint8_t type = 0;     // 0 point cue, 1 loop
    };

    // What inspect read back.
    struct Summary
    {
        juce::String path;
        int beats = 0; // as PQTZ states it
        int memoryCues = 0;
        int hotCues = 0;
        int previewBytes = 0;       // as PWAV states it
        double firstBeat = 0.0;     // seconds
        double lastBeat = 0.0;      // seconds
        juce::StringArray sections; // tags in file order
        juce::String problem;       // empty when every check passed
    };

    static constexpr int previewColumns = 400;
    static constexpr int maxBeats = 250000;

    // A constant-tempo grid from the earliest beat at or after 0 s in phase with
    // firstBeat up to the duration; empty for a tempo or duration that is not above 0.
    static std::vector<Beat> gridFromTempo(double bpm, double firstBeat, double duration);

    // Heights (0..31) and whiteness (0..7) per column; missing entries count as 0.
    void setWaveformPreview(std::vector<uint8_t> heights, std::vector<uint8_t> whiteness);
    bool hasPreview() const { return previewSet; }
    const std::vector<uint8_t>& getPreview() const { return preview; }

    // The whole file as write lays it out.
    juce::MemoryBlock build() const;

    // Writes the file; an existing file is replaced only by a complete new one. Logs
    // "anlz: cannot write ..." on failure.
    bool write(const juce::File& file) const;

    // Reads a file back and checks its sections; never reads outside the file.
    static Summary inspect(const juce::File& file);
    static Summary inspect(const void* data, size_t size);

    // Set by the caller.
    juce::String path; // "/Contents/<artist folder>/<file name>"
    std::vector<Beat> beats;
    std::vector<Cue> cues;

private:
    std::vector<uint8_t> preview;
    bool previewSet = false;
};
} // namespace zorvan
