/*
 * Fills the lanes of a step pattern with random values shaped by a scale, a style and a few
 * settings, or changes a handful of steps of an existing one. Notes come from twelve candidate
 * lines that are built, scored and compared; the winner is written into the unlocked steps and
 * repeated past the loop's end. The other lanes look the notes up while being filled, so the order
 * of kDiceOrder affects the result. The feel drawn by pickFeel and the running legatoRun are
 * shared between calls. Every choice draws from the Random passed in, so adding, dropping or
 * reordering a draw changes whatever is drawn after it.
 */
#include "shared/seq/StepGenerator.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace vx::seq
{
namespace
{
    /** int(k x r) for a draw r that can be exactly 1.0: at most k - 1. */
    int indexBelow (int k, float r) noexcept { return std::clamp ((int) ((float) k * r), 0, std::max (k - 1, 0)); }

    /** Counts from settings round halves away from zero. */
    int roundCount (float x) noexcept { return (int) std::lround (x); }

    // std::clamp passes NaN through, so non-finite input is caught first. Infinity therefore
    // becomes 0 as well, not 1.
    float unit (float x) noexcept { return std::isfinite (x) ? std::clamp (x, 0.0f, 1.0f) : 0.0f; }

    // The result is at least 1, which is why the modulo operations on loop lengths below never
    // divide by zero, even when the stored length is 0.
    int loopOf (const Pattern& p, int lane) noexcept { return std::clamp ((int) p.lengths[lane], 1, kSteps); }

    bool locked (const Pattern& p, int lane, int step) noexcept { return p.stepLocked[lane][step]; }

    // Knows nothing of the Notes lane, which would fall through to cc2. Callers have to deal with
    // notesLane before coming here, as copyStep does.
    float laneValue (const Pattern& p, int lane, int s) noexcept
    {
        switch (lane)
        {
            case velocityLane: return p.velocity[s];
            case lengthLane: return p.length[s];
            case chanceLane: return p.chance[s];
            case octaveLane: return p.octave[s];
            case ratchetLane: return p.ratchet[s];
            case cc1Lane: return p.cc1[s];
            default: return p.cc2[s];
        }
    }

    /** Stores a value of lanes 1..7 within the lane's range. */
    void setLane (Pattern& p, int lane, int s, float v) noexcept
    {
        // Octave and ratchet are rounded before they are clamped: an octave of -2.6 becomes -3 and
        // then -2. The other lanes go through unit, so callers may pass values slightly outside
        // 0..1.
        switch (lane)
        {
            case velocityLane: p.velocity[s] = unit (v); break;
            case lengthLane: p.length[s] = unit (v); break;
            case chanceLane: p.chance[s] = unit (v); break;
            case octaveLane: p.octave[s] = (std::int8_t) std::clamp ((int) std::lround (v), -2, 2); break;
            case ratchetLane: p.ratchet[s] = (std::int8_t) std::clamp ((int) std::lround (v), 1, 4); break;
            case cc1Lane: p.cc1[s] = unit (v); break;
            default: p.cc2[s] = unit (v); break;
        }
    }

    void copyStep (Pattern& p, int lane, int from, int to) noexcept
    {
        // A note step is a pair of on and degree. The degree is copied for rests too, so a
        // repeated rest keeps the pitch stored under it.
        if (lane == notesLane)
        {
            p.on[to] = p.on[from];
            p.degree[to] = p.degree[from];
        }
        else
            setLane (p, lane, to, laneValue (p, lane, from));
    }

    /** Every unlocked step from the loop's end on repeats the loop. */
    void repeatLoop (Pattern& p, int lane, int loop) noexcept
    {
        // The source k % loop lies inside the loop, so it is never a step this loop has already
        // rewritten. With a loop of 12, step 14 takes step 2. A lock past the loop's end keeps its
        // own value.
        for (int k = loop; k < kSteps; ++k)
            if (! locked (p, lane, k))
                copyStep (p, lane, k % loop, k);
    }

    /** Draws a shuffled order of 0..n-1, shuffled from the end. */
    void shuffledOrder (int (&order)[kSteps], int n, Random& random) noexcept
    {
        for (int i = 0; i < n; ++i)
            order[i] = i;
        // Index i itself is among the choices, so an entry may stay where it is. This uses n - 1
        // draws, and none for n of 0 or 1.
        for (int i = n - 1; i >= 1; --i)
            std::swap (order[i], order[indexBelow (i + 1, random.next())]);
    }

    /** The index a weighted walk with x = r x total lands on; fallback when none. */
    template <int N>
    int walkWeights (const float (&w)[N], int count, float r, int fallback) noexcept
    {
        // Weights must not be negative. With weights 1, 2, 1 and r = 0.5, x starts at 2, falls to
        // 1 and then to -1, so index 1 is returned. The fallback covers rounding that leaves x
        // just above zero when r is close to 1.
        float total = 0.0f;
        for (int i = 0; i < count; ++i)
            total += w[i];
        float x = r * total;
        for (int i = 0; i < count; ++i)
        {
            x -= w[i];
            if (x <= 0.0f)
                return i;
        }
        return fallback;
    }
} // namespace

int styleIndex (Edition edition, float styleValue) noexcept
{
    // Clamped while still a float, because converting an out-of-range float to int is undefined.
    // Fractions are cut, not rounded: 3.9 selects style 3.
    const float whole = std::isfinite (styleValue) ? std::trunc (std::clamp (styleValue, -1.0f, 100.0f)) : 0.0f;
    // The free edition reaches two styles, 0 and 4; a request for any other index falls back to 0.
    if (edition == Edition::free)
        return whole == 4.0f ? 4 : 0;
    return std::clamp ((int) whole, 0, kStyleCount - 1);
}

Generator::Generator (const Scale& s, const GeneratorSetup& setup) noexcept
    : Generator (s, kStyles[styleIndex (setup.edition, setup.style)], setup)
{
}

Generator::Generator (const Scale& s, const Style& st, const GeneratorSetup& setup) noexcept : scale (s), style (st)
{
    variation = unit (setup.variation);
    // A non-finite jitter becomes 0.5, the value at which jittered leaves degrees alone. A
    // non-finite fill also becomes 0.5, which yields exactly the style's own density.
    jitter = std::isfinite (setup.jitter) ? std::clamp (setup.jitter, 0.0f, 1.0f) : 0.5f;
    const float f = std::isfinite (setup.fill) ? std::clamp (setup.fill, 0.0f, 1.0f) : 0.5f;
    const float d = style.density;
    // Two straight lines that meet at the style's density d: fill 0 gives 0, fill 0.5 gives d and
    // fill 1 gives 1. With d = 0.4, a fill of 0.25 gives 0.2 and 0.75 gives 0.7.
    density = f < 0.5f ? 2.0f * f * d : (2.0f * f - 1.0f) * (1.0f - d) + d;
    chanceGate = setup.chanceGate;
    singleLane = setup.singleLane;

    // The root is taken even if the scale leaves it out, so scaleSize is 1 to 12 and can be
    // divided by. The pitch classes end up in ascending order, which semis needs in order to rise
    // with the degree.
    scaleSize = 0;
    for (int pc = 0; pc < 12; ++pc)
        if (pc == 0 || scale.inScale[pc])
            pcs[scaleSize++] = pc;
}

int Generator::semis (int d) const noexcept
{
    // Degrees continue into higher octaves, so degree scaleSize is the root 12 semitones up. In a
    // scale of 0 2 4 5 7 9 11, degree 9 is one octave plus entry 2: 12 + 4 = 16. Negative degrees
    // count as the root.
    if (d < 0)
        d = 0;
    return (d / scaleSize) * 12 + pcs[d % scaleSize];
}

float Generator::scaleWeight (int d) const noexcept
{
    return scale.weight[semis (d) % 12];
}

bool Generator::isFifth (int d) const noexcept
{
    // Never true in a scale without the seventh semitone, so the bonuses for the fifth simply drop
    // out there.
    return semis (d) % 12 == 7;
}

int Generator::closestDegreeFor (int semitone) const noexcept
{
    // Searches two octaves upwards from the root. The strict comparison lets the lower degree win
    // a tie: in 0 2 4 5 7 9 11, semitone 6 is as near to 5 as to 7 and gives degree 3.
    int best = 0, bestDistance = std::abs (semis (0) - semitone);
    for (int d = 1; d <= 2 * scaleSize; ++d)
    {
        const int distance = std::abs (semis (d) - semitone);
        if (distance < bestDistance)
        {
            best = d;
            bestDistance = distance;
        }
    }
    return best;
}

// Draws the choices that value() shares across steps and lanes: cell length and offset for
// accents, octave direction, and the shape of the controller curve. mutate calls this itself,
// whereas dicePattern works with whatever was drawn last.
void Generator::pickFeel (Random& random) noexcept
{
    // Gives 4 to 7 hits between accents. The offset drawn below depends on this length, so it has
    // to come after it.
    cellLength = 4 + indexBelow (4, random.next());
    if (style.sharedDirection != 0)
        direction = random.next() < 0.55f ? -1 : 1;
    cellOffset = indexBelow (cellLength, random.next());
    ccShape = (int) (2.0f * random.next()) == 0 ? style.ccShapes[0] : style.ccShapes[1];
    phase = 6.2832f * random.next();
    for (auto& v : steps16)
        v = 0.25f + 0.6f * random.next();
}

int Generator::pickGroove (Random& random) const noexcept
{
    // The first groove is the likeliest. One whose entries sum to zero or less counts as empty and
    // loses its weight to the others.
    float w[3] { 0.45f, 0.33f, 0.22f };
    int usable = -1;
    for (int g = 0; g < 3; ++g)
    {
        float sum = 0.0f;
        for (float v : style.grooves[(size_t) g])
            sum += v;
        if (sum <= 0.0f)
            w[g] = 0.0f;
        else
            usable = g;
    }
    const float r = random.next();
    if (usable < 0)
        return 0;
    // Walk only the usable grooves; rounding at r = 1 lands on the last usable one.
    float total = w[0] + w[1] + w[2];
    // With the middle groove empty the total is 0.67. A draw of 0.7 makes x about 0.469; taking
    // off 0.45 leaves 0.019, and the third groove's 0.22 brings it below zero, so the third is
    // returned.
    float x = r * total;
    for (int g = 0; g < 3; ++g)
        if (w[g] > 0.0f)
        {
            x -= w[g];
            if (x <= 0.0f)
                return g;
        }
    return usable;
}

void Generator::rhythmCell (Line& line, const Pattern& pattern, int start, int length, int hits,
                            const std::array<float, 16>& groove, Random& random) const noexcept
{
    // The exponent sharpens the groove at low variation and flattens it at high. A groove value of
    // 0.5 weighs about 0.22 at variation 0 (power 2.2) and about 0.57 at variation 1 (power 0.8).
    const float power = 2.2f - 1.4f * variation;
    float w[kSteps] {};
    int placed = 0;
    for (int i = 0; i < length; ++i)
    {
        const int s = start + i;
        line.on[s] = false;
        // Locked hits count towards the wanted number, and their weight stays zero so they cannot
        // be drawn again. If the locks alone supply enough hits, nothing is added.
        if (locked (pattern, notesLane, s))
        {
            line.on[s] = pattern.on[s];
            placed += pattern.on[s] ? 1 : 0;
        }
        else
            w[i] = std::pow (std::max (groove[(size_t) (s % 16)], 0.01f), power);
    }
    // A groove with a strong downbeat gets it without a draw, provided the cell begins a bar and a
    // hit is still due. Clearing the weight keeps the same step from being counted twice.
    if (start % 16 == 0 && groove[0] >= 0.8f && ! locked (pattern, notesLane, start) && placed < hits)
    {
        line.on[start] = true;
        w[0] = 0.0f;
        ++placed;
    }
    while (placed < hits)
    {
        float total = 0.0f;
        int lastWeighted = -1;
        for (int i = 0; i < length; ++i)
            if (w[i] > 0.0f)
            {
                total += w[i];
                lastWeighted = i;
            }
        // Fewer free steps than wanted hits ends the cell early. The count for the whole line is
        // settled later by fitCount.
        if (total <= 0.0f)
            break;
        // The total is summed afresh for each hit because chosen steps lose their weight.
        // lastWeighted takes the draw if rounding leaves x above zero at the end, so a locked or
        // used step is not chosen.
        float x = total * random.next();
        int chosen = lastWeighted;
        for (int i = 0; i < length; ++i)
        {
            if (w[i] <= 0.0f)
                continue;
            x -= w[i];
            if (x <= 0.0f)
            {
                chosen = i;
                break;
            }
        }
        line.on[start + chosen] = true;
        w[chosen] = 0.0f;
        ++placed;
    }
}

void Generator::fitCount (Line& line, const Pattern& pattern, int length, int hits, const std::array<float, 16>& groove,
                          Random& random) const noexcept
{
    int count = 0;
    for (int i = 0; i < length; ++i)
        count += line.on[i] ? 1 : 0;
    // Each round switches one step and moves the count one closer to hits, so the loop ends there
    // or when no free step is left to switch.
    while (count != hits)
    {
        const bool tooMany = count > hits;
        int best = -1;
        float bestScore = 0.0f;
        for (int i = 0; i < length; ++i)
        {
            // When there are too many hits the candidates are steps that are on, otherwise steps
            // that are off. Locked steps are neither removed nor added.
            if (locked (pattern, notesLane, i) || line.on[i] != tooMany)
                continue;
            // The downbeat that rhythmCell sets for a strong groove must not be thinned out again
            // here.
            if (tooMany && i == 0 && groove[0] >= 0.8f)
                continue;
            const float r = random.next();
            // The position term is subtracted when removing, where the lowest score wins, and
            // added when filling, where the highest wins. Either way later steps are changed first
            // and the start of the loop is kept. At step 12 of 16 it is worth 0.1125.
            const float position = 0.15f * (float) i / (float) length;
            const float score = groove[(size_t) (i % 16)] + 0.05f * r + (tooMany ? -position : position);
            if (best < 0 || (tooMany ? score < bestScore : score > bestScore))
            {
                best = i;
                bestScore = score;
            }
        }
        if (best < 0)
            break;
        line.on[best] = ! tooMany;
        count += tooMany ? -1 : 1;
    }
}

void Generator::nudgeOne (Line& line, const Pattern& pattern, int start, int length, Random& random) const noexcept
{
    // Keeps m - 2 from going negative for a cell of one step. The range check below then rejects
    // every try, so such a cell stays as it is.
    const int m = std::max (length, 2);
    for (int attempt = 0; attempt < 8; ++attempt)
    {
        const float r1 = random.next();
        const float r2 = random.next();
        // Picks 1 to m - 1, and the target must be above 0 too, so the cell's first step neither
        // moves nor receives a hit. For four steps, r1 = 1.0 gives 3, cut to 2, plus 1: step 3. A
        // hit moves to a free neighbour, so the number of hits stays the same.
        const int i = std::min (m - 2, (int) (r1 * (float) (m - 1))) + 1;
        const int t = r2 >= 0.5f ? i + 1 : i - 1;
        if (i < length && t > 0 && t < length && ! locked (pattern, notesLane, start + i)
            && ! locked (pattern, notesLane, start + t) && line.on[start + i] && ! line.on[start + t])
        {
            line.on[start + i] = false;
            line.on[start + t] = true;
            return;
        }
    }
}

int Generator::pickDegree (int step, const Walk& walk, float target, float pull, Ending ending,
                           Random& random) const noexcept
{
    const int n = scaleSize;
    const bool barStart = step % 16 == 0;
    const float softening = 1.0f - 0.5f * variation;
    // Up to twelve scale notes plus the root an octave up, which is degree n. Both ends of the
    // range therefore count as root below.
    float weights[13] {};
    for (int i = 0; i <= n; ++i)
    {
        const int pc = semis (i) % 12;
        const bool root = i % n == 0;
        float w = scale.weight[pc] * style.pitchWeights[pc];
        if (i == n)
            w *= style.octaveWeight * (barStart ? 0.3f : 1.0f);
        if (step % 4 == 0)
        {
            // On a bar's first step the root is multiplied by 1 + 8b, on other beats by 1 + 4b
            // with b scaled by offBarBeatPull. With a beatPull of 0.5 the root gets a factor of 5
            // at the bar start, and 3 on other beats if offBarBeatPull is 1.
            const float b = style.beatPull * (barStart ? 1.0f : style.offBarBeatPull);
            if (root)
                w *= 1.0f + b * (barStart ? 8.0f : 4.0f);
            else if (isFifth (i))
                w *= 1.0f + 1.5f * b;
        }
        if (! root && walk.last >= 0 && walk.last % n != 0)
            w *= style.stepAfterStep;

        // Root to octave is n degrees apart and would all but vanish from the distance falloff:
        // over seven degrees the factor is about 0.005 at zero leapTolerance. Styles with
        // rootOctaveStep treat it as one degree, which gives about 0.47.
        const bool octaveJump = root && i != walk.last && walk.last >= 0 && walk.last % n == 0;
        int dist = std::abs (i - walk.last);
        if (octaveJump && style.rootOctaveStep != 0)
            dist = 1;
        float e = w * std::exp (-0.75f * (float) dist * (1.0f - style.leapTolerance));

        // After a leap of three or more degrees, going further the same way is held back and a
        // small move the other way is favoured, so the line tends to fill the gap it has just
        // opened.
        if (std::abs (walk.step) >= 3 && i != walk.last && ! octaveJump)
        {
            const bool onward = (walk.step > 0 && i > walk.last) || (walk.step <= 0 && i < walk.last);
            if (onward)
                e *= 0.35f;
            else if (std::abs (i - walk.last) < 3)
                e *= 1.8f;
        }
        // The last two notes were already the same, so a third in a row is made unlikely. Repeated
        // roots are exempt.
        if (i == walk.last && walk.last == walk.before && ! root)
            e *= 0.25f;
        if (pull > 0.0f)
        {
            // A bell curve round the target whose width grows with the scale. With seven notes the
            // divisor is 3.1, so a degree 3.1 away from the target at a pull of 1.3 keeps about
            // 0.27 of its weight.
            const float f = ((float) i - target) / (0.3f * (float) n + 1.0f);
            e *= std::exp (-f * f * pull);
        }
        // An open ending steers away from the root so that the phrase wants to go on. A closed one
        // prefers the root, then the fifth, then a neighbour of the degree in walk.first.
        if (ending == open)
            e *= root ? 0.4f : 1.4f;
        else if (ending == closed)
        {
            if (root)
                e *= 2.5f;
            else if (walk.first < 0 || isFifth (i))
                e *= isFifth (i) ? 1.6f : 0.8f;
            else
                e *= std::abs (i - walk.first) == 1 ? 1.5f : 0.8f;
        }
        // The floor keeps every weight above zero, so the total cannot vanish whatever the factors
        // were. The exponent falls from 1 to 0.5 as variation rises; at 0.5 a 9 to 1 preference
        // shrinks to 3 to 1.
        weights[i] = std::pow (std::max (e, 0.000001f), softening);
    }
    return walkWeights (weights, n + 1, random.next(), 0);
}

void Generator::pitchCell (Line& line, const Pattern& pattern, int start, int length, Ending ending, Contour contour,
                           float contourValue, Walk& walk, Random& random) const noexcept
{
    const float n = (float) scaleSize;
    // The ending applies to the last sounding step, so that step must be known before the walk
    // starts. If it is locked, no step gets the ending.
    int lastHit = -1;
    for (int i = 0; i < length; ++i)
        if (line.on[start + i])
            lastHit = i;
    for (int i = 0; i < length; ++i)
    {
        const int s = start + i;
        if (locked (pattern, notesLane, s))
        {
            line.on[s] = pattern.on[s];
            line.degree[s] = pattern.degree[s];
            if (line.on[s])
                walk.advance (line.degree[s]);
            continue;
        }
        float target = n * 0.5f, pull = 0.0f;
        // A contourValue of zero or more is a fixed height as a share of the scale and takes
        // precedence over the contour. Callers pass -1 to have the contour used.
        if (contourValue >= 0.0f)
        {
            target = n * contourValue;
            pull = 1.3f;
        }
        else if (contour != flat)
        {
            const float x = (float) i / (float) length;
            float shape = 0.5f;
            // The shapes stay between 0.15 and 0.85 of the scale. Rising over eight steps in a
            // seven-note scale moves the target from 1.05 at the first step to about 5.3 at the
            // last.
            switch (contour)
            {
                case rising: shape = 0.15f + 0.7f * x; break;
                case falling: shape = 0.85f - 0.7f * x; break;
                case arch: shape = 0.2f + 0.6f * std::sin (3.14159f * x); break;
                case valley: shape = 0.8f - 0.6f * std::sin (3.14159f * x); break;
                default: shape = 0.5f + 0.3f * std::sin (6.2832f * x); break;
            }
            target = n * shape;
            pull = style.contourPull;
        }
        // Rests get a degree as well, so a copied cell with a nudged hit finds a pitch there. They
        // do not advance the walk, because the next choice should follow what was heard.
        const Ending e = line.on[s] && i == lastHit ? ending : none;
        line.degree[s] = (std::uint8_t) pickDegree (s, walk, target, pull, e, random);
        if (line.on[s])
            walk.advance (line.degree[s]);
    }
}

void Generator::arpLine (Line& line, const Pattern& pattern, int length, int hits, Random& random) const noexcept
{
    const int n = scaleSize;
    const auto& groove = style.grooves[(size_t) pickGroove (random)];
    rhythmCell (line, pattern, 0, length, hits, groove, random);
    fitCount (line, pattern, length, hits, groove, random);

    const int row = indexBelow (8, random.next());
    int span = 16;
    // Loops under 32 steps change chord every 16 steps in about 60 percent of cases and every 8
    // otherwise. Longer loops use 16 without a draw.
    if (length < 32)
        span = random.next() >= 0.4f ? 16 : 8;
    // The shape is drawn even when arpShape overrides it, so a fixed shape does not shift the
    // draws that follow.
    int shape = indexBelow (6, random.next());
    if (arpShape >= 0)
        shape = std::min (arpShape, 5);

    for (int k = 0; k * span < length; ++k)
    {
        // The progression is written for seven-note scales and is rescaled to n. In a five-note
        // scale a 4 becomes 20 / 7, rounded to 3. In a three-note scale a 6 rounds to 3, which the
        // modulo wraps back to the root.
        const int rd = (int) (std::lround ((float) (n * progressions[row][k % 4]) / 7.0f) % n);
        const int R = semis (rd);
        // Asks whether the scale contains the tone exactly: the nearest degree must sound the same
        // semitone. The minor third and the minor seventh are preferred when present, with 4 and
        // 11 as the alternatives.
        const int third = semis (closestDegreeFor (R + 3)) == R + 3 ? 3 : 4;
        int seventh = -1;
        if (random.next() < 0.3f + 0.3f * variation)
            seventh = semis (closestDegreeFor (R + 10)) == R + 10 ? 10 : 11;

        int t[5] {};
        int m = 0;
        const int offsets[5] { 0, third, 7, seventh, 12 };
        for (int o : offsets)
        {
            if (o < 0)
                continue;
            // Tones are snapped to the scale, folded into 0..n, and dropped if already there. In 0
            // 2 4 5 7 9 11 with R = 7, offsets 0, 4, 7 and 12 give degrees 4, 6, 8 and 11; the
            // last two fold to 1 and 4, and the second 4 is left out.
            int d = closestDegreeFor (R + o);
            while (d > n)
                d -= n;
            if (std::find (t, t + m, d) == t + m)
                t[m++] = d;
        }
        // Folding can leave the tones out of pitch order, and the shapes below rely on ascending
        // tones.
        for (int a = 1; a < m; ++a) // at most five tones
            for (int b = a; b > 0 && t[b - 1] > t[b]; --b)
                std::swap (t[b - 1], t[b]);

        int seq[12] {};
        int p = 0;
        auto push = [&] (int d) {
            if (p < 12)
                seq[p++] = d;
        };
        // For tones 0 2 4 the shapes give: 1 is 4 2 0, 2 is 0 2 4 2, 3 is 0 4 2, 4 is 2 0 4 2, 5
        // is 0 2 0 4, and the default is 0 2 4. A single tone takes the default, as shapes 4 and 5
        // start at the second tone and would push nothing.
        switch (m < 2 ? 0 : shape)
        {
            case 1:
                for (int i = m - 1; i >= 0; --i)
                    push (t[i]);
                break;
            case 2:
                for (int i = 0; i < m; ++i)
                    push (t[i]);
                for (int i = m - 2; i >= 1; --i)
                    push (t[i]);
                break;
            case 3:
                for (int lo = 0, hi = m - 1; lo <= hi; ++lo, --hi)
                {
                    push (t[lo]);
                    if (hi != lo)
                        push (t[hi]);
                }
                break;
            case 4:
                for (int i = 1; i < m; ++i)
                {
                    push (t[i]);
                    push (t[i - 1]);
                }
                break;
            case 5:
                for (int i = 1; i < m; ++i)
                {
                    push (t[0]);
                    push (t[i]);
                }
                break;
            default:
                for (int i = 0; i < m; ++i)
                    push (t[i]);
                break;
        }
        if (p == 0)
            push (0);

        // Counts hits, not steps, so a rest does not swallow a tone of the figure. It starts over
        // with each chord, and locked steps do not advance it.
        int j = 0;
        const int end = std::min ((k + 1) * span, length);
        for (int s = k * span; s < end; ++s)
        {
            if (locked (pattern, notesLane, s))
            {
                line.on[s] = pattern.on[s];
                line.degree[s] = pattern.degree[s];
                continue;
            }
            int d = seq[j % p];
            if (line.on[s])
            {
                // Now and then a hit plays some other tone of the chord, up to one in five at full
                // variation. j still moves on, so the figure carries on as if nothing had
                // happened.
                if (random.next() < 0.2f * variation)
                    d = t[indexBelow (m, random.next())];
            }
            line.degree[s] = (std::uint8_t) std::clamp (d, 0, n);
            if (line.on[s])
                ++j;
        }
    }
}

float Generator::poolRootShare() const noexcept
{
    // The style's share is kept at variation 0.35, raised below it and lowered above it. A
    // rootShare of 0.6 gives 0.775 at variation 0; at variation 1 it gives 0.275, which the clamp
    // lifts to 0.3.
    return std::clamp ((0.35f - variation) * 0.5f + style.rootShare, 0.3f, 0.95f);
}

void Generator::poolLine (Line& line, int length, int hits, Random& random) const noexcept
{
    const int n = scaleSize;
    // Three to five degrees, or fewer in a smaller scale. Candidates stop below n, so the upper
    // root does not enter the pool.
    const int wanted = std::min (3 + indexBelow (3, random.next()), n);

    float w[12] {};
    const int candidates = std::min (n, 12);
    // The square root evens out the weights: a note nine times as strong is picked three times as
    // readily.
    for (int d = 0; d < candidates; ++d)
        w[d] = std::sqrt (scaleWeight (d) * style.pitchWeights[semis (d) % 12]);
    int pool[12] {};
    int size = 0;
    while (size < wanted)
    {
        float total = 0.0f;
        int lastWeighted = -1;
        for (int d = 0; d < candidates; ++d)
            if (w[d] > 0.0f)
            {
                total += w[d];
                lastWeighted = d;
            }
        if (total <= 0.0f)
            break;
        const int d = walkWeights (w, candidates, random.next(), lastWeighted);
        pool[size++] = d;
        // A degree taken once leaves the draw, so the pool holds different notes.
        w[d] = 0.0f;
    }
    if (size == 0)
        pool[size++] = 0;

    // Dealing the pool in turn and then shuffling keeps the notes evenly spread: a pool of three
    // over 16 steps gives 6, 5 and 5 of them.
    for (int i = 0; i < length; ++i)
        line.degree[i] = (std::uint8_t) pool[i % size];
    int order[kSteps];
    shuffledOrder (order, length, random);
    for (int i = 0; i < length; ++i)
        std::swap (line.degree[i], line.degree[order[i]]);

    // Roots are added up to this count but never taken away. The count covers rests too, since the
    // hits are chosen afterwards, independently of pitch.
    const int target = roundCount (poolRootShare() * (float) length);
    int roots = 0;
    for (int i = 0; i < length; ++i)
        roots += line.degree[i] % n == 0 ? 1 : 0;
    shuffledOrder (order, length, random);
    for (int i = 0; i < length && roots < target; ++i)
        if (line.degree[order[i]] % n != 0)
        {
            line.degree[order[i]] = 0;
            ++roots;
        }

    // Places exactly the wanted number of hits, with no regard to the groove. The pattern's locks
    // play no part in this method; diceNotes respects them when it writes the line.
    shuffledOrder (order, length, random);
    for (int i = 0; i < length; ++i)
        line.on[order[i]] = i < hits;
}

void Generator::cellLine (Line& line, const Pattern& pattern, int length, int hits, Random& random) const noexcept
{
    const int n = scaleSize;
    const auto& groove = style.grooves[(size_t) pickGroove (random)];
    int cell = style.cellLengths[(int) (2.0f * random.next()) == 0 ? 0 : 1];
    // Cells must tile the loop exactly. A cell of 8 does not fit a loop of 12, so the whole loop
    // becomes one cell.
    if (cell < 1 || cell > length || length % cell != 0)
        cell = length;
    const int cells = length / cell;
    // Rounding per cell can miss the total: 6 hits over 16 steps in cells of 4 give 1.5, rounded
    // to 2, which makes 8. The fitCount call after the rhythm corrects this.
    const int perCell = std::clamp (roundCount ((float) (cell * hits) / (float) length), 1, cell);

    int plan[kSteps];
    bool varied[kSteps] {};
    // A plan of -1 means new material, otherwise it is the cell to copy. The source is always an
    // earlier cell that is itself new, so it is filled by the time it is copied. Cell 0 is always
    // new.
    std::fill (plan, plan + cells, -1);
    int fresh = -1;
    for (int c = 1; c < cells; ++c)
    {
        const float r = random.next();
        const bool lastCell = c == cells - 1;
        const float a = lastCell ? 0.15f : 1.0f - 0.5f * variation;
        const float b = lastCell ? (cells == 2 ? 0.2f : 0.3f) : 0.15f + 0.25f * variation;
        // Below p the cell copies cell 0 exactly, within the next b it is new, and above that it
        // copies with changes. At variation 0 and repeatChance 0.5 a middle cell splits 50, 15 and
        // 35 percent. For the last cell p shrinks to 0.075, so it mostly comes back changed.
        const float p = style.repeatChance * a;
        if (r < p)
            plan[c] = 0;
        else if (r >= p + b)
        {
            // The first new cell after cell 0 becomes a second motif. When another new one is due,
            // it repeats that motif half of the time and replaces it otherwise.
            plan[c] = 0;
            varied[c] = true;
        }
        else if (fresh < 0)
            fresh = c;
        else if (random.next() < 0.5f)
            plan[c] = fresh;
        else
            fresh = c;
    }

    // Rhythm is settled for the whole line before pitch, since pitchCell and the walk need to know
    // which steps sound.
    for (int c = 0; c < cells; ++c)
    {
        const int start = c * cell;
        if (plan[c] < 0)
        {
            rhythmCell (line, pattern, start, cell, perCell, groove, random);
            continue;
        }
        const int source = plan[c] * cell;
        for (int i = 0; i < cell; ++i)
        {
            const int s = start + i;
            line.on[s] = locked (pattern, notesLane, s) ? pattern.on[s] : line.on[source + i];
        }
        if (varied[c] && random.next() < 0.6f)
            nudgeOne (line, pattern, start, cell, random);
    }
    fitCount (line, pattern, length, hits, groove, random);

    Contour contour = flat;
    // Contour is cast from 1 to 5, so those values must be the five shapes and 0 must be flat.
    if (style.contourPull > 0.0f && random.next() > 0.2f)
        contour = (Contour) (indexBelow (5, random.next()) + 1);
    bool answer = false;
    if (cells >= 2 && style.answerPhrases != 0)
        answer = random.next() < 0.4f;

    // One walk runs through all cells, so the first note of a cell is weighed against the last
    // note of the one before.
    Walk walk;
    for (int c = 0; c < cells; ++c)
    {
        const int start = c * cell;
        // Odd cells and the last one close, the others stay open, which pairs the cells as
        // question and answer.
        const Ending ending = (c % 2 == 1 || c == cells - 1) ? closed : open;
        if (plan[c] < 0)
        {
            const float contourValue = answer ? (c % 2 == 0 ? 0.25f : 0.7f) : -1.0f;
            pitchCell (line, pattern, start, cell, ending, contour, contourValue, walk, random);
            continue;
        }
        const int source = plan[c] * cell;
        for (int i = 0; i < cell; ++i)
            line.degree[start + i] = line.degree[source + i];
        if (varied[c])
        {
            const float r = random.next();
            if (r < 0.4f)
            {
                const int q = cell / 4;
                // Redraws the final quarter to just under half of the cell, and at least two
                // steps. Eight steps give a tail of 2 or 3, sixteen give 4 to 7. A cell too short
                // to keep a beginning is left as a plain copy.
                const int tail = std::max (std::clamp ((int) (random.next() * (float) std::max (q, 1)), 0, std::max (q - 1, 0)) + q, 2);
                if (tail < cell)
                {
                    // Works on a copy of the walk that is brought up to the tail. The real walk
                    // advances over the whole cell at the end, and would otherwise count these
                    // notes twice.
                    Walk head = walk;
                    for (int i = 0; i < cell - tail; ++i)
                        if (line.on[start + i])
                            head.advance (line.degree[start + i]);
                    pitchCell (line, pattern, start + cell - tail, tail, ending, contour, -1.0f, head, random);
                }
            }
            else if (r < 0.7f)
            {
                // Moves everything except the first hit by one degree, so the cell still opens on
                // the note it copies. At the edges the clamp holds notes in 0..n.
                const int d = random.next() >= 0.5f ? 1 : -1;
                int firstOn = -1;
                for (int i = 0; i < cell && firstOn < 0; ++i)
                    if (line.on[start + i])
                        firstOn = i;
                for (int i = 0; i < cell; ++i)
                    if (i != firstOn)
                        line.degree[start + i] = (std::uint8_t) std::clamp (line.degree[start + i] + d, 0, n);
            }
            else
            {
                int lastOn = -1;
                for (int i = 0; i < cell; ++i)
                    if (line.on[start + i])
                        lastOn = i;
                if (lastOn >= 0)
                {
                    Walk head = walk;
                    for (int i = 0; i < lastOn; ++i)
                        if (line.on[start + i])
                            head.advance (line.degree[start + i]);
                    // Redraws the last hit alone; a pull of zero leaves the target without effect.
                    line.degree[start + lastOn] =
                        (std::uint8_t) pickDegree (start + lastOn, head, 0.5f * (float) n, 0.0f, ending, random);
                }
            }
        }
        // Copying and varying may have overwritten locked steps, so these are restored before the
        // walk takes in the cell.
        for (int i = 0; i < cell; ++i)
        {
            const int s = start + i;
            if (locked (pattern, notesLane, s))
            {
                line.on[s] = pattern.on[s];
                line.degree[s] = pattern.degree[s];
            }
            if (line.on[s])
                walk.advance (line.degree[s]);
        }
    }
}

float Generator::score (const Line& line, const Pattern& before, int length) const noexcept
{
    const int n = scaleSize;
    int hits = 0, roots = 0, distinct = 0, leap = 0, repeats = 0, run = 0;
    int first = -1, previous = -1;
    bool seen[256] {};
    for (int s = 0; s < length; ++s)
    {
        if (! line.on[s])
            continue;
        const int d = line.degree[s];
        ++hits;
        roots += d % n == 0 ? 1 : 0;
        if (! seen[d])
        {
            seen[d] = true;
            ++distinct;
        }
        if (previous >= 0)
        {
            // A jump between the root and its octave does not count as a leap.
            if (! (previous % n == 0 && d % n == 0))
                leap = std::max (leap, std::abs (d - previous));
            run = d == previous ? run + 1 : 1;
        }
        else
            run = 1;
        // The third equal note in a row counts once and every further one again, so four in a row
        // give 2. Roots may repeat freely.
        if (d % n != 0 && run >= 3)
            ++repeats;
        if (first < 0)
            first = d;
        previous = d;
    }
    // Puts an empty line far below the others, and guarantees that the search for the first hit
    // further down ends.
    if (hits == 0)
        return -100.0f;
    const int last = previous;

    float total = 0.0f;
    // Arpeggio lines skip the melodic terms, as their notes follow from the chords. They are
    // compared by gaps and by likeness to the old pattern.
    if (style.lineKind != 1)
    {
        const float share = style.notePool != 0 ? poolRootShare() : style.rootShare;
        // The distance from the wanted root share costs four points per unit: 2 roots in 8 hits
        // against a share of 0.5 cost 1.
        total = -4.0f * std::abs ((float) roots / (float) hits - share);
        if (distinct < style.minDistinct)
            total -= 1.8f * (float) std::min (style.minDistinct - distinct, hits);
        if (distinct > style.maxDistinct)
            total -= 0.8f * (float) (distinct - style.maxDistinct);
        if (style.notePool == 0)
        {
            // Grows from 3 degrees at zero tolerance to 8 at full. A tolerance of 0.5 gives 2.5,
            // rounded to 3, plus 3: leaps of up to 6 cost nothing.
            const int allowedLeap = roundCount (5.0f * style.leapTolerance) + 3;
            if (leap > allowedLeap)
                total -= 0.5f * (float) (leap - allowedLeap);
            total -= 0.7f * (float) repeats;
            // Rewards a line whose end leads back to its start: the last note lies near the first,
            // or is the fifth.
            if (hits >= 3 && (std::abs (last - first) < 3 || isFifth (last)))
                total += 0.3f;
        }
        if (style.grooves[0][0] >= 0.8f && line.on[0] && line.degree[0] % n == 0)
            total += 0.8f;
    }

    // The longest run of off-steps, around the loop: start after an on-step.
    int firstOn = 0;
    while (! line.on[firstOn])
        ++firstOn;
    int longest = 0, gap = 0;
    // The last pass comes back to the first hit, so a gap that spans the loop's end is measured
    // whole.
    for (int k = 1; k <= length; ++k)
    {
        if (line.on[(firstOn + k) % length])
            gap = 0;
        else
            longest = std::max (longest, ++gap);
    }
    const int allowedGap = density >= 0.4f ? 4 : 7;
    if (longest > allowedGap)
        total -= 0.35f * (float) (longest - allowedGap);

    // Rests match whatever degree they hold. Up to 70 percent agreement with the old pattern is
    // free; 14 equal steps of 16 cost 1.75 and a full match costs 3, so a new dice tends to sound
    // new.
    int equal = 0;
    for (int s = 0; s < length; ++s)
        if (line.on[s] == before.on[s] && (! line.on[s] || line.degree[s] == before.degree[s]))
            ++equal;
    const float similarity = (float) equal / (float) length;
    if (similarity > 0.7f)
        total -= 10.0f * (similarity - 0.7f);
    return total;
}

void Generator::diceNotes (Pattern& pattern, Random& random) noexcept
{
    const int length = loopOf (pattern, notesLane);
    const Pattern before = pattern;
    const float r = random.next();
    // The density sways by up to 0.15 either way at full variation. With 16 steps and a density of
    // 0.4 that is 4 to 9 hits. The clamp asks for at least one.
    const int hits = std::clamp (roundCount (((r - 0.5f) * 0.3f * variation + density) * (float) length), 1, length);

    Line best, line;
    float bestTotal = 0.0f;
    for (int c = 0; c < 12; ++c)
    {
        line = Line {};
        if (style.lineKind == 1)
            arpLine (line, pattern, length, hits, random);
        else if (style.notePool != 0)
            poolLine (line, length, hits, random);
        else
            cellLine (line, pattern, length, hits, random);
        // Noise of up to 0.25, or 1.75 at full variation, lets a slightly weaker line win at
        // times. Scores can be negative, which is why the first candidate is accepted
        // unconditionally.
        const float total = score (line, before, length) + (1.5f * variation + 0.25f) * random.next();
        if (c == 0 || total > bestTotal)
        {
            best = line;
            bestTotal = total;
        }
    }

    // Jitter comes after the scoring, so it can take the notes outside what the score favoured.
    // Locked steps use no draw.
    for (int i = 0; i < length; ++i)
        if (! locked (pattern, notesLane, i))
        {
            pattern.on[i] = best.on[i];
            pattern.degree[i] = (std::uint8_t) jittered (best.degree[i], random);
        }
    repeatLoop (pattern, notesLane, length);
}

void Generator::diceCc2 (Pattern& pattern, Random& random) const noexcept
{
    const int length = loopOf (pattern, cc2Lane);
    float w[kSteps] {};
    // The curve starts between 0.35 and 0.65 and drifts by at most 0.09 per step. It is drawn for
    // locked steps too, so a lock does not alter the values around it.
    float v = 0.35f + 0.3f * random.next();
    for (int s = 0; s < length; ++s)
    {
        w[s] = v;
        v = std::clamp (v + 0.18f * (random.next() - 0.5f), 0.15f, 0.85f);
    }
    // The last quarter is bent towards the first value to avoid a jump when the loop restarts.
    // With 16 steps, steps 12 to 15 move by 1/5, 2/5, 3/5 and 4/5 of the way.
    const int k = std::max (length / 4, 1);
    for (int j = 1; j <= k; ++j)
    {
        const int i = length - k + j - 1;
        w[i] = w[i] + (w[0] - w[i]) * (float) j / (float) (k + 1);
    }
    for (int s = 0; s < length; ++s)
        if (! locked (pattern, cc2Lane, s))
            pattern.cc2[s] = unit (w[s]);
    repeatLoop (pattern, cc2Lane, length);
}

void Generator::diceLane (Pattern& pattern, int lane, Random& random) noexcept
{
    const int length = loopOf (pattern, lane);
    // value() counts consecutive legato steps here, so the count must start from zero, and the
    // steps must be visited in order.
    if (lane == lengthLane)
        legatoRun = 0;
    for (int s = 0; s < length; ++s)
        if (! locked (pattern, lane, s))
            setLane (pattern, lane, s, value (pattern, lane, s, length, random));
    repeatLoop (pattern, lane, length);
}

void Generator::dicePattern (Pattern& pattern, const bool (&lanes)[kLanes], Random& random)
{
    for (int lane : kDiceOrder)
    {
        // A lane is diced if it is asked for and not locked as a whole. Locks on single steps are
        // left to the methods called below.
        if (! lanes[lane] || pattern.laneLocked[lane])
            continue;
        if (lane == notesLane)
            diceNotes (pattern, random);
        else if (lane == cc2Lane)
            diceCc2 (pattern, random);
        else
            diceLane (pattern, lane, random);
    }
}

// The lanes can have loops of different lengths, so each is read modulo its own. Neighbours wrap
// round the Notes loop; in a loop of one step the note is its own neighbour. The step must not be
// negative.
Generator::NoteInfo Generator::noteAt (const Pattern& pattern, int step) const noexcept
{
    const int length = loopOf (pattern, notesLane);
    const int octaves = loopOf (pattern, octaveLane);
    const int i = step % length;
    const int next = (i + 1) % length;
    NoteInfo note;
    note.on = pattern.on[i];
    note.restBefore = ! pattern.on[(i + length - 1) % length];
    note.nextOn = pattern.on[next];
    note.degree = pattern.degree[i];
    note.pitch = semis (pattern.degree[i]) + 12 * pattern.octave[i % octaves];
    note.nextPitch = semis (pattern.degree[next]) + 12 * pattern.octave[next % octaves];
    note.accent = note.on && pattern.velocity[step % loopOf (pattern, velocityLane)] >= 0.9f;
    for (int k = 0; k < i; ++k)
        note.ordinal += pattern.on[k] ? 1 : 0;
    return note;
}

float Generator::value (const Pattern& pattern, int lane, int step, int loopLength, Random& random) noexcept
{
    const NoteInfo note = noteAt (pattern, step);
    const int pos = step % 16;
    const int n = scaleSize;
    const float v = variation;
    switch (lane)
    {
        case velocityLane:
        {
            const float amount = style.accentAmount;
            bool accent = false;
            switch (style.accentMode)
            {
                case 0:
                    if (note.on)
                    {
                        // The first step of a bar, offbeats on every third step, and hits after a
                        // rest are accented more often. With an amount of 0.4, a bar's first step
                        // after a rest reaches 1.8 x 1.4 x 0.4 = 1.008, which is certain.
                        const float p = (pos == 0 ? 1.8f : pos % 2 == 1 ? 0.75f : 1.0f)
                                        * (pos % 3 == 0 && pos % 4 != 0 ? 1.2f : 1.0f) * (note.restBefore ? 1.4f : 1.0f)
                                        * amount;
                        accent = random.next() < p;
                    }
                    break;
                case 1:
                    if (note.on)
                        accent = random.next() < (pos % 4 == 0 ? amount + 0.55f : 0.25f * amount);
                    break;
                case 2:
                    if (note.on)
                        accent = random.next() < (pos % 4 == 2 ? amount + 0.5f : 0.2f * amount);
                    break;
                // Counts hits instead of steps and uses no draw. With a cellLength of 5 and an
                // offset of 2, the hits numbered 3, 8 and 13 from zero are accented.
                case 3: accent = note.on && (cellOffset + note.ordinal) % std::max (cellLength, 1) == 0; break;
                default:
                    if (note.on)
                        accent = random.next() < amount;
                    break;
            }
            if (style.accentMode == 0 || style.accentMode >= 4)
                return accent ? 1.0f : 0.66f + 0.04f * (random.next() - 0.5f);
            float base = pos % 4 == 0 ? 0.8f : pos % 2 == 1 ? 0.62f : 0.7f;
            if (accent)
                base = 0.98f;
            // The spread is at most 0.078 either way. An accent therefore stays at 0.902 or more
            // and a plain step at 0.878 or less, on either side of the 0.9 by which noteAt
            // recognises accents.
            return std::clamp (base + 0.12f * (random.next() - 0.5f) * (v + 0.3f), 0.15f, 1.0f);
        }
        case lengthLane:
        {
            float length = style.lengthBase + (v + 0.4f) * 2.0f * (random.next() - 0.5f) * style.lengthSpread;
            if (note.on && note.nextOn)
            {
                // After three full-length notes in a row the next one takes an ordinary length
                // without a draw, so that a phrase gets a break.
                if (legatoRun > 2)
                    legatoRun = 0;
                else
                {
                    const int d = std::abs (note.pitch - note.nextPitch);
                    const float p = d == 0 ? style.legatoSameChance
                                           : style.legatoChance * (d < 3 ? 1.2f : d < 12 ? 1.0f : style.legatoLeapFactor);
                    if (random.next() < p)
                    {
                        ++legatoRun;
                        // Full length is kept for notes that run into the next; the ordinary
                        // lengths below end at 0.9.
                        return 1.0f;
                    }
                    legatoRun = 0;
                }
            }
            else
            {
                legatoRun = 0;
                // A note before a rest has room to ring a little longer, in styles whose notes are
                // long anyway.
                if (note.on && style.lengthBase >= 0.6f)
                    length += 0.15f;
            }
            return std::clamp (length, 0.1f, 0.9f);
        }
        case chanceLane:
        {
            if (chanceGate && singleLane)
            {
                // With the gate on, values are 0 or 1 and depend on the position alone. At
                // variation 0.4 beats stay with a chance of 0.92, odd steps with 0.48 and the
                // remaining ones with 0.62.
                const float threshold = pos % 4 == 0 ? 0.92f : (pos % 2 == 1 ? 0.58f : 0.72f) - 0.25f * v;
                return random.next() < threshold ? 1.0f : 0.0f;
            }
            const float floor = singleLane ? 0.3f * v + 0.25f : 0.0f;
            if (pos % 4 == 0 || ! note.on)
                return 1.0f;
            if (! singleLane && note.degree % n == 0)
                return 1.0f;
            // Weighs the style's skipping against the floor, which is above zero for a single
            // lane. At variation 0.5 and a skipChance of 0.2 that is 0.2 normally, but 0.4 when
            // the lane stands alone.
            if (random.next() >= std::max (floor, (v + 0.5f) * style.skipChance))
                return 1.0f;
            if (chanceGate)
                return 0.0f;
            return 0.45f + 0.35f * random.next();
        }
        case octaveLane:
        {
            const float chance = style.octaveChance;
            switch (style.octaveMode)
            {
                case 1:
                {
                    const float r = random.next();
                    if (pos % 4 == 2 && note.on)
                        return r < 0.75f ? 1.0f : 0.0f;
                    return r < 0.3f * chance ? (float) style.octaveDirection : 0.0f;
                }
                case 2:
                    if ((step / 8) % 2 == 1)
                        return random.next() < 0.3f * v + 0.6f ? 1.0f : 0.0f;
                    return 0.0f;
                case 3:
                    if (pos % 4 != 0 && note.on)
                        return random.next() < chance ? -1.0f : 0.0f;
                    return 0.0f;
                case 4:
                {
                    const float r1 = random.next(), r2 = random.next(), r3 = random.next();
                    // k is -1, 0 or 1 and is multiplied by how many of the two chance draws
                    // succeed, so the shift reaches two octaves either way. All three numbers are
                    // drawn even for rests.
                    const int k = indexBelow (3, r1) - 1;
                    if (note.on && pos != 0)
                        return (float) (k * ((r2 < chance ? 1 : 0) + (r3 < chance ? 1 : 0)));
                    return 0.0f;
                }
                default:
                {
                    int dir = style.octaveDirection;
                    // Without a direction of its own the style takes the shared one, which keeps
                    // all jumps going the same way, or draws one per step.
                    if (dir == 0)
                        dir = style.sharedDirection != 0 ? direction : (random.next() >= 0.55f ? 1 : -1);
                    float p = (note.restBefore ? 0.7f : 1.0f) * chance;
                    // A note already on the upper root seldom goes higher, while the low root
                    // drops more readily if the style leaves the direction open.
                    if (note.degree == n && dir > 0)
                        p *= 0.3f;
                    if (note.degree == 0 && dir < 0 && style.octaveDirection == 0)
                        p *= 1.5f;
                    if (pos == 0 || ! note.on)
                        return 0.0f;
                    return random.next() < p ? (float) dir : 0.0f;
                }
            }
        }
        case ratchetLane:
        {
            const float floor = singleLane ? (0.2f * v + 0.12f) * (pos >= 12 ? 1.6f : 1.0f) : 0.0f;
            if (pos % 4 == 0 || ! note.on)
                return 1.0f;
            // Repeats gather in the bar's last four steps, where the style's chance counts 2.5
            // times instead of 0.6. Beats and rests have already returned 1.
            if (random.next() < std::max (floor, (pos >= 12 ? 2.5f : 0.6f) * style.ratchetChance))
                return random.next() < 0.8f ? 2.0f : 3.0f;
            return 1.0f;
        }
        default:
        {
            const int loop = std::max (loopLength, 1);
            float shaped = 0.0f;
            switch (ccShape)
            {
                case 3: shaped = steps16[(step / 4) % 16]; break;
                case 2: shaped = 0.15f + 0.75f * (float) step / (float) (std::max (loop, 2) - 1); break;
                case 0:
                {
                    shaped = 0.35f;
                    const int back = std::min (loop, 8);
                    // Looks back up to eight steps, round the loop, for the latest accent and
                    // fades from it. The accent itself gives 0.9, two steps later it is about
                    // 0.56, and without an accent the value rests at 0.35.
                    for (int k = 0; k < back; ++k)
                        if (noteAt (pattern, (step + loop - k) % loop).accent)
                        {
                            shaped = 0.35f + 0.55f * std::pow (0.62f, (float) k);
                            break;
                        }
                    break;
                }
                default:
                    shaped = std::clamp (0.5f + 0.35f * std::sin (6.2832f * (float) step / (float) loop + phase), 0.0f, 1.0f);
                    break;
            }
            // The result may lie slightly outside 0..1; setLane brings it back.
            return shaped + 0.04f * (random.next() - 0.5f) * v;
        }
    }
}

int Generator::jittered (int degree, Random& random) const noexcept
{
    const int n = scaleSize;
    const float j = jitter;
    // The middle setting returns before drawing anything, so it leaves the random sequence
    // untouched.
    if (std::abs (j - 0.5f) < 0.001f)
        return degree;
    if (j < 0.5f)
    {
        if (degree % n == 0)
            return degree;
        if (random.next() < 1.0f - 2.0f * j)
            return 2 * degree < n ? 0 : n;
        return degree;
    }
    if (random.next() >= (j - 0.5f) * 1.2f)
        return degree;
    const float r2 = random.next();
    const float r3 = random.next();
    const int k = indexBelow (3, r2) + 1;
    // Moves one to three degrees and reflects at both ends of 0..n. With n = 7, 6 + 3 = 9 comes
    // back as 5, and 1 - 3 = -2 becomes 2. The max guards scales so small that the reflection
    // would pass below zero.
    degree = std::abs (degree + (r3 < 0.5f ? -k : k));
    if (degree > n)
        degree = std::max (2 * n - degree, 0);
    return degree;
}

int Generator::otherDegree (const Pattern& pattern, int step, const Walk& walk, int current, Random& random) const noexcept
{
    const int n = scaleSize;
    const int length = loopOf (pattern, notesLane);
    int hits = 0, roots = 0, distinct = 0;
    bool used[256] {};
    for (int i = 0; i < length; ++i)
    {
        if (i == step || ! pattern.on[i])
            continue;
        ++hits;
        roots += pattern.degree[i] % n == 0 ? 1 : 0;
        if (! used[pattern.degree[i]])
        {
            used[pattern.degree[i]] = true;
            ++distinct;
        }
    }
    // For ordinary lines, a degree not yet in the loop is welcome while the number of different
    // notes is below the style's maximum.
    const auto accept = [&] (int d) { return style.lineKind != 0 || used[d] || distinct < style.maxDistinct; };
    const float share = style.notePool != 0 ? poolRootShare() : style.rootShare;

    // The other hits hold too few roots: with 1 in 8 and a share of 0.3, 0.25 exceeds 0.125. A
    // drawn root is then taken at once and another acceptable note in only 40 percent of cases,
    // which tilts the result towards the root.
    if (style.lineKind == 0 && hits > 0 && share - 0.05f > (float) roots / (float) hits)
    {
        int fallback = current;
        for (int c = 0; c < 8; ++c)
        {
            const int d = pickDegree (step, walk, 0.0f, 0.0f, none, random);
            if (d == current)
                continue;
            if (accept (d))
            {
                if (d % n == 0)
                    return d;
                if (random.next() >= 0.6f)
                    return d;
            }
            fallback = d;
        }
        return fallback;
    }

    int firstCandidate = current, lastDiffering = -1;
    for (int c = 1; c <= 8; ++c)
    {
        const int d = pickDegree (step, walk, 0.0f, 0.0f, none, random);
        if (c == 1)
            firstCandidate = d;
        if (d == current)
            continue;
        // The eighth draw is taken even if it exceeds the limit on different notes. The current
        // degree is returned only if every draw came up with it.
        if (c == 8 || accept (d))
            return d;
        lastDiffering = d;
    }
    return lastDiffering >= 0 ? lastDiffering : firstCandidate;
}

void Generator::repeatOut (Pattern& pattern, int lane, int step) const noexcept
{
    const int period = loopOf (pattern, lane);
    if (step < 0 || step + period > kSteps - 1)
        return;
    // Copies the changed step to its later repeats, as repeatLoop would, without touching other
    // steps. With a loop of 8, step 3 goes to 11 and on in steps of 8.
    for (int k = step + period; k < kSteps; k += period)
        if (! locked (pattern, lane, k))
            copyStep (pattern, lane, step, k);
}

void Generator::mutateNote (Pattern& pattern, int picked, Random& random) const noexcept
{
    const int n = scaleSize;
    const int length = loopOf (pattern, notesLane);
    const int s = picked % length;
    if (locked (pattern, notesLane, s))
        return;
    const int old = pattern.degree[s];

    int previous = 0;
    bool found = false;
    // Walks backwards round the loop to the hit that sounds before this one. If there is no other,
    // the step's own degree stands in for it.
    for (int k = 1; k < length && ! found; ++k)
    {
        const int i = (s - k + length) % length;
        if (pattern.on[i])
        {
            previous = pattern.degree[i];
            found = true;
        }
    }
    if (! found && pattern.on[s])
        previous = pattern.degree[s];
    Walk walk;
    walk.last = previous;

    // A fifth of the draws repeat the previous note and another fifth switch a root between its
    // two octaves. The rest look for another degree, as do draws of the second kind when the old
    // note is no root.
    const float r = random.next();
    if (r >= 0.8f)
    {
        pattern.on[s] = true;
        pattern.degree[s] = (std::uint8_t) previous;
    }
    else if (r >= 0.6f && old % n == 0)
        pattern.degree[s] = (std::uint8_t) (old == n ? 0 : n);
    else
        pattern.degree[s] = (std::uint8_t) otherDegree (pattern, s, walk, old, random);

    // An unchanged note is not jittered, so repeating the same degree stays a true repeat.
    if (pattern.on[s] && pattern.degree[s] != old)
        pattern.degree[s] = (std::uint8_t) jittered (pattern.degree[s], random);
    repeatOut (pattern, notesLane, s);
}

int Generator::mutate (Pattern& pattern, Random& random, int (&picked)[kSteps], const bool (&lanes)[kLanes])
{
    pickFeel (random);
    if (style.sharedDirection != 0 && pattern.lengths[octaveLane] > 0)
    {
        // The octaves already in the pattern decide the shared direction, so changed steps follow
        // the jumps around them. The drawn direction stays if they cancel out.
        int sum = 0;
        for (int s = 0; s < std::min ((int) pattern.lengths[octaveLane], kSteps); ++s)
            sum += pattern.octave[s];
        if (sum != 0)
            direction = sum < 0 ? -1 : 1;
    }
    const int length = std::min ((int) pattern.lengths[notesLane], kSteps);
    if (length <= 0)
        return 0;
    int eligible = 0;
    for (int s = 0; s < length; ++s)
        eligible += pattern.on[s] && ! locked (pattern, notesLane, s) ? 1 : 0;
    if (eligible == 0)
        return 0;

    // The number of steps grows from 1 at variation 0 to half the loop at 1. With 16 steps and
    // variation 0.5 this is 4.5, rounded to 5, then limited to the hits that may change.
    const int k = (int) std::lround (((float) length * 0.5f - 1.0f) * variation + 1.0f);
    const int count = k < 1 ? 1 : std::min (k, eligible);
    int c = 0;
    for (int attempt = 0;; ++attempt)
    {
        const int s = std::clamp ((int) (random.next() * (float) length), 0, length - 1);
        bool refused = locked (pattern, notesLane, s) || ! pattern.on[s];
        // Steps on a beat are turned down 60 percent of the time, so the backbone tends to
        // survive. After 200 tries this stops, so that a pattern with hits on beats alone still
        // gets its picks.
        if (! refused && s % 4 == 0 && attempt < 200)
            refused = random.next() < 0.6f;
        if (! refused && std::find (picked, picked + c, s) == picked + c)
            picked[c++] = s;
        // Random picking may keep hitting the same steps, so the tries are capped, at 460 for a
        // count of 3. Fewer steps than wanted may result; c says how many entries of picked are
        // filled.
        if (c >= count || attempt >= count * 20 + 399)
            break;
    }

    const float threshold = 0.75f - 0.55f * variation;
    for (int lane : kDiceOrder)
    {
        if (pattern.laneLocked[lane] || ! lanes[lane])
            continue;
        if (lane == notesLane)
        {
            for (int i = 0; i < c; ++i)
                mutateNote (pattern, picked[i], random);
            continue;
        }
        // Each further lane joins in by a single draw, with a chance of 25 percent at variation 0
        // and 80 percent at 1.
        if (random.next() < threshold || c == 0)
            continue;
        const int loop = loopOf (pattern, lane);
        for (int i = 0; i < c; ++i)
        {
            // Picks are positions in the Notes loop and are folded into this lane's own. In a loop
            // of 8, picks 2 and 10 both land on step 2, which is then changed twice.
            const int s = picked[i] % loop;
            if (locked (pattern, lane, s))
                continue;
            if (lane == cc1Lane || lane == cc2Lane)
            {
                // Starts from the mean of the two neighbours and strays by at most 0.125, so the
                // curve keeps its course round the changed step.
                float v = (laneValue (pattern, lane, (loop + s - 1) % loop) + laneValue (pattern, lane, (s + 1) % loop)) * 0.5f;
                v += (random.next() - 0.5f) * 0.25f;
                setLane (pattern, lane, s, std::clamp (v, 0.0f, 1.0f));
            }
            else
            {
                // The picked steps are not consecutive, so a legato run counted at one must not
                // limit the next.
                legatoRun = 0;
                setLane (pattern, lane, s, value (pattern, lane, s, loop, random));
            }
            repeatOut (pattern, lane, s);
        }
    }
    return c;
}
} // namespace vx::seq
