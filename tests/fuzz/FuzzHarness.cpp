/*
 * Turns a list of seed inputs into a repeatable stream of test inputs and feeds them one at a time
 * to a target's entry. One 32-bit generator state, passed by reference, drives each random choice,
 * so adding, removing or reordering a draw changes the inputs that follow for a given seed. The
 * run loop picks a base, has it mutated, limits its size, runs it and then keeps it as a possible
 * base for the next round. Entry results are ignored: a failure shows itself by ending the
 * process, not by a return value.
 */
#include "tests/fuzz/FuzzHarness.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>

namespace zorvan::fuzz
{
namespace
{
// xorshift32: small, fast and the same on every machine.
uint32_t next(uint32_t& state)
{
    // State must not be zero: shifts and xors of zero give zero, so the generator would stay
    // there. From a non-zero state it never reaches zero.
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
}

// Gives 0 to bound - 1. A bound of 0 gives 0 without advancing the state, but 0 is then no valid
// index, so callers check for empty containers first.
size_t below(uint32_t& state, size_t bound)
{
    return bound == 0 ? 0 : next(state) % bound;
}

constexpr uint8_t boundaryBytes[] = {0x00, 0x01, 0x7f, 0x80, 0xff, 0xfe, 0x20, 0x0a, 0x0d, 0x22,
                                     0x27, 0x3c, 0x3e, 0x25, 0x5c, 0x2f, 0xc3, 0xed, 0xf0, 0x3f};

void bumpNumberInText(std::string& s, uint32_t& state)
{
    // Find a digit and replace the number it starts with a boundary value.
    std::vector<size_t> digits;
    // Only the first digit of a run counts: "a12b345" gives the positions of 1 and 3, so a long
    // number is no likelier to be picked than a short one.
    for (size_t i = 0; i < s.size(); ++i)
        if (s[i] >= '0' && s[i] <= '9' && (i == 0 || s[i - 1] < '0' || s[i - 1] > '9'))
            digits.push_back(i);
    if (digits.empty())
        return;
    const size_t start = digits[below(state, digits.size())];
    size_t end = start;
    while (end < s.size() && s[end] >= '0' && s[end] <= '9')
        ++end;
    // The values sit at or past the limits of 32-bit and 64-bit integers and of double. A minus
    // sign before the digits is not part of the match, so "-5" can become "--1".
    static const char* const numbers[] = {
        "0", "-1", "4294967295", "4294967296", "2147483648", "99999999999999999999", "1e999", "nan", "-0", "65536"};
    s.replace(start, end - start, numbers[below(state, std::size(numbers))]);
}
} // namespace

// Applies one to four edits in a row to a copy. The result can equal the input, for instance when
// an edit that needs bytes meets an empty string.
std::string mutate(const std::string& input, const std::vector<std::string>& seeds, uint32_t& state)
{
    std::string s = input;
    const int steps = 1 + int(below(state, 4));
    for (int step = 0; step < steps; ++step)
    {
        switch (below(state, 10))
        {
        case 0: // flip a bit
            if (!s.empty())
                s[below(state, s.size())] ^= char(1u << below(state, 8));
            break;
        case 1: // a boundary byte
            if (!s.empty())
                s[below(state, s.size())] = char(boundaryBytes[below(state, std::size(boundaryBytes))]);
            break;
        case 2: // insert a run of one byte
        {
            const size_t at = below(state, s.size() + 1);
            // Half of the runs are 1 to 8 bytes long, the others 1 to 300.
            const size_t length = 1 + below(state, below(state, 2) == 0 ? 8 : 300);
            s.insert(at, length, char(next(state)));
            break;
        }
        case 3: // delete a run
            if (!s.empty())
            {
                const size_t at = below(state, s.size());
                s.erase(at, 1 + below(state, std::min<size_t>(s.size() - at, 64)));
            }
            break;
        case 4: // repeat a block
            // The size limit stops repeats from growing a large input further; below it, one
            // repeat adds at most 256 bytes.
            if (!s.empty() && s.size() < (1u << 20))
            {
                const size_t at = below(state, s.size());
                const size_t length = 1 + below(state, std::min<size_t>(s.size() - at, 256));
                const std::string block = s.substr(at, length);
                s.insert(below(state, s.size() + 1), block);
            }
            break;
        case 5: // cut short
            s.resize(below(state, s.size() + 1));
            break;
        case 6: // splice with another seed
            if (!seeds.empty())
            {
                const std::string& other = seeds[below(state, seeds.size())];
                const size_t keep = below(state, s.size() + 1);
                const size_t from = below(state, other.size() + 1);
                s = s.substr(0, keep) + other.substr(from);
            }
            break;
        case 7: // overwrite 1, 2 or 4 bytes with a boundary integer (either byte order)
            // Four bytes are required because the width may be 4; the start position then has at
            // least one valid choice for each width.
            if (s.size() >= 4)
            {
                static const uint32_t values[] = {0u,      1u,      0x7fu,       0x80u,       0xffu,       0x7fffu,
                                                  0x8000u, 0xffffu, 0x7fffffffu, 0x80000000u, 0xffffffffu, 0x10000u};
                const uint32_t value = values[below(state, std::size(values))];
                const size_t width = size_t(1) << below(state, 3);
                const size_t at = below(state, s.size() - width + 1);
                const bool bigEndian = below(state, 2) == 0;
                for (size_t i = 0; i < width; ++i)
                {
                    // Only the low bytes of the value are written. 0x10000 at width 4 becomes 00
                    // 01 00 00 big-endian or 00 00 01 00 little-endian, while at width 2 it is
                    // just two zero bytes.
                    const size_t shift = 8 * (bigEndian ? width - 1 - i : i);
                    s[at + i] = char((value >> shift) & 0xffu);
                }
            }
            break;
        case 8:
            bumpNumberInText(s, state);
            break;
        default: // swap two bytes
            // The two draws may be evaluated in either order, but they share a bound and a swap is
            // symmetric, so the result is the same. Equal positions change nothing.
            if (s.size() >= 2)
                std::swap(s[below(state, s.size())], s[below(state, s.size())]);
            break;
        }
    }
    return s;
}

RunSummary runSeededMutations(const Target& target, int mutations, uint32_t seed,
                              const std::vector<std::string>& extraSeeds)
{
    std::vector<std::string> seeds = target.seeds != nullptr ? target.seeds() : std::vector<std::string>{};
    seeds.insert(seeds.end(), extraSeeds.begin(), extraSeeds.end());
    // One empty input stands in for a missing seed list, because the loop below indexes into
    // seeds.
    if (seeds.empty())
        seeds.emplace_back();

    const char* keep = std::getenv("ZORVAN_FUZZ_KEEP");
    RunSummary summary;
    auto runOne = [&](const std::string& input)
    {
        if (keep != nullptr && *keep != '\0')
        {
            // The stream closes at the end of this block, so the bytes are written out before the
            // entry runs and may crash.
            std::ofstream out(std::string(keep) + "/last-input", std::ios::binary | std::ios::trunc);
            out.write(input.data(), std::streamsize(input.size()));
        }
        // A copy of exactly the input's length, so a read past the end is caught.
        std::vector<uint8_t> bytes(input.begin(), input.end());
        target.entry(bytes.empty() ? nullptr : bytes.data(), bytes.size());
        ++summary.inputs;
        summary.largestInput = std::max(summary.largestInput, input.size());
    };

    for (const auto& s : seeds)
        runOne(s);

    uint32_t state = seed == 0 ? 0x9e3779b9u : seed;
    for (int i = 0; i < mutations; ++i)
    {
        // Mostly mutate a seed; now and then keep mutating the previous input.
        static thread_local std::string previous;
        // The i > 0 test keeps the first mutation from starting at an input left over by an
        // earlier call on this thread, which would break replay.
        const std::string& base = (i > 0 && below(state, 4) == 0) ? previous : seeds[below(state, seeds.size())];
        std::string input = mutate(base, seeds, state);
        // Inserts and splices have no size limit of their own, so chained mutations could
        // otherwise keep growing.
        if (input.size() > (4u << 20))
            input.resize(4u << 20);
        runOne(input);
        previous = std::move(input);
    }
    return summary;
}
} // namespace zorvan::fuzz
