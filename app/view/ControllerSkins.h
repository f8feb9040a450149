#pragma once

#include "engine/controllers/MidiMap.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace zorvan
{
// The controller skins the layout selector offers and the ids it knows them by.
//
// A skin id is "sr2" (the DDJ-SR2 picture), "mtpfx" (the Mixtrack Pro FX picture) or
// the model name of a factory mapping, drawn from that mapping. The selector lists SR2
// as 3 and MIXTRACK as 4; every other model with decks as 100 + its index in the
// factory list, so the ids keep gaps where the two pictured models and the deckless
// ones sit, and a saved id still names the same model.
//
// The factory list is read once per process and kept: the list is built from tables,
// and the selector's ids are indexes into it.
//
// Threading: message thread (the first call builds the kept list).

// The factory models, as read once.
const std::vector<MidiMap::FactoryModel>& skinFactoryModels();

// True for the six models without decks, which get no skin: compared exactly.
bool isHiddenSkin(const juce::String& model);

// The layout selector's id of a skin id; 0 for none.
int skinMenuId(const juce::String& skinId);

// The skin id of a layout selector id: "sr2" for 3, "mtpfx" for 4, the factory model of
// 100 + index; empty for every other id and for an index beyond the list.
juce::String skinForLayoutId(int layoutId);

// The factory model a name recognised in a device's name stands for: the model itself,
// or the model whose further name it is ("Mixtrack 3" for "Mixtrack Pro 3"); empty for
// a name of no model.
juce::String skinModelOf(const juce::String& recognisedName);

// The maker of the first factory model of that name; empty when none.
juce::String skinMakerOf(const juce::String& model);

// SR2 (3) and MIXTRACK (4).
void addPictureSkinItems(juce::ComboBox& box);
// The "CONTROLLER SKINS" heading with one sub-menu per maker, makers in the order of
// their first model in the list.
void addFactorySkinItems(juce::ComboBox& box);
} // namespace zorvan
