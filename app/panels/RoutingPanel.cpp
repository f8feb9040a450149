/*
 * Replaces the cached snapshot, or keeps the last one when no callback is set.
 */
#include "app/panels/RoutingPanel.h"

namespace zorvan
{
void RoutingPanel::refresh()
{
    if (state)
        shown = state();
    repaint();
}
} // namespace zorvan
