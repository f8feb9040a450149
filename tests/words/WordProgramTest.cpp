// zorvan-words as a program: its failure lines and exit codes, in the order the checks
// run, and the language rule of an English-only model.
#include "engine/foundation/DataFolders.h"
#include "tests/support/TestSupport.h"

using namespace zorvan;

namespace
{
juce::File tool()
{
    return executableDirectory().getChildFile("zorvan-words");
}

juce::File model()
{
    return executableDirectory().getChildFile("pocketsphinx-en-us");
}

// Puts the program's path before the arguments, so a case lists just what a user would type after
// the name.
fixtures::ProgramResult runTool(const juce::StringArray& arguments)
{
    juce::StringArray command{tool().getFullPathName()};
    command.addArray(arguments);
    return fixtures::runProgram(command, 120000);
}

// Every file below the folder, so a run can be shown to have written nothing.
juce::StringArray listing(const juce::File& folder)
{
    juce::StringArray names;
    // Folders are listed as well, so even an empty one left behind by a run would show.
    for (const auto& file : folder.findChildFiles(juce::File::findFilesAndDirectories, true))
        names.add(file.getFullPathName());
    // The order in which a folder is searched is not fixed, so two listings can be compared only
    // once sorted.
    names.sort(false);
    return names;
}

// Each test gets a temporary folder of its own. A missing program or model stops the test in
// SetUp, before it could look like wrong output from a case.
class WordProgram : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(tool().existsAsFile());
        ASSERT_TRUE(model().isDirectory()) << "the speech model is linked beside the programs";
    }

    // A model folder in the layout of Debian's, with only the parts asked for.
    juce::File modelWith(const juce::String& name, bool acoustic, bool languageModel, bool dictionary)
    {
        const auto folder = folder_.file(name);
        folder.createDirectory();
        // Links the parts instead of copying them. A link that fails is reported under the name of
        // its source, and the test goes on.
        auto link = [&](const juce::String& from, const juce::String& to)
        { EXPECT_TRUE(model().getChildFile(from).createSymbolicLink(folder.getChildFile(to), true)) << from; };
        if (acoustic)
            link("en-us", "en-us");
        if (languageModel)
            link("en-us.lm.bin", "en-us.lm.bin");
        // Present in every folder built here, so the one without a language model still holds a
        // file ending in .lm.bin and must be refused all the same.
        link("en-us-phone.lm.bin", "en-us-phone.lm.bin"); // never taken for the word model
        // Linked under another name, so a run that succeeds with this folder shows that the
        // dictionary's own file name is not required.
        if (dictionary)
            link("cmudict-en-us.dict", "words.dict");
        return folder;
    }

    testkit::TempFolder folder_;
};
} // namespace

// Many cases have more than one thing wrong and expect the message of the check that comes first.
// This fixes the order: usage, a list without entries, a missing model, a missing input, the audio
// format, no samples, too few samples, and then loading the model.
TEST_F(WordProgram, FailuresInTheOrderOfTheChecks)
{
    const auto speech = folder_.file("speech.wav");
    // Valid audio already at 16 kHz, so the cases that use it get past the audio checks and fail
    // on something else.
    ASSERT_TRUE(fixtures::writeWav(speech, fixtures::tone(440.0, 0.5, 16000.0, 1), 16000.0));
    const auto empty = folder_.file("empty.wav");
    // Two channels and no frames: the file opens as audio but has nothing to read.
    ASSERT_TRUE(fixtures::writeWav(empty, juce::AudioBuffer<float>(2, 0), 44100.0));
    const auto oneSample = folder_.file("one-sample.wav");
    // One frame at 44.1 kHz is about 0.36 of a sample at 16 kHz, so the file has a sample but
    // nothing is left after resampling.
    ASSERT_TRUE(fixtures::writeWav(oneSample, fixtures::tone(440.0, 1.0 / 44100.0, 44100.0), 44100.0));
    const auto notes = folder_.file("notes.txt");
    notes.replaceWithText("not audio");
    const auto fakeWav = folder_.file("fake.wav");
    // The name and the first four bytes are those of a WAV file but the rest is not, so the
    // content has to decide.
    fakeWav.replaceWithText("RIFF but nothing after");
    const auto commentsOnly = folder_.file("comments.txt");
    // The last two lines are not comments, but they hold no letter or digit, so they count as no
    // entries either.
    commentsOnly.replaceWithText("# censor words\r\n# none yet\r\n...\r\n - \r\n");
    const auto list = folder_.file("list.txt");
    list.replaceWithText("fire\n");
    const auto whisperFile = folder_.file("ggml-base.en.bin");
    // It exists, so it passes the check for a missing model and fails on loading. Paired with
    // notes.txt, it shows that the audio is looked at before the model is loaded.
    whisperFile.replaceWithText("lmgg not a model this build can read");
    // Each of these three folders leaves out one part, so a failure to load can be put down to
    // that part.
    const auto noDictionary = modelWith("no-dictionary", true, true, false);
    const auto noLanguageModel = modelWith("no-language-model", true, false, true);
    const auto noAcousticModel = modelWith("no-acoustic-model", false, true, true);
    const auto brokenAcoustic = folder_.file("broken");
    // Creates the folder above it as well, which the two files written beside "am" need.
    brokenAcoustic.getChildFile("am").createDirectory();
    brokenAcoustic.getChildFile("am/mdef").replaceWithText("garbage");
    // Every part is there by name and the dictionary line is well formed, so the failure must come
    // from reading the contents.
    brokenAcoustic.getChildFile("words.lm.bin").replaceWithText("garbage");
    brokenAcoustic.getChildFile("words.dict").replaceWithText("fire F AY ER\n");
    const auto missing = folder_.file("missing");

    const auto path = [](const juce::File& f) { return f.getFullPathName(); };
    const juce::String usage = "usage: zorvan-words <model file> <input audio> [--threads N] [--list <words>] "
                               "[--vocab <words>] [--language <code>] [--pad <ms>] [--words]";
    struct Case
    {
        const char* name;
        juce::StringArray arguments;
        juce::String output; // standard output and standard error together
        // Zero in just one case, the list without entries: having nothing to look for is a result,
        // not a failure.
        int exitCode;
    } cases[] = {
        {"no arguments", {}, usage, 1},
        {"model only", {path(model())}, usage, 1},
        {"a list without entries ends first, even without a model",
         {path(missing), path(missing), "--list", path(commentsOnly)},
         "done 0\nno words listed in " + path(commentsOnly),
         0},
        {"model missing (input too)",
         {path(missing), path(missing), "--list", path(list)},
         "model not found: " + path(missing),
         1},
        {"a list that does not exist is no list",
         {path(missing), path(speech), "--list", path(folder_.file("none.txt"))},
         "model not found: " + path(missing),
         1},
        {"input missing", {path(model()), path(missing)}, "input not found: " + path(missing), 1},
        {"input not audio, before the model is loaded",
         {path(whisperFile), path(notes)},
         "unsupported format: notes.txt",
         1},
        {"input audio by name only", {path(model()), path(fakeWav)}, "unsupported format: fake.wav", 1},
        {"input a folder",
         {path(model()), path(folder_.path())},
         "unsupported format: " + folder_.path().getFileName(),
         1},
        {"input without samples", {path(noDictionary), path(empty)}, "empty file", 1},
        {"input too short for 16 kHz", {path(noDictionary), path(oneSample)}, "nothing to transcribe", 1},
        {"a model file this build has no back end for",
         {path(whisperFile), path(speech)},
         "could not load model: " + path(whisperFile),
         1},
        {"model folder without a dictionary",
         {path(noDictionary), path(speech)},
         "could not load model: " + path(noDictionary),
         1},
        {"model folder without a language model",
         {path(noLanguageModel), path(speech)},
         "could not load model: " + path(noLanguageModel),
         1},
        {"model folder without an acoustic model",
         {path(noAcousticModel), path(speech)},
         "could not load model: " + path(noAcousticModel),
         1},
        {"model folder with a broken acoustic model",
         {path(brokenAcoustic), path(speech)},
         "could not load model: " + path(brokenAcoustic),
         1},
        {"an English-only model refuses other languages",
         {path(model()), path(speech), "--language", " DE "},
         "this model is English-only; asked for 'de'. Use a multilingual model (one without .en in its name).",
         1},
    };

    // Taken once all the inputs exist, so that they do not count as files written by a run.
    const auto before = listing(folder_.path());
    for (const auto& c : cases)
    {
        const auto result = runTool(c.arguments);
        // The whole output is compared, so an extra line fails too. Trimming hides the final line
        // end, which is why it is checked separately below.
        EXPECT_EQ(result.output.trimEnd(), c.output) << c.name;
        EXPECT_EQ(result.exitCode, c.exitCode) << c.name;
        EXPECT_TRUE(result.output.isEmpty() || result.output.endsWith("\n")) << c.name;
    }
    EXPECT_EQ(listing(folder_.path()), before) << "no run writes a file";
}

// The input is a plain tone, so no particular words are expected. What is checked is the exit
// code, the form of the lines and that the counts agree.
TEST_F(WordProgram, RunsInEnglishForEnAndAutoAndReportsTheVocabularyHint)
{
    const auto speech = folder_.file("speech.wav");
    ASSERT_TRUE(fixtures::writeWav(speech, fixtures::tone(440.0, 0.5, 16000.0, 1), 16000.0));
    const auto ownLayout = modelWith("model", true, true, true);

    // 300 distinct entries (and a repeat): the hint is the first 160, joined by ", ".
    const auto vocabulary = folder_.file("vocabulary.txt");
    juce::StringArray entries, hint;
    for (int i = 0; i < 300; ++i)
        entries.add("word" + juce::String(i));
    // The repeat falls within the first 160 entries. If it were kept, the hint would end at
    // word158 and be two characters shorter, so the length below would not match.
    entries.insert(1, "word0");
    vocabulary.replaceWithText("# vocabulary\r\n" + entries.joinIntoString("\r\n"));
    for (int i = 0; i < 160; ++i)
        hint.add("word" + juce::String(i));
    // The length is 1328: 10 words of 5 letters, 90 of 6 and 60 of 7 make 1010, and 159 separators
    // of two characters add 318.
    const auto hintLine = "vocabulary hint: " + juce::String(hint.joinIntoString(", ").length()) + " chars";

    const auto path = [](const juce::File& f) { return f.getFullPathName(); };
    struct Case
    {
        const char* name;
        juce::StringArray arguments;
        bool hint;
    } cases[] = {
        {"defaults", {path(model()), path(speech)}, false},
        {"auto, the model's own layout", {path(ownLayout), path(speech), "--language", "auto"}, false},
        {"EN, threads, vocabulary",
         {path(model()), path(speech), "--language", "EN", "--threads", "3", "--vocab", path(vocabulary)},
         true},
    };
    for (const auto& c : cases)
    {
        const auto result = runTool(c.arguments);
        EXPECT_EQ(result.exitCode, 0) << c.name << "\n" << result.output;
        auto lines = juce::StringArray::fromLines(result.output.trimEnd());
        if (c.hint)
        {
            // The hint comes before all other lines. It is taken off here so that the counting
            // below is the same for every case.
            EXPECT_EQ(lines[0], hintLine) << c.name;
            lines.remove(0);
        }
        int progress = 0, words = 0, other = 0;
        // The nested choice picks the counter to raise: a line such as "done 0" matches neither
        // prefix and goes to the others.
        for (const auto& line : lines)
            (line.startsWith("progress ") ? progress : line.startsWith("word ") ? words : other)++;
        EXPECT_GT(progress, 0) << c.name;
        // Without a list, the closing line counts the words. An index out of range gives an empty
        // string in a JUCE string array, so a run without output fails here instead of crashing.
        EXPECT_EQ(lines[lines.size() - 1], "done " + juce::String(words)) << c.name << "\n" << result.output;
        EXPECT_LE(other, 2) << "at most the verdict and done besides: " << result.output;
    }
}
