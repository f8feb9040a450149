#include "app/view/ViewLayout.h"

#include "app/panels/PanelGeometry.h"

#include <cmath>

namespace zorvan
{
namespace
{
using Rect = juce::Rectangle<int>;
using panels::boxIn;
using panels::cutBottom;
using panels::cutLeft;
using panels::cutRight;
using panels::cutTop;

int nearest(double v)
{
    return (int)std::lround(v);
}

// One deck's part of a side column: its effect column on top (when it has one), its
// pads under it.
void fillDeckPart(Rect part, bool fourDecks, bool withFx, Rect& fx, Rect& pads)
{
    if (!withFx)
    {
        fx = {};
        pads = part;
        return;
    }
    const int p = part.getHeight();
    const int lowest = fourDecks ? 96 : 120;
    fx = cutTop(part, juce::jmin(p, juce::jlimit(lowest, 210, nearest(0.48 * p))));
    cutTop(part, juce::jmin(6, part.getHeight()));
    pads = part;
}
} // namespace

ViewLayout::TopBar ViewLayout::zvTopBar(int W, int H, double aspect)
{
    auto bar = topBar(W, H, aspect);
    const int topH = juce::jmin(H, topBarHeight);
    const int rowH = juce::jmax(topH - 12, 0);
    const int inner = juce::jmax(W - 20, 0);
    const int rowY = 6 + (rowH - 21) / 2;

    const int wmW = W - 20 < 540 ? 90 : juce::jmin(inner / 3, 220);
    bar.wordmark = {10, 6, wmW, rowH};

    Rect row(10, rowY, inner, 21);
    cutLeft(row, juce::jmin(inner, wmW + 12));
    bar.gearButton = boxIn(cutRight(row, 24), 22, 22);
    cutRight(row, 4);
    bar.helpButton = boxIn(cutRight(row, 24), 22, 22);
    cutRight(row, 8);
    bar.layoutBox = cutRight(row, juce::jmin(row.getWidth() / 4, 86));
    cutRight(row, 8);
    bar.masterMeter = boxIn(cutRight(row, juce::jmin(row.getWidth() / 4, 84)), 84, 15);
    cutRight(row, 12);
    bar.fourDecksButton = cutRight(row, juce::jmin(row.getWidth() / 5, 76));
    cutRight(row, 8);

    // The tabs read as one joined row: no gaps between them.
    const int tab = row.getWidth() / 6 >= 2 ? row.getWidth() / 6 : 1;
    for (auto& slot : bar.navTabs)
        slot = cutLeft(row, tab);
    return bar;
}

ViewLayout::ZvContent ViewLayout::zv(int W, int H, bool fourDecks, double browserFraction, bool browserOnTop,
                                     const std::array<bool, 4>& withFx)
{
    ZvContent content;
    const int topH = juce::jmin(H, topBarHeight);
    Rect rest(8, topH + 8, juce::jmax(W - 16, 0), juce::jmax(H - topH - 16, 0));
    const int cw = rest.getWidth();
    const int ch = rest.getHeight();

    // The library band: at least 140 rows, and never so tall that the decks lose the
    // room their panels need (448 rows with four decks, 268 with two).
    const int raw = nearest((ch - 8) * browserFraction);
    const int cap = juce::jmax(ch - (fourDecks ? 448 : 268), 140);
    const int libH = juce::jmin(raw < 140 ? 140 : juce::jmin(raw, cap), ch);
    auto band = browserOnTop ? cutTop(rest, libH) : cutBottom(rest, libH);
    const int g = juce::jmin(8, rest.getHeight());
    content.browserResizer = browserOnTop ? cutTop(rest, g) : cutBottom(rest, g);

    // The side columns: decks 1 and 3 on the left, 2 and 4 on the right.
    const int sc = cw >= 960 ? juce::jmin(cw / 10, 150) : 96;
    const auto leftColumn = cutLeft(rest, juce::jmin(cw, sc));
    cutLeft(rest, 8);
    const auto rightColumn = cutRight(rest, juce::jmin(rest.getWidth(), sc));
    cutRight(rest, 8);
    std::array<Rect, 4> parts;
    stackDecks(leftColumn, fourDecks, true, parts[0], parts[2]);
    stackDecks(rightColumn, fourDecks, true, parts[1], parts[3]);
    const int shownDecks = fourDecks ? 4 : 2;
    for (size_t i = 0; i < (size_t)shownDecks; ++i)
        fillDeckPart(parts[i], fourDecks, withFx[i], content.fxPanels[i], content.cueLoopPanels[i]);

    // The middle: the waveform band over the deck row, which has no upper limit.
    auto middle = rest;
    const int mh = middle.getHeight();
    const int waveBand = fourDecks ? juce::jmin(mh, juce::jlimit(100, 220, nearest(0.26 * mh)))
                                   : juce::jmin(mh, juce::jlimit(60, 170, nearest(0.2 * mh)));
    auto waves = cutTop(middle, waveBand);
    const int waveH = (waveBand - 4 * (shownDecks - 1)) / shownDecks;
    for (size_t i = 0; i < (size_t)shownDecks; ++i)
    {
        content.waveforms[i] = cutTop(waves, waveH);
        cutTop(waves, 4);
    }
    cutTop(middle, juce::jmin(8, middle.getHeight()));

    const int mw = middle.getWidth() >= 920 ? juce::jmin(middle.getWidth() / 4, 380) : 230;
    const int dw = (middle.getWidth() - mw - 16) / 2;
    const auto leftDecks = cutLeft(middle, juce::jmin(middle.getWidth(), dw));
    cutLeft(middle, 8);
    const auto rightDecks = cutRight(middle, juce::jmin(dw, middle.getWidth()));
    cutRight(middle, 8);
    stackDecks(leftDecks, fourDecks, true, content.deckPanels[0], content.deckPanels[2]);
    stackDecks(rightDecks, fourDecks, true, content.deckPanels[1], content.deckPanels[3]);
    content.mixer = middle;

    // The library band's bottom bar: the action buttons from the left, the status line
    // at the right end.
    const int barH = juce::jmin(libH >= 156 ? juce::jmin(libH / 6, 40) : 26, libH);
    auto bar = cutBottom(band, barH);
    const int sw = juce::jmin(W - 16 >= 600 ? juce::jmin(cw / 3, 420) : 200, cw);
    content.statusLabel = cutRight(bar, sw);
    cutRight(bar, juce::jmin(6, bar.getWidth()));
    const int slot = juce::jmax(bar.getWidth() / 7, 1);
    for (auto& button : content.actionButtons)
    {
        const auto s = cutLeft(bar, slot);
        button = {s.getX() + 3, s.getY() + 2, juce::jmax(s.getWidth() - 6, 0), juce::jmax(barH - 4, 0)};
    }

    // Above the bar: the routing summary at the right, the library in the rest.
    const int lh = libH - barH - juce::jmin(6, libH - barH);
    auto above = Rect(band.getX(), band.getY(), band.getWidth(), lh);
    const int rw = juce::jmin(W - 16 < 1000 ? 200 : juce::jmin(cw / 5, 300), cw);
    content.routing = cutRight(above, rw);
    cutRight(above, 8);
    content.library = above;
    return content;
}
} // namespace zorvan
