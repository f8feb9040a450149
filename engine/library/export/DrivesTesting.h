#pragma once

#include "engine/library/export/Drives.h"

// Seam for the tests of the drive functions: they read the mount table, the user name,
// the prefixes and the label folder from here when set, instead of from the system.
namespace zorvan::drivesTesting
{
void setMountInfo(const juce::String& text);
void setUserName(const juce::String& name);
void setPrefixes(const juce::StringArray& prefixes);
void setLabelFolder(const juce::File& folder);
// Back to the system's own.
void reset();
} // namespace zorvan::drivesTesting
