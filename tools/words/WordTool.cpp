/*
 * Transcribes an audio file and prints the result as text lines: one for each recognised word or,
 * when a word list is given, one for each time region around the listed words. run() drives it in
 * order: command line, word lists, audio decoded to mono and resampled to 16 kHz, model,
 * recognition, then report(). Results and progress go to lines.out, failures and notes to
 * lines.err. Text from files or the recogniser is made valid UTF-8 before it becomes a JUCE
 * string. Listed and heard words meet only as keys made by normalise(), so both sides must pass
 * through it.
 */
#include "tools/words/WordTool.h"

#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <set>

namespace zorvan::wordTool
{
const char* const usageLine = "usage: zorvan-words <model file> <input audio> [--threads N] [--list <words>] "
                              "[--vocab <words>] [--language <code>] [--pad <ms>] [--words]";

namespace
{
// ---- Text ---------------------------------------------------------------------------

void appendUtf8(std::string& out, uint32_t c)
{
    // Each range needs one byte more than the one before. The value is not checked here, so
    // callers must pass no surrogate and nothing above U+10FFFF. U+FFFD takes the three-byte
    // branch and gives ef bf bd.
    if (c < 0x80)
    {
        out += (char)c;
    }
    else if (c < 0x800)
    {
        out += (char)(0xc0 | (c >> 6));
        out += (char)(0x80 | (c & 0x3f));
    }
    else if (c < 0x10000)
    {
        out += (char)(0xe0 | (c >> 12));
        out += (char)(0x80 | ((c >> 6) & 0x3f));
        out += (char)(0x80 | (c & 0x3f));
    }
    else
    {
        out += (char)(0xf0 | (c >> 18));
        out += (char)(0x80 | ((c >> 12) & 0x3f));
        out += (char)(0x80 | ((c >> 6) & 0x3f));
        out += (char)(0x80 | (c & 0x3f));
    }
}

constexpr uint32_t replacementCharacter = 0xfffd;

// Valid UTF-8 with every ill-formed sequence (overlong forms, surrogates, values past
// U+10FFFF, cut-off sequences) and NUL replaced by U+FFFD.
std::string sanitisedUtf8(const unsigned char* data, size_t size)
{
    std::string out;
    // A starting size, not a limit: one bad byte grows to the three bytes of U+FFFD.
    out.reserve(size);
    for (size_t i = 0; i < size;)
    {
        const unsigned char lead = data[i];
        if (lead != 0 && lead < 0x80)
        {
            out += (char)lead;
            ++i;
            continue;
        }
        // Stays 0 for a byte that cannot start a sequence, NUL included; that byte alone is then
        // replaced.
        int length = 0;
        uint32_t c = 0, lowest = 0;
        // c0, c1 and f5 upward are left out, since they could only begin an overlong form or a
        // value past U+10FFFF.
        if (lead >= 0xc2 && lead <= 0xdf)
            length = 2, c = lead & 0x1fu, lowest = 0x80;
        else if (lead >= 0xe0 && lead <= 0xef)
            length = 3, c = lead & 0x0fu, lowest = 0x800;
        else if (lead >= 0xf0 && lead <= 0xf4)
            length = 4, c = lead & 0x07u, lowest = 0x10000;

        int taken = 1;
        // Stops at the first byte that is not a continuation and leaves it for the next round, so
        // a cut-off sequence does not swallow what follows: e2 82 41 gives one U+FFFD and then
        // "A".
        while (length > 0 && taken < length && i + (size_t)taken < size && (data[i + (size_t)taken] & 0xc0) == 0x80)
            c = (c << 6) | (data[i + (size_t)taken++] & 0x3fu);

        // The lead byte alone does not rule out overlong forms or surrogates: e0 80 80 decodes to
        // 0, below the lowest value 0x800, and ed a0 80 decodes to the surrogate d800.
        const bool valid = length > 0 && taken == length && c >= lowest && c <= 0x10ffff && (c < 0xd800 || c > 0xdfff);
        appendUtf8(out, valid ? c : replacementCharacter);
        // taken is at least 1, so the loop advances even on bad input.
        i += (size_t)taken;
    }
    return out;
}

// UTF-16 after its byte-order mark, unpaired surrogates replaced.
std::string utf16ToUtf8(const unsigned char* data, size_t size, bool bigEndian)
{
    std::string out;
    // Reads two bytes, so the caller must make sure that at + 1 is inside the data.
    auto unit = [&](size_t at) -> uint32_t
    { return bigEndian ? (uint32_t)(data[at] << 8 | data[at + 1]) : (uint32_t)(data[at + 1] << 8 | data[at]); };
    for (size_t i = 0; i + 1 < size; i += 2)
    {
        uint32_t c = unit(i);
        // The low half needs bytes i + 2 and i + 3, so a high surrogate at the very end counts as
        // unpaired.
        if (c >= 0xd800 && c <= 0xdbff && i + 3 < size && unit(i + 2) >= 0xdc00 && unit(i + 2) <= 0xdfff)
        {
            // d83d de00 gives 0x10000 + 0xf400 + 0x200 = U+1F600. The extra step skips the low
            // half, which would otherwise be replaced as unpaired.
            c = 0x10000 + ((c - 0xd800) << 10) + (unit(i + 2) - 0xdc00);
            i += 2;
        }
        else if ((c >= 0xd800 && c <= 0xdfff) || c == 0)
        {
            c = replacementCharacter;
        }
        appendUtf8(out, c);
    }
    // An odd last byte is half a unit; it is marked rather than silently dropped.
    if (size % 2 != 0)
        appendUtf8(out, replacementCharacter);
    return out;
}

// Control characters (C0, DEL, C1) become spaces: a line break inside recognised text
// would otherwise start a line of its own in the output protocol.
juce::String withoutControlCharacters(const juce::String& text)
{
    juce::String out;
    out.preallocateBytes(text.getNumBytesAsUTF8());
    for (auto p = text.getCharPointer(); !p.isEmpty();)
    {
        const juce::juce_wchar c = p.getAndAdvance();
        // One space for each character, so the words on either side of a line break stay apart.
        // 0xa0 and above pass through.
        out += (c < 0x20 || (c >= 0x7f && c < 0xa0)) ? (juce::juce_wchar)' ' : c;
    }
    return out;
}

// Leading decimal digits, saturated far above any thread count; none gives 0.
int leadingNumber(const juce::String& text)
{
    // Capping at each step keeps the next multiplication within int: at most 1000000 * 10 + 9.
    // "12x" gives 12.
    int value = 0;
    for (auto p = text.getCharPointer(); !p.isEmpty() && juce::CharacterFunctions::isDigit(*p); ++p)
        value = std::min(value * 10 + (int)(*p - '0'), 1000000);
    return value;
}

// An absolute path comes back unchanged from getChildFile; any other is joined to the working
// directory. The "./" prefix keeps a name such as "~take" from being seen as absolute.
juce::File resolve(const juce::String& path, const juce::File& workingDirectory)
{
    // JUCE reads a leading "~" as the home folder; here it is only a name.
    if (path.startsWithChar('~'))
        return workingDirectory.getChildFile("./" + path);
    return workingDirectory.getChildFile(path);
}

// Some malformed model files make the recognition library end the process itself, with
// exit code 1, instead of failing the load. While a model loads, this names it on
// standard error should that happen, as any other load failure does.
struct PendingExitLine
{
    // Doubles as the switch: while it is null, the exit handler prints nothing.
    const Lines* lines = nullptr;
    juce::String line;
};
PendingExitLine pendingExitLine; // static storage: still alive when exit handlers run

// The constructor arms the message and the destructor disarms it, so only an exit between the two
// prints it. There is a single shared slot, so only one of these may be alive at a time, and the
// Lines it is given must outlive it.
class ExitDuringLoadNotice
{
public:
    ExitDuringLoadNotice(const Lines& lines, const juce::String& line)
    {
        // A local static registers the handler once per process, however many notices are made.
        // That happens after pendingExitLine was constructed, so the handler runs before its
        // destructor. If registration fails, loading goes on without the notice.
        static const bool registered = std::atexit(onExit) == 0;
        juce::ignoreUnused(registered);
        pendingExitLine = {&lines, line};
    }

    ~ExitDuringLoadNotice() { pendingExitLine.lines = nullptr; }

private:
    static void onExit()
    {
        if (pendingExitLine.lines != nullptr)
            pendingExitLine.lines->err(pendingExitLine.line);
        pendingExitLine.lines = nullptr;
    }
};

// ---- Audio --------------------------------------------------------------------------

// Zeros past the end of the signal, so that the interpolator's rounding of the last
// positions never reads beyond it.
constexpr size_t interpolatorTail = 8;
} // namespace

// ---- Command line -----------------------------------------------------------------------

int defaultThreadCount()
{
    // Half the processors, so 8 give 4; a single one gives 0, which the limit raises to 1.
    return juce::jlimit(1, maxThreads, juce::SystemStats::getNumCpus() / 2);
}

// The first two arguments are always the model and the input. Later ones may come in any order,
// the last of a repeated option wins, and an unknown one is ignored.
Options parseCommandLine(const juce::StringArray& arguments, const juce::File& workingDirectory, int defaultThreads)
{
    Options options;
    if (arguments.size() < 2)
    {
        options.usage = true;
        return options;
    }
    options.model = resolve(arguments[0], workingDirectory);
    options.input = resolve(arguments[1], workingDirectory);
    options.threads = juce::jlimit(1, maxThreads, defaultThreads);

    for (int i = 2; i < arguments.size(); ++i)
    {
        const auto& argument = arguments[i];
        // An option that needs a value but stands last matches no branch and is ignored. Otherwise
        // the next argument is taken as the value whatever it looks like: "--list --words" names a
        // list file called "--words".
        const bool hasValue = i + 1 < arguments.size();
        if (argument == "--threads" && hasValue)
            options.threads = juce::jlimit(1, maxThreads, leadingNumber(arguments[++i]));
        else if (argument == "--list" && hasValue)
            options.wordList = resolve(arguments[++i], workingDirectory);
        else if (argument == "--vocab" && hasValue)
            options.vocabulary = resolve(arguments[++i], workingDirectory);
        else if (argument == "--language" && hasValue)
            options.language = arguments[++i].trim().toLowerCase();
        else if (argument == "--words")
            options.wordLines = true;
        else if (argument == "--pad" && hasValue)
        {
            // Milliseconds on the command line, seconds from here on: 250 becomes 0.25. Text
            // without a number reads as 0.
            const double seconds = arguments[++i].getDoubleValue() / 1000.0;
            options.padding = seconds > 0.0 ? std::min(seconds, maxPadding) : 0.0; // NaN gives 0 too
        }
        else if (argument.containsOnly("0123456789"))
            options.threads = juce::jlimit(1, maxThreads, leadingNumber(argument));
    }
    return options;
}

// ---- Word lists and keys ------------------------------------------------------------

juce::String fromUtf8(const char* data, size_t size)
{
    // The repair comes first because JUCE's fromUTF8 expects valid input.
    const auto text = sanitisedUtf8(reinterpret_cast<const unsigned char*>(data), size);
    return juce::String::fromUTF8(text.data(), (int)text.size());
}

// A missing or unreadable file gives the same empty list as a file without entries.
juce::StringArray loadWordList(const juce::File& file)
{
    juce::MemoryBlock data;
    if (!file.existsAsFile() || !file.loadFileAsData(data))
        return {};
    return parseWordList(data.getData(), data.getSize());
}

// A byte-order mark selects the decoding and is skipped, so it does not stick to the first entry.
// Without one the data is taken as UTF-8.
juce::StringArray parseWordList(const void* data, size_t size)
{
    const auto* bytes = static_cast<const unsigned char*>(data);
    std::string text;
    if (size >= 2 && bytes[0] == 0xff && bytes[1] == 0xfe)
        text = utf16ToUtf8(bytes + 2, size - 2, false);
    else if (size >= 2 && bytes[0] == 0xfe && bytes[1] == 0xff)
        text = utf16ToUtf8(bytes + 2, size - 2, true);
    else if (size >= 3 && bytes[0] == 0xef && bytes[1] == 0xbb && bytes[2] == 0xbf)
        text = sanitisedUtf8(bytes + 3, size - 3);
    else
        text = sanitisedUtf8(bytes, size);

    juce::StringArray entries;
    std::set<juce::String> seen;
    size_t lineStart = 0;
    // Runs one step past the end, so a last line without a line break is still taken. "a\r\nb"
    // splits into "a", an empty line and "b"; the empty one is dropped below.
    for (size_t i = 0; i <= text.size(); ++i)
    {
        if (i < text.size() && text[i] != '\r' && text[i] != '\n')
            continue;
        const auto line = juce::String::fromUTF8(text.data() + lineStart, (int)(i - lineStart)).trim();
        lineStart = i + 1;
        // The line is already trimmed, so an indented "#" marks a comment too.
        if (line.isEmpty() || line.startsWithChar('#'))
            continue;
        // The set finds repeats while the array keeps the file's order. The comparison is exact:
        // "Love" and "love" both stay here and become one only in normaliseList().
        if (seen.insert(line).second)
            entries.add(line);
    }
    return entries;
}

// Keeps letters and digits in lower case and drops the rest, spaces included: "Don't!" becomes
// "dont". Which characters beyond ASCII count as letters depends on the C locale, see
// useUnicodeCharacterClasses(). Text made only of punctuation gives an empty key, which callers
// must handle.
juce::String normalise(const juce::String& text)
{
    juce::String key;
    for (auto p = text.getCharPointer(); !p.isEmpty();)
    {
        const juce::juce_wchar c = p.getAndAdvance();
        if (juce::CharacterFunctions::isLetterOrDigit(c))
            key += juce::CharacterFunctions::toLowerCase(c);
    }
    return key;
}

// Entries that differ only in case or punctuation share one key, and entries with an empty key are
// dropped, so the result can be empty for a list that is not.
juce::StringArray normaliseList(const juce::StringArray& entries)
{
    juce::StringArray keys;
    for (const auto& entry : entries)
    {
        const auto key = normalise(entry);
        if (key.isNotEmpty())
            keys.addIfNotAlreadyThere(key);
    }
    return keys;
}

// ---- Regions and verdict --------------------------------------------------------------

std::vector<Region> merge(std::vector<Region> regions)
{
    std::vector<Region> merged;
    if (regions.empty())
        return merged;
    // The loop below compares each region only with the last merged one, which is enough only when
    // starts ascend. Stability keeps regions with equal starts, and so their words, in the order
    // they were heard.
    std::stable_sort(regions.begin(), regions.end(),
                     [](const Region& a, const Region& b) { return a.start < b.start; });
    merged.push_back(std::move(regions.front()));
    for (size_t i = 1; i < regions.size(); ++i)
    {
        // Taken anew on each round, because push_back may move the elements.
        auto& last = merged.back();
        auto& next = regions[i];
        // Touching regions join as well: 1 to 2 and 2 to 3 become 1 to 3.
        if (last.end >= next.start)
        {
            // The next region may lie inside this one: 1 to 5 and 2 to 3 must still end at 5.
            last.end = std::max(last.end, next.end);
            for (const auto& word : next.words)
                last.words.addIfNotAlreadyThere(word);
        }
        else
        {
            merged.push_back(std::move(next));
        }
    }
    return merged;
}

// Judges from the word counts alone whether the transcript looks believable. report() prints a
// warning only when the reason is set.
Verdict judge(const WordCounts& counts)
{
    Verdict verdict;
    std::vector<int> sorted;
    sorted.reserve(counts.size());
    for (const auto& [key, count] : counts)
    {
        verdict.total += count;
        sorted.push_back(count);
    }
    verdict.distinct = (int)counts.size();
    // Returning here also keeps the division below from dividing by zero.
    if (verdict.total == 0)
    {
        verdict.reason = "nothing was transcribed at all";
        return verdict;
    }

    // Largest first, so the first five entries are the most frequent words. Their part of the
    // total is the share: 20 of 40 words gives 0.5, which already counts as collapsed.
    std::sort(sorted.begin(), sorted.end(), std::greater<int>());
    int top = 0;
    for (size_t i = 0; i < std::min<size_t>(5, sorted.size()); ++i)
        top += sorted[i];
    verdict.share = (double)top / (double)verdict.total;

    // Tested before the share, since with so few words five of them easily make up half.
    if (verdict.total < 12)
        verdict.reason = "barely anything was transcribed - an instrumental, or a decode that failed";
    else if (verdict.share >= 0.5)
        verdict.reason = "the decode collapsed into repetition - this track was not really transcribed";
    return verdict;
}

// ---- Output lines -----------------------------------------------------------------------

juce::String formatNumber(double value)
{
    // %g gives up to six significant digits without trailing zeros: 12.50 prints as "12.5" and
    // 3.00 as "3".
    char text[32];
    std::snprintf(text, sizeof(text), "%g", value);
    return text;
}

// A share of 0.125 is 12.5 and gives 12, while 0.375 is 37.5 and gives 38.
int percentOf(double share)
{
    return (int)std::nearbyint(share * 100.0); // the default rounding mode sends halves to even
}

Lines standardLines()
{
    auto writer = [](std::FILE* stream)
    {
        return [stream](const juce::String& line)
        {
            // The line and its end go out in one write and are flushed at once, so a program
            // reading through a pipe sees progress as it happens.
            const auto text = line.toStdString() + "\n";
            std::fwrite(text.data(), 1, text.size(), stream);
            std::fflush(stream);
        };
    };
    return {writer(stdout), writer(stderr)};
}

void printProgress(int percent, const Lines& lines)
{
    // Whole percent become a fraction: 7 prints as "progress 0.07".
    lines.out("progress " + formatNumber(percent / 100.0));
}

// Without a list, each word is printed and counted. In list mode, matching words become padded
// regions that are merged before printing, and word lines appear only on request and are not
// counted. The result is the number printed after "done".
int report(const std::vector<speech::Segment>& segments, const ReportSettings& settings, const Lines& lines)
{
    WordCounts counts;
    std::vector<Region> regions;
    int done = 0;
    for (const auto& segment : segments)
    {
        const auto text = withoutControlCharacters(fromUtf8(segment.text.data(), segment.text.size())).trim();
        if (text.isEmpty())
            continue;
        // Counted before the modes part, so the verdict rests on all recognised words and not just
        // the listed ones. A text without letters or digits can still be printed but is not
        // counted.
        const auto key = normalise(text);
        if (key.isNotEmpty())
            ++counts[key];

        // Segment times are in hundredths of a second: 150 becomes 1.5.
        const double t0 = (double)segment.t0 / 100.0;
        const double t1 = (double)segment.t1 / 100.0;
        const auto wordLine = "word " + formatNumber(t0) + " " + formatNumber(t1) + " " + text;
        if (!settings.listMode)
        {
            lines.out(wordLine);
            ++done;
            continue;
        }
        if (settings.wordLines)
            lines.out(wordLine);
        // Only the start is limited: a word from 0.2 to 0.6 with 0.5 of padding gives 0 to 1.1,
        // and the end may pass the end of the audio.
        if (key.isNotEmpty() && settings.keys.contains(key))
            regions.push_back({std::max(0.0, t0 - settings.padding), t1 + settings.padding, juce::StringArray(key)});
    }

    if (settings.listMode)
    {
        for (const auto& region : merge(std::move(regions)))
        {
            lines.out("region " + formatNumber(region.start) + " " + formatNumber(region.end) + " " +
                      region.words.joinIntoString(","));
            ++done;
        }
    }

    // The warning comes after the words or regions and before "done", which closes the output.
    const auto verdict = judge(counts);
    if (verdict.reason.isNotEmpty())
        lines.out("unreliable " + juce::String(verdict.total) + " " + juce::String(verdict.distinct) + " " +
                  juce::String(percentOf(verdict.share)) + " " + verdict.reason);
    lines.out("done " + juce::String(done));
    return done;
}

// ---- Audio preparation ------------------------------------------------------------------

std::vector<float> readMono(juce::AudioFormatReader& reader, int length)
{
    // Must be at least 1, as it divides below; run() checks that before calling.
    const int channels = (int)reader.numChannels;
    // Blocks of at most about a million samples whatever the channel count, so a long
    // multi-channel file never sits in memory whole.
    const int frames = std::max(256, std::min(blockFrames, (1 << 20) / std::max(1, channels)));
    juce::AudioBuffer<float> block(channels, frames);

    std::vector<float> mono;
    // The spare room lets toRecognitionRate() append its zeros without moving the whole signal.
    mono.reserve((size_t)length + interpolatorTail);
    // Each channel is scaled before adding, so the sum is their average: 0.5 each for stereo.
    const float weight = 1.0f / (float)channels;
    for (int start = 0; start < length; start += frames)
    {
        const int count = std::min(frames, length - start);
        // Starts each block as silence, so samples left unwritten do not carry over from the block
        // before.
        block.clear();
        reader.read(block.getArrayOfWritePointers(), channels, start, count);
        if (channels == 8)
        {
            // The stem file: channels 6 and 7 are the vocals.
            const float* left = block.getReadPointer(6);
            const float* right = block.getReadPointer(7);
            for (int i = 0; i < count; ++i)
                mono.push_back(0.5f * left[i] + 0.5f * right[i]);
        }
        else
        {
            for (int i = 0; i < count; ++i)
            {
                float sum = 0.0f;
                for (int c = 0; c < channels; ++c)
                    sum += weight * block.getSample(c, i);
                mono.push_back(sum);
            }
        }
    }
    return mono;
}

std::vector<float> toRecognitionRate(std::vector<float> mono, double sampleRate)
{
    // A rate within 1 Hz of the target is passed through without resampling.
    if (std::abs(sampleRate - 16000.0) < 1.0)
        return mono;
    // Input samples consumed for each output sample: 44100 Hz gives 2.75625, so 44100 samples
    // become 16000.
    const double step = sampleRate / 16000.0;
    const double count = std::floor((double)mono.size() / step);
    std::vector<float> resampled;
    // Written as a negation so that NaN is refused too. The empty result makes run() report that
    // there is nothing to transcribe.
    if (!(count >= 1.0))
        return resampled;
    resampled.resize((size_t)count);
    // Done after the count is worked out, so the added zeros do not lengthen the output.
    mono.resize(mono.size() + interpolatorTail, 0.0f);
    juce::LagrangeInterpolator interpolator;
    interpolator.reset();
    interpolator.process(step, mono.data(), resampled.data(), (int)resampled.size());
    return resampled;
}

// ---- The run ----------------------------------------------------------------------------

bool useUnicodeCharacterClasses()
{
    // Sets only the character classes, so the decimal point in printed numbers is unaffected. It
    // must come before normalise() for letters beyond ASCII to be kept by its rules; false means
    // the system lacks this locale.
    return std::setlocale(LC_CTYPE, "C.UTF-8") != nullptr;
}

// Gives the process exit code: 0 on success, 1 on failure. The cheap checks come first, so a wrong
// path is reported before audio is decoded or a model loaded.
int run(const juce::StringArray& arguments, const Lines& lines)
{
    const auto options = parseCommandLine(arguments, juce::File::getCurrentWorkingDirectory(), defaultThreadCount());
    if (options.usage)
    {
        lines.err(usageLine);
        return 1;
    }

    ReportSettings settings;
    settings.padding = options.padding;
    settings.wordLines = options.wordLines;
    // A list path that does not exist is treated as if no list had been given.
    if (options.wordList != juce::File() && options.wordList.exists())
    {
        settings.listMode = true;
        settings.keys = normaliseList(loadWordList(options.wordList));
        // With nothing to look for, the run ends as a success with no regions, before the model
        // and input are even checked.
        if (settings.keys.isEmpty())
        {
            lines.out("done 0");
            lines.err("no words listed in " + options.wordList.getFullPathName());
            return 0;
        }
    }

    juce::String hint;
    if (options.vocabulary != juce::File() && options.vocabulary.exists())
    {
        auto entries = loadWordList(options.vocabulary); // each entry once already
        // Keeps the first maxHintEntries entries. The second argument is a number to remove, which
        // JUCE cuts down to what is there, so a short list is left whole.
        entries.removeRange(maxHintEntries, entries.size());
        hint = entries.joinIntoString(", ");
    }

    if (!options.model.exists())
    {
        lines.err("model not found: " + options.model.getFullPathName());
        return 1;
    }
    if (!options.input.exists())
    {
        lines.err("input not found: " + options.input.getFullPathName());
        return 1;
    }

    std::vector<float> samples;
    {
        // The inner scope closes the input file and frees the reader before the model is loaded.
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        std::unique_ptr<juce::AudioFormatReader> reader(formats.createReaderFor(options.input));
        // A header without channels or with a rate that is no number cannot be read as audio.
        if (reader == nullptr || reader->numChannels < 1 || !std::isfinite(reader->sampleRate) ||
            reader->sampleRate <= 0.0)
        {
            lines.err("unsupported format: " + options.input.getFileName());
            return 1;
        }
        const auto length = (int)reader->lengthInSamples;
        if (length < 1)
        {
            lines.err("empty file");
            return 1;
        }
        samples = toRecognitionRate(readMono(*reader, length), reader->sampleRate);
    }
    if (samples.empty())
    {
        lines.err("nothing to transcribe");
        return 1;
    }

    // Must come before the model is opened, or messages from loading would still get through.
    speech::silenceLibraryLog();
    const auto loadFailure = "could not load model: " + options.model.getFullPathName();
    std::unique_ptr<speech::Recogniser> recogniser;
    {
        // The notice ends with this scope, before the result is checked, so the failure line is
        // printed once: by the exit handler if the process ends here, or by the null check below.
        const ExitDuringLoadNotice notice(lines, loadFailure);
        recogniser = speech::Recogniser::open(options.model);
    }
    if (recogniser == nullptr)
    {
        lines.err(loadFailure);
        return 1;
    }

    speech::RunParams params;
    params.threads = options.threads;
    params.printProgress = false;
    params.printRealtime = false;
    params.noContext = true;
    params.noTimestamps = false;
    params.tokenTimestamps = true;
    params.maxLen = 1;
    params.splitOnWord = true;
    // Holds a reference to lines, which outlives the recogniser's run.
    params.progress = [&lines](int percent) { printProgress(percent, lines); };
    if (recogniser->isMultilingual())
    {
        // "auto" asks the library to detect the language and transcribe in it.
        params.language = options.language.toStdString();
        params.detectLanguage = false;
    }
    else if (options.language == "en" || options.language == "auto")
    {
        params.language = "en";
    }
    else
    {
        lines.err("this model is English-only; asked for '" + options.language +
                  "'. Use a multilingual model (one without .en in its name).");
        return 1;
    }

    if (hint.isNotEmpty())
    {
        params.initialPrompt = hint.toStdString();
        lines.err("vocabulary hint: " + juce::String((int)hint.getNumBytesAsUTF8()) + " chars");
    }

    // Progress lines may already have been printed by now, but no words, regions or "done" line
    // follow a failure.
    if (recogniser->run(samples, params) != 0)
    {
        lines.err("transcription failed");
        return 1;
    }
    // The count is not used: finding no listed word is still a successful run.
    report(recogniser->segments(), settings, lines);
    return 0;
}
} // namespace zorvan::wordTool
