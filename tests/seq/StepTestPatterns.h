/*
 * Turns step patterns into values a test can compare: a hash or a short text for golden results,
 * and equality checks for one step or a whole lane. Both sameStep and the whole-lane sameLane go
 * through the per-step sameLane, so a lane missing from its switch is compared as cc2. setupFor
 * builds the generator input, with middle settings unless the test gives its own.
 */
#pragma once

#include "shared/seq/StepGenerator.h"

#include <cstdint>
#include <cstring>
#include <string>

namespace vx::seq::testing
{
/** A fingerprint of every lane value, so golden tests stay one line each. */
inline std::uint32_t fingerprint (const Pattern& p)
{
    // FNV-1a over the raw bytes, relying on unsigned wraparound. The order of the mix calls and
    // the array types shape the result, so changing either breaks stored golden values. Loop
    // lengths are not hashed.
    std::uint32_t h = 2166136261u;
    const auto mix = [&h] (const void* data, size_t size) {
        const auto* bytes = static_cast<const unsigned char*> (data);
        for (size_t i = 0; i < size; ++i)
            h = (h ^ bytes[i]) * 16777619u;
    };
    mix (p.on, sizeof (p.on));
    mix (p.degree, sizeof (p.degree));
    mix (p.velocity, sizeof (p.velocity));
    mix (p.length, sizeof (p.length));
    mix (p.chance, sizeof (p.chance));
    mix (p.octave, sizeof (p.octave));
    mix (p.ratchet, sizeof (p.ratchet));
    mix (p.cc1, sizeof (p.cc1));
    mix (p.cc2, sizeof (p.cc2));
    return h;
}

/** The Notes loop as text: "-" for a rest, else the degree in base 36. */
inline std::string notesText (const Pattern& p)
{
    std::string text;
    // Stops at the loop length. Degree 10 prints as "a", and degree 36 wraps round to "0".
    for (int s = 0; s < p.lengths[notesLane]; ++s)
        text += p.on[s] ? "0123456789abcdefghijklmnopqrstuvwxyz"[p.degree[s] % 36] : '-';
    return text;
}

// Two rests with different degrees count as different.
inline bool sameLane (const Pattern& a, const Pattern& b, int lane, int s)
{
    switch (lane)
    {
        case notesLane: return a.on[s] == b.on[s] && a.degree[s] == b.degree[s];
        case velocityLane: return a.velocity[s] == b.velocity[s];
        case lengthLane: return a.length[s] == b.length[s];
        case chanceLane: return a.chance[s] == b.chance[s];
        case octaveLane: return a.octave[s] == b.octave[s];
        case ratchetLane: return a.ratchet[s] == b.ratchet[s];
        case cc1Lane: return a.cc1[s] == b.cc1[s];
        default: return a.cc2[s] == b.cc2[s];
    }
}

/** Steps a and b of one lane of p hold the same value. */
inline bool sameStep (const Pattern& p, int lane, int a, int b)
{
    // Writes step b over step a in a copy, so the per-step sameLane can compare p with the copy at
    // a.
    Pattern shifted = p;
    if (lane == notesLane)
    {
        shifted.on[a] = p.on[b];
        shifted.degree[a] = p.degree[b];
    }
    else
    {
        shifted.velocity[a] = p.velocity[b];
        shifted.length[a] = p.length[b];
        shifted.chance[a] = p.chance[b];
        shifted.octave[a] = p.octave[b];
        shifted.ratchet[a] = p.ratchet[b];
        shifted.cc1[a] = p.cc1[b];
        shifted.cc2[a] = p.cc2[b];
    }
    return sameLane (p, shifted, lane, a);
}

inline bool sameLane (const Pattern& a, const Pattern& b, int lane)
{
    // Compares steps beyond the loop length too, but not the loop lengths.
    for (int s = 0; s < kSteps; ++s)
        if (! sameLane (a, b, lane, s))
            return false;
    return true;
}

inline GeneratorSetup setupFor (int style, float variation = 0.5f, float fill = 0.5f, float jitter = 0.5f)
{
    GeneratorSetup setup;
    setup.style = (float) style;
    setup.variation = variation;
    setup.fill = fill;
    setup.jitter = jitter;
    return setup;
}

inline constexpr bool kAllLanes[kLanes] { true, true, true, true, true, true, true, true };
} // namespace vx::seq::testing
