#pragma once

#include <juce_core/juce_core.h>

namespace zorvan::selftest
{
// A folder of the self-tests' own in the system's temporary folder, made by mkdtemp:
// a new name that nobody else can have prepared, readable by this user only. The
// short-lived test files go in there under their usual names, so no one can put a
// link in their place. Removed with everything in it when the object goes.
// Threading: one caller's value.
class ScratchFolder
{
public:
    ScratchFolder();
    ~ScratchFolder();

    // The named file in the folder; when the folder could not be made, a file in a
    // folder that does not exist, so that writing it fails and the test reports that.
    juce::File file(const juce::String& name) const;
    bool isValid() const { return folder != juce::File(); }

private:
    juce::File folder;

    JUCE_DECLARE_NON_COPYABLE(ScratchFolder)
};
} // namespace zorvan::selftest
