#pragma once

#include <juce_core/juce_core.h>

#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace zorvan
{
// One prepared SQLite statement for one call: prepared in the constructor, finalised in
// the destructor, never cached. Values go in only through the bind functions, so no
// value is ever spliced into the statement text. Parameter and column indexes are those
// of SQLite: parameters from 1, columns from 0.
//
// Reading: a NULL text reads as an empty string and a NULL number as 0; ask isNull()
// where NULL means something else.
//
// Threading: used by one thread while that thread holds the connection's lock.
class SqliteStatement
{
public:
    SqliteStatement(sqlite3* connection, const char* sql);
    ~SqliteStatement();

    SqliteStatement(const SqliteStatement&) = delete;
    SqliteStatement& operator=(const SqliteStatement&) = delete;

    // False when the statement failed to prepare (or there is no connection); every
    // other call is then harmless and step() reports failure.
    bool isValid() const { return statement != nullptr; }

    // Text is bound as UTF-8 and copied by SQLite; an empty string stays empty text.
    void bindText(int index, const juce::String& text);
    // An empty string becomes NULL.
    void bindTextOrNull(int index, const juce::String& text);
    void bindDouble(int index, double value);
    void bindInt64(int index, juce::int64 value);
    void bindNull(int index);
    // Empty data becomes NULL.
    void bindBlob(int index, const void* data, size_t size);
    // The same without a copy, for large values: the data must stay as it is until the
    // statement is reset or finalised.
    void bindBlobInPlace(int index, const void* data, size_t size);

    // One step: true when it produced a row.
    bool stepRow();
    // One step: true when the statement ran to its end.
    bool stepDone();
    // Back to the start with every parameter unbound, for running the statement again
    // within the same call (a batch of rows).
    void reset();

    bool isNull(int column) const;
    juce::String columnText(int column) const;
    // The text's UTF-8 bytes as SQLite holds them, valid until the next step or reset;
    // empty for NULL. For comparing many rows without making a string of each.
    std::string_view columnUtf8(int column) const;
    double columnDouble(int column) const;
    juce::int64 columnInt64(int column) const;
    juce::MemoryBlock columnBlob(int column) const;

private:
    sqlite3_stmt* statement = nullptr;
};
} // namespace zorvan
