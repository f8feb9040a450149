#pragma once

#include "engine/controllers/MidiBinding.h"

#include <optional>
#include <vector>

namespace zorvan
{
// The ordered list of controller bindings, and its file "midi-mapping.xml" in the data
// folder. Order matters: a MIDI message goes to the first binding that matches it.
//
//   <ZorvanMidiMap version="1">
//     <Binding action="deck1.play" kind="note" relative="0" channel="1" number="11"
//              min="0.0" max="1.0" invert="0"/>
//     <Binding action="deck1.jog" kind="hidrel" ... hidDevice="Acme Pad Pro (1A2B:00FF)"
//              hidReport="1" hidByte="3" hidBit="0" hidWidth="1" hidMax="255"/>
//   </ZorvanMidiMap>
//
// Plain data: the only file access is load() and save(). Message thread, except for the
// bindings' value functions, which the MIDI hub runs under its own lock.
class MidiMap
{
public:
    std::vector<MidiBinding> bindings;

    // With replaceAction, first removes every binding of the new one's action; then
    // removes the first binding on the same control; then appends the new binding.
    void add(const MidiBinding& binding, bool replaceAction);
    void removeAction(const juce::String& action);
    void clear() { bindings.clear(); }

    // The first binding that matches the message, or null.
    const MidiBinding* find(const juce::MidiMessage& message) const;
    // The first cc or relcc binding on this channel and number, or null.
    const MidiBinding* findController(int channel, int number) const;

    // "midi-mapping.xml" in the data folder, which is created when missing.
    static juce::File getDefaultFile();

    // Writes the file through a temporary file that then replaces it; creates the
    // parent folder first. False when it could not be written.
    bool save(const juce::File& file) const;

    // Reads the file (replacing the bindings) and runs the load-time migrations. A
    // missing file, one that is not UTF-8 (or UTF-16 with its byte-order mark) text, is
    // no XML or has another root leaves the bindings as they were, logs "midi: could
    // not read <path> - <reason>" and returns false. Never saves.
    bool load(const juce::File& file);

    // As load(), from the file's bytes; `source` names them in the log line.
    bool loadFromData(const void* data, size_t size, const juce::String& source);

    // Load-time migrations: each appends the bindings that older files of the hand-built
    // layout lack, and adds nothing when they are there.
    void addMissingPlatterTouch();
    void addMissingCensor();
    void addMissingNeedleTouch();
    void addMissingDeckSelect();

    // The action vocabulary, under the names the screens use.
    static const juce::StringArray& knownActions();
    static juce::String describeAction(const juce::String& id);

    // Factory profiles: ready-made bindings for controllers of other makers, recognised
    // by a model name inside the MIDI device's name. Loading one replaces the bindings;
    // a name no profile knows leaves them as they were and returns false.
    struct FactoryModel
    {
        juce::String maker;
        juce::String model;
    };

    // Every model under its maker, the hand-built ones first, in the order menus list them.
    static std::vector<FactoryModel> getFactoryModels();
    // Every name recognition looks for, further names of a model included; a longer name
    // stands before a name it starts with ("DDJ-SR2" before "DDJ-SR").
    static juce::StringArray getFactoryProfileNames();
    // The first listed name found in the text, ignoring case, whose next character is
    // neither a letter, a digit nor "-", spelled as listed; empty when none is.
    static juce::String factoryProfileFor(const juce::String& deviceOrModelName);
    bool loadFactoryProfile(const juce::String& deviceOrModelName);

    // The three profiles written out binding by binding; always true.
    bool loadSr2Profile();
    bool loadSrProfile();
    bool loadMixtrackProFxProfile();

    // The makers' families. The loaders take a model name exactly as listed (case
    // counts); with `all` the name lists hold each model's further names too.
    static juce::StringArray getPioneerModelNames();
    bool loadPioneerProfile(const juce::String& model);
    static juce::StringArray getNumarkModelNames(bool all);
    bool loadNumarkProfile(const juce::String& model);
    static juce::StringArray getRaneModelNames(bool all);
    bool loadRaneProfile(const juce::String& model);

private:
    bool readRoot(const juce::XmlElement* root, const juce::String& source, const juce::String& parseError);
    bool hasAction(const juce::String& action) const;
    bool hasNote(int channel, int number) const;
    const MidiBinding* firstOf(const juce::String& action, std::optional<MidiBinding::Kind> kind,
                               std::optional<int> number) const;
    void appendNote(const juce::String& action, int channel, int number);
};
} // namespace zorvan
