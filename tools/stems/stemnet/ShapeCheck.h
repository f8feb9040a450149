#pragma once

#include "tools/stems/stemnet/Crosstransformer.h"

#include <array>
#include <string>

// Shape invariants of the network's layers. Shapes are fixed by the template arguments and
// the four-source weights, so a mismatch is a programming error: the check writes one
// line on standard error and ends the process with exit code 1, before anything reads
// outside a tensor. The checks sit at the entry of each layer, never inside a loop.
namespace stemnet
{
// Writes `line` and a line end to standard error, flushes every stream and ends the
// process with exit code 1 (without running static destructors under other threads).
[[noreturn]] void shape_failure(const std::string& line);

// "(d0, d1, ...)"
std::string shape_text(const long* dims, int rank);

// Stops with "`what`: `operand` is (..), expected (..)" unless the dimensions match.
template <typename Tensor, size_t Rank>
void require_dimensions(const char* what, const char* operand, const Tensor& tensor,
                        const std::array<long, Rank>& expected)
{
    static_assert(Tensor::NumDimensions == (int)Rank, "rank of the expected shape");
    const auto& dims = tensor.dimensions();
    for (size_t i = 0; i < Rank; ++i)
        if (dims[i] != expected[i])
            shape_failure(std::string(what) + ": " + operand + " is " + shape_text(dims.data(), (int)Rank) +
                          ", expected " + shape_text(expected.data(), (int)Rank));
}

// Stops with "`what`: `operand` has N `unit`, expected M" unless actual == expected.
void require_size(const char* what, const char* operand, long actual, long expected, const char* unit);
} // namespace stemnet
