/*
 * Loads half-precision weights from a binary model file into the tensors, matrices and vectors of
 * a model whose shapes are set beforehand. The magic number picks the four- or six-source variant,
 * which fixes the last decoder shapes and the transformer type before any record is read. Each
 * record is then a header, its dimensions, a name and its values; the name selects a target, and
 * the target's kind selects the routine that checks the shape, reads the halves and writes floats
 * in column-major order. The first bad record ends the load, because nothing skips its data to
 * find the next one. Failures print a message and return false or 0, and fields filled before the
 * failure keep their new values.
 */
#include "tools/stems/stemnet/ModelLoader.h"

#include "tools/stems/WholeLines.h"
#include "tools/stems/stemnet/WeightTable.h"

#include <array>
#include <chrono>
#include <cstdarg>
#include <cstring>
#include <iostream>
#include <memory>
#include <unordered_map>
#include <vector>

namespace stemnet
{
namespace
{
constexpr const char* loaderName = "load_separation_model";
constexpr uint32_t fourSourceMagic = 0x646D6334; // "4cmd"
constexpr uint32_t sixSourceMagic = 0x646D6336;  // "6cmd"

// Items of one byte make fread return a byte count, so a partial read shows up as a mismatch. A
// request for 0 bytes succeeds, which is what a record with an empty name relies on.
bool readExactly(FILE* file, void* target, size_t bytes)
{
    return std::fread(target, 1, bytes, file) == bytes;
}

// Little-endian on every platform the tool builds for.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the weights file is little-endian");

// Reads `count` halves; refuses a cut-short record and values that are not finite.
// The buffer is left uninitialised: every element is read from the file or the read fails.
std::unique_ptr<uint16_t[]> readHalves(FILE* file, const char* routine, const std::string& name, int64_t count)
{
    std::unique_ptr<uint16_t[]> halves(new uint16_t[(size_t)count]);
    if (!readExactly(file, halves.get(), (size_t)count * sizeof(uint16_t)))
    {
        my_fprintf(stderr, "%s: tensor '%s' is cut short in model file\n", routine, name.c_str());
        return nullptr;
    }
    // The whole record is checked before the caller writes anything, so a rejected tensor leaves
    // its field as it was. For example 0x7BFF (65504, the largest finite half) passes, while
    // 0x7C00 (infinity) is refused.
    for (int64_t i = 0; i < count; ++i)
        if ((halves[(size_t)i] & 0x7C00u) == 0x7C00u) // exponent all ones: infinity or NaN
        {
            my_fprintf(stderr, "%s: tensor '%s' has non-finite values in model file\n", routine, name.c_str());
            return nullptr;
        }
    return halves;
}

// The record's four slots against the field's dimensions (missing ones counting as 1),
// and its element count against the field's.
template <size_t Rank>
bool sameShape(const std::array<long, Rank>& field, const int32_t dims[max_dimensions], int64_t count)
{
    int64_t fieldCount = 1;
    for (size_t i = 0; i < Rank; ++i)
        fieldCount *= field[i];
    if (fieldCount != count)
        return false;
    // Equal counts are not enough: 2 x 6 and 3 x 4 both hold 12 values. Slots past the field's
    // rank must be 1, so a record that spells out trailing ones, or leaves them out, still fits.
    for (size_t i = 0; i < (size_t)max_dimensions; ++i)
        if (dims[i] != (i < Rank ? field[i] : 1))
            return false;
    return true;
}

// Prints as many slots as the field has dimensions, so the two shapes in a mismatch message have
// the same length.
template <size_t Rank> std::string shapeText(const int32_t* dims)
{
    std::string text = "[";
    for (size_t i = 0; i < Rank; ++i)
        text += (i == 0 ? "" : ", ") + std::to_string(dims[i]);
    return text + "]";
}

template <size_t Rank> std::string shapeText(const std::array<long, Rank>& dims)
{
    int32_t narrow[Rank];
    for (size_t i = 0; i < Rank; ++i)
        narrow[i] = (int32_t)dims[i];
    return shapeText<Rank>(narrow);
}

template <size_t Rank>
void reportMismatch(const char* routine, const char* what, const std::string& name, const int32_t dims[],
                    const std::array<long, Rank>& field)
{
    my_fprintf(stderr, "%s: %s '%s' has wrong size in model file\n", routine, what, name.c_str());
    my_fprintf(stderr, "%s: model file shape: %s, network shape: %s\n", routine, shapeText<Rank>(dims).c_str(),
               shapeText<Rank>(field).c_str());
}

// Loads into column-major storage of the given dimensions (a tensor, or a matrix or
// vector, which Eigen also keeps column-major): the file's row-major position of an index
// tuple maps to the same tuple in the field.
template <size_t Rank>
size_t loadColumnMajor(const char* routine, const char* what, FILE* file, const std::string& name,
                       const std::array<long, Rank>& field, float* data, const int32_t dims[max_dimensions],
                       int64_t count)
{
    // The shape check comes before the allocation and the read, so the buffer's size is bounded by
    // the field and not by what the file claims. A count of -1 from an overflowed product stops
    // here too.
    if (!sameShape<Rank>(field, dims, count))
    {
        reportMismatch<Rank>(routine, what, name, dims, field);
        return 0;
    }

    const auto halves = readHalves(file, routine, name, count);
    if (halves == nullptr)
        return 0;

    // Walk the file's order (last index fastest), keeping the field's offset of the same
    // index tuple (first index fastest).
    std::array<long, Rank> stride;
    // stride[d] is how far the column-major offset moves when index d grows by one. For a 2 x 3
    // field the strides are 1 and 2.
    stride[0] = 1;
    for (size_t d = 1; d < Rank; ++d)
        stride[d] = stride[d - 1] * field[d - 1];
    std::array<long, Rank> index{};
    long offset = 0;
    for (int64_t i = 0; i < count; ++i)
    {
        data[offset] = half_to_float(halves[(size_t)i]);
        // Works like an odometer: step the last index, and when it reaches its size take back the
        // whole run and carry into the index before it. For a 2 x 3 field the file's six values go
        // to offsets 0, 2, 4, 1, 3, 5; after the third, offset 4 becomes 6, drops back to 0, and
        // the carry into the first index makes it 1.
        for (size_t d = Rank; d-- > 0;)
        {
            offset += stride[d];
            if (++index[d] < field[d])
                break;
            offset -= stride[d] * field[d];
            index[d] = 0;
        }
    }
    // Bytes taken from the file, two per half, not the size of the floats in memory. The
    // dimensions were checked to be at least 1, so success is never 0 and 0 can stand for failure.
    return (size_t)count * 2;
}

// The expected shape is read from the target itself and the target is not resized, so it must
// already have its final dimensions when a record arrives.
template <typename Tensor>
size_t loadTensor(const char* routine, FILE* file, const std::string& name, Tensor& target,
                  const int32_t dims[max_dimensions], int64_t count)
{
    constexpr size_t rank = Tensor::NumDimensions;
    std::array<long, rank> field;
    for (size_t i = 0; i < rank; ++i)
        field[i] = target.dimension((long)i);
    return loadColumnMajor<rank>(routine, "tensor", file, name, field, target.data(), dims, count);
}

std::string recordLabel(int record)
{
    return "record " + std::to_string(record);
}

// Always returns false, so that a caller can report and leave in one statement.
bool failRecord(const std::string& what)
{
    my_fprintf(stderr, "%s: failed to load %s\n", loaderName, what.c_str());
    return false;
}
} // namespace

// Formats into a fixed buffer and passes the text on in one call; anything beyond 1023 characters
// is cut off. The stream is only compared with stderr: any other value goes to std::cout.
void my_fprintf(const FILE* stream, const char* format, ...)
{
    char buffer[1024];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(buffer, sizeof buffer, format, arguments);
    va_end(arguments);
    zorvan::writeWhole(stream == stderr ? std::cerr : std::cout, buffer);
}

float half_to_float(uint16_t half)
{
    // Moves the sign from bit 15 to bit 31, where a float keeps it.
    const uint32_t sign = (uint32_t)(half & 0x8000u) << 16;
    const uint32_t exponent = (half >> 10) & 0x1Fu;
    const uint32_t mantissa = half & 0x3FFu;

    if (exponent == 0) // zero or subnormal: exactly mantissa * 2^-24
    {
        // The product is exact, since the mantissa has at most 10 bits and the factor is a power
        // of two. Negating the magnitude keeps the sign of a negative zero.
        const float magnitude = (float)mantissa * 5.9604644775390625e-8f;
        return sign != 0 ? -magnitude : magnitude;
    }

    // The exponent is rebiased from 15 to 127 by adding 112, and the 10-bit mantissa moves up 13
    // places to the top of the 23-bit one. For 0x3C00 the exponent 15 becomes 127 and the mantissa
    // is 0, giving 0x3F800000, which is 1.0.
    uint32_t bits = 0;
    if (exponent == 31) // infinity or NaN, payload kept
        bits = sign | 0x7F800000u | (mantissa << 13);
    else
        bits = sign | ((exponent + 112) << 23) | (mantissa << 13);

    float value;
    // Copying the bytes is the defined way to reinterpret the bits; a pointer cast would break the
    // aliasing rules.
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

size_t load_single_tensor1d(FILE* file, const std::string& name, tensor1& target, const int32_t dims[max_dimensions],
                            int64_t count)
{
    return loadTensor("load_single_tensor1d", file, name, target, dims, count);
}

size_t load_single_tensor3d(FILE* file, const std::string& name, tensor3& target, const int32_t dims[max_dimensions],
                            int64_t count)
{
    return loadTensor("load_single_tensor3d", file, name, target, dims, count);
}

size_t load_single_tensor4d(FILE* file, const std::string& name, tensor4& target, const int32_t dims[max_dimensions],
                            int64_t count)
{
    return loadTensor("load_single_tensor4d", file, name, target, dims, count);
}

size_t load_single_matrix(FILE* file, const std::string& name, Eigen::MatrixXf& target,
                          const int32_t dims[max_dimensions], int64_t count)
{
    return loadColumnMajor<2>("load_single_matrix", "tensor", file, name, {(long)target.rows(), (long)target.cols()},
                              target.data(), dims, count);
}

size_t load_single_vector(FILE* file, const std::string& name, Eigen::VectorXf& target,
                          const int32_t dims[max_dimensions], int64_t count)
{
    return loadColumnMajor<1>("load_single_vector", "vector", file, name, {(long)target.size()}, target.data(), dims,
                              count);
}

namespace
{
// The field is an untyped pointer, so kind must name its real type or the cast reads the wrong
// object. A kind outside the listed ones falls through to 0, which the caller treats as a failed
// record.
size_t loadInto(const weight_target& target, FILE* file, const std::string& name, const int32_t dims[], int64_t count)
{
    switch (target.kind)
    {
    case weight_kind::tensor1d:
        return load_single_tensor1d(file, name, *static_cast<tensor1*>(target.field), dims, count);
    case weight_kind::tensor3d:
        return load_single_tensor3d(file, name, *static_cast<tensor3*>(target.field), dims, count);
    case weight_kind::tensor4d:
        return load_single_tensor4d(file, name, *static_cast<tensor4*>(target.field), dims, count);
    case weight_kind::matrix:
        return load_single_matrix(file, name, *static_cast<Eigen::MatrixXf*>(target.field), dims, count);
    case weight_kind::vector:
        return load_single_vector(file, name, *static_cast<Eigen::VectorXf*>(target.field), dims, count);
    }
    return 0;
}

struct FileCloser
{
    void operator()(FILE* file) const { std::fclose(file); }
};

// The record loop; the file is positioned after the magic.
bool loadRecords(FILE* file, separation_model& model, unsigned& tensors, uint64_t& bytes)
{
    // The targets point at the model's own fields, so the model must not be moved or have its
    // parts replaced while records are loading. The index stored in byName serves both targets and
    // loaded.
    const auto targets = weight_targets(model);
    std::unordered_map<std::string, size_t> byName;
    for (size_t i = 0; i < targets.size(); ++i)
        byName.emplace(targets[i].name, i);
    std::vector<bool> loaded(targets.size(), false);

    for (int record = 1;; ++record)
    {
        int32_t header[2];
        // Read with fread directly, because the byte count tells a clean end from a damaged one: 0
        // bytes at end of file finishes the loop, while 1 to 7 bytes, or a read error, fails.
        const size_t got = std::fread(header, 1, sizeof header, file);
        if (got == 0 && std::feof(file))
            break; // the end of the file at a record boundary: every record was read
        if (got != sizeof header)
        {
            my_fprintf(stderr, "%s: model file ends inside the header of %s\n", loaderName,
                       recordLabel(record).c_str());
            return failRecord(recordLabel(record));
        }

        const int32_t dimensionCount = header[0];
        const int32_t nameLength = header[1];
        if (dimensionCount < 1 || dimensionCount > max_dimensions)
        {
            my_fprintf(stderr, "%s: %s has %d dimensions in model file (1 to %d allowed)\n", loaderName,
                       recordLabel(record).c_str(), dimensionCount, max_dimensions);
            return failRecord(recordLabel(record));
        }
        // Checked before the string is allocated, since a negative length would turn into a huge
        // size_t.
        if (nameLength < 0 || nameLength > max_name_length)
        {
            my_fprintf(stderr, "%s: %s has a name of %d bytes in model file (0 to %d allowed)\n", loaderName,
                       recordLabel(record).c_str(), nameLength, max_name_length);
            return failRecord(recordLabel(record));
        }

        // Starting from ones lets a record with fewer dimensions leave its remaining slots neutral
        // in both the product and the shape comparison.
        int32_t dims[max_dimensions] = {1, 1, 1, 1};
        std::string name((size_t)nameLength, '\0');
        if (!readExactly(file, dims, sizeof(int32_t) * (size_t)dimensionCount) ||
            !readExactly(file, name.data(), name.size()))
        {
            my_fprintf(stderr, "%s: model file ends inside the header of %s\n", loaderName,
                       recordLabel(record).c_str());
            return failRecord(recordLabel(record));
        }

        // Rejecting sizes below 1 keeps every valid count positive, so the -1 used for overflow
        // further down cannot be mistaken for a real count.
        for (int i = 0; i < dimensionCount; ++i)
            if (dims[i] < 1)
            {
                my_fprintf(stderr, "%s: tensor '%s' has a dimension of %d in model file\n", loaderName, name.c_str(),
                           dims[i]);
                return failRecord(name);
            }

        const auto found = byName.find(name);
        if (found == byName.end())
            return failRecord(name);

        // Dimensions too large for the 64-bit count cannot match any field; the routines
        // compare the slots one by one, so such a record fails its shape check unread.
        int64_t count = 0;
        // The builtin stores a wrapped value when it overflows, so count has to be overwritten.
        // Two dimensions of 2147483647 still fit in 64 bits; a third one of that size does not.
        if (__builtin_mul_overflow((int64_t)dims[0], (int64_t)dims[1], &count) ||
            __builtin_mul_overflow(count, (int64_t)dims[2], &count) ||
            __builtin_mul_overflow(count, (int64_t)dims[3], &count))
            count = -1;

        const size_t consumed = loadInto(targets[found->second], file, name, dims, count);
        if (consumed == 0)
            return failRecord(name);
        // A repeated name is accepted: the later record overwrites the field and is counted again
        // in tensors and bytes. Completeness is therefore judged from these flags and not from the
        // number of records.
        loaded[found->second] = true;
        ++tensors;
        bytes += consumed;
    }

    if (model.is_4sources)
        for (size_t i = 0; i < targets.size(); ++i)
            if (!loaded[i])
            {
                my_fprintf(stderr, "%s: model file has no tensor '%s'\n", loaderName, targets[i].name.c_str());
                return failRecord(targets[i].name);
            }
    return true;
}
} // namespace

// The model must not be null. A false return can leave it partly changed, with its variant,
// shapes, transformer and some weights already replaced, so it should not be used until a later
// load succeeds.
bool load_separation_model(const std::string& model_file, separation_model* model)
{
    my_fprintf(stderr, "%s: loading model\n", loaderName);
    const auto started = std::chrono::steady_clock::now();
    my_fprintf(stdout, "Loading model_file... \n");

    // The owner closes the file on every early return.
    std::unique_ptr<FILE, FileCloser> file(std::fopen(model_file.c_str(), "rb"));
    if (file == nullptr)
    {
        my_fprintf(stderr, "%s: failed to open %s\n", loaderName, model_file.c_str());
        return false;
    }

    my_fprintf(stdout, "Checking the magic of model_file\n");
    uint32_t magic = 0;
    // The value is compared only if all four bytes arrived, so an empty or shorter file ends in
    // the bad-magic branch.
    const bool haveMagic = readExactly(file.get(), &magic, sizeof magic);
    if (haveMagic && magic == fourSourceMagic)
    {
        model->is_4sources = true;
        my_fprintf(stdout, "Model magic is 4-source\n");
    }
    else if (haveMagic && magic == sixSourceMagic)
    {
        model->is_4sources = false;
        my_fprintf(stdout, "Model magic is 6-source\n");
    }
    else
    {
        std::fprintf(stderr, "%s: invalid model data (bad magic)\n", loaderName);
        std::fflush(stderr);
        return false;
    }
    // Also restores the four-source shapes, so a record can be loaded more than once.
    model->set_last_decoder_shapes(model->is_4sources);

    // A new transformer of the matching type is made on each load, and before loadRecords, which
    // builds its target list from the model as it stands at that moment.
    if (model->is_4sources)
        model->crosstransformer = std::make_unique<separation_crosstransformer_4s>();
    else
        model->crosstransformer = std::make_unique<separation_crosstransformer_6s>();

    my_fprintf(stdout, "Loading separation model... \n");
    my_fprintf(stdout, "Loading weights from model_file\n");

    unsigned tensors = 0;
    uint64_t bytes = 0;
    if (!loadRecords(file.get(), *model, tensors, bytes))
        return false;
    file.reset();

    const auto micros =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started).count();
    my_fprintf(stdout, "Loaded model (%u tensors, %6.2f MB) in %f s\n", tensors, (double)bytes / 1024.0 / 1024.0,
               (double)((float)micros / 1000000.0f));
    return true;
}
} // namespace stemnet
