#include "app/view/ViewLayout.h"

#include <cmath>

namespace zorvan
{
namespace
{
using Rect = juce::Rectangle<int>;

int nearest(double v)
{
    return (int)std::lround(v);
}

Rect cutLeft(Rect& r, int n)
{
    const int w = juce::jmax(0, juce::jmin(n, r.getWidth()));
    const Rect slice(r.getX(), r.getY(), w, r.getHeight());
    r = Rect(r.getX() + w, r.getY(), r.getWidth() - w, r.getHeight());
    return slice;
}

Rect cutRight(Rect& r, int n)
{
    const int w = juce::jmax(0, juce::jmin(n, r.getWidth()));
    const Rect slice(r.getRight() - w, r.getY(), w, r.getHeight());
    r = Rect(r.getX(), r.getY(), r.getWidth() - w, r.getHeight());
    return slice;
}

Rect cutTop(Rect& r, int n)
{
    const int h = juce::jmax(0, juce::jmin(n, r.getHeight()));
    const Rect slice(r.getX(), r.getY(), r.getWidth(), h);
    r = Rect(r.getX(), r.getY() + h, r.getWidth(), r.getHeight() - h);
    return slice;
}

// A w x h box centred on the slice; it keeps its size when the slice is narrower.
Rect boxIn(const Rect& slice, int w, int h)
{
    return {slice.getX() + (slice.getWidth() - w) / 2, slice.getY() + (slice.getHeight() - h) / 2, w, h};
}

// A column of one or two deck panels: with four decks the upper one takes half the row
// (less the 6-pixel gap) and the lower one comes after the gap.
void stackDecks(Rect column, bool fourDecks, Rect& upper, Rect& lower)
{
    if (!fourDecks)
    {
        upper = column;
        lower = {};
        return;
    }
    const int rowH = column.getHeight();
    const int h1 = juce::jmin(rowH, (rowH - 6) / 2);
    upper = cutTop(column, h1);
    cutTop(column, juce::jmin(6, rowH - h1));
    lower = cutTop(column, (rowH - 6) / 2);
}
} // namespace

ViewLayout::TopBar ViewLayout::topBar(int W, int H, double aspect)
{
    TopBar bar;
    const int topH = juce::jmin(H, topBarHeight);
    const int rowH = juce::jmax(topH - 12, 0);
    const int inner = juce::jmax(W - 20, 0);
    Rect row(10, 6 + (rowH - 21) / 2, inner, 21);

    bar.dspLabel = cutLeft(row, 56);
    cutLeft(row, 6);
    bar.micLabel = boxIn(cutLeft(row, 34), 34, 15);
    cutLeft(row, 2);
    bar.micKnob = boxIn(cutLeft(row, 21), 21, 21);
    cutLeft(row, 4);
    bar.micMeter = boxIn(cutLeft(row, 84), 84, 15);
    cutLeft(row, 10);
    bar.beatBars = boxIn(cutLeft(row, 104), 104, 20);
    cutLeft(row, 10);

    bar.gearButton = boxIn(cutRight(row, 24), 22, 22);
    cutRight(row, 4);
    bar.helpButton = boxIn(cutRight(row, 24), 22, 22);
    cutRight(row, 8);
    bar.statusLabel = cutRight(row, 112);
    cutRight(row, 6);
    bar.masterMeter = boxIn(cutRight(row, 84), 84, 15);
    cutRight(row, 10);

    const int banner = juce::jmin(W, 600) - 40;
    bar.learnBanner = {(W - banner) / 2, 92, banner, 64};

    // The wordmark is centred on the window, not on the middle of the row.
    const int L = row.getX();
    const int Rm = row.getRight();
    const int ideal = nearest(rowH * aspect);
    const int cx = W / 2;
    const int half = juce::jmax(0, juce::jmin(cx - L - 123, Rm - cx - 232));
    const int m = 2 * half;
    const int wmW = m < ideal / 3 ? ideal / 3 : juce::jmin(ideal, m);
    bar.wordmark = {cx - wmW / 2, 6, wmW, rowH};

    // GO LIVE sits left of REC, both cut from the right end of the space left of the mark.
    const int sL = juce::jmax(0, (cx - wmW / 2 - 14) - L);
    const double kL = sL > 108 ? 1.0 : sL / 109.0;
    Rect leftGroup(L, row.getY(), sL, 21);
    bar.recButton = cutRight(leftGroup, juce::jmax(24, nearest(38 * kL)));
    cutRight(leftGroup, 5);
    bar.goLiveButton = cutRight(leftGroup, juce::jmax(24, nearest(66 * kL)));

    const int start = juce::jmin(cx - wmW / 2 + wmW + 14, Rm);
    const int sR = juce::jmax(0, Rm - start);
    const double kR = sR > 217 ? 1.0 : sR / 218.0;
    Rect rightGroup(start, row.getY(), sR, 21);
    bar.cratesButton = cutLeft(rightGroup, juce::jmax(24, nearest(58 * kR)));
    cutLeft(rightGroup, 5);
    bar.layoutBox = cutLeft(rightGroup, juce::jmax(24, nearest(86 * kR)));
    cutLeft(rightGroup, 5);
    bar.fourDecksButton = cutLeft(rightGroup, juce::jmax(24, nearest(64 * kR)));
    return bar;
}

ViewLayout::SampleDockPlace ViewLayout::sampleDock(int W, int H, float progress)
{
    SampleDockPlace place;
    if (!(progress > 0.0f))
        return place;
    const int topH = juce::jmin(H, topBarHeight);
    const Rect c(8, topH + 8, juce::jmax(W - 16, 0), juce::jmax(H - topH - 16, 0));
    const int dockH = juce::jlimit(110, 220, nearest(0.22 * H));
    const float p = juce::jmin(progress, 1.0f);
    const int shown = (int)std::lround((float)dockH * (1.0f - (1.0f - p) * (1.0f - p)));
    place.bounds = {c.getX(), c.getBottom() - shown, c.getWidth(), dockH};
    place.taken = juce::jmin(c.getHeight(), shown + 6);
    return place;
}

// The content area under the top bar, less the library and its drag strip at the bottom
// when the library is shown.
Rect ViewLayout::contentAboveLibrary(int W, int H, bool libraryVisible, double browserFraction, Content& content)
{
    const int topH = juce::jmin(H, topBarHeight);
    Rect c(8, topH + 8, juce::jmax(W - 16, 0), juce::jmax(H - topH - 16, 0));

    content.libraryShown = libraryVisible;
    if (libraryVisible)
    {
        const int libH = juce::jmin(c.getHeight(), juce::jmax(nearest(c.getHeight() * browserFraction), 120));
        const int g = juce::jmin(8, c.getHeight() - libH);
        content.library = {c.getX(), c.getBottom() - libH, c.getWidth(), libH};
        content.browserResizer = {c.getX(), c.getBottom() - libH - g, c.getWidth(), g};
        c.setHeight(c.getHeight() - libH - g);
    }
    return c;
}

ViewLayout::Content ViewLayout::easy(int W, int H, bool fourDecks, bool libraryVisible, double browserFraction)
{
    Content content;
    auto c = contentAboveLibrary(W, H, libraryVisible, browserFraction, content);

    const int n = fourDecks ? 4 : 2;
    const int band = fourDecks ? juce::jmin(c.getHeight(), juce::jmax(c.getHeight() / 4, 132))
                               : juce::jmin(c.getHeight(), juce::jmax(c.getHeight() / 5, 86));
    auto bandArea = cutTop(c, band);
    const int waveH = (band - 4 * (n - 1)) / n;
    for (int i = 0; i < n; ++i)
    {
        content.waveforms[(size_t)i] = cutTop(bandArea, waveH);
        cutTop(bandArea, 4);
    }
    cutTop(c, 8);

    const int rowH = juce::jmin(juce::jmax(c.getHeight(), 0), 420);
    Rect row(c.getX(), c.getY(), c.getWidth(), rowH);
    const int mixW = W - 16 >= 1200 ? juce::jmin(c.getWidth() / 4, 400) : 300;
    const int deckW = (c.getWidth() - mixW - 16) / 2;

    auto leftColumn = cutLeft(row, juce::jmin(c.getWidth(), deckW));
    cutLeft(row, 8);
    auto rightColumn = cutRight(row, juce::jmin(deckW, row.getWidth()));
    stackDecks(leftColumn, fourDecks, content.deckPanels[0], content.deckPanels[2]);
    stackDecks(rightColumn, fourDecks, content.deckPanels[1], content.deckPanels[3]);

    cutRight(row, 8);
    content.mixer = row;
    return content;
}

ViewLayout::Content ViewLayout::pro(int W, int H, bool fourDecks, bool libraryVisible, double browserFraction)
{
    Content content;
    auto c = contentAboveLibrary(W, H, libraryVisible, browserFraction, content);

    const int n = fourDecks ? 4 : 2;
    const int deckH = juce::jmin(juce::jmax(c.getHeight(), 0), 420);
    const int centreW = W - 16 >= 1200 ? juce::jmin(c.getWidth() / 4, 400) : 300;
    const int sideW = (c.getWidth() - centreW - 16) / 2;
    const int free = c.getWidth() - 2 * sideW - (fourDecks ? 136 : 76);
    const int waveW = juce::jlimit(60, 190, free / n);
    const int pad = juce::jmax(free - n * waveW, 0) / 2;

    Rect row(c.getX(), c.getY(), c.getWidth(), deckH);
    cutLeft(row, pad);
    cutRight(row, pad);
    const auto leftColumn = cutLeft(row, juce::jmin(row.getWidth(), sideW));
    cutLeft(row, 8);
    const auto rightColumn = cutRight(row, juce::jmin(row.getWidth(), sideW));
    cutRight(row, 8);
    stackDecks(leftColumn, fourDecks, content.deckPanels[0], content.deckPanels[2]);
    stackDecks(rightColumn, fourDecks, content.deckPanels[1], content.deckPanels[3]);

    // The centre reads deck 1, deck 3, deck 2, deck 4 from the left; each deck's meter
    // stands on the outer side of its waveform.
    auto centre = row;
    const int columnW = waveW + 26;
    const auto meterFirst = [&content](Rect column, int deck)
    {
        content.meters[(size_t)deck - 1] = cutLeft(column, 22);
        cutLeft(column, 4);
        content.waveforms[(size_t)deck - 1] = column;
    };
    const auto meterLast = [&content](Rect column, int deck)
    {
        content.meters[(size_t)deck - 1] = cutRight(column, 22);
        cutRight(column, 4);
        content.waveforms[(size_t)deck - 1] = column;
    };
    meterFirst(cutLeft(centre, columnW), 1);
    cutLeft(centre, 8);
    if (fourDecks)
    {
        meterFirst(cutLeft(centre, columnW), 3);
        cutLeft(centre, 8);
        meterLast(cutRight(centre, columnW), 4);
        cutRight(centre, 8);
    }
    meterLast(centre, 2);
    return content;
}
} // namespace zorvan
