#pragma once

#include "engine/library/database/TrackLibrary.h"

#include <juce_core/juce_core.h>

#include <memory>

namespace zorvan
{
// A smart crate's rule, such as "bpm >= 120 and genre contains house", parsed once into
// a small expression tree and then tested against library tracks.
//
// Rule language: comparisons "field operator value" joined by "and", "or" and "not",
// with brackets; "and" binds tighter than "or". Fields: bpm (tempo), duration (time,
// length), title (song), artist, album, genre, key, source, path (file). Operators:
// = (==), != (<>), >, <, >=, <=, contains, startswith, endswith. Names and keywords
// are accepted in any case; values with spaces go in single or double quotation marks.
//
// Untrusted text: a rule longer than maxRuleLength characters, or nesting brackets and
// "not" deeper than maxNesting, is refused with an error, so parsing, evaluation and
// destruction never recurse beyond a small fixed depth.
//
// Pure and in memory: no file, no database, no thread. Each filter is used by one
// thread at a time; parse and isValidExpression may run on any thread.
class SmartCrateFilter
{
public:
    static constexpr int maxRuleLength = 10000;
    static constexpr int maxNesting = 100;

    struct Node
    {
        enum Kind
        {
            andNode = 0,
            orNode = 1,
            notNode = 2,
            comparison = 3
        };

        enum Field
        {
            bpm = 0,
            duration = 1,
            title = 2,
            artist = 3,
            album = 4,
            genre = 5,
            key = 6,
            source = 7,
            path = 8,
            noField = 9
        };

        int kind = comparison;
        int field = noField;
        juce::String op; // "=", "!=", "<>", ">", "<", ">=", "<=", "contains", "startswith", "endswith"
        juce::String value;
        double number = 0.0;
        bool hasNumber = false;
        std::unique_ptr<Node> left;  // first operand; the operand of not
        std::unique_ptr<Node> right; // second operand of and / or

        bool evaluate(const TrackLibrary::LibraryTrack& track) const;
    };

    // Empty: matches nothing.
    SmartCrateFilter();
    ~SmartCrateFilter();
    SmartCrateFilter(SmartCrateFilter&& other) noexcept;
    SmartCrateFilter& operator=(SmartCrateFilter&& other) noexcept;
    SmartCrateFilter(const SmartCrateFilter&) = delete;
    SmartCrateFilter& operator=(const SmartCrateFilter&) = delete;

    // On success `error` is empty and the filter holds the rule; on failure `error` says
    // what is wrong and where, and the filter is empty.
    static SmartCrateFilter parse(const juce::String& rule, juce::String& error);

    // Parses and discards; the same error text as parse.
    static bool isValidExpression(const juce::String& rule, juce::String& error);

    // False for an empty filter.
    bool matches(const TrackLibrary::LibraryTrack& track) const;

    bool isEmpty() const { return root == nullptr; }

private:
    std::unique_ptr<Node> root;
};
} // namespace zorvan
