#include "engine/library/export/FileReplacement.h"

namespace zorvan::fileReplacement
{
Outcome replace(const juce::File& target, const std::function<bool(juce::OutputStream&)>& writeAll, size_t bufferSize)
{
    target.getParentDirectory().createDirectory();
    const juce::TemporaryFile temporary(target, juce::TemporaryFile::useHiddenFile);

    juce::int64 written = 0;
    {
        juce::FileOutputStream out(temporary.getFile(), bufferSize);
        if (!out.openedOk())
            return Outcome::cannotOpen;
        if (!writeAll(out))
            return Outcome::writeFailed;
        out.flush();
        if (out.getStatus().failed())
            return Outcome::writeFailed;
        written = out.getPosition();
    }

    // The stream's flush does not report a short write of its last buffer, so the file
    // itself must show that every byte arrived.
    if (temporary.getFile().getSize() != written)
        return Outcome::writeFailed;

    return temporary.overwriteTargetFileWithTemporary() ? Outcome::written : Outcome::cannotReplace;
}

Outcome replace(const juce::File& target, const juce::MemoryBlock& bytes)
{
    return replace(
        target, [&bytes](juce::OutputStream& out) { return out.write(bytes.getData(), bytes.getSize()); },
        juce::jmax((size_t)4096, juce::jmin(bytes.getSize(), (size_t)1 << 20)));
}
} // namespace zorvan::fileReplacement
