#pragma once

#include "app/panels/library/LibraryPanel.h"
#include "engine/library/database/TrackLibrary.h"
#include "tests/support/TestSupport.h"

#include <memory>

// What the library panel tests share: a real library in a temporary folder, filled
// through its own calls, drives mounted through the drive code's seam, and a panel
// over it whose status lines are collected.
namespace zorvan::librarypaneltest
{
class LibraryRig
{
public:
    LibraryRig();
    ~LibraryRig();

    // An imported track (key is the imported key text, bpm the imported tempo).
    void add(const juce::String& path, const juce::String& title, const juce::String& artist,
             const juce::String& album = {}, const juce::String& genre = {}, const juce::String& key = {},
             double bpm = 0.0, const juce::String& source = "files");
    // An analysed track: the file is created (analysis needs its size) and analysed at a
    // tempo and key (pitch class 0-11, -1 for none).
    void analyse(const juce::File& file, double bpm, int key = -1, bool minor = false, double seconds = 200.0);
    // A crate of source "zorvan" with these paths in order; its id.
    int crate(const juce::String& name, const juce::StringArray& paths);
    int crateId(const juce::String& name);

    // Builds the panel (after the library is filled), 1000 x 500.
    LibraryPanel& makePanel();

    // A folder that the drive code sees as a mounted removable drive while plugged.
    juce::File drive(const juce::String& name) const;
    void plug(const juce::String& name);
    void unplug(const juce::String& name);

    // The crate list's rows as "kind:name" texts.
    juce::StringArray crateRowTexts() const;
    // The table's rows, each as the value of one column (1 title ... 7 source).
    juce::StringArray column(int columnId) const;
    juce::String lastStatus() const { return statuses.isEmpty() ? juce::String() : statuses[statuses.size() - 1]; }
    // Types the search text and lets the posted change reach the panel.
    void search(const juce::String& text);
    // Clicks a column header as the user would: the header tells the table after a
    // posted update, which the message loop delivers.
    void sortBy(int columnId, bool forwards);
    // Selects the first crate row with this name.
    void selectCrate(const juce::String& name);

    testkit::TempFolder folder;
    juce::File databaseFile;
    TrackLibrary library;
    std::unique_ptr<LibraryPanel> panel;
    juce::StringArray statuses;

private:
    void publishMounts();
    juce::StringArray plugged;
};
} // namespace zorvan::librarypaneltest
