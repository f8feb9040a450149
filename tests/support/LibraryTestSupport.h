#pragma once

#include "engine/library/database/TrackLibrary.h"
#include "tests/support/TestSupport.h"

namespace zorvan::librarytest
{
// Captures every juce::Logger line while it lives; lines may come from any thread.
class CapturedLog : public juce::Logger
{
public:
    CapturedLog();
    ~CapturedLog() override;

    juce::StringArray lines() const;
    // Lines that start with the given text.
    juce::StringArray linesStartingWith(const juce::String& prefix) const;
    void clear();

private:
    void logMessage(const juce::String& message) override;

    juce::Logger* previous = nullptr;
    juce::CriticalSection guard;
    juce::StringArray captured;
};

// Runs SQL through the sqlite3 command-line tool on a database file and returns its
// output without the trailing line break. Fails the calling test when sqlite3 fails.
juce::String sqlite(const juce::File& database, const juce::String& sql);

// The columns of a table in declaration order, comma-separated, as sqlite3 sees them.
juce::String columnsOf(const juce::File& database, const juce::String& table);

// A temporary folder with an open library at folder/library.db.
class OpenLibrary : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    juce::File track(const juce::String& name) const { return juce::File("/music/" + name); }

    // Adds an analysis row for a path the way the analysis cache does, so play-order
    // operations have something to number.
    void addAnalysedTrack(const juce::String& path);

    testkit::TempFolder folder;
    juce::File databaseFile;
    TrackLibrary library;
};
} // namespace zorvan::librarytest
