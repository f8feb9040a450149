#include "tools/stems/stemnet/DilatedBranch.h"

#include "tools/stems/stemnet/LayerKernels.h"
#include "tools/stems/stemnet/ShapeCheck.h"
#include "tools/stems/stemnet/Transpose.h"

#include <algorithm>
#include <cmath>

// Each residual layer runs in three passes over the activation, all on channel-major
// columns:
//   1. z = [w_0; w_1; w_2] x, one product for the three taps; the squeezed activation
//      y (c/8 per position) adds the taps' rows at -d, 0 and +d frames.
//   2. y's statistics per row, then y normalised and through GELU in place.
//   3. the 1 x 1 expansion to 2c runs twice, a block of positions at a time: first for
//      the statistics of each row (merged block by block, so the 2c-wide activation is
//      never stored), then again to normalise, gate, scale and add into x.
namespace stemnet
{
namespace
{
constexpr float epsilon = 1e-5f;
using matrix_map = Eigen::Map<Eigen::MatrixXf>;
using const_matrix_map = Eigen::Map<const Eigen::MatrixXf>;
using const_vector_map = Eigen::Map<const Eigen::VectorXf>;
using row_map = Eigen::Map<Eigen::RowVectorXf>;

// Running statistics of one row's values, merged a column at a time (Chan's parallel
// update, stable for long rows).
struct running_statistics
{
    double count = 0.0;
    double mean = 0.0;
    double spread = 0.0; // sum of squared deviations

    void merge(double n, double blockMean, double blockSpread)
    {
        const double total = count + n;
        const double delta = blockMean - mean;
        mean += delta * n / total;
        spread += blockSpread + delta * delta * count * n / total;
        count = total;
    }

    float inverse_deviation() const { return (float)(1.0 / std::sqrt(spread / (count - 1.0) + (double)epsilon)); }
};

running_statistics* take_statistics(arena_scope& scope, long rows)
{
    static_assert(sizeof(running_statistics) % sizeof(float) == 0, "statistics in whole floats");
    auto* stats =
        reinterpret_cast<running_statistics*>(scope.take((size_t)rows * sizeof(running_statistics) / sizeof(float)));
    std::fill(stats, stats + rows, running_statistics{});
    return stats;
}

void merge_column(running_statistics& row, const float* column, long channels)
{
    const Eigen::Map<const Eigen::ArrayXf> values(column, channels);
    const float mean = values.sum() / (float)channels;
    row.merge((double)channels, (double)mean, (double)(values - mean).square().sum());
}

// Each position's (mean, 1 / deviation) from the statistics of its row.
void spread_factors(const running_statistics* stats, long rows, long positions, float* meanAt, float* inverseAt)
{
    for (long p = 0; p < positions; ++p)
    {
        const auto& s = stats[p % rows];
        meanAt[p] = (float)s.mean;
        inverseAt[p] = s.inverse_deviation();
    }
}

// v (channels x positions) normalised per position by (meanAt, inverseAt), then weight and
// bias per channel; a column at a time, which Eigen vectorises.
void normalise(float* v, long channels, long positions, const float* meanAt, const float* inverseAt,
               const float* weight, const float* bias)
{
    const Eigen::Map<const Eigen::ArrayXf> w(weight, channels);
    const Eigen::Map<const Eigen::ArrayXf> b(bias, channels);
    for (long p = 0; p < positions; ++p)
    {
        Eigen::Map<Eigen::ArrayXf> column(v + p * channels, channels);
        column = (column - meanAt[p]) * inverseAt[p] * w + b;
    }
}

void residual_layer(const separation_model& m, float* x, long C, long rows, long frames, long keptFrames, int d, int r,
                    int level, int layer, scratch_arena& arena)
{
    const long h = C / 8;
    const long positions = rows * frames;
    const long kept = rows * keptFrames;
    const long shift = (layer + 1) * rows; // the dilation, in columns
    arena_scope scope(arena);

    // 1. Kernel-3 convolution to h channels.
    const const_matrix_map w0(m.dconv_layers_0_weight[d][r][level][layer].data(), h, 3 * C);
    matrix_map stacked(scope.take((size_t)(3 * h * C)), 3 * h, C);
    for (long k = 0; k < 3; ++k)
        stacked.middleRows(k * h, h) = w0.middleCols(k * C, C);
    matrix_map z(scope.take((size_t)(3 * h * positions)), 3 * h, positions);
    z.noalias() = stacked * const_matrix_map(x, C, positions);

    matrix_map y(scope.take((size_t)(h * kept)), h, kept);
    y = z.middleRows(h, h).leftCols(kept);
    y.colwise() += const_vector_map(m.dconv_layers_0_bias[d][r][level][layer].data(), h);
    if (kept > shift)
        y.rightCols(kept - shift) += z.topRows(h).leftCols(kept - shift);
    const long ahead = std::min(kept, positions - shift);
    if (ahead > 0)
        y.leftCols(ahead) += z.bottomRows(h).middleCols(shift, ahead);

    // 2. Group norm per row, GELU.
    running_statistics* stats = take_statistics(scope, rows);
    {
        // Two passes over y (small): the mean first, then the squared deviations.
        double* sums = reinterpret_cast<double*>(scope.take((size_t)(2 * rows)));
        std::fill(sums, sums + rows, 0.0);
        for (long p = 0; p < kept; ++p)
            sums[p % rows] += (double)y.col(p).sum();
        const double count = (double)(h * keptFrames);
        for (long f = 0; f < rows; ++f)
            stats[f].mean = sums[f] / count;
        for (long p = 0; p < kept; ++p)
        {
            auto& s = stats[p % rows];
            s.spread += (double)(y.col(p).array() - (float)s.mean).square().sum();
        }
        for (long f = 0; f < rows; ++f)
            stats[f].count = count;
    }
    float* meanAt = scope.take((size_t)kept);
    float* inverseAt = scope.take((size_t)kept);
    spread_factors(stats, rows, kept, meanAt, inverseAt);
    normalise(y.data(), h, kept, meanAt, inverseAt, m.dconv_layers_1_weight[d][r][level][layer].data(),
              m.dconv_layers_1_bias[d][r][level][layer].data());
    gelu_in_place(y.data(), h * kept);

    // 3. 1 x 1 expansion, group norm, gate, scale, residual.
    const const_matrix_map w3(m.dconv_layers_3_weight[d][r][level][layer].data(), 2 * C, h);
    const const_vector_map b3(m.dconv_layers_3_bias[d][r][level][layer].data(), 2 * C);
    const long block = std::min(kept, std::max(64L, (1L << 18) / (2 * C)));
    matrix_map u(scope.take((size_t)(2 * C * block)), 2 * C, block);

    std::fill(stats, stats + rows, running_statistics{});
    for (long first = 0; first < kept; first += block)
    {
        const long n = std::min(block, kept - first);
        auto product = u.leftCols(n);
        product.noalias() = w3 * y.middleCols(first, n);
        product.colwise() += b3;
        for (long i = 0; i < n; ++i)
            merge_column(stats[(first + i) % rows], u.col(i).data(), 2 * C);
    }
    spread_factors(stats, rows, kept, meanAt, inverseAt);

    const Eigen::Map<const Eigen::ArrayXf> scale(m.dconv_layers_6_scale[d][r][level][layer].data(), C);
    const float* g4 = m.dconv_layers_4_weight[d][r][level][layer].data();
    const float* b4 = m.dconv_layers_4_bias[d][r][level][layer].data();
    for (long first = 0; first < kept; first += block)
    {
        const long n = std::min(block, kept - first);
        auto product = u.leftCols(n);
        product.noalias() = w3 * y.middleCols(first, n);
        product.colwise() += b3;
        normalise(u.data(), 2 * C, n, meanAt + first, inverseAt + first, g4, b4);
        for (long i = 0; i < n; ++i)
        {
            const float* column = u.data() + i * 2 * C;
            const Eigen::Map<const Eigen::ArrayXf> value(column, C);
            const Eigen::Map<const Eigen::ArrayXf> gate(column + C, C);
            Eigen::Map<Eigen::ArrayXf>(x + (first + i) * C, C) += scale * value * (1.0f + (-gate).exp()).inverse();
        }
    }
}

int channels_of(int level)
{
    return 48 << level;
}
} // namespace

void dilated_branch(const separation_model& model, float* x, long channels, long rows, long frames, int domain,
                    int role, int level, long kept_frames, scratch_arena& arena)
{
    if (kept_frames < 1 || kept_frames > frames)
        shape_failure("apply_dconv: cannot keep " + std::to_string(kept_frames) + " of " + std::to_string(frames) +
                      " time steps");
    residual_layer(model, x, channels, rows, frames, frames, domain, role, level, 0, arena);
    residual_layer(model, x, channels, rows, frames, kept_frames, domain, role, level, 1, arena);
}

void apply_dconv(const separation_model& model, tensor3& y, int domain, int role, int level, int length)
{
    if (domain < 0 || domain > 1 || role < 0 || role > 1 || level < 0 || level > 3)
        shape_failure("apply_dconv: no branch at domain " + std::to_string(domain) + ", role " + std::to_string(role) +
                      ", level " + std::to_string(level));
    const long C = channels_of(level);
    require_size("apply_dconv", "the activation", y.dimension(1), C, "channels");
    require_dimensions("apply_dconv", "the layer scale", model.dconv_layers_6_scale[domain][role][level][0],
                       std::array<long, 1>{C});

    // (items, C, time) -> channel-major (C, items, time): each time step's items x C slice
    // transposed.
    const long items = y.dimension(0);
    const long frames = y.dimension(2);
    tensor3 x(C, items, frames);
    for (long t = 0; t < frames; ++t)
        transpose_into(y.data() + t * items * C, items, C, x.data() + t * items * C);
    scratch_arena arena;
    dilated_branch(model, x.data(), C, items, frames, domain, role, level, length, arena);
    y.resize(items, C, (long)length);
    for (long t = 0; t < length; ++t)
        transpose_into(x.data() + t * items * C, C, items, y.data() + t * items * C);
}
} // namespace stemnet
