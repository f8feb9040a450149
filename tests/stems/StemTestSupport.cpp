/*
 * Gives the stem tests their weights files and small parsers for text the tools leave behind. Both
 * makeWeights forms start the Python generator as a child process and turn a non-zero exit into a
 * test failure carrying its output. fullModel loads the prebuilt file on first use and keeps it
 * for the life of the process.
 */
#include "tests/stems/StemTestSupport.h"

#include "tools/stems/stemnet/ModelLoader.h"

namespace zorvan::stemtest
{
juce::File fullWeights()
{
    return juce::File(ZORVAN_STEMS_FULL_WEIGHTS);
}

stemnet::separation_model* fullModel()
{
    // The lambda runs once, on the first call, so a failed load is remembered as null and not
    // tried again.
    static stemnet::separation_model* const model = []() -> stemnet::separation_model*
    {
        // Static, because the returned pointer must outlive the lambda.
        static stemnet::separation_model loaded;
        testing::internal::CaptureStdout();
        const bool ok = stemnet::load_separation_model(fullWeights().getFullPathName().toStdString(), &loaded);
        testing::internal::GetCapturedStdout();
        return ok ? &loaded : nullptr;
    }();
    return model;
}

bool makeWeights(const juce::File& out, const juce::StringArray& options)
{
    juce::StringArray arguments{ZORVAN_STEMS_PYTHON, ZORVAN_STEMS_MAKE_WEIGHTS, out.getFullPathName()};
    arguments.addArray(options);
    const auto result = fixtures::runProgram(arguments, 120000);
    if (result.exitCode != 0)
        ADD_FAILURE() << "make_weights.py " << options.joinIntoString(" ") << ": " << result.output;
    // A zero exit without the file gives false but adds no test failure.
    return result.exitCode == 0 && out.existsAsFile();
}

bool makeWeights(const std::vector<WeightsRequest>& requests)
{
    if (requests.empty())
        return true;
    juce::String batch;
    for (const auto& request : requests)
    {
        juce::StringArray words{request.out.getFullPathName()};
        words.addArray(request.options);
        // Quoting keeps a path with spaces as one word: 'a b.bin' '--records' '0'.
        for (auto& word : words)
            word = word.quoted('\'');
        batch << words.joinIntoString(" ") << "\n";
    }
    // The batch file sits beside the first output, so a second batch there replaces it.
    const auto batchFile = requests.front().out.getSiblingFile("weights-batch.txt");
    if (!batchFile.replaceWithText(batch))
        return false;
    const auto result = fixtures::runProgram(
        {ZORVAN_STEMS_PYTHON, ZORVAN_STEMS_MAKE_WEIGHTS, batchFile.getFullPathName(), "--batch"}, 300000);
    if (result.exitCode != 0)
        ADD_FAILURE() << "make_weights.py --batch: " << result.output;
    return result.exitCode == 0;
}

std::vector<ManifestValue> readManifest(const juce::File& weights)
{
    std::vector<ManifestValue> values;
    juce::StringArray rows;
    juce::File(weights.getFullPathName() + ".manifest").readLines(rows);
    for (const auto& row : rows)
    {
        const auto fields = juce::StringArray::fromTokens(row, "\t", {});
        // Blank or otherwise malformed rows are skipped.
        if (fields.size() != 3)
            continue;
        ManifestValue value;
        value.name = fields[0].toStdString();
        // A row with fields w, 2,0 and 3f800000 gives index {2, 0} and the bits of 1.0f.
        for (const auto& index : juce::StringArray::fromTokens(fields[1], ",", {}))
            value.index.push_back(index.getLargeIntValue());
        value.bits = (uint32_t)fields[2].getHexValue64();
        values.push_back(std::move(value));
    }
    return values;
}

std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> result;
    size_t start = 0;
    while (start < text.size())
    {
        // "a\n\nb" gives "a", "" and "b"; an inner blank line is kept.
        const auto end = text.find('\n', start);
        if (end == std::string::npos)
        {
            result.push_back(text.substr(start));
            break;
        }
        result.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return result;
}
} // namespace zorvan::stemtest
