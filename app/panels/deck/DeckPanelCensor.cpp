/*
 * Builds a deck's censor menu, shows it and carries out the choice, and keeps the list of marked
 * regions up to date. The deck publishes those marks as a shared read-only list, so adding or
 * removing one means copying the list, editing the copy, setting it on the deck and then telling
 * the listener. The menu opens asynchronously, so the path and suggestions it was built from
 * travel with it to the result handler. Item numbers are the only link between building the menu
 * and acting on it, so both sides must agree on them.
 */
#include "app/panels/deck/DeckPanel.h"

#include "engine/deck/DeckProcessor.h"

#include <algorithm>
#include <cmath>

namespace zorvan
{
namespace
{
using Regions = std::vector<DeckProcessor::CensorRegion>;

// A copy of the published list to change; the published one is never touched.
Regions copyOf(const DeckProcessor::CensorRegionList& list)
{
    // A null list means no marks, so callers get an empty vector and need no check of their own.
    return list != nullptr ? Regions(*list) : Regions();
}

constexpr int maxSuggestionItems = 12;
constexpr int maxWordCharacters = 40;
// An id stands for (id - 10) * 50 ms, so these offer 0, 100, 150, 200 and 300 ms.
// applyCensorMenuResult decodes by the same rule, in seconds.
const int leadInIds[] = {10, 12, 13, 14, 16};
} // namespace

// The listener gets only the deck number, so a new list must be set on the deck before this is
// called.
void DeckPanel::saveCensorRegions()
{
    if (onCensorRegionsChanged)
        onCensorRegionsChanged(deckNumber);
}

void DeckPanel::collectCapturedCensor()
{
    const auto region = deck.takeCapturedRegion();
    // The negated less-than drops an empty or backwards region, and also one with a NaN bound.
    if (!(region.startSeconds < region.endSeconds))
        return;
    auto regions = copyOf(deck.getCensorRegions());
    regions.push_back(region);
    // The region captured last need not lie latest in the track, so the list is put back in order
    // of start time. Overlapping regions stay separate entries.
    std::sort(regions.begin(), regions.end(),
              [](const auto& a, const auto& b) { return a.startSeconds < b.startSeconds; });
    deck.setCensorRegions(std::make_shared<const Regions>(std::move(regions)));
    saveCensorRegions();
    juce::Logger::writeToLog("deck " + juce::String(deckNumber) + ": marked " + juce::String(region.startSeconds, 3) +
                             " - " + juce::String(region.endSeconds, 3) + " s (" +
                             (region.reverse ? "reverse" : "silence") + ")");
}

juce::String DeckPanel::suggestionText(double startSeconds, const juce::String& word)
{
    const auto start = juce::jmax(0.0, startSeconds);
    int minutes = (int)(start / 60.0);
    auto seconds = start - minutes * 60.0;
    // One decimal; a rounding up to 60.0 carries into the minutes.
    seconds = std::round(seconds * 10.0) / 10.0;
    // For 119.97 s the split gives 1 minute and 59.97 s, which rounds to 60.0; the carry turns
    // that into 2:00.0 instead of 1:60.0.
    if (seconds >= 60.0)
    {
        ++minutes;
        seconds -= 60.0;
    }
    auto text = juce::String(minutes) + ":" + (seconds < 10.0 ? "0" : "") + juce::String(seconds, 1);
    // The word comes from the recogniser: plain text only, one line.
    auto plain = word.replaceCharacters("\r\n\t", "   ").trim();
    if (plain.length() > maxWordCharacters)
        plain = plain.substring(0, maxWordCharacters - 3).trimEnd() + "...";
    // Commas gain their space after the cut, so the text can run a little past the limit. An empty
    // word leaves just the time.
    if (plain.isNotEmpty())
        text << "   " << plain.replace(",", ", ");
    return text;
}

juce::PopupMenu DeckPanel::buildCensorMenu(const std::vector<std::pair<double, juce::String>>& suggestions) const
{
    juce::PopupMenu menu;
    const bool reverse = deck.censorMode.load() == 1;
    menu.addSectionHeader("Censor");
    menu.addItem(1, "Reverse", true, reverse);
    menu.addItem(2, "Silence", true, !reverse);
    menu.addSeparator();
    const bool marking = deck.markWhileHeld.load();
    menu.addItem(3, marking ? "Marking words   (on)" : "Mark words while I hold", true, marking);

    juce::PopupMenu leadIn;
    const auto leadMs = (int)std::lround(deck.markLeadSeconds * 1000.0);
    for (const int id : leadInIds)
    {
        // The choices lie at least 50 ms apart, so a tolerance of 24 ticks one at most: a lead of
        // 120 ms ticks 100, while 250 ms ticks none.
        const int ms = (id - 10) * 50;
        leadIn.addItem(id, ms == 0 ? juce::String("None") : juce::String(ms) + " ms", true,
                       std::abs(leadMs - ms) <= 24);
    }
    menu.addSubMenu("Start marks early by", leadIn);
    menu.addSeparator();

    const auto regions = deck.getCensorRegions();
    const int count = regions != nullptr ? (int)regions->size() : 0;
    menu.addSectionHeader(count > 0 ? juce::String(count) + " marked on this track" : juce::String("nothing marked"));
    const bool playing = deck.playMarks.load();
    menu.addItem(6, playing ? "Playing the marks   (on)" : "Play the marks", true, playing);
    menu.addItem(4, "Forget the last one", count > 0);
    menu.addItem(5, "Forget all of them", count > 0);

    const int k = (int)suggestions.size();
    if (k > 0)
    {
        menu.addSeparator();
        menu.addSectionHeader(juce::String(k) + " suggested, not agreed to yet");
        // The id carries the index into the list, counted from 100. Suggestions past the twelfth
        // get no item of their own, only a share in the count below.
        for (int i = 0; i < juce::jmin(k, maxSuggestionItems); ++i)
        {
            juce::PopupMenu::Item item(suggestionText(suggestions[(size_t)i].first, suggestions[(size_t)i].second));
            item.itemID = 100 + i;
            menu.addItem(item);
        }
        if (k > maxSuggestionItems)
            menu.addSectionHeader("and " + juce::String(k - maxSuggestionItems) + " more");
        menu.addItem(20, "Hear the next one");
        menu.addItem(21, "Keep the one I just heard");
        menu.addItem(22, "Drop the one I just heard");
        menu.addItem(23, "Keep all " + juce::String(k));
        menu.addItem(24, "Drop all " + juce::String(k));
    }
    return menu;
}

void DeckPanel::showCensorMenu(juce::Component* target)
{
    const auto path = juce::String::fromUTF8(deck.getCurrentTrackPath().c_str());
    std::vector<std::pair<double, juce::String>> suggestions;
    if (getCensorSuggestions && path.isNotEmpty())
        suggestions = getCensorSuggestions(path);

    auto options = juce::PopupMenu::Options();
    options =
        target != nullptr
            ? options.withTargetComponent(target)
            : options.withTargetScreenArea(juce::Rectangle<int>(1, 1).withPosition(juce::Desktop::getMousePosition()));
    // The panel may be deleted while the menu is open; the pointer then reads null and the choice
    // is dropped. Path and suggestions are captured by copy, so an index still means the
    // suggestion that was shown, even if the track has changed since.
    juce::Component::SafePointer<DeckPanel> safe(this);
    buildCensorMenu(suggestions)
        .showMenuAsync(options,
                       [safe, path, suggestions](int result)
                       {
                           if (safe != nullptr)
                               safe->applyCensorMenuResult(result, path, suggestions);
                       });
}

// A dismissed menu gives 0, which matches no branch and only refreshes the panel.
void DeckPanel::applyCensorMenuResult(int result, const juce::String& path,
                                      const std::vector<std::pair<double, juce::String>>& suggestions)
{
    // Lands one second before the start, or at zero if the start is nearer than that. Without a
    // positive track rate nothing moves.
    const auto jump = [this](double start)
    {
        if (start >= 0.0 && trackRate() > 0.0)
            seekSeconds(juce::jmax(start - 1.0, 0.0));
    };

    if (result == 1 || result == 2)
        deck.censorMode.store(result == 1 ? 1 : 0);
    else if (result == 3)
        deck.markWhileHeld.store(!deck.markWhileHeld.load());
    else if (result == 4)
    {
        auto regions = copyOf(deck.getCensorRegions());
        if (regions.empty())
            return;
        // The last one is the mark with the greatest start time, not the one made most recently.
        // The scan does not rely on the list being sorted.
        auto latest = regions.begin();
        for (auto it = regions.begin(); it != regions.end(); ++it)
            if (it->startSeconds > latest->startSeconds)
                latest = it;
        regions.erase(latest);
        deck.setCensorRegions(std::make_shared<const Regions>(std::move(regions)));
        saveCensorRegions();
    }
    else if (result == 5)
    {
        deck.setCensorRegions(nullptr);
        saveCensorRegions();
    }
    else if (result == 6)
    {
        if (onPlayMarks)
            onPlayMarks(!deck.playMarks.load());
    }
    else if (result >= 10 && result <= 16)
    {
        if (onMarkLeadIn)
            onMarkLeadIn((result - 10) * 0.05);
    }
    else if (result == 20)
    {
        if (suggestions.empty())
            return;
        // The quarter second passes over a suggestion the playhead has all but reached. At 40.0
        // with suggestions at 40.1, 52.0 and 47.0, the search gives 47.0. With none ahead, it goes
        // back to the first in the list.
        const auto after = positionSeconds() + 0.25;
        double next = -1.0;
        for (const auto& s : suggestions)
            if (s.first > after && (next < 0.0 || s.first < next))
                next = s.first;
        jump(next >= 0.0 ? next : suggestions.front().first);
    }
    else if (result == 21 || result == 22)
    {
        if (suggestions.empty() || !onResolveSuggestion)
            return;
        // Makes up for the second that jump lands early: after a jump to a suggestion at 42.0 the
        // playhead is at 41.0, and 41.0 + 1.0 matches it exactly.
        const auto heard = positionSeconds() + 1.0;
        const auto* closest = &suggestions.front();
        for (const auto& s : suggestions)
            if (std::abs(s.first - heard) < std::abs(closest->first - heard))
                closest = &s;
        onResolveSuggestion(path, closest->first, result == 21);
    }
    else if (result == 23 || result == 24)
    {
        if (onResolveAllSuggestions)
            onResolveAllSuggestions(path, result == 23);
    }
    else if (result >= 100)
    {
        const auto i = (size_t)(result - 100);
        if (i < suggestions.size())
            jump(suggestions[i].first);
    }
    refreshFromDeck();
}
} // namespace zorvan
