#pragma once

namespace zorvan
{
// The routable signals of the engine. The values are stored in rig profiles by their
// text names (RoutingMatrix::sourceToString), so neither may change.
enum RoutingSource : int
{
    MASTER = 0,
    HEADPHONES = 1,
    BOOTH = 2,
    DECK_1 = 3,
    DECK_2 = 4,
    DECK_3 = 5,
    DECK_4 = 6,
    SAMPLER = 7,
    PRELISTEN = 8,
    MIC_1 = 9,
    MIC_2 = 10,
    LINE_IN_1 = 11,
    LINE_IN_2 = 12,
    LINE_IN_3 = 13,
    LINE_IN_4 = 14,
    TIMECODE_1 = 15,
    TIMECODE_2 = 16,
    TIMECODE_3 = 17,
    TIMECODE_4 = 18,
    RECORD_BUS = 19,
    BROADCAST_BUS = 20,
};

constexpr int numRoutingSources = 21;
} // namespace zorvan
