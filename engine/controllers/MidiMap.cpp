/*
 * Keeps the ordered list of controller bindings, finds the one a message belongs to, and turns the
 * list into XML and back. Both ways of loading end in readRoot, which leaves the list alone until
 * the root element is accepted, then fills it and runs the four addMissing steps. Those steps look
 * for known bindings as anchors and append what is absent, so additions stand last. Lookups scan
 * from the front, so an earlier binding wins over a later one on the same control.
 */
#include "engine/controllers/MidiMap.h"

#include "engine/controllers/MidiActions.h"
#include "engine/foundation/DataFolders.h"
#include "engine/foundation/XmlText.h"

#include <algorithm>
#include <cmath>

namespace zorvan
{
namespace
{
const char* const rootName = "ZorvanMidiMap";
const char* const bindingName = "Binding";

// A NaN or an infinity in the file becomes the fallback instead of spreading through the value
// arithmetic.
float finiteOr(double value, float fallback)
{
    return std::isfinite(value) ? (float)value : fallback;
}

// Every attribute but the two texts has a default, so a file that lacks some still loads. A
// missing action reads as empty text, and readRoot then drops the binding.
MidiBinding readBinding(const juce::XmlElement& e)
{
    MidiBinding b;
    b.action = e.getStringAttribute("action");
    b.kind = MidiBinding::kindFromName(e.getStringAttribute("kind", "note"));
    b.relativeMode = (MidiBinding::RelativeMode)e.getIntAttribute("relative", 0);
    b.channel = e.getIntAttribute("channel", 1);
    b.number = e.getIntAttribute("number", 0);
    b.min = finiteOr(e.getDoubleAttribute("min", 0.0), 0.0f);
    b.max = finiteOr(e.getDoubleAttribute("max", 1.0), 1.0f);
    b.invert = e.getBoolAttribute("invert", false);
    b.hidDevice = e.getStringAttribute("hidDevice");
    b.hidReport = e.getIntAttribute("hidReport", 0);
    b.hidByte = e.getIntAttribute("hidByte", 0);
    b.hidBit = e.getIntAttribute("hidBit", 0);
    b.hidWidth = e.getIntAttribute("hidWidth", 1);
    b.hidMax = e.getIntAttribute("hidMax", 255);
    // A negative full scale never grows to cover a raw value.
    if (b.hidMax < 0)
        b.hidMax = 255;
    return b;
}

void writeBinding(const MidiBinding& b, juce::XmlElement& e)
{
    e.setAttribute("action", b.action);
    e.setAttribute("kind", MidiBinding::kindName(b.kind));
    e.setAttribute("relative", (int)b.relativeMode);
    e.setAttribute("channel", b.channel);
    e.setAttribute("number", b.number);
    e.setAttribute("min", (double)b.min);
    e.setAttribute("max", (double)b.max);
    e.setAttribute("invert", b.invert ? "1" : "0");
    // Other kinds leave the HID attributes out, and readBinding fills in its defaults for them.
    if (!b.isHid())
        return;
    e.setAttribute("hidDevice", b.hidDevice);
    e.setAttribute("hidReport", b.hidReport);
    e.setAttribute("hidByte", b.hidByte);
    e.setAttribute("hidBit", b.hidBit);
    e.setAttribute("hidWidth", b.hidWidth);
    e.setAttribute("hidMax", b.hidMax);
}

juce::String deckPrefix(int deck)
{
    return "deck" + juce::String(deck) + ".";
}
} // namespace

void MidiMap::add(const MidiBinding& binding, bool replaceAction)
{
    if (replaceAction)
        removeAction(binding.action);
    // Searched only after removeAction, because its erase would invalidate an iterator found
    // earlier.
    const auto sameControl =
        std::find_if(bindings.begin(), bindings.end(), [&](const MidiBinding& b) { return b.sameControlAs(binding); });
    if (sameControl != bindings.end())
        bindings.erase(sameControl);
    bindings.push_back(binding);
}

void MidiMap::removeAction(const juce::String& action)
{
    // The bindings that stay keep their relative order, on which the first-match lookups depend.
    bindings.erase(
        std::remove_if(bindings.begin(), bindings.end(), [&](const MidiBinding& b) { return b.action == action; }),
        bindings.end());
}

const MidiBinding* MidiMap::find(const juce::MidiMessage& message) const
{
    // The message is decoded once and each binding is compared with the result. The returned
    // pointer leads into the vector, so it is good only until the list changes.
    const auto shape = midiMessages::shapeOf(message);
    for (const auto& b : bindings)
        if (b.matches(shape))
            return &b;
    return nullptr;
}

const MidiBinding* MidiMap::findController(int channel, int number) const
{
    // The channel must be equal; nothing here stands for any channel. HID and note bindings are
    // passed over even if their number happens to agree.
    for (const auto& b : bindings)
        if ((b.kind == MidiBinding::cc || b.kind == MidiBinding::relcc) && b.channel == channel && b.number == number)
            return &b;
    return nullptr;
}

juce::File MidiMap::getDefaultFile()
{
    const auto folder = dataDirectory();
    // The result is not checked here; save() creates the parent folder again and reports a
    // failure.
    folder.createDirectory();
    return folder.getChildFile("midi-mapping.xml");
}

bool MidiMap::save(const juce::File& file) const
{
    juce::XmlElement root(rootName);
    root.setAttribute("version", 1);
    // Written in list order, so which binding wins is the same after a reload.
    for (const auto& b : bindings)
        writeBinding(b, *root.createNewChildElement(bindingName));

    if (!file.getParentDirectory().createDirectory())
        return false;
    return root.writeTo(file);
}

bool MidiMap::load(const juce::File& file)
{
    // Failures go through readRoot with a null root, so they are logged in one place and in one
    // form.
    if (!file.existsAsFile())
        return readRoot(nullptr, file.getFullPathName(), "no such file");
    juce::MemoryBlock bytes;
    if (!file.loadFileAsData(bytes))
        return readRoot(nullptr, file.getFullPathName(), "the file could not be read");
    return loadFromData(bytes.getData(), bytes.getSize(), file.getFullPathName());
}

bool MidiMap::loadFromData(const void* data, size_t size, const juce::String& source)
{
    juce::String text;
    if (!xmlTextFromBytes(data, size, text))
        return readRoot(nullptr, source, "not UTF-8 text");
    juce::XmlDocument document(text);
    const auto root = document.getDocumentElement();
    // The parsed tree is owned here and readRoot only borrows it, copying what it needs into the
    // bindings.
    return readRoot(root.get(), source, document.getLastParseError());
}

bool MidiMap::readRoot(const juce::XmlElement* root, const juce::String& source, const juce::String& parseError)
{
    // An empty reason means the root is accepted. The parser's own message is preferred over the
    // general one when there is no root.
    juce::String reason;
    if (root == nullptr)
        reason = parseError.isNotEmpty() ? parseError : juce::String("no XML in it");
    else if (!root->hasTagName(rootName))
        reason = "root element is " + root->getTagName() + ", not " + rootName;
    if (reason.isNotEmpty())
    {
        juce::Logger::writeToLog("midi: could not read " + source + " - " + reason);
        return false;
    }

    // A valid root without any bindings is a success too: the list ends up empty and the result is
    // true.
    bindings.clear();
    for (const auto* e : root->getChildWithTagNameIterator(bindingName))
    {
        auto b = readBinding(*e);
        if (b.action.isNotEmpty())
            bindings.push_back(std::move(b));
    }

    // These run after the whole list is read, since each must see every binding to know what is
    // absent.
    addMissingPlatterTouch();
    addMissingCensor();
    addMissingNeedleTouch();
    addMissingDeckSelect();
    return true;
}

bool MidiMap::hasAction(const juce::String& action) const
{
    return std::any_of(bindings.begin(), bindings.end(), [&](const MidiBinding& b) { return b.action == action; });
}

// Asks whether any action at all uses the note. The addMissing steps check this first, so they do
// not put a second action on a note already in use.
bool MidiMap::hasNote(int channel, int number) const
{
    return std::any_of(bindings.begin(), bindings.end(),
                       [&](const MidiBinding& b)
                       { return b.kind == MidiBinding::note && b.channel == channel && b.number == number; });
}

// An empty kind or number matches anything: firstOf("deck1.jog", std::nullopt, 33) accepts any
// kind with number 33. The pointer does not outlive a change to the list, so callers copy the
// channel before appending.
const MidiBinding* MidiMap::firstOf(const juce::String& action, std::optional<MidiBinding::Kind> kind,
                                    std::optional<int> number) const
{
    for (const auto& b : bindings)
        if (b.action == action && (!kind || b.kind == *kind) && (!number || b.number == *number))
            return &b;
    return nullptr;
}

void MidiMap::appendNote(const juce::String& action, int channel, int number)
{
    MidiBinding b;
    b.action = action;
    b.kind = MidiBinding::note;
    b.channel = channel;
    b.number = number;
    bindings.push_back(b);
}

// The numbers below are those of the hand-built DDJ-SR2 layout: platter touch note 54,
// censor note 21 beside play note 11, needle-strip touch notes 67 and 68 beside the
// needle strip's controller 3, deck select note 85 beside note 86.

void MidiMap::addMissingPlatterTouch()
{
    for (int n = 1; n <= 4; ++n)
    {
        const auto p = deckPrefix(n);
        // Needs a jog binding to take the channel from, and leaves a deck alone that already has
        // any touch binding.
        if (!hasAction(p + "jog") || hasAction(p + "jog.touch"))
            continue;
        // HID jogs are skipped because the channel must come from a MIDI binding. A deck1.jog on
        // channel 1 thus adds deck1.jog.touch as note 54 on channel 1, if that note is free.
        const auto jog = std::find_if(bindings.begin(), bindings.end(),
                                      [&](const MidiBinding& b) { return b.action == p + "jog" && !b.isHid(); });
        if (jog == bindings.end())
            continue;
        const int c = jog->channel;
        if (c >= 1 && !hasNote(c, 54))
            appendNote(p + "jog.touch", c, 54);
    }
}

void MidiMap::addMissingCensor()
{
    for (int n = 1; n <= 4; ++n)
    {
        const auto p = deckPrefix(n);
        // A deck whose jog is not bound on number 33 is left as it is.
        if (hasAction(p + "censor") || firstOf(p + "jog", std::nullopt, 33) == nullptr)
            continue;
        const auto* play = firstOf(p + "playpause", MidiBinding::note, 11);
        // Without a play binding on note 11 the channel becomes 0, which the next test turns away.
        const int c = play != nullptr ? play->channel : 0;
        if (c >= 1 && !hasNote(c, 21))
            appendNote(p + "censor", c, 21);
    }
}

void MidiMap::addMissingNeedleTouch()
{
    for (int n = 1; n <= 4; ++n)
    {
        const auto p = deckPrefix(n);
        if (hasAction(p + "needle.touch"))
            continue;
        const auto* needle = firstOf(p + "needle", MidiBinding::cc, 3);
        if (needle == nullptr)
            continue;
        // Copied before the loop because appendNote can reallocate the vector and leave needle
        // dangling.
        const int c = needle->channel;
        if (c < 1)
            continue;
        // Each note is checked by itself, so if 67 is taken on this channel, 68 can still be
        // added.
        for (const int note : {67, 68})
            if (!hasNote(c, note))
                appendNote(p + "needle.touch", c, note);
    }
}

void MidiMap::addMissingDeckSelect()
{
    // Deck 1 selecting by note 85 is the condition for the whole step; without it nothing is
    // added.
    if (firstOf("deck1.select", MidiBinding::note, 85) == nullptr)
        return;
    // Gives these decks a second select note beside the first: deck3.select on note 86, channel 3,
    // also gets note 85 on channel 3, unless something already uses it there.
    for (const int n : {3, 4})
    {
        const auto s = "deck" + juce::String(n) + ".select";
        const auto* select = firstOf(s, MidiBinding::note, 86);
        const int c = select != nullptr ? select->channel : 0;
        if (c > 0 && !hasNote(c, 85))
            appendNote(s, c, 85);
    }
}

const juce::StringArray& MidiMap::knownActions()
{
    return midiActions::knownActions();
}

juce::String MidiMap::describeAction(const juce::String& id)
{
    return midiActions::describeAction(id);
}
} // namespace zorvan
