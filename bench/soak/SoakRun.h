#pragma once

#include "bench/soak/SoakReport.h"

#include <juce_core/juce_core.h>

// A soak run: the real zorvan-deck under the display and JACK server of this process's
// environment (scripts/run-isolated gives a private Xvfb and a JACK dummy server), with
// a generated library, driven for a set time with seeded random user input through real
// X events, then ended with SIGTERM and checked.
//
// Every action is logged with its time, the seed and the xdotool commands it ran, one
// line each ("<seconds> seed <seed> #<n> <action> | <control path> | <title> ::" and the
// commands' arguments apart by tabs), so that a failure can be replayed exactly from the
// log (`replay`).
namespace zorvan::soak
{
struct SoakOptions
{
    double minutes = 2.0;
    juce::uint32 seed = 52;
    juce::File program; // the zorvan-deck to run; empty: the one beside this program
    juce::File work;    // stage, logs and outputs; empty: a folder under HOME
    int trackCount = 200;
    juce::File replay; // an action log to play again instead of random input
    double memoryReferenceMinutes = 5.0;
    int startPatienceMs = 300000; // another checkout's run may hold the one-instance lock
};

SoakReport runSoak(const SoakOptions& options);
} // namespace zorvan::soak
