/*
 * Maps between skin ids, layout selector ids and factory models, and fills the selector's menu
 * from the same list. Model ids are positions in the list kept by skinFactoryModels, so
 * skinMenuId, skinForLayoutId and addFactorySkinItems must all count over that whole list, skipped
 * models included. skinModelOf comes before them when a name comes from a device, as it turns a
 * further name into the model's own.
 */
#include "app/view/ControllerSkins.h"

#include <utility>

namespace zorvan
{
namespace
{
constexpr int sr2MenuId = 3;
constexpr int mixtrackMenuId = 4;
constexpr int firstModelMenuId = 100;

// The two models with a picture of their own, which the factory entries do not repeat.
bool hasOwnPicture(const juce::String& model)
{
    return model == "DDJ-SR2" || model == "Mixtrack Pro FX";
}

// Shared by the menu and skinMenuId, so a model gets an id exactly when the menu may offer it.
bool listedAsModel(const juce::String& model)
{
    return !hasOwnPicture(model) && !isHiddenSkin(model);
}
} // namespace

// The list is built on the first call and lives until the process ends, so references to it stay
// valid.
const std::vector<MidiMap::FactoryModel>& skinFactoryModels()
{
    static const std::vector<MidiMap::FactoryModel> models = MidiMap::getFactoryModels();
    return models;
}

bool isHiddenSkin(const juce::String& model)
{
    static const juce::StringArray deckless{"DDJ-XP1",   "DDJ-SP1",    "Numark Scratch",
                                            "Sixty-Two", "Sixty-Four", "Rane Seventy"};
    // Exact, case and all: a device name only reaches here as the factory spelling.
    for (const auto& name : deckless)
        if (name == model)
            return true;
    return false;
}

int skinMenuId(const juce::String& skinId)
{
    if (skinId == "sr2")
        return sr2MenuId;
    if (skinId == "mtpfx")
        return mixtrackMenuId;
    // The pictured models are refused under their model names: "DDJ-SR2" gives 0, while "sr2"
    // gives 3.
    if (skinId.isEmpty() || !listedAsModel(skinId))
        return 0;
    const auto& models = skinFactoryModels();
    for (size_t i = 0; i < models.size(); ++i)
        if (models[i].model == skinId)
            return firstModelMenuId + (int)i;
    return 0;
}

// Undoes skinMenuId, but without its filter: with 20 models, ids 100 to 119 each give a name, even
// at a position the menu skips, and 120 gives an empty string.
juce::String skinForLayoutId(int layoutId)
{
    if (layoutId == mixtrackMenuId)
        return "mtpfx";
    if (layoutId == sr2MenuId)
        return "sr2";
    const auto& models = skinFactoryModels();
    if (layoutId >= firstModelMenuId && (size_t)(layoutId - firstModelMenuId) < models.size())
        return models[(size_t)(layoutId - firstModelMenuId)].model;
    return {};
}

// A factory name is returned as it is. Otherwise the search starts at the name's place in the full
// family list and walks back to the nearest name that the short list also holds: from "Mixtrack
// Pro 3" back to "Mixtrack 3". A name missing from a family starts at -1, so that loop never runs.
juce::String skinModelOf(const juce::String& name)
{
    for (const auto& entry : skinFactoryModels())
        if (entry.model == name)
            return name;
    // A family lists each model's further names right after the model itself.
    for (const auto& [listed, all] :
         {std::pair{MidiMap::getNumarkModelNames(false), MidiMap::getNumarkModelNames(true)},
          std::pair{MidiMap::getRaneModelNames(false), MidiMap::getRaneModelNames(true)}})
        for (int at = all.indexOf(name); at >= 0; --at)
            if (listed.contains(all[at]))
                return all[at];
    return {};
}

juce::String skinMakerOf(const juce::String& model)
{
    for (const auto& entry : skinFactoryModels())
        if (entry.model == model)
            return entry.maker;
    return {};
}

void addPictureSkinItems(juce::ComboBox& box)
{
    box.addItem("SR2", sr2MenuId);
    box.addItem("MIXTRACK", mixtrackMenuId);
}

void addFactorySkinItems(juce::ComboBox& box)
{
    box.addSectionHeading("CONTROLLER SKINS");

    const auto& models = skinFactoryModels();
    juce::StringArray makers;
    for (const auto& entry : models)
        makers.addIfNotAlreadyThere(entry.maker);
    for (const auto& maker : makers)
    {
        juce::PopupMenu menu;
        // The id uses the position in the full list, not in this sub-menu; numbering the shown
        // items instead would make skinForLayoutId return other models.
        for (size_t i = 0; i < models.size(); ++i)
            if (models[i].maker == maker && listedAsModel(models[i].model))
                menu.addItem(firstModelMenuId + (int)i, models[i].model);
        // A maker whose every model is pictured apart or deckless has nothing to offer.
        if (menu.getNumItems() > 0)
            box.getRootMenu()->addSubMenu(maker, menu);
    }
}
} // namespace zorvan
