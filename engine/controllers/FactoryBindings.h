#pragma once

#include "engine/controllers/MidiBinding.h"

#include <vector>

// What every factory profile builder shares: how a factory binding is made, when two
// controls count as the same one, and the line a finished load logs.
namespace zorvan::factoryBindings
{
// A binding with the defaults of a new one and these fields set.
inline MidiBinding make(const juce::String& action, MidiBinding::Kind kind, int channel, int number,
                        MidiBinding::RelativeMode mode = MidiBinding::offset64, float min = 0.0f, float max = 1.0f)
{
    MidiBinding b;
    b.action = action;
    b.kind = kind;
    b.channel = channel;
    b.number = number;
    b.relativeMode = mode;
    b.min = min;
    b.max = max;
    return b;
}

// Factory profiles tell controls apart by message type only: a note is one control, and
// a controller read as a position or as steps is the same controller either way.
inline bool sameControl(const MidiBinding& b, MidiBinding::Kind kind, int channel, int number)
{
    return (b.kind == MidiBinding::note) == (kind == MidiBinding::note) && b.channel == channel && b.number == number;
}

// The first binding on that control, or null.
inline const MidiBinding* findControl(const std::vector<MidiBinding>& bindings, MidiBinding::Kind kind, int channel,
                                      int number)
{
    for (const auto& b : bindings)
        if (sameControl(b, kind, channel, number))
            return &b;
    return nullptr;
}

// The listed names of a family's models (each model's first name), or with `all` every
// name, a model's further names right after its listed one. Model has `names`, a vector
// of const char*.
template <typename Model> juce::StringArray modelNames(const std::vector<Model>& models, bool all)
{
    juce::StringArray names;
    for (const auto& model : models)
        for (size_t i = 0; i < (all ? model.names.size() : 1); ++i)
            names.add(model.names[i]);
    return names;
}

// The first model answering to exactly this name (case counts), or null.
template <typename Model> const Model* modelNamed(const std::vector<Model>& models, const juce::String& name)
{
    for (const auto& model : models)
        for (const auto* modelName : model.names)
            if (name == modelName)
                return &model;
    return nullptr;
}

// "midi: loaded <name> factory profile, <count> bindings"
inline void logLoaded(const juce::String& name, size_t count)
{
    juce::Logger::writeToLog("midi: loaded " + name + " factory profile, " + juce::String((int)count) + " bindings");
}
} // namespace zorvan::factoryBindings
