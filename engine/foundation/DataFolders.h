#pragma once

#include <juce_core/juce_core.h>

namespace zorvan
{
// The application's two folders on this platform. Both follow HOME through the XDG
// base-directory variables, so a test that sets its own HOME gets private folders.
//
// dataDirectory(): $XDG_DATA_HOME/ZorvanDeck, by default ~/.local/share/ZorvanDeck.
//   The log, the settings file, library.db, Backups, stems, decoded, video-audio,
//   rig profiles, the MIDI map and Recordings live here. Not created by this call:
//   the logger creates it at start and each user makes its own subfolders.
//
// configDirectory(): $XDG_CONFIG_HOME/ZorvanDeck, by default ~/.config/ZorvanDeck.
//   The second ZorvanDeck folder: censor word lists and vocabularies, the sampler
//   folder with its bank, the control-signal file. Created when missing.
//
// Any thread.
juce::File dataDirectory();
juce::File configDirectory();

// The folder that holds the running executable; the tools, ffmpeg, the model files
// and the tracks folder sit here.
juce::File executableDirectory();
} // namespace zorvan
