/*
 * Turns a rule text into a tree of comparisons and answers whether a track satisfies it. parse
 * checks the text's length, hands it to Parser and keeps the tree only when the whole text was
 * used up. Parser looks at one token at a time: advance replaces it, while expression, term and
 * factor call one another to build nodes, passing a null pointer upwards once fail has recorded an
 * error. evaluate then walks the tree, sending tempo and duration to compareNumbers and the
 * remaining fields to compareTexts. Matching leaves the tree unchanged, so one filter can be
 * tested against many tracks.
 */
#include "engine/library/database/SmartCrateFilter.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace zorvan
{
namespace
{
// A comparison's numbers are equal when they differ by less than this.
constexpr double numberTolerance = 0.05;

struct FieldName
{
    const char* name;
    int field;
};

// Several words may lead to one field, so tempo and bpm build the same node. Entries must be in
// lower case, because fieldNamed lowers the typed word and then compares exactly.
constexpr FieldName fieldNames[] = {
    {"bpm", SmartCrateFilter::Node::bpm},           {"tempo", SmartCrateFilter::Node::bpm},
    {"duration", SmartCrateFilter::Node::duration}, {"time", SmartCrateFilter::Node::duration},
    {"length", SmartCrateFilter::Node::duration},   {"title", SmartCrateFilter::Node::title},
    {"song", SmartCrateFilter::Node::title},        {"artist", SmartCrateFilter::Node::artist},
    {"album", SmartCrateFilter::Node::album},       {"genre", SmartCrateFilter::Node::genre},
    {"key", SmartCrateFilter::Node::key},           {"source", SmartCrateFilter::Node::source},
    {"path", SmartCrateFilter::Node::path},         {"file", SmartCrateFilter::Node::path},
};

int fieldNamed(const juce::String& word)
{
    const auto lower = word.toLowerCase();
    for (const auto& entry : fieldNames)
        if (lower == entry.name)
            return entry.field;
    // Field values start at 0, so a negative result cannot be mistaken for a field.
    return -1;
}

bool isAsciiDigit(juce::juce_wchar c)
{
    return c >= '0' && c <= '9';
}

// Letters of any script count: JUCE's test follows the C library's locale, which
// leaves out every non-ASCII letter in the default "C" locale.
bool isLetter(juce::juce_wchar c)
{
    if (c < 0x80)
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    return !juce::CharacterFunctions::isWhitespace(c);
}

// The punctuation keeps values such as F# or hip-hop in one word without quotation marks. Brackets
// and the characters of the operators are left out, so bpm>120 splits into three tokens without
// blanks.
bool isWordCharacter(juce::juce_wchar c)
{
    return isLetter(c) || isAsciiDigit(c) || c == '#' || c == '-' || c == '.' || c == '/' || c == '_';
}

enum class TokenKind
{
    end,
    word,
    quoted,
    number,
    op,
    open,
    close
};

struct Token
{
    TokenKind kind = TokenKind::end;
    juce::String text;
    // Filled in only for the number kind; it stays 0 for the others.
    double number = 0.0;
    int position = 1; // of the first character, counted from 1
};

// Recursive descent over the rule's characters (decoded once, so a position is an index).
class Parser
{
public:
    explicit Parser(const juce::String& rule)
    {
        for (auto p = rule.getCharPointer(); !p.isEmpty();)
            text.push_back(p.getAndAdvance());
    }

    // Loads the first token before descending, because the grammar methods expect one to be
    // waiting. A tree can come back while text is left over, so the caller must also check that
    // current() is the end token.
    std::unique_ptr<SmartCrateFilter::Node> parseRule()
    {
        advance();
        return expression();
    }

    const Token& current() const { return token; }
    const juce::String& firstError() const { return error; }

private:
    using Node = SmartCrateFilter::Node;

    juce::String slice(size_t from, size_t to) const
    {
        // The characters are not terminated, so an empty range must not be read at all.
        if (from >= to)
            return {};
        return juce::String(juce::CharPointer_UTF32(reinterpret_cast<const juce::juce_wchar*>(text.data() + from)),
                            juce::CharPointer_UTF32(reinterpret_cast<const juce::juce_wchar*>(text.data() + to)));
    }

    // Skips blanks and replaces the current token with the next one, leaving position just behind
    // it. Once the text is used up the token stays at kind end, however often this is called.
    void advance()
    {
        while (position < text.size() && juce::CharacterFunctions::isWhitespace(text[position]))
            ++position;

        token = {};
        // At the end of the text this is one past the last character: "bpm >" reports its missing
        // value at character 6.
        token.position = (int)position + 1;
        if (position >= text.size())
            return;

        const auto c = text[position];
        const auto next = position + 1 < text.size() ? text[position + 1] : 0;
        const size_t start = position;

        if (c == '"' || c == '\'')
        {
            // Only the same mark closes the text, so an apostrophe may stand inside double marks.
            // There is no escape character, and a text left unclosed runs to the end of the rule.
            size_t close = start + 1;
            while (close < text.size() && text[close] != c)
                ++close;
            token.kind = TokenKind::quoted;
            token.text = slice(start + 1, close);
            position = close < text.size() ? close + 1 : close;
            return;
        }
        if (c == '(' || c == ')')
        {
            token.kind = c == '(' ? TokenKind::open : TokenKind::close;
            token.text = c == '(' ? "(" : ")";
            ++position;
            return;
        }
        // The two-character operators come first; otherwise ">=" would be read as ">" and leave
        // "=" behind as a separate token.
        for (const char* op : {">=", "<=", "!=", "<>", "==", "=", ">", "<"})
        {
            const auto length = std::char_traits<char>::length(op);
            bool same = start + length <= text.size();
            for (size_t i = 0; same && i < length; ++i)
                same = text[start + i] == (juce::juce_wchar)op[i];
            if (same)
            {
                token.kind = TokenKind::op;
                token.text = op;
                position += length;
                return;
            }
        }
        if (isAsciiDigit(c) || (c == '.' && isAsciiDigit(next)))
        {
            while (position < text.size() && (isAsciiDigit(text[position]) || text[position] == '.'))
                ++position;
            // A letter straight after the digits makes the whole run a word, so the key 8A stays
            // in one piece while 128 becomes a number.
            if (position < text.size() && isLetter(text[position]))
            {
                while (position < text.size() && isWordCharacter(text[position]))
                    ++position;
                token.kind = TokenKind::word;
                token.text = slice(start, position);
                return;
            }
            token.kind = TokenKind::number;
            token.text = slice(start, position);
            token.number = token.text.getDoubleValue();
            return;
        }
        if (isWordCharacter(c))
        {
            while (position < text.size() && isWordCharacter(text[position]))
                ++position;
            token.kind = TokenKind::word;
            token.text = slice(start, position);
            return;
        }
        // Any other character becomes a word of its own. Stepping over it guarantees progress, and
        // the grammar then either takes it as a value or names it in an error.
        token.kind = TokenKind::word;
        token.text = slice(start, start + 1);
        ++position;
    }

    bool isKeyword(const char* word) const
    {
        // Quoted text has its own kind, so "and" in quotation marks is not taken for a keyword.
        return token.kind == TokenKind::word && token.text.equalsIgnoreCase(word);
    }

    std::unique_ptr<Node> fail(const juce::String& message)
    {
        // The first message is kept, since it lies nearest the cause. Its position is that of the
        // current token, so callers must fail before advancing past the token they complain about.
        if (error.isEmpty())
            error = message + " (at character " + juce::String(token.position) + ")";
        return nullptr;
    }

    static std::unique_ptr<Node> join(int kind, std::unique_ptr<Node> left, std::unique_ptr<Node> right)
    {
        auto node = std::make_unique<Node>();
        node->kind = kind;
        node->left = std::move(left);
        node->right = std::move(right);
        return node;
    }

    // Handles the loosest level. Each operand is a whole term, so "a or b and c" becomes a or (b
    // and c); a longer chain groups from the left, as (a or b) or c.
    std::unique_ptr<Node> expression()
    {
        auto tree = term();
        while (tree != nullptr && isKeyword("or"))
        {
            advance();
            auto right = term();
            if (right == nullptr)
                return nullptr;
            tree = join(Node::orNode, std::move(tree), std::move(right));
        }
        return tree;
    }

    std::unique_ptr<Node> term()
    {
        auto tree = factor();
        while (tree != nullptr && isKeyword("and"))
        {
            advance();
            auto right = factor();
            if (right == nullptr)
                return nullptr;
            tree = join(Node::andNode, std::move(tree), std::move(right));
        }
        return tree;
    }

    // Reads one operand: a negation, a bracketed expression or a comparison. The recursion of the
    // grammar passes through here, which is why the nesting is counted in this one place.
    std::unique_ptr<Node> factor()
    {
        if (isKeyword("not") || token.kind == TokenKind::open)
        {
            // Brackets and "not" share the count. With a limit of 100, the hundredth open level is
            // accepted and the next one is refused; levels already closed no longer count.
            if (nesting >= SmartCrateFilter::maxNesting)
                return fail("the rule nests too deeply");
            ++nesting;
            auto tree = isKeyword("not") ? negation() : bracketed();
            --nesting;
            return tree;
        }
        if (token.kind == TokenKind::word)
            return comparison();
        if (token.kind == TokenKind::end)
            return fail("expected a field name");
        return fail("expected a field name, found \"" + token.text + "\"");
    }

    // Takes just one factor, so "not" binds tighter than "and": "not a and b" means (not a) and b.
    std::unique_ptr<Node> negation()
    {
        advance();
        auto operand = factor();
        if (operand == nullptr)
            return nullptr;
        return join(Node::notNode, std::move(operand), nullptr);
    }

    std::unique_ptr<Node> bracketed()
    {
        advance();
        auto inner = expression();
        if (inner == nullptr)
            return nullptr;
        if (token.kind != TokenKind::close)
            return fail("expected a closing bracket");
        advance();
        return inner;
    }

    std::unique_ptr<Node> comparison()
    {
        // Copied because advance overwrites the token, and the later error message still needs the
        // word.
        const auto fieldWord = token.text;
        const int field = fieldNamed(fieldWord);
        if (field < 0)
            return fail("unknown field \"" + fieldWord +
                        "\" - try bpm, duration, title, artist, album, genre, key, source or path");
        advance();

        juce::String op;
        juce::String opAsTyped;
        if (token.kind == TokenKind::op)
        {
            // The node stores "=" for both spellings, while error messages quote what was typed.
            opAsTyped = token.text;
            op = token.text == "==" ? juce::String("=") : token.text;
        }
        else if (isKeyword("contains") || isKeyword("startswith") || isKeyword("endswith"))
        {
            op = opAsTyped = token.text.toLowerCase();
        }
        else
        {
            return fail("expected a comparison after \"" + fieldWord + "\"");
        }
        advance();

        // Any word is accepted here, even a keyword, so "title contains not" is a complete
        // comparison.
        if (token.kind != TokenKind::word && token.kind != TokenKind::quoted && token.kind != TokenKind::number)
            return fail("expected a value after \"" + opAsTyped + "\"");

        auto node = std::make_unique<Node>();
        node->kind = Node::comparison;
        node->field = field;
        node->op = op;
        node->value = token.text;
        // Only an unquoted number counts. For bpm = "128" the text is kept, and leadingNumber
        // reads it when a track is tested.
        node->hasNumber = token.kind == TokenKind::number;
        node->number = node->hasNumber ? token.number : 0.0;
        advance();
        return node;
    }

    std::vector<juce::juce_wchar> text;
    size_t position = 0;
    Token token;
    juce::String error;
    int nesting = 0;
};

// The number a text starts with (after blanks and a plus sign), 0 when it starts with none.
// Parsed without the locale and without overflow: 1e999 is infinite, 1e-999 is 0.
double leadingNumber(const juce::String& value)
{
    const auto text = value.trimStart().toStdString();
    const char* first = text.data();
    // std::from_chars refuses a leading plus sign, so it is stepped over first. It stops at the
    // first character that does not fit, so "128bpm" gives 128.
    const char* last = first + text.size();
    if (first != last && *first == '+')
        ++first;
    double number = 0.0;
    const auto [end, error] = std::from_chars(first, last, number);
    if (error == std::errc::result_out_of_range)
    {
        // On a range error from_chars leaves number untouched and does not tell too large from too
        // small, so the sign of the exponent decides: -1e999 becomes minus infinity.
        const std::string digits(first, end);
        const bool tiny = digits.find("e-") != std::string::npos || digits.find("E-") != std::string::npos;
        const bool negative = *first == '-';
        return tiny ? 0.0 : (negative ? -HUGE_VAL : HUGE_VAL);
    }
    return error == std::errc() ? number : 0.0;
}

// General notation, six significant digits, no trailing zeros: 8, 1.5, 1.23457e+06.
juce::String numberAsText(double number)
{
    char buffer[32];
    std::snprintf(buffer, sizeof(buffer), "%g", number);
    return buffer;
}

bool compareNumbers(const juce::String& op, double trackValue, double ruleValue)
{
    if (op == ">")
        return trackValue > ruleValue;
    if (op == "<")
        return trackValue < ruleValue;
    if (op == ">=")
        return trackValue >= ruleValue;
    if (op == "<=")
        return trackValue <= ruleValue;
    // The tolerance applies to equality only. A track at 127.96 satisfies "= 128", being 0.04
    // away, but not ">= 128".
    const bool differ = std::abs(trackValue - ruleValue) >= numberTolerance;
    if (op == "!=" || op == "<>")
        return differ;
    return !differ; // "=", contains, startswith, endswith
}

// Case is ignored throughout. The ordering operators compare character by character, not by
// numeric value, so "10A" sorts before "9A".
bool compareTexts(const juce::String& op, const juce::String& trackText, const juce::String& ruleText)
{
    if (op == "contains")
        return trackText.containsIgnoreCase(ruleText);
    if (op == "startswith")
        return trackText.startsWithIgnoreCase(ruleText);
    if (op == "endswith")
        return trackText.endsWithIgnoreCase(ruleText);
    if (op == "!=" || op == "<>")
        return !trackText.equalsIgnoreCase(ruleText);
    if (op == ">")
        return trackText.compareIgnoreCase(ruleText) > 0;
    if (op == "<")
        return trackText.compareIgnoreCase(ruleText) < 0;
    if (op == ">=")
        return trackText.compareIgnoreCase(ruleText) >= 0;
    if (op == "<=")
        return trackText.compareIgnoreCase(ruleText) <= 0;
    return trackText.equalsIgnoreCase(ruleText);
}

// Returns a reference into the track, so the result must not outlive it. Callers deal with the
// numeric fields beforehand, as the default branch would give them the path.
const juce::String& textOf(const TrackLibrary::LibraryTrack& track, int field)
{
    switch (field)
    {
    case SmartCrateFilter::Node::title:
        return track.title;
    case SmartCrateFilter::Node::artist:
        return track.artist;
    case SmartCrateFilter::Node::album:
        return track.album;
    case SmartCrateFilter::Node::genre:
        return track.genre;
    case SmartCrateFilter::Node::key:
        return track.camelotKey.isNotEmpty() ? track.camelotKey : track.key;
    case SmartCrateFilter::Node::source:
        return track.source;
    default:
        return track.path;
    }
}
} // namespace

// Walks the tree recursively and stops early: the right side of "and" or "or" is visited only when
// the left side has not settled the answer.
bool SmartCrateFilter::Node::evaluate(const TrackLibrary::LibraryTrack& track) const
{
    switch (kind)
    {
    case andNode:
        return left != nullptr && left->evaluate(track) && right != nullptr && right->evaluate(track);
    case orNode:
        return (left != nullptr && left->evaluate(track)) || (right != nullptr && right->evaluate(track));
    case notNode:
        return left == nullptr || !left->evaluate(track);
    default:
        break;
    }

    if (field == bpm || field == duration)
    {
        // A tempo from analysis takes precedence; the track's other bpm value serves only when
        // there is none above 0.
        const double trackValue =
            field == bpm ? (track.analysedBpm > 0.0 ? track.analysedBpm : track.bpm) : track.durationSeconds;
        // An unknown value fails the comparison whatever the operator, "!=" included. Under "not"
        // that turns round: "not bpm > 120" matches a track without a tempo. Written as a
        // negation, the test also catches NaN.
        if (!(trackValue > 0.0))
            return false;
        return compareNumbers(op, trackValue, hasNumber ? number : leadingNumber(value));
    }
    // An unquoted number is turned back into text first, so title contains 007 looks for "7"; in
    // quotation marks the zeros are kept.
    return compareTexts(op, textOf(track, field), hasNumber ? numberAsText(number) : value);
}

SmartCrateFilter::SmartCrateFilter() = default;
SmartCrateFilter::~SmartCrateFilter() = default;
SmartCrateFilter::SmartCrateFilter(SmartCrateFilter&& other) noexcept = default;
SmartCrateFilter& SmartCrateFilter::operator=(SmartCrateFilter&& other) noexcept = default;

SmartCrateFilter SmartCrateFilter::parse(const juce::String& rule, juce::String& error)
{
    error.clear();
    SmartCrateFilter filter;
    if (rule.trim().isEmpty())
    {
        error = "the rule is empty";
        return filter;
    }
    // Tested before Parser decodes the text, so an overlong rule costs no parsing.
    if (rule.length() > maxRuleLength)
    {
        error = "the rule is too long";
        return filter;
    }

    Parser parser(rule);
    auto tree = parser.parseRule();
    if (tree == nullptr)
    {
        error = parser.firstError().isNotEmpty() ? parser.firstError() : juce::String("could not read the rule");
        return filter;
    }
    // A complete tree followed by more text is refused too. In "bpm > 120 genre = house" the tree
    // ends after 120, and the error names "genre" at character 11.
    if (parser.current().kind != TokenKind::end)
    {
        error = "unexpected \"" + parser.current().text + "\" (at character " +
                juce::String(parser.current().position) + ")";
        return filter;
    }
    filter.root = std::move(tree);
    return filter;
}

bool SmartCrateFilter::isValidExpression(const juce::String& rule, juce::String& error)
{
    return !parse(rule, error).isEmpty();
}

bool SmartCrateFilter::matches(const TrackLibrary::LibraryTrack& track) const
{
    return root != nullptr && root->evaluate(track);
}
} // namespace zorvan
