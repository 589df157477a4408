/*
 * Sets the starting contents of patterns, chord lanes and songs, and works out the lifted copy of
 * a song. Song::lifted counts the scale's tones once and calls Pattern::lifted for each pattern,
 * which copies itself and hands each lane to the helper for its value type. The helpers change
 * only the copy, so the source pattern keeps its raw steps and lifts.
 */
#include "shared/seq/StepSong.h"

#include <algorithm>
#include <cmath>

namespace vx::seq
{
const char* laneName (int lane) noexcept
{
    static const char* const names[kLanes] { "Notes", "Velocity", "Length", "Chance", "Octave", "Ratchet", "CC 1", "CC 2" };
    return lane >= 0 && lane < kLanes ? names[lane] : "";
}

void Pattern::clear() noexcept
{
    for (int s = 0; s < kSteps; ++s)
    {
        on[s] = false;
        degree[s] = 0;
        inversion[s] = 0;
        velocity[s] = 0.75f;
        length[s] = 0.5f;
        chance[s] = 1.0f;
        octave[s] = 0;
        ratchet[s] = 1;
        cc1[s] = 0.5f;
        cc2[s] = 0.5f;
    }
    for (int l = 0; l < kLanes; ++l)
    {
        lengths[l] = 16;
        lift[l] = 0.0f;
        laneLocked[l] = false;
        for (int s = 0; s < kSteps; ++s)
            stepLocked[l][s] = false;
    }
}

namespace
{
    // Every lane not named here falls through to cc2, so the notes, octave and ratchet lanes must
    // be routed elsewhere before this is called.
    float* unitLane (Pattern& p, int lane) noexcept
    {
        switch (lane)
        {
            case velocityLane: return p.velocity;
            case lengthLane: return p.length;
            case chanceLane: return p.chance;
            case cc1Lane: return p.cc1;
            default: return p.cc2;
        }
    }

    // The lower bound of 1 keeps the min and max searches below from running on an empty range.
    int loopOf (const Pattern& p, int lane) noexcept { return std::clamp ((int) p.lengths[lane], 1, kSteps); }

    // The shift is a share of the room left above the lowest looped step, or below the highest
    // one. Looped values 0.2 and 0.6 with lift 0.5 shift by 0.4 to 0.6 and 1.0; with lift -0.5
    // they shift by -0.3 to 0 and 0.3.
    void liftUnit (float* v, int loop, float lift) noexcept
    {
        for (int s = 0; s < kSteps; ++s)
            v[s] = std::clamp (v[s], 0.0f, 1.0f);
        if (lift == 0.0f)
            return;
        const float lo = *std::min_element (v, v + loop);
        const float hi = *std::max_element (v, v + loop);
        // At full lift the steps beyond the loop must reach the limit too, which an offset
        // measured inside the loop might not achieve.
        if (lift >= 1.0f || lift <= -1.0f)
        {
            std::fill (v, v + kSteps, lift > 0.0f ? 1.0f : 0.0f);
            return;
        }
        const float offset = lift > 0.0f ? lift * (1.0f - lo) : lift * hi;
        for (int s = 0; s < kSteps; ++s)
            v[s] = std::clamp (v[s] + offset, 0.0f, 1.0f);
    }

    // For ratchets with a highest looped value of 4 and lift -0.5, the span is 3 and -1.5 rounds
    // away from zero to -2, so 4 becomes 2.
    void liftInteger (std::int8_t* v, int loop, float lift, int bottom, int top) noexcept
    {
        for (int s = 0; s < kSteps; ++s)
            v[s] = (std::int8_t) std::clamp ((int) v[s], bottom, top);
        if (lift == 0.0f)
            return;
        const int lo = *std::min_element (v, v + loop);
        const int hi = *std::max_element (v, v + loop);
        const float span = (float) (lift > 0.0f ? top - lo : hi - bottom);
        const int d = (int) std::lround (span * lift);
        for (int s = 0; s < kSteps; ++s)
            v[s] = (std::int8_t) std::clamp (v[s] + d, bottom, top);
    }

    // Only steps that are on within the loop set the span, but all 64 degrees shift. With 7 tones,
    // sounding degrees 0 and 4 and lift 0.5, the shift is 3.5 rounded to 4, giving 4 and 7.
    void liftNotes (Pattern& p, int loop, float lift, int toneCount) noexcept
    {
        const int top = std::max (1, toneCount);
        if (lift == 0.0f)
            return;
        int lo = top, hi = 0;
        bool any = false;
        for (int s = 0; s < loop; ++s)
            if (p.on[s])
            {
                const int d = std::min ((int) p.degree[s], top);
                lo = std::min (lo, d);
                hi = std::max (hi, d);
                any = true;
            }
        if (! any)
            return;
        const float span = (float) (lift > 0.0f ? top - lo : hi);
        const int d = (int) std::lround (span * lift);
        for (int s = 0; s < kSteps; ++s)
            p.degree[s] = (std::uint8_t) std::clamp ((int) p.degree[s] + d, 0, top);
    }
} // namespace

Pattern Pattern::lifted (int toneCount) const noexcept
{
    Pattern out = *this;
    for (int lane = 0; lane < kLanes; ++lane)
    {
        const float l = std::clamp (lift[lane], -1.0f, 1.0f);
        const int loop = loopOf (*this, lane);
        if (lane == notesLane)
            liftNotes (out, loop, l, toneCount);
        else if (lane == octaveLane)
            liftInteger (out.octave, loop, l, -2, 2);
        else if (lane == ratchetLane)
            liftInteger (out.ratchet, loop, l, 1, 4);
        else
            liftUnit (unitLane (out, lane), loop, l);
        // The lift now sits in the steps, so lifting the result again must not shift them twice.
        out.lift[lane] = 0.0f;
    }
    return out;
}

Harmony::Harmony() noexcept
{
    for (int s = 0; s < kSteps; ++s)
    {
        // With 255 on every later step, the chord at step 0 holds for the whole loop.
        root[s] = s == 0 ? 0 : 255;
        colour[s] = 0;
        borrowed[s] = false;
        voicing[s] = 0;
        stepLocked[s] = false;
    }
}

bool Harmony::operator== (const Harmony& o) const noexcept
{
    return std::equal (root, root + kSteps, o.root) && std::equal (colour, colour + kSteps, o.colour)
           && std::equal (borrowed, borrowed + kSteps, o.borrowed) && std::equal (voicing, voicing + kSteps, o.voicing)
           && length == o.length && laneLocked == o.laneLocked && std::equal (stepLocked, stepLocked + kSteps, o.stepLocked);
}

int Scale::toneCount() const noexcept
{
    return (int) std::count (inScale, inScale + 12, true);
}

Song::Song() noexcept
{
    for (int s = 0; s < kSteps; s += 4)
        patterns[0].on[s] = true;
}

Song Song::lifted() const noexcept
{
    Song out = *this;
    const int n = scale.toneCount();
    for (int i = 0; i < kPatterns; ++i)
        out.patterns[i] = patterns[i].lifted (n);
    return out;
}
} // namespace vx::seq
