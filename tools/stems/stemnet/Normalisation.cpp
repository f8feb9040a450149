/*
 * Group and layer normalisation and a gated linear unit over 3-D tensors. The normalisations share
 * one plan: transpose the input into a scratch tensor so that each item's or position's values are
 * contiguous, take a mean and deviation for each set, then walk the original tensor in its own
 * memory order and write the scaled values to a new result. Both group variants run one template,
 * whose flag decides whether GELU is applied to the finished value. Shapes are checked before any
 * element is read.
 */
#include "tools/stems/stemnet/Normalisation.h"

#include "tools/stems/stemnet/Gelu.h"
#include "tools/stems/stemnet/ShapeCheck.h"
#include "tools/stems/stemnet/Transpose.h"

#include <cmath>
#include <string>
#include <vector>

namespace stemnet
{
namespace
{
using tensor2 = Eigen::Tensor<float, 2, Eigen::ColMajor, long>;
using scalar = Eigen::Tensor<float, 0, Eigen::ColMajor, long>;

struct statistics
{
    float mean;
    float deviation;
};

// Eigen's full reductions sum in a tree, so a block of millions of values keeps its
// mean and spread to a few units in the last place.
template <typename Block> statistics block_statistics(const Block& block, long count, float epsilon)
{
    const scalar sum = block.sum();
    const float mean = sum() / (float)count;
    const scalar spread = (block - block.constant(mean)).square().sum();
    // The divisor is count - 1, so count must be at least 2; a single value would give 0 / 0 and a
    // NaN deviation. For the values 1, 2, 3 the spread is 2 and the variance 1. Equal values give
    // sqrt(epsilon), which keeps the later division finite when epsilon is positive.
    return {mean, std::sqrt(spread() / (float)(count - 1) + epsilon)};
}

// Refuses a weight or bias shorter than dimension `index` of x; longer ones pass and their tail
// goes unread. The index also picks the noun in the message: 1 for channels, otherwise features.
void require_per_channel(const char* what, const tensor3& x, const tensor1& weight, const tensor1& bias, int index)
{
    const long needed = x.dimension(index);
    if (weight.dimension(0) < needed || bias.dimension(0) < needed)
        shape_failure(std::string(what) + ": weight and bias of " + std::to_string(weight.dimension(0)) + " and " +
                      std::to_string(bias.dimension(0)) + " values for " + std::to_string(needed) +
                      (index == 1 ? " channels" : " features"));
}

// Normalises each item's channel groups; the element at (item, c, t) gets weight[c], bias[c].
template <bool WithGelu>
tensor3 normalise_groups(const char* what, const tensor3& x, const tensor1& weight, const tensor1& bias, int groups,
                         float epsilon)
{
    require_per_channel(what, x, weight, bias, 1);
    const long items = x.dimension(0);
    const long channels = x.dimension(1);
    const long positions = x.dimension(2);
    // groups < 1 is tested first, so the remainder is never taken by zero.
    if (groups < 1 || channels % groups != 0)
        shape_failure(std::string(what) + ": " + std::to_string(groups) + " groups do not divide " +
                      std::to_string(channels) + " channels");
    const long groupSize = channels / groups;

    // One scratch copy with each item's (channels, positions) slice side by side, so the
    // statistics read contiguous blocks wherever the items lie in x.
    tensor3 slices(channels, positions, items);
    // x stores the item index fastest, so to this call it is an items by (channels * positions)
    // matrix; once transposed, item k starts at offset k * channels * positions.
    transpose_into(x.data(), items, channels * positions, slices.data());
    std::vector<statistics> stats((size_t)(items * groups));
    for (long item = 0; item < items; ++item)
    {
        const Eigen::TensorMap<const tensor2> slice(slices.data() + item * channels * positions, channels, positions);
        for (long g = 0; g < groups; ++g)
        {
            const auto block =
                slice.slice(std::array<long, 2>{g * groupSize, 0}, std::array<long, 2>{groupSize, positions});
            stats[(size_t)(item * groups + g)] = block_statistics(block, groupSize * positions, epsilon);
        }
    }

    tensor3 result(items, channels, positions);
    for (long t = 0; t < positions; ++t)
        for (long c = 0; c < channels; ++c)
        {
            // With 8 channels in 2 groups, groupSize is 4 and channel 5 falls in group 1; for item
            // 3 its statistics sit at 3 * 2 + 1 = 7.
            const long g = c / groupSize;
            for (long item = 0; item < items; ++item)
            {
                const auto& s = stats[(size_t)(item * groups + g)];
                const float y = (x(item, c, t) - s.mean) / s.deviation * weight(c) + bias(c);
                result(item, c, t) = WithGelu ? gelu(y) : y;
            }
        }
    return result;
}
} // namespace

tensor3 group_norm(const tensor3& x, const tensor1& weight, const tensor1& bias, int groups, float epsilon)
{
    return normalise_groups<false>("group_norm", x, weight, bias, groups, epsilon);
}

tensor3 group_norm_fused_gelu(const tensor3& x, const tensor1& weight, const tensor1& bias, float epsilon)
{
    return normalise_groups<true>("group_norm_fused_gelu", x, weight, bias, 1, epsilon);
}

tensor3 layer_norm(const tensor3& x, const tensor1& weight, const tensor1& bias, float epsilon)
{
    require_per_channel("layer_norm", x, weight, bias, 2);
    const long d0 = x.dimension(0);
    const long d1 = x.dimension(1);
    const long features = x.dimension(2);

    // Each position's features side by side: (features, d0, d1).
    tensor3 vectors(features, d0, d1);
    transpose_into(x.data(), d0 * d1, features, vectors.data());
    std::vector<statistics> stats((size_t)(d0 * d1));
    for (long position = 0; position < d0 * d1; ++position)
    {
        const Eigen::TensorMap<const tensor1> vector(vectors.data() + position * features, features);
        stats[(size_t)position] = block_statistics(vector, features, epsilon);
    }

    tensor3 result(d0, d1, features);
    for (long f = 0; f < features; ++f)
        for (long i1 = 0; i1 < d1; ++i1)
            for (long i0 = 0; i0 < d0; ++i0)
            {
                // Same numbering as `position` above, with i0 fastest: for d0 = 2 the pair (1, 2)
                // reads entry 1 + 2 * 2 = 5.
                const auto& s = stats[(size_t)(i0 + d0 * i1)];
                result(i0, i1, f) = (x(i0, i1, f) - s.mean) / s.deviation * weight(f) + bias(f);
            }
    return result;
}

tensor3 glu(const tensor3& x, int dimension)
{
    if (dimension < 0 || dimension > 2)
        shape_failure("glu: no dimension " + std::to_string(dimension) + " in a 3-D tensor");
    const long size = x.dimension(dimension);
    if (size % 2 != 0)
        shape_failure("Dimension size must be evenly divisible by 2");

    std::array<long, 3> extents{x.dimension(0), x.dimension(1), x.dimension(2)};
    // A size of 6 gives two slices of extent 3, starting at 0 and 3; the other dimensions keep
    // their full extent.
    extents[(size_t)dimension] = size / 2;
    std::array<long, 3> second{0, 0, 0};
    second[(size_t)dimension] = size / 2;

    const tensor3 value = x.slice(std::array<long, 3>{0, 0, 0}, extents);
    const tensor3 gate = x.slice(second, extents);
    tensor3 result = value * (gate.constant(1.0f) + (-gate).exp()).inverse();
    return result;
}
} // namespace stemnet
