#include "DrumSequencer.h"

#include <algorithm>
#include <cmath>

namespace vx::seq::drums
{
void DrumSequencer::insert (const Event& e) noexcept
{
    if (queueCount >= kQueueSize)
        return;
    // Behind every event of equal beat: equal beats keep the order they were queued in.
    int i = queueCount;
    while (i > 0 && queue[i - 1].beat > e.beat)
    {
        queue[i] = queue[i - 1];
        --i;
    }
    queue[i] = e;
    ++queueCount;
}

void DrumSequencer::schedule (const DrumPattern& pattern, int patternIndex, std::int64_t step, double startBeat,
                              double span, double earliestBeat, double stepLength) noexcept
{
    insert ({ startBeat, stepMarker, (std::uint8_t) patternIndex, 0, (std::int32_t) (std::uint32_t) step });

    bool anySolo = false;
    for (bool s : song.soloed)
        anySolo = anySolo || s;

    for (int r = 0; r < kRowsPerPattern; ++r)
    {
        const Row& row = pattern.rows[r];
        const std::int64_t length = std::max<std::int32_t> (row.length, 1);
        const int position = (int) (step % length) & (kStepsPerRow - 1);

        // The draw is taken for every row, playing or not, so the sequence of draws depends
        // only on how many steps were scheduled.
        chanceState ^= chanceState << 13;
        chanceState ^= chanceState >> 17;
        chanceState ^= chanceState << 5;
        const float u = (float) (chanceState >> 8) * 0x1p-24f;

        if (! row.on[position] || ! (u < row.chance[position]) || song.muted[r] || (anySolo && ! song.soloed[r]))
            continue;

        const long v = std::lroundf (row.velocity[position] * 127.0f);
        const auto velocity = (std::uint8_t) std::clamp (v, 0L, 127L);
        const int hits = std::clamp<int> ((std::int8_t) row.ratchet[position], 1, 4);
        float nudge = row.nudge[position];
        nudge = nudge >= -0.5f ? std::min (nudge, kMaxNudge) : -0.5f;

        const double start = std::max (startBeat + (double) nudge * stepLength, earliestBeat);
        const double sub = span / hits;
        for (int k = 0; k < hits; ++k)
        {
            // Taken before the queue is tried: a dropped hit still uses up its id.
            nextHitId = (std::int32_t) ((std::uint32_t) nextHitId + 1u);
            insert ({ start + k * sub, noteOn, (std::uint8_t) r, velocity, nextHitId });
            insert ({ start + (k + 0.5) * sub, noteOff, (std::uint8_t) r, 0, nextHitId });
        }
    }
}

void DrumSequencer::resetPlayback() noexcept
{
    playing = false;
    expectedBeat = 0.0;
    scheduledUpTo = 0.0;
    for (int r = 0; r < kRowsPerPattern; ++r)
    {
        soundingNote[r] = -1;
        hitIdOf[r] = 0;
    }
    queueCount = 0;
    resync = true;
}
} // namespace vx::seq::drums
