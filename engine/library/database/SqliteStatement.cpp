/*
 * Wraps one SQLite statement from preparation to finalising, converting between JUCE types and
 * SQLite's. Callers bind values, step, then read columns of the current row, and call reset before
 * binding the next set. A statement that could not be prepared is held as a null pointer, which
 * the step and column methods test for themselves.
 */
#include "engine/library/database/SqliteStatement.h"

#include <sqlite3.h>

namespace zorvan
{
SqliteStatement::SqliteStatement(sqlite3* connection, const char* sql)
{
    // Only the first statement in the text is compiled; anything behind it is ignored. Text
    // without a statement prepares successfully but leaves the pointer null, so it too counts as
    // invalid.
    if (connection == nullptr || sqlite3_prepare_v2(connection, sql, -1, &statement, nullptr) != SQLITE_OK)
    {
        sqlite3_finalize(statement);
        statement = nullptr;
    }
}

SqliteStatement::~SqliteStatement()
{
    sqlite3_finalize(statement);
}

void SqliteStatement::bindText(int index, const juce::String& text)
{
    const auto utf8 = text.toUTF8();
    // sizeInBytes includes the terminating zero, which must not become part of the value: "abc"
    // reports 4 and binds 3 bytes.
    sqlite3_bind_text(statement, index, utf8.getAddress(), (int)utf8.sizeInBytes() - 1, SQLITE_TRANSIENT);
}

void SqliteStatement::bindTextOrNull(int index, const juce::String& text)
{
    if (text.isEmpty())
        bindNull(index);
    else
        bindText(index, text);
}

void SqliteStatement::bindDouble(int index, double value)
{
    sqlite3_bind_double(statement, index, value);
}

void SqliteStatement::bindInt64(int index, juce::int64 value)
{
    sqlite3_bind_int64(statement, index, (sqlite3_int64)value);
}

void SqliteStatement::bindNull(int index)
{
    sqlite3_bind_null(statement, index);
}

void SqliteStatement::bindBlob(int index, const void* data, size_t size)
{
    if (data == nullptr || size == 0)
        bindNull(index);
    else
        sqlite3_bind_blob64(statement, index, data, (sqlite3_uint64)size, SQLITE_TRANSIENT);
}

void SqliteStatement::bindBlobInPlace(int index, const void* data, size_t size)
{
    if (data == nullptr || size == 0)
        bindNull(index);
    else
        sqlite3_bind_blob64(statement, index, data, (sqlite3_uint64)size, SQLITE_STATIC);
}

// False means either the end of the rows or an error, so a reading loop ends the same way for
// both.
bool SqliteStatement::stepRow()
{
    return statement != nullptr && sqlite3_step(statement) == SQLITE_ROW;
}

bool SqliteStatement::stepDone()
{
    return statement != nullptr && sqlite3_step(statement) == SQLITE_DONE;
}

void SqliteStatement::reset()
{
    // sqlite3_reset keeps the bound values, so they are cleared separately; otherwise a parameter
    // skipped for the next row would repeat the previous one.
    sqlite3_reset(statement);
    sqlite3_clear_bindings(statement);
}

bool SqliteStatement::isNull(int column) const
{
    return statement == nullptr || sqlite3_column_type(statement, column) == SQLITE_NULL;
}

juce::String SqliteStatement::columnText(int column) const
{
    if (statement == nullptr)
        return {};
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
    if (text == nullptr)
        return {};
    // The length is asked for after the text, because sqlite3_column_text may convert the value
    // and so change its byte count.
    return juce::String::fromUTF8(text, sqlite3_column_bytes(statement, column));
}

std::string_view SqliteStatement::columnUtf8(int column) const
{
    if (statement == nullptr)
        return {};
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
    if (text == nullptr)
        return {};
    return {text, (size_t)sqlite3_column_bytes(statement, column)};
}

double SqliteStatement::columnDouble(int column) const
{
    return statement == nullptr ? 0.0 : sqlite3_column_double(statement, column);
}

juce::int64 SqliteStatement::columnInt64(int column) const
{
    return statement == nullptr ? 0 : (juce::int64)sqlite3_column_int64(statement, column);
}

juce::MemoryBlock SqliteStatement::columnBlob(int column) const
{
    if (statement == nullptr)
        return {};
    const auto* data = sqlite3_column_blob(statement, column);
    const auto size = sqlite3_column_bytes(statement, column);
    // SQLite returns a null pointer for a blob of length zero, so NULL and an empty blob both give
    // an empty block.
    if (data == nullptr || size <= 0)
        return {};
    return juce::MemoryBlock(data, (size_t)size);
}
} // namespace zorvan
