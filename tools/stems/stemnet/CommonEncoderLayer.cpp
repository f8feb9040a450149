/*
 * Runs one transformer layer on raw column-major buffers in which the channels of each position
 * lie side by side. The tensor entry points check shapes, transpose into that layout, call
 * encoder_layer and transpose back. Inside, each of the two sub-blocks normalises a copy of x,
 * computes from the copy and adds a scaled result to x, so the order of the steps matters: the
 * feed-forward block must see x with attention already added. Working buffers come from one arena
 * scope and some are reused once their contents have been consumed.
 */
#include "tools/stems/stemnet/CommonEncoderLayer.h"

#include "tools/stems/stemnet/LayerKernels.h"
#include "tools/stems/stemnet/ShapeCheck.h"
#include "tools/stems/stemnet/Transpose.h"

#include <algorithm>
#include <cmath>

namespace stemnet
{
namespace
{
using matrix_map = Eigen::Map<Eigen::MatrixXf>;
using const_matrix_map = Eigen::Map<const Eigen::MatrixXf>;
using const_vector_map = Eigen::Map<const Eigen::VectorXf>;

using strided_map = Eigen::Map<Eigen::MatrixXf, 0, Eigen::OuterStride<>>;
using const_strided_map = Eigen::Map<const Eigen::MatrixXf, 0, Eigen::OuterStride<>>;

// Queries whose scores (keys x queries) are computed, softmaxed and applied together:
// a block of scores of about 4 MB.
long query_block(long keys, long queries)
{
    // The budget is 2^20 floats, rounded down to a multiple of 16 queries, at least 32 and at most
    // all of them. With 1000 keys: 1048576 / 1000 = 1048, rounded to 1040, so 2500 queries run as
    // 1040, 1040 and 420. With 40000 keys the quotient 26 rounds to 16 and the floor of 32
    // applies. keys is a divisor and must not be 0.
    return std::min(queries, std::max(32L, (1L << 20) / keys / 16 * 16));
}

// y = weight * x + bias (bias added to every column).
template <typename Target, typename Weight, typename Bias>
void project(Target&& y, const Weight& weight, const Bias& bias, const const_matrix_map& x)
{
    // noalias writes the product straight into y without a temporary, so y must not overlap x.
    y.noalias() = weight * x;
    y.colwise() += bias;
}

// The attention of the queries Q (C x T, already divided by sqrt(d)) to keys K and
// values V (C x Tk), head by head over rows of d = C / heads, into A (C x T).
void attend(const const_strided_map& queries, const const_strided_map& keys, const const_strided_map& values, float* A,
            int heads, arena_scope& scope)
{
    const long C = queries.rows();
    const long T = queries.cols();
    const long Tk = keys.cols();
    const long d = C / heads;
    const long block = query_block(Tk, T);
    // Sized for a full block and reused by every block and head; a shorter last block uses only
    // the leading n columns.
    matrix_map scores(scope.take((size_t)(Tk * block)), Tk, block);
    Eigen::Map<Eigen::RowVectorXf> sums(scope.take((size_t)block), block);
    matrix_map out(A, C, T);
    for (long first = 0; first < T; first += block)
    {
        const long n = std::min(block, T - first);
        auto s = scores.leftCols(n);
        for (int h = 0; h < heads; ++h)
        {
            // Column j holds query j's scores over the keys, so each softmax runs down
            // one contiguous column.
            s.noalias() = keys.middleRows(h * d, d).transpose() * queries.block(h * d, first, d, n);
            for (long j = 0; j < n; ++j)
            {
                auto column = s.col(j).array();
                // Subtracting the column's maximum leaves the softmax unchanged but makes the
                // largest exponent 0, so exp cannot overflow and the sum is at least 1. Scores 2
                // and 0 become 1 and about 0.135, with sum 1.135.
                column = (column - column.maxCoeff()).exp();
                sums(j) = column.sum();
            }
            auto head = out.block(h * d, first, d, n);
            head.noalias() = values.middleRows(h * d, d) * s;
            // The softmax's division is done here, on the d results of each query instead of on
            // its Tk scores; the product is linear in the scores, so the outcome is the same.
            head.array().rowwise() /= sums.head(n).array();
        }
    }
}

// x += scale * (weight2 * GELU(weight1 * y + bias1) + bias2) per row, a block of
// positions at a time: the hidden block (F x n) stays in cache between the products.
void feed_forward(float* x, const float* y, long C, long T, const encoder_layer_weights& w, arena_scope& scope)
{
    const long F = w.linear1_weight.rows();
    const long block = std::min(T, 256L);
    matrix_map hidden(scope.take((size_t)(F * block)), F, block);
    matrix_map out(scope.take((size_t)(C * block)), C, block);
    for (long first = 0; first < T; first += block)
    {
        const long n = std::min(block, T - first);
        auto h = hidden.leftCols(n);
        project(h, w.linear1_weight, w.linear1_bias, const_matrix_map(y + first * C, C, n));
        // The first n columns of hidden are contiguous, so F * n values cover exactly this block
        // and no stale columns from an earlier one.
        gelu_in_place(hidden.data(), F * n);
        auto o = out.leftCols(n);
        o.noalias() = w.linear2_weight * h;
        o.colwise() += w.linear2_bias;
        matrix_map(x + first * C, C, n).array() += o.array().colwise() * w.gamma_2.array();
    }
}

// x (C x T) normalised over all its values at once, then weight and bias per row.
void normalise_whole(float* x, long C, long T, const tensor1& weight, const tensor1& bias, float epsilon)
{
    matrix_map values(x, C, T);
    // The totals over all C * T values are kept in double, since a float total would lose small
    // terms as it grows; only the sum within one column is in float.
    double sum = 0.0;
    for (long t = 0; t < T; ++t)
        sum += (double)values.col(t).sum();
    const double count = (double)(C * T);
    const float mean = (float)(sum / count);
    double spread = 0.0;
    for (long t = 0; t < T; ++t)
        spread += (double)(values.col(t).array() - mean).square().sum();
    // Unbiased variance, so at least two values are needed. For 1, 2, 3, 4 the mean is 2.5, the
    // spread 5, the variance 5 / 3 and the factor about 0.775.
    const float inverse = (float)(1.0 / std::sqrt(spread / (count - 1.0) + (double)epsilon));
    const const_vector_map w(weight.data(), C);
    const const_vector_map b(bias.data(), C);
    values.array() = ((values.array() - mean) * inverse).colwise() * w.array();
    values.array().colwise() += b.array();
}
} // namespace

// Mean and deviation are plain floats, fixed before the column is written, and each output value
// depends on just its own input value besides them; that is what lets y be x. A column 1, 2, 3 has
// mean 2 and deviation about 1, giving about -1, 0, 1 before weight and bias. C must be at least 2
// because the variance divides by C - 1.
void layer_norm_columns(const float* x, long C, long positions, const tensor1& weight, const tensor1& bias,
                        float epsilon, float* y)
{
    const Eigen::Map<const Eigen::ArrayXf> w(weight.data(), C);
    const Eigen::Map<const Eigen::ArrayXf> b(bias.data(), C);
    for (long p = 0; p < positions; ++p)
    {
        const Eigen::Map<const Eigen::ArrayXf> column(x + p * C, C);
        const float mean = column.sum() / (float)C;
        const float spread = (column - mean).square().sum();
        const float deviation = std::sqrt(spread / (float)(C - 1) + epsilon);
        Eigen::Map<Eigen::ArrayXf>(y + p * C, C) = (column - mean) / deviation * w + b;
    }
}

void encoder_layer(float* x, long T, const float* source, long Tk, const encoder_layer_weights& w, int heads,
                   float epsilon, bool self_attention, scratch_arena& arena)
{
    const long C = w.in_proj_weight.cols();
    require_size("common_encoder_layer", "the in-projection", w.in_proj_weight.rows(), 3 * C, "rows");
    // attend fills heads * (C / heads) rows of its output. With 10 channels and 3 heads that would
    // be 9, leaving the last row of A unset.
    if (heads < 1 || C % heads != 0)
        shape_failure("common_encoder_layer: " + std::to_string(heads) + " heads do not divide " + std::to_string(C) +
                      " channels");
    arena_scope scope(arena);

    // Attention. Self-attention projects queries, keys and values in one product (3C
    // rows per position), cross-attention the queries from x and the keys and values
    // from the normalised source in another (2C rows).
    float* normalised = scope.take((size_t)(C * T));
    layer_norm_columns(x, C, T, w.norm1_weight, w.norm1_bias, epsilon, normalised);
    // Scores are linear in the queries, so dividing the queries by this scales every score while
    // touching C x T values rather than T x Tk. With 512 channels and 8 heads, d is 64 and the
    // divisor 8.
    const float scale = std::sqrt((float)(C / heads));
    float* A = scope.take((size_t)(C * T));
    if (self_attention)
    {
        matrix_map qkv(scope.take((size_t)(3 * C * T)), 3 * C, T);
        project(qkv, w.in_proj_weight, w.in_proj_bias, const_matrix_map(normalised, C, T));
        qkv.topRows(C) /= scale;
        // Each column of qkv stacks query, key and value, so the three views start at rows 0, C
        // and 2C and step 3C floats from one position to the next, with no copying. The key count
        // is T here; Tk and source are not read.
        const Eigen::OuterStride<> stride(3 * C);
        attend(const_strided_map(qkv.data(), C, T, stride), const_strided_map(qkv.data() + C, C, T, stride),
               const_strided_map(qkv.data() + 2 * C, C, T, stride), A, heads, scope);
    }
    else
    {
        matrix_map q(scope.take((size_t)(C * T)), C, T);
        // The top C rows of the in-projection make queries; the bottom 2C make keys and then
        // values, matching the offsets 0 and C into kv below.
        project(q, w.in_proj_weight.topRows(C), w.in_proj_bias.head(C), const_matrix_map(normalised, C, T));
        q /= scale;
        float* keySource = scope.take((size_t)(C * Tk));
        layer_norm_columns(source, C, Tk, w.norm2_weight, w.norm2_bias, epsilon, keySource);
        matrix_map kv(scope.take((size_t)(2 * C * Tk)), 2 * C, Tk);
        project(kv, w.in_proj_weight.bottomRows(2 * C), w.in_proj_bias.tail(2 * C), const_matrix_map(keySource, C, Tk));
        const Eigen::OuterStride<> stride(2 * C);
        attend(const_strided_map(q.data(), C, T, Eigen::OuterStride<>(C)), const_strided_map(kv.data(), C, Tk, stride),
               const_strided_map(kv.data() + C, C, Tk, stride), A, heads, scope);
    }
    matrix_map sequence(x, C, T);
    {
        matrix_map projected(normalised, C, T); // the normalised input is spent
        // Reads A and writes over normalised, which are separate buffers as project requires.
        project(projected, w.out_proj_weight, w.out_proj_bias, const_matrix_map(A, C, T));
        sequence.array() += projected.array().colwise() * w.gamma_1.array();
    }

    // Feed-forward.
    layer_norm_columns(x, C, T, w.norm3_weight, w.norm3_bias, epsilon, normalised);
    feed_forward(x, normalised, C, T, w, scope);

    normalise_whole(x, C, T, w.norm_out_weight, w.norm_out_bias, epsilon);
}

void common_encoder_layer(tensor3& x, const tensor3& xt, const tensor1& norm1_weight, const tensor1& norm1_bias,
                          const tensor1& norm2_weight, const tensor1& norm2_bias, const Eigen::MatrixXf& in_proj_weight,
                          const Eigen::VectorXf& in_proj_bias, const Eigen::MatrixXf& out_proj_weight,
                          const Eigen::VectorXf& out_proj_bias, const Eigen::VectorXf& gamma_1,
                          const tensor1& norm3_weight, const tensor1& norm3_bias, const Eigen::MatrixXf& linear1_weight,
                          const Eigen::VectorXf& linear1_bias, const Eigen::MatrixXf& linear2_weight,
                          const Eigen::VectorXf& linear2_bias, const Eigen::VectorXf& gamma_2,
                          const tensor1& norm_out_weight, const tensor1& norm_out_bias, int heads, float epsilon,
                          bool self_attention)
{
    // The braces fill the struct by position, and many neighbouring members share a type, so a
    // swapped pair would still compile. The struct holds references only; it lives until this call
    // returns.
    common_encoder_layer(x, xt,
                         {norm1_weight, norm1_bias, norm2_weight, norm2_bias, in_proj_weight, in_proj_bias,
                          out_proj_weight, out_proj_bias, gamma_1, norm3_weight, norm3_bias, linear1_weight,
                          linear1_bias, linear2_weight, linear2_bias, gamma_2, norm_out_weight, norm_out_bias},
                         heads, epsilon, self_attention);
}

void common_encoder_layer(tensor3& x, const tensor3& xt, const encoder_layer_weights& weights, int heads, float epsilon,
                          bool self_attention)
{
    const long C = x.dimension(2);
    require_size("common_encoder_layer", "the sequence", x.dimension(0), 1, "items");
    // Checked for self-attention too, so xt needs C channels even when its values go unused.
    require_size("common_encoder_layer", "the key/value sequence", xt.dimension(2), C, "channels");
    // encoder_layer takes C from this matrix and sees x only as a pointer, so a mismatch has to be
    // caught here, before the buffers are read with the wrong column length.
    require_size("common_encoder_layer", "the in-projection", weights.in_proj_weight.cols(), C, "columns");

    // (1, T, C) is a T x C matrix; the layer works on its transpose.
    const long T = x.dimension(1);
    const long Tk = xt.dimension(1);
    tensor3 sequence(1, C, T);
    transpose_into(x.data(), T, C, sequence.data());
    tensor3 source;
    if (!self_attention)
    {
        source.resize(1, C, Tk);
        transpose_into(xt.data(), Tk, C, source.data());
    }
    scratch_arena arena;
    encoder_layer(sequence.data(), T, self_attention ? nullptr : source.data(), Tk, weights, heads, epsilon,
                  self_attention, arena);
    // x is written only here, once the whole layer has run on the transposed copy.
    transpose_into(sequence.data(), C, T, x.data());
}
} // namespace stemnet
