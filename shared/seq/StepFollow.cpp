/*
 * Makes a step pattern follow a drum pattern. followedDrums reads the stored settings and picks
 * the drums and the mode, and resolved replaces automatic by a mode that suits the style.
 * buildGrid turns the drum rows into flags per step, which drumWeighted uses to reweigh a style's
 * grooves, afterDice to switch steps on or off and liftAccents to raise velocities. Automatic has
 * no effect of its own in those functions, so it has to be resolved first. followState reports the
 * same choice as JSON.
 */
#include "shared/seq/StepFollow.h"

#include "shared/plugin/PluginState.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace vx::seq::follow
{
using vx::plugin::drumlink::Drums;

// A mode set by hand, off included, passes through. Style names must match exactly; one that is
// not listed here gets aroundKick.
Mode resolved (Mode mode, const Style& style) noexcept
{
    if (mode != automatic)
        return mode;
    if (std::strcmp (style.name, "Bass") == 0)
        return withKick;
    if (std::strcmp (style.name, "Arp") == 0)
        return withHats;
    if (std::strcmp (style.name, "Melodic") == 0)
        return answerSnare;
    return aroundKick;
}

Grid buildGrid (const Drums& drums, double stepBeats, int notesLength) noexcept
{
    Grid grid;
    const double rate = drums.rate;
    // Written as a negated test so that a NaN rate or step length also ends here with the default
    // grid.
    if (! (rate > 0.0 && stepBeats > 0.0 && notesLength > 0))
        return grid;

    const int steps = std::min (notesLength, kSteps);
    // Just under half a step, so a hit midway between two steps marks neither: with steps of 0.25
    // beats, a hit at 0.125 is 0.125 from both.
    const double tolerance = stepBeats * 0.5 - 1.0e-9;
    struct Source
    {
        int row;
        bool* marks;
        bool accents;
    };
    // Rows 1 and 2 share the snare marks and rows 3, 4 and 7 the hat marks; hat rows never set an
    // accent.
    const Source sources[] { { 0, grid.kick, true }, { 1, grid.snare, true }, { 2, grid.snare, true },
                             { 3, grid.hat, false }, { 4, grid.hat, false }, { 7, grid.hat, false } };
    for (const auto& source : sources)
    {
        const auto& row = drums.rows[source.row];
        // At least 1, so the loop length given to fmod is above zero.
        const int length = std::clamp ((int) row.length, 1, vx::seq::drums::kStepsPerRow);
        const double loop = length * rate;
        for (int k = 0; k < steps; ++k)
        {
            // Each row repeats over its own length: 16 steps at rate 0.25 loop after 4 beats, so
            // step 20 of 0.25 beats, at beat 5, reads beat 1.
            const double t = std::fmod (k * stepBeats, loop);
            for (int j = 0; j < length; ++j)
            {
                if (! row.on[j])
                    continue;
                double d = std::abs (j * rate - t);
                // Distance around the loop: in a loop of 4 beats, a hit at 0 is 0.1 from beat 3.9,
                // not 3.9.
                d = std::min (d, loop - d);
                if (d < tolerance)
                {
                    source.marks[k] = true;
                    if (source.accents && row.velocity[j] >= 0.99f)
                        grid.accent[k] = true;
                    // The first hit in row order within the tolerance settles this step, its
                    // accent included.
                    break;
                }
            }
        }
    }
    return grid;
}

// Flags the steps about halfway between two kicks on a circle of 16. With kicks at 0 and 4, step 2
// is flagged (2 and 2), step 1 is not (1 and 3). A lone kick at 0 counts as both neighbours and
// flags step 8; without kicks nothing is flagged.
void betweenKicks (const Grid& grid, bool (&flags)[16]) noexcept
{
    for (int i = 0; i < 16; ++i)
    {
        flags[i] = false;
        if (grid.kick[i])
            continue;
        int left = 0, right = 0;
        for (int d = 1; d < 16 && left == 0; ++d)
            if (grid.kick[(i - d + 16) % 16])
                left = d;
        for (int d = 1; d < 16 && right == 0; ++d)
            if (grid.kick[(i + d) % 16])
                right = d;
        flags[i] = left > 0 && right > 0 && std::abs (left - right) <= 1;
    }
}

Style drumWeighted (const Style& style, Mode mode, const Grid& grid) noexcept
{
    bool between[16];
    betweenKicks (grid, between);
    // Works on a copy; the caller's style keeps its weights.
    Style out = style;
    for (auto& groove : out.grooves)
    {
        float largest = 0.0f;
        for (int i = 0; i < 16; ++i)
        {
            float f = 1.0f;
            switch (mode)
            {
                case withKick: f = grid.kick[i] ? 2.5f : 0.35f; break;
                case aroundKick: f = grid.kick[i] ? 0.01f : between[i] ? 2.0f : 0.6f; break;
                case withHats: f = grid.hat[i] ? 1.8f : 0.2f; break;
                case answerSnare:
                    // i + 15 and i + 14 are one and two steps back, wrapped: a snare on 4 favours
                    // steps 5 and 6 and nearly rules out 4 itself.
                    f = grid.snare[i] ? 0.01f : (grid.snare[(i + 15) % 16] || grid.snare[(i + 14) % 16]) ? 2.2f : 0.7f;
                    break;
                case off:
                case automatic:
                default: break;
            }
            // The floor comes before the factor, so a step of weight 0 can still be favoured: on a
            // kick in withKick it gets 0.01 * 2.5 = 0.025.
            groove[(size_t) i] = std::max (groove[(size_t) i], 0.01f) * f;
            largest = std::max (largest, groove[(size_t) i]);
        }
        // Scales each groove so that its heaviest step is 1 again.
        if (largest > 0.0f)
            for (auto& w : groove)
                w /= largest;
    }
    return out;
}

void afterDice (Pattern& pattern, Mode mode, const Grid& grid) noexcept
{
    // At least 1, since it divides below. Steps past the loop are edited as well, by the grid step
    // they repeat.
    const int loop = std::max ((int) pattern.lengths[notesLane], 1);
    int hats = 0;
    for (int g = 0; g < std::min (loop, kSteps); ++g)
        hats += grid.hat[g] ? 1 : 0;

    for (int s = 0; s < kSteps; ++s)
    {
        const int g = s % loop;
        // A locked step in the notes lane is left as it is, in each mode.
        if (pattern.stepLocked[notesLane][s])
            continue;
        switch (mode)
        {
            case withKick:
                // This mode only adds notes: a new one gets degree 0, a step already on keeps its
                // degree.
                if (grid.kick[g] && ! pattern.on[s])
                {
                    pattern.on[s] = true;
                    pattern.degree[s] = 0;
                }
                break;
            case aroundKick:
                if (grid.kick[g])
                    pattern.on[s] = false;
                break;
            case withHats:
                // Thins the notes only when hats fill at least half the loop: 8 of 16 do, 7 do
                // not. Sparse hats would otherwise silence most of the pattern.
                if (2 * hats >= loop && ! grid.hat[g])
                    pattern.on[s] = false;
                break;
            case answerSnare:
                if (grid.snare[g])
                    pattern.on[s] = false;
                break;
            case off:
            case automatic:
            default: break;
        }
    }
}

void liftAccents (Pattern& pattern, const Grid& grid) noexcept
{
    // Stops at the shorter of the two lanes, so no velocity step beyond either lane's length is
    // changed.
    const int count = std::min (std::max ((int) pattern.lengths[notesLane], 1), std::max ((int) pattern.lengths[velocityLane], 1));
    for (int i = 0; i < std::min (count, kSteps); ++i)
        if (grid.accent[i] && pattern.on[i] && ! pattern.stepLocked[velocityLane][i])
            pattern.velocity[i] = std::max (pattern.velocity[i], 0.95f);
}

namespace
{
    struct Choice
    {
        Mode mode = off;
        const Drums* drums = nullptr;
    };

    // Looks for the drums by id, then by name, then takes the first listed. The result points into
    // listed, which must outlive it; an empty list gives off and null.
    Choice choose (const juce::var& follow, const std::vector<Drums>& listed)
    {
        Choice c;
        if (listed.empty())
            return c;
        const auto id = follow["id"].toString();
        const auto name = follow["name"].toString();
        for (const auto& d : listed)
            if (d.id == id)
            {
                c.drums = &d;
                break;
            }
        for (size_t i = 0; i < listed.size() && c.drums == nullptr; ++i)
            if (listed[i].name == name)
                c.drums = &listed[i];
        if (c.drums == nullptr)
            c.drums = &listed.front();

        const auto& mode = follow["mode"];
        // Stays automatic when the stored mode is missing or not a number. Numbers are cut to
        // 1..5: 0 gives 1, 2.7 gives 2, 9 gives 5.
        c.mode = automatic;
        if ((mode.isInt() || mode.isInt64() || mode.isDouble()) && ! std::isnan ((double) mode))
            // Clamped in floating point: a huge value must not overflow the truncation.
            c.mode = (Mode) (int) std::trunc (std::clamp ((double) mode, 1.0, 5.0));
        return c;
    }

    bool followingOn (const juce::var& follow)
    {
        return follow.getDynamicObject() != nullptr && (bool) follow["on"];
    }
} // namespace

// The listing is asked for only once following is known to be on. The chosen drums are copied into
// the result, because the list ends with this call.
Followed followedDrums (const juce::String& followText, const std::function<std::vector<Drums>()>& listing)
{
    Followed out;
    const auto follow = vx::plugin::parseGuardedJson (followText);
    if (! followingOn (follow))
        return out;
    const auto listed = listing();
    const auto c = choose (follow, listed);
    if (c.drums != nullptr)
    {
        out.mode = c.mode;
        out.drums = *c.drums;
    }
    return out;
}

juce::var followState (const juce::String& followText, const std::function<std::vector<Drums>()>& listing)
{
    const auto follow = vx::plugin::parseGuardedJson (followText);
    const auto listed = listing();
    juce::Array<juce::var> drums;
    for (const auto& d : listed)
    {
        auto* o = new juce::DynamicObject();
        o->setProperty ("id", d.id);
        o->setProperty ("name", d.name);
        // The var counts references to the object, so it takes over what new made.
        drums.add (o);
    }
    auto* o = new juce::DynamicObject();
    o->setProperty ("follow", follow);
    o->setProperty ("drums", drums);
    // The property is left out when following is off or nothing is listed, whereas the drums list
    // is filled in either case.
    if (followingOn (follow))
        if (const auto c = choose (follow, listed); c.drums != nullptr)
            o->setProperty ("following", c.drums->id);
    return o;
}
} // namespace vx::seq::follow
