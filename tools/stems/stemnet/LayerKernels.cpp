#include "tools/stems/stemnet/LayerKernels.h"

#include "tools/stems/stemnet/Convolution.h"

#include <unsupported/Eigen/SpecialFunctions>

#include <algorithm>
#include <cstring>

namespace stemnet
{
namespace
{
using matrix_map = Eigen::Map<Eigen::MatrixXf>;
using const_matrix_map = Eigen::Map<const Eigen::MatrixXf>;
using const_vector_map = Eigen::Map<const Eigen::VectorXf>;

// Output positions per product: a patch block of about 4 MB (taps x columns), enough
// for Eigen's blocked product to run at full speed and small enough to stay in the
// last-level cache while the block's bias and activation follow.
long patch_block(long taps, long positions)
{
    return std::min(positions, std::max(64L, (1L << 20) / taps));
}

// Columns of a product block whose result (rows x columns) stays in the second-level
// cache for the gate that reads it back.
long result_block(long rows, long positions)
{
    return std::min(positions, std::max(64L, (1L << 18) / rows));
}

void copy_or_zero(float* target, const float* source, long count)
{
    if (source != nullptr)
        std::memcpy(target, source, (size_t)count * sizeof(float));
    else
        std::memset(target, 0, (size_t)count * sizeof(float));
}

// y (out x n) = value rows * sigmoid(gate rows) of u (2 out x n), a column at a time
// (Eigen vectorises a contiguous column; a block of rows it does not).
void gate_into(const matrix_map& u, long out, long n, float* y)
{
    for (long j = 0; j < n; ++j)
    {
        const float* column = u.data() + j * 2 * out;
        const Eigen::Map<const Eigen::ArrayXf> value(column, out);
        const Eigen::Map<const Eigen::ArrayXf> gate(column + out, out);
        Eigen::Map<Eigen::ArrayXf>(y + j * out, out) = value * (1.0f + (-gate).exp()).inverse();
    }
}
} // namespace

void gelu_in_place(float* values, long count)
{
    Eigen::Map<Eigen::ArrayXf> v(values, count);
    v = ((v / 1.4142135f).erf() + 1.0f) * (v * 0.5f);
}

void strided_conv_gelu(const float* x, long in, long rows, long frames, const float* weight, const float* bias,
                       long out, float* y, scratch_arena& arena)
{
    constexpr long kernel = 8, stride = 4, padding = 2;
    const long rowsOut = strided_output_size((int)rows, kernel, stride, padding, 1);
    const long positions = rowsOut * frames;
    const long taps = kernel * in;
    const long block = patch_block(taps, positions);
    arena_scope scope(arena);
    float* patches = scope.take((size_t)(taps * block));
    const const_matrix_map W(weight, out, taps);
    const const_vector_map b(bias, out);
    for (long first = 0; first < positions; first += block)
    {
        const long n = std::min(block, positions - first);
        for (long i = 0; i < n; ++i)
        {
            const long q = first + i;
            const long frame = q / rowsOut;
            const long start = (q - frame * rowsOut) * stride - padding; // first input row
            const float* source = x + frame * rows * in;
            float* column = patches + i * taps;
            if (start >= 0 && start + kernel <= rows)
                std::memcpy(column, source + start * in, (size_t)taps * sizeof(float));
            else
                for (long k = 0; k < kernel; ++k)
                {
                    const long row = start + k;
                    copy_or_zero(column + k * in, row >= 0 && row < rows ? source + row * in : nullptr, in);
                }
        }
        matrix_map Y(y + first * out, out, n);
        Y.noalias() = W * const_matrix_map(patches, taps, n);
        Y.colwise() += b;
        gelu_in_place(Y.data(), out * n);
    }
}

void pointwise_glu(const float* x, long in, long positions, const float* weight, const float* bias, long out, float* y,
                   scratch_arena& arena)
{
    const long block = result_block(2 * out, positions);
    const const_matrix_map W(weight, 2 * out, in);
    const const_vector_map b(bias, 2 * out);
    arena_scope scope(arena);
    matrix_map u(scope.take((size_t)(2 * out * block)), 2 * out, block);
    for (long first = 0; first < positions; first += block)
    {
        const long n = std::min(block, positions - first);
        auto product = u.leftCols(n);
        product.noalias() = W * const_matrix_map(x + first * in, in, n);
        product.colwise() += b;
        gate_into(u, out, n, y + first * out);
    }
}

void same_conv_glu(const float* x, const float* skip, long channels, long rows, long frames, int kernel_rows,
                   const float* weight, const float* bias, float* y, scratch_arena& arena)
{
    const long C = channels;
    const long pad = kernel_rows / 2;
    const long paddedRows = rows + 2 * pad;
    const long positions = rows * frames;
    const long chunk = kernel_rows * C; // one kernel column's taps, contiguous in the padded sum
    const long taps = 3 * chunk;

    arena_scope scope(arena);
    // x + skip with `pad` zero rows at both ends of every frame.
    float* sum = scope.take((size_t)(C * paddedRows * frames));
    for (long t = 0; t < frames; ++t)
    {
        float* frame = sum + t * paddedRows * C;
        std::memset(frame, 0, (size_t)(pad * C) * sizeof(float));
        Eigen::Map<Eigen::ArrayXf>(frame + pad * C, rows * C) =
            Eigen::Map<const Eigen::ArrayXf>(x + t * rows * C, rows * C) +
            Eigen::Map<const Eigen::ArrayXf>(skip + t * rows * C, rows * C);
        std::memset(frame + (pad + rows) * C, 0, (size_t)(pad * C) * sizeof(float));
    }

    const long block = patch_block(taps, positions);
    float* patches = scope.take((size_t)(taps * block));
    matrix_map u(scope.take((size_t)(2 * C * block)), 2 * C, block);
    const const_matrix_map W(weight, 2 * C, taps);
    const const_vector_map b(bias, 2 * C);
    for (long first = 0; first < positions; first += block)
    {
        const long n = std::min(block, positions - first);
        for (long i = 0; i < n; ++i)
        {
            const long q = first + i;
            const long t = q / rows;
            const long f = q - t * rows;
            float* column = patches + i * taps;
            for (long kw = 0; kw < 3; ++kw)
            {
                const long frame = t + kw - 1;
                copy_or_zero(column + kw * chunk,
                             frame >= 0 && frame < frames ? sum + (f + paddedRows * frame) * C : nullptr, chunk);
            }
        }
        auto product = u.leftCols(n);
        product.noalias() = W * const_matrix_map(patches, taps, n);
        product.colwise() += b;
        gate_into(u, C, n, y + first * C);
    }
}

void transposed_conv(const float* x, long in, long rows, long frames, const float* weight, const float* bias, long out,
                     long kept_rows, bool gelu, float* y, scratch_arena& arena)
{
    // Kept row 4j + m of a frame (full row 4j + m + 2) gathers tap m + 2 of input row j
    // and, for m < 2, tap m + 6 of row j - 1, for m >= 2, tap m - 2 of row j + 1. So the
    // product z = weight^T x (every tap of every input row, rows o + out k) is computed
    // per block with one input row of margin on each side, and each kept row adds two of
    // its columns.
    constexpr int own[4] = {2, 3, 4, 5};
    constexpr int neighbour[4] = {6, 7, 0, 1};
    const long taps = 8 * out;
    const long positions = rows * frames;
    const long block = result_block(taps, positions);

    arena_scope scope(arena);
    float* z = scope.take((size_t)(taps * (block + 2)));
    const auto Wt = const_matrix_map(weight, in, taps).transpose();
    const long written = std::min(4 * positions, kept_rows * frames);
    for (long first = 0; first < positions; first += block)
    {
        const long last = std::min(positions, first + block);
        const long lo = std::max(0L, first - 1);
        const long hi = std::min(positions, last + 1);
        matrix_map(z, taps, hi - lo).noalias() = Wt * const_matrix_map(x + lo * in, in, hi - lo);
        for (long q = first; q < last; ++q)
        {
            const long t = q / rows;
            const long j = q - t * rows;
            const float* column = z + (q - lo) * taps;
            for (int m = 0; m < 4; ++m)
            {
                const long row = 4 * j + m;
                if (row >= kept_rows)
                    break;
                const bool previous = m < 2;
                const bool present = previous ? j > 0 : j + 1 < rows;
                const float* a = column + own[m] * out;
                float* target = y + (row + kept_rows * t) * out;
                if (present)
                {
                    const float* c = column + (previous ? -taps : taps) + neighbour[m] * out;
                    for (long o = 0; o < out; ++o)
                        target[o] = bias[o] + a[o] + c[o];
                }
                else
                    for (long o = 0; o < out; ++o)
                        target[o] = bias[o] + a[o];
            }
        }
        if (gelu)
        {
            const long begin = 4 * first;
            const long end = std::min(4 * last, written);
            if (end > begin)
                gelu_in_place(y + begin * out, (end - begin) * out);
        }
    }
}
} // namespace stemnet
