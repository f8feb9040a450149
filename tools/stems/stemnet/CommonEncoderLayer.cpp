#include "tools/stems/stemnet/CommonEncoderLayer.h"

#include "tools/stems/stemnet/Gelu.h"
#include "tools/stems/stemnet/Normalisation.h"
#include "tools/stems/stemnet/ShapeCheck.h"
#include "tools/stems/stemnet/Transpose.h"

#include <cmath>

namespace stemnet
{
namespace
{
using matrix = Eigen::MatrixXf;
using rows_view = Eigen::Map<matrix>;
using const_rows_view = Eigen::Map<const matrix>;

// A (1, T, C) tensor as a T x C matrix: row t is position t (column-major storage puts
// (0, t, c) at t + T c, exactly where the matrix keeps (t, c)).
const_rows_view positions(const tensor3& x)
{
    return const_rows_view(x.data(), x.dimension(1), x.dimension(2));
}

// in * W^T + b, with b added to every row.
matrix project(const matrix& in, const Eigen::Ref<const matrix>& weight,
               const Eigen::Ref<const Eigen::VectorXf>& bias)
{
    matrix out = in * weight.transpose();
    out.rowwise() += bias.transpose();
    return out;
}

// Softmax of every column, in place: the largest value subtracted, exponentiated, divided
// by the column's sum.
void softmax_columns(matrix& scores)
{
    for (long j = 0; j < scores.cols(); ++j)
    {
        auto column = scores.col(j);
        const float largest = column.maxCoeff();
        column = (column.array() - largest).exp();
        column /= column.sum();
    }
}

// The attention result A (T x C) of queries Q against keys K and values V, head by head.
matrix attend(const matrix& Q, const matrix& K, const matrix& V, int heads)
{
    const long T = Q.rows();
    const long C = Q.cols();
    const long d = C / heads;
    const float scale = std::sqrt((float)d);
    matrix A(T, C);
    matrix scores; // Tk x T: column t holds query t's scores, so each softmax runs down a column
    for (int h = 0; h < heads; ++h)
    {
        scores.noalias() = K.middleCols(h * d, d) * Q.middleCols(h * d, d).transpose();
        scores /= scale;
        softmax_columns(scores);
        A.middleCols(h * d, d).noalias() = scores.transpose() * V.middleCols(h * d, d);
    }
    return A;
}

// The closing normalisation: one mean and one spread over every value of the sequence,
// then a weight and bias per channel. group_norm keys its weight by dimension 1, so the
// (1, T, C) sequence goes through it as (1, C, T).
void normalise_whole(tensor3& x, const tensor1& weight, const tensor1& bias, float epsilon)
{
    const long T = x.dimension(1);
    const long C = x.dimension(2);
    tensor3 channels_first(1, C, T);
    transpose_into(x.data(), T, C, channels_first.data());
    const tensor3 normalised = group_norm(channels_first, weight, bias, 1, epsilon);
    transpose_into(normalised.data(), C, T, x.data());
}
} // namespace

void common_encoder_layer(tensor3& x, const tensor3& xt, const tensor1& norm1_weight, const tensor1& norm1_bias,
                          const tensor1& norm2_weight, const tensor1& norm2_bias,
                          const Eigen::MatrixXf& in_proj_weight, const Eigen::VectorXf& in_proj_bias,
                          const Eigen::MatrixXf& out_proj_weight, const Eigen::VectorXf& out_proj_bias,
                          const Eigen::VectorXf& gamma_1, const tensor1& norm3_weight, const tensor1& norm3_bias,
                          const Eigen::MatrixXf& linear1_weight, const Eigen::VectorXf& linear1_bias,
                          const Eigen::MatrixXf& linear2_weight, const Eigen::VectorXf& linear2_bias,
                          const Eigen::VectorXf& gamma_2, const tensor1& norm_out_weight,
                          const tensor1& norm_out_bias, int heads, float epsilon, bool self_attention)
{
    const long C = x.dimension(2);
    require_size("common_encoder_layer", "the sequence", x.dimension(0), 1, "items");
    require_size("common_encoder_layer", "the key/value sequence", xt.dimension(2), C, "channels");
    require_size("common_encoder_layer", "the in-projection", in_proj_weight.rows(), 3 * C, "rows");
    if (heads < 1 || C % heads != 0)
        shape_failure("common_encoder_layer: " + std::to_string(heads) + " heads do not divide "
                      + std::to_string(C) + " channels");

    // Attention.
    const tensor3 q = layer_norm(x, norm1_weight, norm1_bias, epsilon);
    const matrix Q = project(positions(q), in_proj_weight.topRows(C), in_proj_bias.head(C));
    matrix K, V;
    if (self_attention)
    {
        K = project(positions(q), in_proj_weight.middleRows(C, C), in_proj_bias.segment(C, C));
        V = project(positions(q), in_proj_weight.bottomRows(C), in_proj_bias.tail(C));
    }
    else
    {
        const tensor3 kv = layer_norm(xt, norm2_weight, norm2_bias, epsilon);
        K = project(positions(kv), in_proj_weight.middleRows(C, C), in_proj_bias.segment(C, C));
        V = project(positions(kv), in_proj_weight.bottomRows(C), in_proj_bias.tail(C));
    }
    const matrix A = project(attend(Q, K, V, heads), out_proj_weight, out_proj_bias);

    rows_view sequence(x.data(), x.dimension(1), C);
    sequence += A * gamma_1.asDiagonal();

    // Feed-forward.
    const tensor3 y = layer_norm(x, norm3_weight, norm3_bias, epsilon);
    matrix hidden = project(positions(y), linear1_weight, linear1_bias);
    hidden = hidden.unaryExpr([](float v) { return gelu(v); });
    const matrix feed = project(hidden, linear2_weight, linear2_bias);
    sequence += feed * gamma_2.asDiagonal();

    normalise_whole(x, norm_out_weight, norm_out_bias, epsilon);
}
} // namespace stemnet
