/*
 * Turns the step texts of a groove into a playable pattern. grooveSteps checks and counts a text
 * through the character table; groovePattern first measures all rows to find the longest, then
 * fills each valid row from the same table.
 */
#include "shared/seq/DrumGrooves.h"

namespace vx::seq::drums
{
namespace
{
    struct StepChar
    {
        char c;
        bool on;
        float velocity;
        std::uint8_t ratchet;
    };

    constexpr StepChar kStepChars[] {
        { 'X', true, 1.0f, 1 },  { 'x', true, 0.75f, 1 }, { 'o', true, 0.35f, 1 }, { '2', true, 0.75f, 2 },
        { '3', true, 0.75f, 3 }, { '4', true, 0.75f, 4 }, { '.', false, 0.75f, 1 },
    };

    const StepChar* stepChar (char c) noexcept
    {
        for (const auto& k : kStepChars)
            if (k.c == c)
                return &k;
        return nullptr;
    }
} // namespace

int grooveSteps (const char* text) noexcept
{
    if (text == nullptr)
        return 0;
    int steps = 0;
    for (const char* p = text; *p != 0; ++p)
    {
        if (*p == ' ')
            continue;
        if (stepChar (*p) == nullptr)
            return -1;
        ++steps;
    }
    return steps;
}

DrumPattern groovePattern (const Groove& groove) noexcept
{
    int steps[kRowsPerPattern];
    int longest = 0;
    for (int v = 0; v < kRowsPerPattern; ++v)
    {
        steps[v] = grooveSteps (groove.rows[v]);
        longest = steps[v] > longest ? steps[v] : longest;
    }

    DrumPattern g;
    for (int v = 0; v < kRowsPerPattern; ++v)
    {
        Row& row = g.rows[v];
        // An unusable text borrows the longest length; if the groove has no usable text at all,
        // the clamp below makes the row 1 step long.
        const int length = steps[v] > 0 ? steps[v] : longest;
        row.length = length < 1 ? 1 : (length > kStepsPerRow ? kStepsPerRow : length);

        int j = 0;
        // The steps test keeps null and invalid texts out of the loop, so stepChar finds a match
        // for each character that is not a space. Steps beyond kStepsPerRow are cut off.
        for (const char* p = groove.rows[v]; steps[v] > 0 && *p != 0 && j < kStepsPerRow; ++p)
        {
            if (*p == ' ')
                continue;
            const auto* k = stepChar (*p);
            row.on[j] = k->on;
            row.velocity[j] = k->velocity;
            row.ratchet[j] = k->ratchet;
            ++j;
        }
    }
    return g;
}
} // namespace vx::seq::drums
