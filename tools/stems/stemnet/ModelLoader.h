#pragma once

#include "tools/stems/stemnet/SeparationModel.h"

#include <cstdint>
#include <cstdio>
#include <string>

// The separation weights file: a 32-bit little-endian magic ("4cmd" four-source, "6cmd"
// six-source), then tensor records to the end of the file, each
//   int32 dimension count (1..4), int32 name length, int32 dimensions (index order),
//   the name's bytes, then the values as IEEE binary16 in row-major order.
// The loader stores each record by its name into the model record, widening to single
// precision; the index tuple is kept and only the memory order changes (row-major in the
// file, column-major in the tensors).
//
// Beyond the format's own rules the loader refuses, with its lines on standard error:
// a record cut short anywhere, header fields outside their range (checked before any
// data is read), values that are not finite, and a four-source file that leaves any of
// its 533 weights without a record.
namespace stemnet
{
// Loads the weights file into `model`. Prints its progress lines on standard output and
// its failures on standard error. True when the magic was known and every record was
// stored (and, for the four-source model, every weight got one).
bool load_separation_model(const std::string& model_file, separation_model* model);

// Formats at most 1023 characters and writes them whole, flushed, to standard error when
// `stream` is stderr, else to standard output.
void my_fprintf(const FILE* stream, const char* format, ...) __attribute__((format(printf, 2, 3)));

// IEEE 754 binary16 to binary32, exactly, by bit arithmetic.
float half_to_float(uint16_t half);

// The weights file knows this many dimension slots; a record fills the first ones.
constexpr int max_dimensions = 4;
// The longest tensor name the loader accepts (every real name is far shorter).
constexpr int max_name_length = 1024;
// Weights of the four-source model, each of which a file must carry.
constexpr int four_source_weight_count = 533;

// The five load routines, one per storage kind: each checks the record's element count
// and four dimension slots against the target, reads the half values and stores them.
// They return the bytes consumed (twice the element count), or 0 after writing why.
size_t load_single_tensor1d(FILE* file, const std::string& name, tensor1& target, const int32_t dims[max_dimensions],
                            int64_t count);
size_t load_single_tensor3d(FILE* file, const std::string& name, tensor3& target, const int32_t dims[max_dimensions],
                            int64_t count);
size_t load_single_tensor4d(FILE* file, const std::string& name, tensor4& target, const int32_t dims[max_dimensions],
                            int64_t count);
size_t load_single_matrix(FILE* file, const std::string& name, Eigen::MatrixXf& target,
                          const int32_t dims[max_dimensions], int64_t count);
size_t load_single_vector(FILE* file, const std::string& name, Eigen::VectorXf& target,
                          const int32_t dims[max_dimensions], int64_t count);
} // namespace stemnet
