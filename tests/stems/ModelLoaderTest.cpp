/*
 * Checks the model file loader, and the widening of half floats, against weight files made for the
 * tests. The loader tests take a complete file, or one made with options for a single variation or
 * fault, load it with both output streams captured, and compare the result, the printed lines and,
 * where values should have landed, the fields of the record. The expected values come from the
 * manifest of the weight file, and a hand-written table of readers leads from a weight's name to
 * its field, so a mistake in the loader's own mapping is not repeated here. The widening tests
 * need no files and go straight through the 16-bit codes.
 */
#include "tools/stems/stemnet/ModelLoader.h"
#include "tests/stems/StemTestSupport.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <map>

using namespace zorvan;
using stemnet::separation_model;

namespace
{
struct LoadOutcome
{
    bool loaded = false;
    std::string out, err;
};

// Runs the loader on a record the caller owns, which may have been loaded before. Both captures
// end before the return, so the next call can start its own.
LoadOutcome load(const juce::File& file, separation_model& model)
{
    LoadOutcome outcome;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    outcome.loaded = stemnet::load_separation_model(file.getFullPathName().toStdString(), &model);
    outcome.out = testing::internal::GetCapturedStdout();
    outcome.err = testing::internal::GetCapturedStderr();
    return outcome;
}

// Comparing bit patterns tells -0.0 from 0.0, which == does not, and lets two identical NaN
// patterns match.
uint32_t bitsOf(float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

using Index = std::vector<long>;
using Reader = std::function<float(const separation_model&, const Index&)>;

// The reference form of the cast throws std::bad_cast when the record holds another kind of
// transformer, so a reader that goes through here fits four-source records only.
const stemnet::separation_crosstransformer_4s& four(const separation_model& m)
{
    return dynamic_cast<const stemnet::separation_crosstransformer_4s&>(*m.crosstransformer);
}

// Where each weight the generator records must land, written out by hand from the
// record's layout: domain/role/level/layer for the dilated branches (decoder i at level
// 3 - i), [branch][k] for the transformer layers.
const std::map<std::string, Reader>& fieldReaders()
{
    // In the transformer names, even layers are self-attention and odd ones cross-attention, with
    // k = layer / 2: layers.4 is self [0][2] and layers_t.3 is cross [1][1], the first index being
    // 1 for the _t names. In the dilated branches, decoder.0 lies at level 3, so its layers.1 is
    // [0][1][3][1], while tdecoder.3 lies at level 0. A weight that a manifest records needs an
    // entry here, or the check fails.
    static const std::map<std::string, Reader> readers{
        {"encoder.0.conv.weight", [](auto& m, auto& i) { return m.encoder_conv_weight[0](i[0], i[1], i[2]); }},
        {"encoder.3.rewrite.weight", [](auto& m, auto& i) { return m.encoder_rewrite_weight[3](i[0], i[1], i[2]); }},
        {"tencoder.1.conv.bias", [](auto& m, auto& i) { return m.tencoder_conv_bias[1](i[0]); }},
        {"decoder.0.conv_tr.weight",
         [](auto& m, auto& i) { return m.decoder_conv_tr_weight[0](i[0], i[1], i[2], i[3]); }},
        {"decoder.1.rewrite.bias", [](auto& m, auto& i) { return m.decoder_rewrite_bias[1](i[0]); }},
        {"decoder.2.rewrite.weight",
         [](auto& m, auto& i) { return m.decoder_rewrite_weight[2](i[0], i[1], i[2], i[3]); }},
        {"tdecoder.3.conv_tr.weight", [](auto& m, auto& i) { return m.tdecoder_conv_tr_weight[3](i[0], i[1], i[2]); }},
        {"tdecoder.3.dconv.layers.0.6.scale",
         [](auto& m, auto& i) { return m.dconv_layers_6_scale[1][1][0][0](i[0]); }},
        {"decoder.0.dconv.layers.1.0.weight",
         [](auto& m, auto& i) { return m.dconv_layers_0_weight[0][1][3][1](i[0], i[1], i[2]); }},
        {"tencoder.2.dconv.layers.1.3.weight",
         [](auto& m, auto& i) { return m.dconv_layers_3_weight[1][0][2][1](i[0], i[1], i[2]); }},
        {"freq_emb.embedding.weight", [](auto& m, auto& i) { return m.freq_emb_embedding_weight(i[0], i[1]); }},
        {"channel_downsampler_t.weight",
         [](auto& m, auto& i) { return four(m).channel_downsampler_t_weight(i[0], i[1], i[2]); }},
        {"crosstransformer.norm_in_t.bias", [](auto& m, auto& i) { return m.crosstransformer->norm_in_t_bias(i[0]); }},
        {"crosstransformer.layers.0.self_attn.in_proj_weight",
         [](auto& m, auto& i) { return m.crosstransformer->self_attn_in_proj_weight[0][0](i[0], i[1]); }},
        {"crosstransformer.layers_t.1.cross_attn.in_proj_bias",
         [](auto& m, auto& i) { return m.crosstransformer->cross_attn_in_proj_bias[1][0](i[0]); }},
        {"crosstransformer.layers.4.linear2.weight",
         [](auto& m, auto& i) { return m.crosstransformer->self_linear2_weight[0][2](i[0], i[1]); }},
        {"crosstransformer.layers_t.3.norm3.bias",
         [](auto& m, auto& i) { return m.crosstransformer->cross_norm3_bias[1][1](i[0]); }},
        {"crosstransformer.layers.2.gamma_2.scale",
         [](auto& m, auto& i) { return m.crosstransformer->self_gamma_2_scale[0][1](i[0]); }},
    };
    return readers;
}

// Every recorded value sits at its index tuple in its field: a transposed memory order,
// a wrong member or a wrong branch shows here. Returns how many values were checked.
int expectManifestValues(const juce::File& weights, const separation_model& model)
{
    // The count lets a caller reject a manifest without entries, for which the loop would pass
    // having compared nothing.
    int checked = 0;
    for (const auto& value : stemtest::readManifest(weights))
    {
        const auto reader = fieldReaders().find(value.name);
        if (reader == fieldReaders().end())
        {
            // This fails the test but goes on, so one name without a reader does not hide
            // mismatches in the others. Such a value is not counted.
            ADD_FAILURE() << "no field reader for " << value.name;
            continue;
        }
        EXPECT_EQ(bitsOf(reader->second(model, value.index)), value.bits) << value.name;
        ++checked;
    }
    return checked;
}

// Builds only the start of standard output, up to the point where the records are read. Callers
// match it as a prefix, with rfind at position 0, because a successful load later prints a time
// that differs from run to run.
std::string expectedLoaderOutput(const char* magicLine)
{
    return std::string("Loading model_file... \nChecking the magic of model_file\n") + magicLine +
           "\nLoading separation model... \nLoading weights from model_file\n";
}

// googletest builds a new fixture for each test, so file names in one test cannot clash with those
// in another.
class ModelLoader : public testing::Test
{
protected:
    testkit::TempFolder folder;
};
} // namespace

TEST(SeparationModel, FreshRecordHasTheFourSourceShapesAndNoTransformer)
{
    separation_model model;
    // The flag is false although the shapes below are already those of four sources: it tells what
    // was loaded, not how the fields are sized.
    EXPECT_FALSE(model.is_4sources);
    EXPECT_EQ(model.crosstransformer, nullptr);
    // The two branches compared differ in domain, role and layer but both sit at level 3, and it
    // is the level that sets the shape.
    EXPECT_EQ(model.dconv_layers_0_weight[1][1][3][1].dimensions(),
              model.dconv_layers_0_weight[0][0][3][0].dimensions());
    EXPECT_EQ(model.dconv_layers_0_weight[1][1][3][1].dimension(1), 384);
    // These sizes grow with the number of sources: 16 is 4 * 4 and 8 is 4 * 2, where a six-source
    // file has 24 and 12.
    EXPECT_EQ(model.decoder_conv_tr_weight[3].dimension(1), 16);
    EXPECT_EQ(model.tdecoder_conv_tr_weight[3].dimension(1), 8);
}

TEST_F(ModelLoader, TheFullFourSourceFileFillsEveryFieldInIndexOrder)
{
    separation_model model;
    const auto outcome = load(stemtest::fullWeights(), model);
    ASSERT_TRUE(outcome.loaded) << outcome.err;
    EXPECT_TRUE(model.is_4sources);
    // This is an exact match, so a successful load may print nothing more to standard error.
    EXPECT_EQ(outcome.err, "load_separation_model: loading model\n");
    EXPECT_EQ(outcome.out.rfind(expectedLoaderOutput("Model magic is 4-source"), 0), 0u) << outcome.out;
    // The seconds vary and are matched as a pattern, while the tensor count and the size are fixed
    // by the file.
    EXPECT_THAT(outcome.out,
                testing::ContainsRegex("\nLoaded model \\(533 tensors,  80\\.08 MB\\) in [0-9]+\\.[0-9]{6} s\n$"));

    // The pointer form of the cast gives null for a wrong type, and the assertion then ends the
    // test before the shapes are read through it.
    auto* transformer = dynamic_cast<stemnet::separation_crosstransformer_4s*>(model.crosstransformer.get());
    ASSERT_NE(transformer, nullptr);
    // The query, key and value projections are stacked in one matrix, so it has 3 * 512 = 1536
    // rows.
    EXPECT_EQ(transformer->self_attn_in_proj_weight[1][2].rows(), 1536);
    EXPECT_EQ(transformer->cross_attn_in_proj_weight[0][1].cols(), 512);
    // The feed-forward part widens to 2048 in linear1 and narrows from it in linear2, so the same
    // number is a row count here and a column count below.
    EXPECT_EQ(transformer->cross_linear1_weight[1][1].rows(), 2048);
    EXPECT_EQ(transformer->self_linear2_weight[0][0].cols(), 2048);

    // The shapes and the tensor count cannot show a transposed or misplaced weight; the values
    // can. The lower bound keeps a nearly empty manifest from passing.
    EXPECT_GT(expectManifestValues(stemtest::fullWeights(), model), 100);
}

TEST_F(ModelLoader, ASixSourceFileLoadsWithItsOwnShapesButIsNotFourSource)
{
    const auto file = folder.file("six.bin");
    ASSERT_TRUE(stemtest::makeWeights(file, {"--sources", "6"}));
    separation_model model;
    const auto outcome = load(file, model);
    ASSERT_TRUE(outcome.loaded) << outcome.err;
    // The load succeeded, so a caller that needs four sources has to look at this flag as well as
    // at the result.
    EXPECT_FALSE(model.is_4sources);
    EXPECT_EQ(outcome.out.rfind(expectedLoaderOutput("Model magic is 6-source"), 0), 0u) << outcome.out;
    EXPECT_EQ(model.decoder_conv_tr_weight[3].dimensions(), (Eigen::array<long, 4>{48, 24, 8, 1}));
    EXPECT_EQ(model.tdecoder_conv_tr_weight[3].dimensions(), (Eigen::array<long, 3>{48, 12, 8}));
    EXPECT_EQ(model.tdecoder_conv_tr_bias[3].dimension(0), 12);
    ASSERT_NE(dynamic_cast<stemnet::separation_crosstransformer_6s*>(model.crosstransformer.get()), nullptr);
    // This transformer is 384 wide instead of 512, and the stacked projections have 3 * 384 = 1152
    // rows.
    EXPECT_EQ(model.crosstransformer->self_attn_in_proj_weight[0][0].rows(), 1152);
    EXPECT_EQ(model.crosstransformer->self_attn_in_proj_weight[0][0].cols(), 384);

    // The same record then takes a four-source file again, at the four-source shapes.
    const auto again = load(stemtest::fullWeights(), model);
    EXPECT_TRUE(again.loaded) << again.err;
    // The six-source load left 24 in this dimension, so 16 shows that a load sets the shapes anew
    // and does not hold the file to those already in the record.
    EXPECT_EQ(model.decoder_conv_tr_weight[3].dimension(1), 16);
}

TEST_F(ModelLoader, ADuplicateKeepsTheLaterValuesAndCountsBoth)
{
    const auto file = folder.file("duplicate.bin");
    ASSERT_TRUE(stemtest::makeWeights(file, {"--duplicate", "decoder.1.rewrite.bias"}));
    separation_model model;
    const auto outcome = load(file, model);
    ASSERT_TRUE(outcome.loaded) << outcome.err;
    // The repeated record raises the count from 533 to 534, while the size still reads 80.08 at
    // two decimals.
    EXPECT_THAT(outcome.out, testing::HasSubstr("Loaded model (534 tensors,  80.08 MB)"));
    EXPECT_GT(expectManifestValues(file, model), 100);
}

TEST_F(ModelLoader, AFourSourceFileMissingAnyWeightFails)
{
    const auto file = folder.file("missing.bin");
    // Only one weight is left out, so the records that are present all load and the failure comes
    // from the completeness check after them.
    ASSERT_TRUE(stemtest::makeWeights(file, {"--omit", "crosstransformer.layers_t.4.gamma_2.scale"}));
    separation_model model;
    const auto outcome = load(file, model);
    EXPECT_FALSE(outcome.loaded);
    EXPECT_THAT(outcome.err, testing::EndsWith("load_separation_model: failed to load "
                                               "crosstransformer.layers_t.4.gamma_2.scale\n"));
    EXPECT_THAT(outcome.out, testing::Not(testing::HasSubstr("Loaded model")));
}

// Small files that stop at their fault (or at the completeness check): the result, the
// last lines on standard error, and where the values that did load went.
TEST_F(ModelLoader, FaultyAndPartialFilesFailWithTheirLines)
{
    // One row of the table below. The defaults suit a file whose magic is accepted and whose
    // values are not compared. A row that sets checkValues has to write out reachesRecords as
    // well, since the members are initialised in order.
    struct Case
    {
        const char* what;
        juce::StringArray options;
        std::vector<std::string> errorLines; // the last lines of standard error, in order
        bool reachesRecords = true;          // the magic was accepted
        bool checkValues = false;            // the values that loaded are where they belong
    };
    // The prefix of the loader's own lines. Lines from the routine for one kind of tensor begin
    // with that routine's name and come before the loader's closing line.
    const std::string L = "load_separation_model: ";
    // Records count from 1, so a faulty record with none before it is record 1. Bad counts are
    // reported by record number, a bad dimension or shape by the tensor's name. Shapes are
    // compared dimension by dimension: 48 x 8 x 4 has the same 1536 elements as 48 x 4 x 8 and is
    // still refused. The completeness check stops at the first weight it misses,
    // encoder.0.conv.weight, or encoder.0.conv.bias once that weight is there.
    const std::vector<Case> cases{
        {"magic alone (no completeness)", {"--records", "0"}, {L + "failed to load encoder.0.conv.weight"}},
        {"bad magic", {"--records", "0", "--magic", "5cmd"}, {L + "invalid model data (bad magic)"}, false},
        {"two-byte file", {"--truncate", "magic"}, {L + "invalid model data (bad magic)"}, false},
        {"cut in a record's counts",
         {"--records", "3", "--truncate", "header"},
         {L + "model file ends inside the header of record 3", L + "failed to load record 3"}},
        {"cut in the dimensions",
         {"--records", "3", "--truncate", "dims"},
         {L + "model file ends inside the header of record 3", L + "failed to load record 3"}},
        {"cut in the name",
         {"--records", "3", "--truncate", "name"},
         {L + "model file ends inside the header of record 3", L + "failed to load record 3"}},
        {"cut in the data",
         {"--records", "1", "--trailing-one", "encoder.3.rewrite.weight", "--truncate", "data"},
         {"load_single_tensor3d: tensor 'encoder.3.rewrite.weight' is cut short in model file",
          L + "failed to load encoder.3.rewrite.weight"}},
        {"right count, wrong shape",
         {"--records", "1", "--wrong-shape", "encoder.0.conv.weight"},
         {"load_single_tensor3d: tensor 'encoder.0.conv.weight' has wrong size in model file",
          "load_single_tensor3d: model file shape: [48, 8, 4], network shape: [48, 4, 8]",
          L + "failed to load encoder.0.conv.weight"}},
        {"a trailing 1 fits a three-dimensional weight",
         {"--records", "1", "--trailing-one", "encoder.0.conv.weight"},
         {L + "model file has no tensor 'encoder.0.conv.bias'", L + "failed to load encoder.0.conv.bias"},
         true,
         true},
        {"wrong size of a matrix",
         {"--records", "0", "--extra", "freq_emb.embedding.weight:48,512"},
         {"load_single_matrix: tensor 'freq_emb.embedding.weight' has wrong size in model file",
          "load_single_matrix: model file shape: [48, 512], network shape: [512, 48]",
          L + "failed to load freq_emb.embedding.weight"}},
        {"wrong size of a vector",
         {"--records", "0", "--extra", "crosstransformer.layers.0.linear1.bias:2047"},
         {"load_single_vector: vector 'crosstransformer.layers.0.linear1.bias' has wrong size in model file",
          "load_single_vector: model file shape: [2047], network shape: [2048]",
          L + "failed to load crosstransformer.layers.0.linear1.bias"}},
        {"wrong size of a four-dimensional weight",
         {"--records", "0", "--extra", "decoder.3.conv_tr.weight:48,24,8,1"},
         {"load_single_tensor4d: tensor 'decoder.3.conv_tr.weight' has wrong size in model file",
          "load_single_tensor4d: model file shape: [48, 24, 8, 1], network shape: [48, 16, 8, 1]",
          L + "failed to load decoder.3.conv_tr.weight"}},
        {"NaN",
         {"--records", "1", "--nan", "freq_emb.embedding.weight"},
         {"load_single_matrix: tensor 'freq_emb.embedding.weight' has non-finite values in model file",
          L + "failed to load freq_emb.embedding.weight"}},
        {"infinity",
         {"--records", "1", "--inf", "tdecoder.3.dconv.layers.0.6.scale"},
         {"load_single_tensor1d: tensor 'tdecoder.3.dconv.layers.0.6.scale' has non-finite values in model file",
          L + "failed to load tdecoder.3.dconv.layers.0.6.scale"}},
        {"unknown name",
         {"--records", "0", "--extra", "encoder.4.conv.weight:48,4,8"},
         {L + "loading model", L + "failed to load encoder.4.conv.weight"}},
        {"a cross-attention suffix on a self-attention layer",
         {"--records", "0", "--extra", "crosstransformer.layers.2.norm3.bias:512"},
         {L + "loading model", L + "failed to load crosstransformer.layers.2.norm3.bias"}},
        {"a sampler in a six-source file",
         {"--sources", "6", "--records", "0", "--extra", "channel_upsampler.bias:512"},
         {L + "loading model", L + "failed to load channel_upsampler.bias"}},
        {"no dimensions",
         {"--records", "0", "--absurd", "dims0"},
         {L + "record 1 has 0 dimensions in model file (1 to 4 allowed)", L + "failed to load record 1"}},
        {"five dimensions",
         {"--records", "0", "--absurd", "dims5"},
         {L + "record 1 has 5 dimensions in model file (1 to 4 allowed)", L + "failed to load record 1"}},
        {"negative dimension count",
         {"--records", "0", "--absurd", "dims-1"},
         {L + "record 1 has -1 dimensions in model file (1 to 4 allowed)", L + "failed to load record 1"}},
        {"negative name length",
         {"--records", "0", "--absurd", "namelen-1"},
         {L + "record 1 has a name of -1 bytes in model file (0 to 1024 allowed)", L + "failed to load record 1"}},
        {"huge name length",
         {"--records", "0", "--absurd", "namelen5000"},
         {L + "record 1 has a name of 5000 bytes in model file (0 to 1024 allowed)", L + "failed to load record 1"}},
        {"zero dimension",
         {"--records", "0", "--absurd", "dim0"},
         {L + "tensor 'encoder.0.conv.weight' has a dimension of 0 in model file",
          L + "failed to load encoder.0.conv.weight"}},
        {"negative dimension",
         {"--records", "0", "--absurd", "dim-3"},
         {L + "tensor 'encoder.0.conv.weight' has a dimension of -3 in model file",
          L + "failed to load encoder.0.conv.weight"}},
        {"2^48 elements, none read",
         {"--records", "0", "--absurd", "huge"},
         {"load_single_tensor3d: tensor 'encoder.0.conv.weight' has wrong size in model file",
          "load_single_tensor3d: model file shape: [65536, 65536, 65536], network shape: [48, 4, 8]",
          L + "failed to load encoder.0.conv.weight"}},
        // Values before a failure stay where they were stored.
        {"the transformer's time branch, cross layer 3",
         {"--records", "0", "--extra", "crosstransformer.layers_t.3.norm3.bias:512"},
         {L + "failed to load encoder.0.conv.weight"},
         true,
         true},
        {"a time decoder's dilated branch at level 0",
         {"--records", "0", "--extra", "tdecoder.3.dconv.layers.0.6.scale:48"},
         {L + "failed to load encoder.0.conv.weight"},
         true,
         true},
    };

    // One record serves every case, as a record may be loaded again (a failed load is
    // discarded by the tool, so nothing here relies on what earlier cases left).
    std::vector<stemtest::WeightsRequest> files;
    // File i belongs to case i, and the loop that loads them relies on both vectors keeping this
    // order.
    for (size_t i = 0; i < cases.size(); ++i)
        files.push_back({folder.file("case-" + juce::String(i) + ".bin"), cases[i].options});
    // One request makes all the files, and if it fails the test ends before anything is loaded.
    ASSERT_TRUE(stemtest::makeWeights(files));

    separation_model model;
    for (size_t i = 0; i < cases.size(); ++i)
    {
        const auto& c = cases[i];
        SCOPED_TRACE(c.what);
        const auto& file = files[i].out;
        const auto outcome = load(file, model);
        EXPECT_FALSE(outcome.loaded);

        const auto err = stemtest::lines(outcome.err);
        // This has to come before the slice below: with fewer lines than expected, end() minus the
        // count would point before the beginning.
        ASSERT_GE(err.size(), c.errorLines.size()) << outcome.err;
        // Only the tail is compared, because the loading line comes first in a full report: a case
        // with two expected lines is held against the last two.
        EXPECT_EQ(std::vector<std::string>(err.end() - (long)c.errorLines.size(), err.end()), c.errorLines)
            << outcome.err;
        // This works both ways: the line must be there when the magic was accepted and must be
        // absent when it was refused.
        EXPECT_EQ(outcome.out.find("Loading weights from model_file") != std::string::npos, c.reachesRecords)
            << outcome.out;
        EXPECT_THAT(outcome.out, testing::Not(testing::HasSubstr("Loaded model")));
        if (c.checkValues)
        {
            // These files are small, so the bound is 0 and not the 100 used for complete files.
            EXPECT_GT(expectManifestValues(file, model), 0);
        }
    }
}

TEST_F(ModelLoader, AFileThatCannotBeOpenedFails)
{
    separation_model model;
    const auto missing = folder.file("absent.bin");
    const auto outcome = load(missing, model);
    EXPECT_FALSE(outcome.loaded);
    EXPECT_EQ(outcome.err, "load_separation_model: loading model\nload_separation_model: failed to open " +
                               missing.getFullPathName().toStdString() + "\n");
    // The open fails before a transformer is created, so the record still has none.
    EXPECT_EQ(model.crosstransformer, nullptr);
}

TEST(HalfWidening, TheKnownCodes)
{
    // By the formula of the next test, 0x3C00 has exponent 15 and mantissa 0, so it is 1024 / 1024
    // = 1. 0xC000 has the sign bit and exponent 16, which gives -2, and 0x0001 is the smallest
    // subnormal, 2^-24. Exponent 31 means infinity when the mantissa is 0 and NaN otherwise, as in
    // 0x7E00.
    EXPECT_EQ(stemnet::half_to_float(0x3C00), 1.0f);
    EXPECT_EQ(stemnet::half_to_float(0xC000), -2.0f);
    EXPECT_EQ(stemnet::half_to_float(0x0001), std::ldexp(1.0f, -24));
    EXPECT_EQ(stemnet::half_to_float(0x7C00), std::numeric_limits<float>::infinity());
    EXPECT_EQ(stemnet::half_to_float(0xFC00), -std::numeric_limits<float>::infinity());
    EXPECT_TRUE(std::isnan(stemnet::half_to_float(0x7E00)));
}

TEST(HalfWidening, EveryCodeMatchesTheFormula)
{
    // The counter is wider than the codes because a uint16_t would wrap from 65535 to 0 and the
    // loop would not end.
    for (uint32_t h = 0; h < 65536; ++h)
    {
        // From the top, a half has 1 sign bit, 5 exponent bits and 10 mantissa bits.
        const int sign = (h >> 15) != 0 ? -1 : 1;
        const int exponent = (int)((h >> 10) & 31);
        const int mantissa = (int)(h & 1023);
        const float widened = stemnet::half_to_float((uint16_t)h);
        if (exponent == 31 && mantissa != 0)
        {
            // These codes are checked in pieces and skip the comparison below, whose formula has
            // no value for them. A float's mantissa has 23 bits against 10, so the payload moves
            // up by 13: mantissa 512 of 0x7E00 becomes 0x400000.
            ASSERT_TRUE(std::isnan(widened)) << h;
            ASSERT_EQ(bitsOf(widened) & 0x007FFFFFu, (uint32_t)mantissa << 13) << h; // payload kept
            ASSERT_EQ(std::signbit(widened), sign < 0) << h;
            continue;
        }
        // For exponents 1 to 30 the value is (1024 + mantissa) * 2^(exponent - 25): 0x3E00 has
        // exponent 15 and mantissa 512, so it is 1536 / 1024 = 1.5. Exponent 0 has no implied
        // leading bit, which leaves plain multiples of 2^-24.
        const double magnitude = exponent == 31  ? HUGE_VAL
                                 : exponent == 0 ? std::ldexp((double)mantissa, -24)
                                                 : std::ldexp(1024.0 + mantissa, exponent - 25);
        // A float holds every finite half exactly, so the cast does not round and equal bits can
        // be demanded. For 0x8000 the product -1 * 0.0 is -0.0, so the sign of zero has to survive
        // too.
        ASSERT_EQ(bitsOf(widened), bitsOf((float)(sign * magnitude))) << h;
    }
}
