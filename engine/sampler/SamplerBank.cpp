/*
 * Moves sample audio between the slots and files on disk, and reorders slots in memory. loadBank
 * fills slots from the bank folder in file-name order, and saveBank renames the files so that the
 * slot order comes back at the next load. load and moveSlot stop the slots they change before
 * touching the audio, since the audio thread may be reading it. Saving works under temporary names
 * and gives the final name last.
 */
#include "engine/sampler/Sampler.h"

#include "engine/foundation/DataFolders.h"

#include <algorithm>
#include <cstdio>

namespace zorvan
{
namespace
{
constexpr double longestSampleSeconds = 60.0;
constexpr int outputBufferBytes = 32768;
const char* const reorderPrefix = ".zorvan-reorder-";

void log(const juce::String& line)
{
    juce::Logger::writeToLog(line);
}

bool isBankExtension(const juce::File& file)
{
    static const juce::StringArray extensions{".wav", ".aif", ".aiff", ".mp3", ".flac", ".ogg"};
    return extensions.contains(file.getFileExtension(), true);
}

// saveBank lists the bank while its own temporary files lie there. Without this test they would be
// taken for files no slot holds and be staged a second time.
bool isReorderFile(const juce::File& file)
{
    return file.getFileName().startsWith(reorderPrefix);
}

// Moves a file to a name that must still be free. A rename would silently replace a
// file already there, which is how a bank loses a sample.
bool moveToFreeName(const juce::File& from, const juce::File& to)
{
    if (to.exists())
        return false;
    return from.moveFileTo(to);
}

// Writes 24-bit stereo into `file` (which must not be open elsewhere). True only when
// every sample and the final header reached the file.
bool writeWav24(const juce::File& file, const juce::AudioBuffer<float>& audio, double rate)
{
    auto stream = std::make_unique<juce::FileOutputStream>(file, outputBufferBytes);
    if (stream->failedToOpen())
        return false;
    auto* rawStream = stream.get();

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer(wav.createWriterFor(stream.get(), rate, 2, 24, {}, 0));
    if (writer == nullptr)
        return false;
    // createWriterFor takes the stream over only when it succeeds, so the unique_ptr keeps it
    // until the null check has passed. Releasing it earlier would leak it on failure.
    stream.release(); // the writer owns the stream now

    bool written = writer->writeFromAudioSampleBuffer(audio, 0, audio.getNumSamples()) && writer->flush();
    if (written)
    {
        // The writer's flush updates the header, but bytes may still sit in the stream's buffer.
        // Flushing that too lets a late write error, such as a full disk, show in the status. It
        // must happen before writer.reset(), which deletes the stream behind rawStream.
        rawStream->flush();
        written = rawStream->getStatus().wasOk();
    }
    writer.reset();
    return written;
}
} // namespace

juce::File Sampler::recordingsFolder()
{
    auto folder = configDirectory().getChildFile("sampler");
    folder.createDirectory();
    return folder;
}

juce::File Sampler::bankFolder()
{
    auto folder = recordingsFolder().getChildFile("bank");
    folder.createDirectory();
    return folder;
}

// Strips the number saveBank puts in front, so that loading and saving again does not stack
// numbers: "03 Kick" becomes "Kick". A name of digits alone, such as "808", stays whole, and so
// does "808Kick", where no separator follows the digits.
juce::String Sampler::displayNameFor(const juce::File& file)
{
    const auto name = file.getFileNameWithoutExtension().trim();
    if (name.isEmpty() || !juce::CharacterFunctions::isDigit(name[0]) || name.containsOnly("0123456789"))
        return name;

    int digits = 0;
    while (juce::CharacterFunctions::isDigit(name[digits]))
        ++digits;
    const auto separator = name[digits];
    const auto rest = name.substring(digits).trimStart();
    const bool separated = separator == ' ' || separator == '-' || separator == '_' || separator == '.';
    return separated && rest.isNotEmpty() ? rest : name;
}

juce::Array<juce::File> Sampler::listBankFiles()
{
    juce::Array<juce::File> files;
    for (const auto& file : bankFolder().findChildFiles(juce::File::findFiles, false, "*"))
        if (isBankExtension(file) && !isReorderFile(file))
            files.add(file);
    std::sort(files.begin(), files.end(),
              [](const juce::File& a, const juce::File& b)
              { return a.getFullPathName().compareIgnoreCase(b.getFullPathName()) < 0; });
    return files;
}

// The name is only checked, not created, so the counter steps past it to keep the next call from
// returning it again. With files 0 and 1 left over, a counter of 0 gives 2 and is left at 3.
juce::File Sampler::nextReorderFile(int& counter, const juce::String& extension) const
{
    const auto folder = bankFolder();
    for (;; ++counter)
    {
        auto candidate = folder.getChildFile(reorderPrefix + juce::String(counter) + extension);
        if (!candidate.exists())
        {
            ++counter;
            return candidate;
        }
    }
}

bool Sampler::load(int slot, const juce::File& file)
{
    if (!isValidSlot(slot) || !file.existsAsFile())
        return false;

    std::unique_ptr<juce::AudioFormatReader> reader(formats.createReaderFor(file));
    if (reader == nullptr || reader->lengthInSamples <= 0)
        return false;

    const double fileRate = reader->sampleRate > 0.0 ? reader->sampleRate : sampleRate;
    const auto length = std::min<juce::int64>(reader->lengthInSamples, (juce::int64)(longestSampleSeconds * fileRate));
    juce::AudioBuffer<float> audio(2, (int)length);
    if (!reader->read(&audio, 0, (int)length, 0, true, true))
        return false;

    // The slot is touched only from here on, after the whole file has been decoded, so a file that
    // fails to read leaves the old sample in place and playing.
    auto& target = slots[(size_t)slot];
    stopForReplacement(target);
    target.audio = std::move(audio);
    target.sampleRate = fileRate;
    target.name = file.getFileNameWithoutExtension();
    target.file = file;
    return true;
}

void Sampler::logLoaded(int slot) const
{
    if (!hasSample(slot))
        return;
    const auto& loaded = slots[(size_t)slot];
    log("sampler: slot " + juce::String(slot + 1) + " loaded from " + loaded.file.getFileName() + " (" +
        juce::String(loaded.audio.getNumSamples() / loaded.sampleRate, 1) + " s); " + describeHeldAudio());
}

bool Sampler::saveSlot(int slot, const juce::File& file) const
{
    if (!hasSample(slot))
        return false;
    const auto& source = slots[(size_t)slot];
    const double rate = source.sampleRate > 0.0 ? source.sampleRate : sampleRate;

    // The old file stays until the new one is complete; rename then swaps them in one step.
    file.getParentDirectory().createDirectory();
    // The partial file lies in the target's own folder, so the rename stays on one file system.
    // Its .part ending also keeps listBankFiles from picking it up if it is left behind.
    const auto partial =
        file.getParentDirectory().getNonexistentChildFile("." + file.getFileName() + "-saving", ".part", false);
    const bool written = writeWav24(partial, source.audio, rate) &&
                         std::rename(partial.getFullPathName().toRawUTF8(), file.getFullPathName().toRawUTF8()) == 0;
    if (!written)
        partial.deleteFile();
    return written;
}

int Sampler::loadBank()
{
    int loaded = 0;
    int index = 0;
    for (const auto& file : listBankFiles())
    {
        if (index >= getNumSlots())
            addSlot();
        // A file that fails leaves index alone, so the next one takes the same slot and no gap
        // appears.
        if (!load(index, file))
            continue;
        const auto name = displayNameFor(file);
        if (name.isNotEmpty())
            setName(index, name);
        ++index;
        ++loaded;
    }
    if (loaded > 0)
    {
        log("sampler: bank loaded, " + juce::String(loaded) + " sample(s) from " + bankFolder().getFullPathName());
        log("sampler: " + describeHeldAudio());
    }
    return loaded;
}

// Renames in two rounds because files can need each other's names: when two slots both called Kick
// swap places, 01 Kick.wav and 02 Kick.wav must trade. Moving everything to temporary names first
// frees the final ones. A slot that cannot be staged makes the result false, but the rest is still
// saved.
bool Sampler::saveBank()
{
    struct Item
    {
        juce::File temporary;
        juce::String name;
        juce::String extension;
        int slot = -1;
    };

    const auto bank = bankFolder();
    std::vector<Item> items;
    juce::Array<juce::File> movedFiles;
    int counter = 0;
    bool failed = false;

    // 1. Every slot with a sample goes to an unused temporary name in the bank.
    for (int i = 0; i < getNumSlots(); ++i)
    {
        if (!hasSample(i))
            continue;
        const auto& slot = slots[(size_t)i];
        // A take never saved, or a sample whose file has gone, is written from memory as .wav.
        // That also covers two slots sharing one bank file: the first takes it, and the second no
        // longer finds it.
        const bool fileExists = slot.file.existsAsFile();
        const auto extension = fileExists ? slot.file.getFileExtension() : juce::String(".wav");
        const auto temporary = nextReorderFile(counter, extension);

        bool staged = false;
        // Only files already in the bank are moved. One from elsewhere is copied, so the user's
        // original stays where it is.
        if (fileExists && slot.file.getParentDirectory() == bank && !movedFiles.contains(slot.file))
        {
            staged = moveToFreeName(slot.file, temporary);
            if (staged)
                movedFiles.add(slot.file);
        }
        else if (fileExists)
            staged = slot.file.copyFileTo(temporary);
        else
            staged = saveSlot(i, temporary);

        if (staged)
            items.push_back({temporary, slot.name, extension, i});
        else
        {
            log("sampler: could not write slot " + juce::String(i + 1) + " (" + slot.name + ") into the bank");
            failed = true;
        }
    }

    // 2. Files in the bank that no slot holds keep their place after the slots.
    for (const auto& file : listBankFiles())
    {
        const auto temporary = nextReorderFile(counter, file.getFileExtension());
        if (moveToFreeName(file, temporary))
            items.push_back({temporary, displayNameFor(file), file.getFileExtension(), -1});
    }

    // 3. Final names in order.
    const int digits = items.size() > 99 ? 3 : 2;
    // The number in front keeps equal names apart and, padded to one width, makes listBankFiles
    // sort in slot order. 100 items get three digits, because with two "100" would sort before
    // "11".
    for (size_t position = 0; position < items.size(); ++position)
    {
        const auto& item = items[position];
        auto name = juce::File::createLegalFileName(item.name).trim();
        if (name.isEmpty())
            name = "sample";
        const auto final =
            bank.getChildFile(juce::String((int)position + 1).paddedLeft('0', digits) + " " + name + item.extension);
        if (moveToFreeName(item.temporary, final))
        {
            if (item.slot >= 0)
                slots[(size_t)item.slot].file = final;
        }
        else
        {
            log("sampler: could not name " + final.getFileName() + " - left as " + item.temporary.getFileName());
            failed = true;
        }
    }

    log("sampler: bank saved, " + juce::String((int)items.size()) + " file(s) in " + bank.getFullPathName() +
        (failed ? " - with errors, see above" : ""));
    return !failed;
}

Sampler::SlotContent Sampler::takeContent(Slot& slot)
{
    SlotContent content;
    content.audio = std::move(slot.audio);
    content.name = slot.name;
    content.sampleRate = slot.sampleRate;
    content.file = slot.file;
    content.looping = slot.looping.load();
    slot.audio = juce::AudioBuffer<float>();
    slot.name = {};
    slot.sampleRate = 0.0;
    slot.file = juce::File();
    slot.looping.store(false);
    return content;
}

void Sampler::putContent(Slot& slot, SlotContent&& content)
{
    slot.audio = std::move(content.audio);
    slot.name = content.name;
    slot.sampleRate = content.sampleRate;
    slot.file = content.file;
    slot.looping.store(content.looping);
}

bool Sampler::moveSlot(int from, int to)
{
    if (!isValidSlot(from) || !isValidSlot(to))
        return false;
    if (from == to)
        return true;
    // A running take is tied to its slot by index, and a move could put other content under that
    // index.
    if (recording.load())
    {
        log("sampler: not moving slot " + juce::String(from + 1) + " - a recording is running");
        return false;
    }

    stopAndSettle(std::min(from, to), std::max(from, to));

    auto moving = takeContent(slots[(size_t)from]);
    // Shifts the slots between by one step to close the gap: moving slot 0 to 2 turns A B C D into
    // B C A D. Each slot has been emptied before its neighbour's content is put in, so nothing is
    // overwritten.
    const int direction = to > from ? 1 : -1;
    for (int i = from; i != to; i += direction)
        putContent(slots[(size_t)i], takeContent(slots[(size_t)(i + direction)]));
    putContent(slots[(size_t)to], std::move(moving));

    log("sampler: moved slot " + juce::String(from + 1) + " to " + juce::String(to + 1));
    return true;
}
} // namespace zorvan
