#pragma once

namespace zorvan::testkit
{
// One row of SYNC's tables, over fake decks or real ones: master on deck 1, follower on
// deck 2.
struct SyncCase
{
    const char* label;
    double masterBpm, masterPercent;
    bool masterPlaying;
    double followerBpm, followerRate;
    bool followerPlaying;
    double followerOffset; // seconds off the master's beat at the start (follower track time)
    double expectPercent;  // the follower's fader after the lock
    const char* refusal;   // status line instead of a lock; null when it locks
};
} // namespace zorvan::testkit
