#pragma once

#include "tools/stems/stemnet/Gelu.h"
#include "tools/stems/stemnet/ShapeCheck.h"
#include "tools/stems/stemnet/Transpose.h"

#include <algorithm>
#include <cmath>

// Every convolution of the separation network, as one family of templates over the
// network's tensors (single precision, column-major, first index fastest):
//
//   conv2d, conv2d_fused_gelu         x (in, H, W), weight (out, in, KH, KW), bias (out)
//   conv2d_tr, conv2d_tr_fused_gelu   x (in, H, W), weight (in, out, KH, KW), bias (out)
//   conv1d, conv1d_fused_gelu         x (batch, in, L), weight (out, in, K), bias (out)
//   conv1d_tr, conv1d_tr_fused_gelu   x (batch, in, L), weight (in, out, K), bias (out)
//
// A 2-D convolution is a matrix product: im2col unfolds the input into a patch matrix
// with one row per output position, h * Wout + w, and one column per tap,
// (c * KH + kh) * KW + kw; the weight is laid out as an out x (in*KH*KW) matrix with the
// same column order; R = P * W^T, plus the bias per column, folds back into
// (out, Hout, Wout). The patches are built and multiplied a block of rows at a time.
// A transposed form multiplies first (every input position by every tap) and adds each
// product to the output position it lands on; im2col_transposed gives the patch matrix
// of the same result. A 1-D form runs its 2-D form with the length as the height and
// the batch as a width that a one-wide kernel never mixes.
//
// Output sizes: a convolution gives ceil((H + 2 PH - DH (KH - 1) - 1) / SH) + 1 rows,
// the division in single precision; where the stride does not divide, the last row's
// taps past the end read zeros (one row more than the floor rule). A transposed form
// gives (H - 1) SH + KH rows and crops nothing. A dilation of 0 counts as 1 (it occurs
// only with one-tap kernels, where it changes nothing).
//
// Kernel, stride, padding and dilation are template arguments; only the input's sizes
// are read at run time. Each call checks the input's channels and the weight's and
// bias's dimensions against the template arguments first (ShapeCheck.h). Products run
// on the calling thread only: the chunked driver owns the parallelism.
namespace stemnet
{
using patch_matrix = Eigen::Matrix<float, -1, -1, 0, -1, -1>;

// Rows (or columns) of a convolution's output by the ceiling rule, through a float.
inline int strided_output_size(int input, int kernel, int stride, int padding, int dilation)
{
    const int numerator = input + 2 * padding - dilation * (kernel - 1) - 1;
    return (int)(std::ceil((float)numerator / (float)stride) + 1.0f);
}

// Rows (or columns) of a transposed convolution's output (no padding, unit dilation).
inline int transposed_output_size(int input, int kernel, int stride)
{
    return (input - 1) * stride + kernel;
}

namespace conv_detail
{
template <int D> constexpr int dilation = D < 1 ? 1 : D;

// Output positions filled together when a patch matrix is built.
constexpr long row_block = 32;

enum class activation
{
    none,
    gelu
};

inline void require_output(const char* what, long rows, long columns)
{
    if (rows < 1 || columns < 1)
        shape_failure(std::string(what) + ": the input is shorter than the kernel's span");
}

// y(o, h, w) = R(h * width + w, o), through the activation. Walking R's rows in order
// keeps the lines of its `out` columns in cache from one row to the next.
template <activation Activation> tensor3 fold(const patch_matrix& product, long out, long height, long width)
{
    tensor3 y(out, height, width);
    const long rows = product.rows();
    for (long h = 0; h < height; ++h)
        for (long w = 0; w < width; ++w)
        {
            const float* source = product.data() + h * width + w;
            float* target = &y(0, h, w);
            for (long o = 0; o < out; ++o)
            {
                const float value = source[o * rows];
                target[o] = Activation == activation::gelu ? gelu(value) : value;
            }
        }
    return y;
}

template <int In> void require_input(const char* what, const tensor3& x)
{
    require_size(what, "the input", x.dimension(0), In, "channels");
}

// A 1-D form: weight (d0, d1, K) -> (d0, d1, K, 1); x (batch, channels, length) ->
// (channels, length, batch); the 2-D form; (out, Lout, batch) -> (batch, out, Lout).
// Both rearrangements move the batch between first and last place: a transpose of a
// batch x (everything else) matrix.
template <typename Convolution2d>
tensor3 along_length(const tensor3& x, const tensor3& weight, const tensor1& bias, Convolution2d convolution)
{
    const tensor4 weight4 =
        weight.reshape(std::array<long, 4>{weight.dimension(0), weight.dimension(1), weight.dimension(2), 1});
    const long batch = x.dimension(0);
    tensor3 columns(x.dimension(1), x.dimension(2), batch);
    transpose_into(x.data(), batch, x.dimension(1) * x.dimension(2), columns.data());
    const tensor3 y = convolution(columns, weight4, bias);
    tensor3 result(batch, y.dimension(0), y.dimension(1));
    transpose_into(y.data(), y.dimension(0) * y.dimension(1), batch, result.data());
    return result;
}
} // namespace conv_detail

namespace conv_detail
{
// Rows [first, last) of the patch matrix of x into `patches`, whose row r - first is
// output position r and whose leading dimension is `stride` (>= last - first). Every
// element of those rows is written once: the input's value, or 0 for a tap in the
// padding. Filled in blocks of output rows: the block's entries of every column stay in
// cache while each tap reads its input position's C channels, which lie side by side.
template <int KH, int KW, int SH, int SW, int PH, int PW, int DH, int DW>
void im2col_rows(const tensor3& x, int Hout, int Wout, long first, long last, float* patches, long stride)
{
    constexpr int dh = dilation<DH>;
    constexpr int dw = dilation<DW>;
    const int C = (int)x.dimension(0);
    const int H = (int)x.dimension(1);
    const int W = (int)x.dimension(2);
    const long channelStride = (long)KH * KW * stride; // from column (c, kh, kw) to (c + 1, kh, kw)
    for (long blockFirst = first; blockFirst < last; blockFirst += row_block)
    {
        const long blockLast = std::min(last, blockFirst + row_block);
        for (int kh = 0; kh < KH; ++kh)
            for (int kw = 0; kw < KW; ++kw)
            {
                float* tap = patches + ((long)kh * KW + kw) * stride - first;
                for (long r = blockFirst; r < blockLast; ++r)
                {
                    const int ih = (int)(r / Wout) * SH - PH + kh * dh;
                    const int iw = (int)(r % Wout) * SW - PW + kw * dw;
                    if (ih < 0 || ih >= H || iw < 0 || iw >= W)
                    {
                        for (int c = 0; c < C; ++c)
                            tap[c * channelStride + r] = 0.0f;
                        continue;
                    }
                    const float* source = &x(0, ih, iw);
                    for (int c = 0; c < C; ++c)
                        tap[c * channelStride + r] = source[c];
                }
            }
    }
}
} // namespace conv_detail

template <int KH, int KW, int SH, int SW, int PH, int PW, int DH, int DW> patch_matrix im2col(const tensor3& x)
{
    static_assert(KH >= 1 && KW >= 1 && SH >= 1 && SW >= 1 && PH >= 0 && PW >= 0, "kernel, stride and padding");
    static_assert((DH >= 1 || KH == 1) && (DW >= 1 || KW == 1), "a dilation of 0 only with a one-tap kernel");
    const int Hout = strided_output_size((int)x.dimension(1), KH, SH, PH, conv_detail::dilation<DH>);
    const int Wout = strided_output_size((int)x.dimension(2), KW, SW, PW, conv_detail::dilation<DW>);
    conv_detail::require_output("im2col", Hout, Wout);
    const long rows = (long)Hout * Wout;
    patch_matrix patches(rows, x.dimension(0) * KH * KW);
    conv_detail::im2col_rows<KH, KW, SH, SW, PH, PW, DH, DW>(x, Hout, Wout, 0, rows, patches.data(), rows);
    return patches;
}

template <int KH, int KW, int SH, int SW, int PH, int PW, int DH, int DW>
patch_matrix im2col_transposed(const tensor3& x)
{
    static_assert(KH >= 1 && KW >= 1 && SH >= 1 && SW >= 1, "kernel and stride");
    static_assert(PH == 0 && PW == 0 && DH == 1 && DW == 1, "transposed forms have no padding and unit dilation");

    const int C = (int)x.dimension(0);
    const int H = (int)x.dimension(1);
    const int W = (int)x.dimension(2);
    const int Hout = transposed_output_size(H, KH, SH);
    const int Wout = transposed_output_size(W, KW, SW);
    conv_detail::require_output("im2col_transposed", Hout, Wout);

    // Output row ho takes kernel row kh from at most one input row, hi = (ho - kh) / SH,
    // so no element is written twice; the taps of other kernel rows stay 0. Filled in
    // blocks of output rows like im2col.
    const long rows = (long)Hout * Wout;
    const long channelStride = (long)KH * KW * rows;
    patch_matrix patches = patch_matrix::Zero(rows, (long)C * KH * KW);
    for (long first = 0; first < rows; first += conv_detail::row_block)
    {
        const long last = std::min(rows, first + conv_detail::row_block);
        for (int kh = 0; kh < KH; ++kh)
            for (int kw = 0; kw < KW; ++kw)
            {
                float* tap = patches.data() + ((long)kh * KW + kw) * rows;
                for (long r = first; r < last; ++r)
                {
                    // The input position whose tap (kh, kw) lands on output row r.
                    const int spanH = (int)(r / Wout) - kh;
                    const int spanW = (int)(r % Wout) - kw;
                    if (spanH < 0 || spanW < 0 || spanH % SH != 0 || spanW % SW != 0 || spanH / SH >= H ||
                        spanW / SW >= W)
                        continue;
                    const float* source = &x(0, spanH / SH, spanW / SW);
                    for (int c = 0; c < C; ++c)
                        tap[c * channelStride + r] = source[c];
                }
            }
    }
    return patches;
}

namespace conv_detail
{
// Output positions whose patches are built and multiplied together: the patch block
// (at most 512 x 3456 floats) stays small and is reused, where the whole patch matrix of
// a large layer would take hundreds of megabytes.
constexpr long product_block = 512;

template <activation Activation, int IN, int OUT, int KH, int KW, int SH, int SW, int PH, int PW, int DH, int DW>
tensor3 convolve(const char* what, const tensor3& x, const tensor4& weight, const tensor1& bias)
{
    require_input<IN>(what, x);
    require_dimensions(what, "the weight", weight, std::array<long, 4>{OUT, IN, KH, KW});
    require_dimensions(what, "the bias", bias, std::array<long, 1>{OUT});
    const int Hout = strided_output_size((int)x.dimension(1), KH, SH, PH, dilation<DH>);
    const int Wout = strided_output_size((int)x.dimension(2), KW, SW, PW, dilation<DW>);
    require_output("im2col", Hout, Wout);

    // The weight as an OUT x (IN KH KW) matrix in the patch matrix's column order.
    constexpr long columns = (long)IN * KH * KW;
    const tensor4 permuted = weight.shuffle(std::array<long, 4>{0, 3, 2, 1});
    const Eigen::Map<const patch_matrix> matrix(permuted.data(), OUT, columns);
    const Eigen::Map<const Eigen::RowVectorXf> biasRow(bias.data(), OUT);

    const long rows = (long)Hout * Wout;
    patch_matrix product(rows, OUT);
    patch_matrix patches(std::min(rows, product_block), columns);
    for (long first = 0; first < rows; first += product_block)
    {
        const long count = std::min(product_block, rows - first);
        im2col_rows<KH, KW, SH, SW, PH, PW, DH, DW>(x, Hout, Wout, first, first + count, patches.data(),
                                                    patches.rows());
        product.middleRows(first, count).noalias() = patches.topRows(count) * matrix.transpose();
        product.middleRows(first, count).rowwise() += biasRow;
    }
    return fold<Activation>(product, OUT, Hout, Wout);
}

// y(o, h SH + kh, w SW + kw) gathers weight(c, o, kh, kw) x(c, h, w) over c, h, w. Every
// input position meets every tap once, so the products come first, one column per input
// position, (OUT KH KW) x (H W) = weight^T (as IN x (OUT KH KW)) times x (as IN x (H W)),
// and each column's taps are then added to the output positions they land on. Only
// products with an input sample are computed (the patch matrix of the same result,
// im2col_transposed, is mostly zeros).
template <activation Activation, int IN, int OUT, int KH, int KW, int SH, int SW, int PH, int PW, int DH, int DW>
tensor3 convolve_transposed(const char* what, const tensor3& x, const tensor4& weight, const tensor1& bias)
{
    static_assert(PH == 0 && PW == 0 && DH == 1 && DW == 1, "transposed forms have no padding and unit dilation");
    require_input<IN>(what, x);
    require_dimensions(what, "the weight", weight, std::array<long, 4>{IN, OUT, KH, KW});
    require_dimensions(what, "the bias", bias, std::array<long, 1>{OUT});
    const long H = x.dimension(1);
    const long W = x.dimension(2);
    const long Hout = transposed_output_size((int)H, KH, SH);
    const long Wout = transposed_output_size((int)W, KW, SW);
    require_output("im2col_transposed", Hout, Wout);

    constexpr long taps = (long)OUT * KH * KW; // column o + OUT (kh + KH kw) of the weight
    const Eigen::Map<const patch_matrix> weights(weight.data(), IN, taps);
    const Eigen::Map<const patch_matrix> input(x.data(), IN, H * W);
    const patch_matrix contributions = weights.transpose() * input;
    tensor3 y(OUT, Hout, Wout);
    for (long p = 0; p < Hout * Wout; ++p)
        std::copy(bias.data(), bias.data() + OUT, y.data() + p * OUT);
    for (long w = 0; w < W; ++w)
        for (long h = 0; h < H; ++h)
        {
            const float* column = contributions.data() + (h + H * w) * taps;
            for (int kw = 0; kw < KW; ++kw)
                for (int kh = 0; kh < KH; ++kh)
                {
                    const float* source = column + (long)OUT * (kh + KH * kw);
                    float* target = &y(0, h * SH + kh, w * SW + kw);
                    for (long o = 0; o < OUT; ++o)
                        target[o] += source[o];
                }
        }
    if (Activation == activation::gelu)
    {
        float* values = y.data();
        for (long i = 0; i < y.size(); ++i)
            values[i] = gelu(values[i]);
    }
    return y;
}

// The 1-D forms check in their own terms (channels in dimension 1, a 3-D weight) before
// the 2-D form checks again.
inline void require_1d(const char* what, const tensor3& x, long in, const tensor3& weight,
                       const std::array<long, 3>& expected)
{
    require_size(what, "the input", x.dimension(1), in, "channels");
    require_dimensions(what, "the weight", weight, expected);
}
} // namespace conv_detail

template <int IN, int OUT, int KH, int KW, int SH, int SW, int PH, int PW, int DH, int DW>
tensor3 conv2d(const tensor3& x, const tensor4& weight, const tensor1& bias)
{
    return conv_detail::convolve<conv_detail::activation::none, IN, OUT, KH, KW, SH, SW, PH, PW, DH, DW>("conv2d", x,
                                                                                                         weight, bias);
}

template <int IN, int OUT, int KH, int KW, int SH, int SW, int PH, int PW, int DH, int DW>
tensor3 conv2d_fused_gelu(const tensor3& x, const tensor4& weight, const tensor1& bias)
{
    return conv_detail::convolve<conv_detail::activation::gelu, IN, OUT, KH, KW, SH, SW, PH, PW, DH, DW>(
        "conv2d_fused_gelu", x, weight, bias);
}

template <int IN, int OUT, int KH, int KW, int SH, int SW, int PH, int PW, int DH, int DW>
tensor3 conv2d_tr(const tensor3& x, const tensor4& weight, const tensor1& bias)
{
    return conv_detail::convolve_transposed<conv_detail::activation::none, IN, OUT, KH, KW, SH, SW, PH, PW, DH, DW>(
        "conv2d_tr", x, weight, bias);
}

template <int IN, int OUT, int KH, int KW, int SH, int SW, int PH, int PW, int DH, int DW>
tensor3 conv2d_tr_fused_gelu(const tensor3& x, const tensor4& weight, const tensor1& bias)
{
    return conv_detail::convolve_transposed<conv_detail::activation::gelu, IN, OUT, KH, KW, SH, SW, PH, PW, DH, DW>(
        "conv2d_tr_fused_gelu", x, weight, bias);
}

template <int IN, int OUT, int K, int S, int P, int D>
tensor3 conv1d(const tensor3& x, const tensor3& weight, const tensor1& bias)
{
    conv_detail::require_1d("conv1d", x, IN, weight, {OUT, IN, K});
    return conv_detail::along_length(x, weight, bias, conv2d<IN, OUT, K, 1, S, 1, P, 0, D, 1>);
}

template <int IN, int OUT, int K, int S, int P, int D>
tensor3 conv1d_fused_gelu(const tensor3& x, const tensor3& weight, const tensor1& bias)
{
    conv_detail::require_1d("conv1d_fused_gelu", x, IN, weight, {OUT, IN, K});
    return conv_detail::along_length(x, weight, bias, conv2d_fused_gelu<IN, OUT, K, 1, S, 1, P, 0, D, 1>);
}

template <int IN, int OUT, int K, int S, int P, int D>
tensor3 conv1d_tr(const tensor3& x, const tensor3& weight, const tensor1& bias)
{
    conv_detail::require_1d("conv1d_tr", x, IN, weight, {IN, OUT, K});
    return conv_detail::along_length(x, weight, bias, conv2d_tr<IN, OUT, K, 1, S, 1, P, 0, D, 1>);
}

template <int IN, int OUT, int K, int S, int P, int D>
tensor3 conv1d_tr_fused_gelu(const tensor3& x, const tensor3& weight, const tensor1& bias)
{
    conv_detail::require_1d("conv1d_tr_fused_gelu", x, IN, weight, {IN, OUT, K});
    return conv_detail::along_length(x, weight, bias, conv2d_tr_fused_gelu<IN, OUT, K, 1, S, 1, P, 0, D, 1>);
}
} // namespace stemnet
