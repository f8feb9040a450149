/*
 * Gives library tests a log they can read, a second route into the database and a fixture with an
 * open library. The log stands in for JUCE's current logger while it lives and guards its lines
 * with a lock, since messages may come from other threads. The database helpers run the sqlite3
 * program, so they see the file from outside the library's own connection.
 */
#include "tests/support/LibraryTestSupport.h"

namespace zorvan::librarytest
{
CapturedLog::CapturedLog() : previous(juce::Logger::getCurrentLogger())
{
    juce::Logger::setCurrentLogger(this);
}

CapturedLog::~CapturedLog()
{
    // Restoring the earlier logger means nested captures must end in reverse order.
    juce::Logger::setCurrentLogger(previous);
}

juce::StringArray CapturedLog::lines() const
{
    const juce::ScopedLock scopedLock(guard);
    return captured;
}

juce::StringArray CapturedLog::linesStartingWith(const juce::String& prefix) const
{
    juce::StringArray matching;
    // lines() returns a copy, so the lock is not held while filtering.
    for (const auto& line : lines())
        if (line.startsWith(prefix))
            matching.add(line);
    return matching;
}

void CapturedLog::clear()
{
    const juce::ScopedLock scopedLock(guard);
    captured.clear();
}

void CapturedLog::logMessage(const juce::String& message)
{
    const juce::ScopedLock scopedLock(guard);
    captured.add(message);
}

juce::String sqlite(const juce::File& database, const juce::String& sql)
{
    const auto result = fixtures::runProgram({"sqlite3", "-batch", database.getFullPathName(), sql}, 30000);
    // A failure is recorded but does not stop the test; the caller still gets the output.
    EXPECT_EQ(result.exitCode, 0) << "sqlite3 failed on: " << sql << "\n" << result.output;
    return result.output.trimEnd();
}

juce::String columnsOf(const juce::File& database, const juce::String& table)
{
    return sqlite(database, "SELECT group_concat(name, ',') FROM pragma_table_info('" + table + "');");
}

void OpenLibrary::SetUp()
{
    testkit::expectPrivateHome();
    databaseFile = folder.file("library.db");
    // If this fails, googletest skips the test body but still calls TearDown.
    ASSERT_TRUE(library.open(databaseFile));
}

void OpenLibrary::TearDown()
{
    library.close();
}

// Quotes in the path are doubled for SQL: O'Neil becomes O''Neil.
void OpenLibrary::addAnalysedTrack(const juce::String& path)
{
    // The library's own connection holds the file open; sqlite3 writes beside it as a
    // second process would, through the write-ahead log.
    sqlite(databaseFile, "INSERT INTO tracks (path, file_size, file_modified, analysis_version, analysed_at) "
                         "VALUES ('" +
                             path.replace("'", "''") + "', 1, 1, 5, 1);");
}
} // namespace zorvan::librarytest
