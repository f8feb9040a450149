/*
 * Turns a window size and a few flags into rectangles for the top bar, the sample dock and the
 * three screen layouts. Functions start from one area and cut pieces off it, so the order of the
 * cuts decides what gets its set size and what takes the remainder. The content area is worked out
 * alike throughout, as the window under the top bar with an 8-pixel margin. The easy and pro
 * layouts first give the library its part of it, then share the stacking of the deck panels.
 */
#include "app/view/ViewLayout.h"

#include "app/panels/PanelGeometry.h"

#include <cmath>

namespace zorvan
{
namespace
{
using Rect = juce::Rectangle<int>;

using panels::boxIn;
using panels::cutLeft;
using panels::cutRight;
using panels::cutTop;

int nearest(double v)
{
    return (int)std::lround(v);
}

} // namespace

// The height is halved after taking off a gap of 6: 401 gives 197 and 197 with one pixel unused,
// or 198 for the lower panel when it takes the rest.
void ViewLayout::stackDecks(Rect column, bool fourDecks, bool lowerTakesRest, Rect& upper, Rect& lower)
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
    lower = lowerTakesRest ? column : cutTop(column, (rowH - 6) / 2);
}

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
    // The tighter side sets the room for half the mark, which keeps it centred. 123 is a gap of 14
    // plus GO LIVE and REC at full size (66 + 5 + 38); 232 is the same gap plus the three controls
    // on the right (58 + 5 + 86 + 5 + 64). A window 1600 wide leaves 336 on the left and 286 on
    // the right, so 286 counts.
    const int half = juce::jmax(0, juce::jmin(cx - L - 123, Rm - cx - 232));
    const int m = 2 * half;
    // Shrinks to fit, but not below a third of its ideal width: with an ideal of 300, room for 200
    // gives 200 and room for 90 gives 100.
    const int wmW = m < ideal / 3 ? ideal / 3 : juce::jmin(ideal, m);
    bar.wordmark = {cx - wmW / 2, 6, wmW, rowH};

    // GO LIVE sits left of REC, both cut from the right end of the space left of the mark.
    const int sL = juce::jmax(0, (cx - wmW / 2 - 14) - L);
    // Below the full 109 the buttons shrink in proportion, down to 24 each: with 80 to share, REC
    // gets 28 and GO LIVE 48. The gap of 5 is not scaled.
    const double kL = sL > 108 ? 1.0 : sL / 109.0;
    Rect leftGroup(L, row.getY(), sL, 21);
    bar.recButton = cutRight(leftGroup, juce::jmax(24, nearest(38 * kL)));
    cutRight(leftGroup, 5);
    bar.goLiveButton = cutRight(leftGroup, juce::jmax(24, nearest(66 * kL)));

    const int start = juce::jmin(cx - wmW / 2 + wmW + 14, Rm);
    const int sR = juce::jmax(0, Rm - start);
    // The same scaling, against the right group's full width of 218.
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
    // Eases out: at half progress 1 - 0.5 * 0.5 = 0.75 of the dock shows, which is 132 of 176
    // pixels in a window 800 high.
    const int shown = (int)std::lround((float)dockH * (1.0f - (1.0f - p) * (1.0f - p)));
    // The height stays whole and only the top edge moves, so the dock slides up instead of being
    // squeezed.
    place.bounds = {c.getX(), c.getBottom() - shown, c.getWidth(), dockH};
    place.taken = juce::jmin(c.getHeight(), shown + 6);
    return place;
}

ViewLayout::Skin ViewLayout::skin(int W, int H, bool fourDecks, bool libraryVisible, float designWidth,
                                  float designHeight)
{
    Skin skin;
    const int topH = juce::jmin(H, topBarHeight);
    Rect c(8, topH + 8, juce::jmax(W - 16, 0), juce::jmax(H - topH - 16, 0));
    const int n = fourDecks ? 4 : 2;
    const int f = fourDecks ? 1 : 0;
    const int contentH = c.getHeight();

    const int strip = juce::jmax(contentH / (18 + 8 * f), 18);
    for (int i = 0; i < n; ++i)
    {
        skin.waveforms[(size_t)i] = cutTop(c, juce::jmin(strip, 36));
        cutTop(c, 4);
    }

    // What the deck row would have left for the library: the picture yields to it.
    const int v = juce::jlimit(28, 70, contentH / (9 + 5 * f));
    const int estimate = contentH - n * (v + 4);
    const int left = c.getHeight();
    // The picture's height at the full width, in single precision as it draws itself.
    int sH = left;
    if (designWidth > 0.0f && designHeight > 0.0f)
        sH = (int)std::lround((float)c.getWidth() / (designWidth / designHeight));
    if (libraryVisible)
        sH = juce::jmin(sH, juce::jmax(nearest(0.6 * estimate), 340));
    // Clamped last, because the floor of 340 above can exceed what the strips left.
    sH = juce::jlimit(0, left, sH);
    skin.surface = {c.getX(), c.getBottom() - sH, c.getWidth(), sH};
    if (libraryVisible)
        skin.library = {c.getX(), c.getY(), c.getWidth(), left - sH - juce::jmin(6, left - sH)};
    return skin;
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
        // At least 120 high, though never taller than the content; the drag strip then gets 8
        // pixels or whatever remains.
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
    // Gaps lie only between the waveforms: a band of 96 for two decks gives 46 each.
    const int waveH = (band - 4 * (n - 1)) / n;
    for (int i = 0; i < n; ++i)
    {
        content.waveforms[(size_t)i] = cutTop(bandArea, waveH);
        cutTop(bandArea, 4);
    }
    cutTop(c, 8);

    const int rowH = juce::jmin(juce::jmax(c.getHeight(), 0), 420);
    Rect row(c.getX(), c.getY(), c.getWidth(), rowH);
    // A target used to size the decks; the mixer itself takes the rest of the row, odd pixel
    // included. A content width of 1400 gives a target of 350 and decks of 517.
    const int mixW = W - 16 >= 1200 ? juce::jmin(c.getWidth() / 4, 400) : 300;
    const int deckW = (c.getWidth() - mixW - 16) / 2;

    auto leftColumn = cutLeft(row, juce::jmin(c.getWidth(), deckW));
    cutLeft(row, 8);
    auto rightColumn = cutRight(row, juce::jmin(deckW, row.getWidth()));
    stackDecks(leftColumn, fourDecks, false, content.deckPanels[0], content.deckPanels[2]);
    stackDecks(rightColumn, fourDecks, false, content.deckPanels[1], content.deckPanels[3]);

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
    // With two decks the 76 is the gaps of 8 beside both side columns, 26 for each meter with its
    // gap, and the 8 between the waveform columns. A content width of 1400 leaves 290, or 145 per
    // waveform.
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
    stackDecks(leftColumn, fourDecks, false, content.deckPanels[0], content.deckPanels[2]);
    stackDecks(rightColumn, fourDecks, false, content.deckPanels[1], content.deckPanels[3]);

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
    // Deck 2 takes all that is left of the centre, so it has to come after the other cuts.
    meterLast(centre, 2);
    return content;
}
} // namespace zorvan
