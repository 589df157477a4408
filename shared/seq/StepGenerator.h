#pragma once

#include "shared/seq/Edition.h"
#include "shared/seq/StepRandom.h"
#include "shared/seq/StepSong.h"
#include "shared/seq/StepStyles.h"

#include <array>
#include <cstdint>

namespace vx::seq
{
/** The parameters a step song action reads before it dices or mutates. */
struct GeneratorSetup
{
    Edition edition = Edition::full;
    float style = 0.0f;     // the style parameter's value
    float variation = 0.3f; // clamped to 0..1
    float fill = 0.5f;      // clamped to 0..1; 0.5 is the style's own density
    float jitter = 0.5f;    // clamped to 0..1; 0.5 leaves degrees alone
    bool chanceGate = false;
    bool singleLane = false;
};

/** The style a setup dices with: the free edition has only "Arp" (style value 4) and "Acid". */
int styleIndex (Edition edition, float styleValue) noexcept;

/** Writes new content into a step pattern by style, scale and locks, or mutates a few steps.
    One generator lives for one action; every draw comes from the action's Random in program
    order, so one seed always gives one result. Nothing here allocates. */
class Generator
{
public:
    struct Line
    {
        bool on[kSteps] {};
        std::uint8_t degree[kSteps] {};
    };

    /** The melodic memory while a line is pitched. */
    struct Walk
    {
        int last = 0;
        int before = -1;
        int step = 0;
        int first = -1;

        void advance (int d) noexcept
        {
            if (first < 0)
                first = d;
            step = d - last;
            before = last;
            last = d;
        }
    };

    enum Ending : int
    {
        none = 0,
        open = 1,
        closed = 2
    };

    enum Contour : int
    {
        flat = 0,
        rising = 1,
        falling = 2,
        arch = 3,
        valley = 4,
        wave = 5
    };

    struct NoteInfo
    {
        bool on = false, restBefore = false, nextOn = false, accent = false;
        int degree = 0, pitch = 0, nextPitch = 0, ordinal = 0;
    };

    static constexpr int kDiceOrder[kLanes] { 0, 4, 1, 2, 3, 5, 6, 7 };

    /** The style of styleIndex (setup). */
    Generator (const Scale& scale, const GeneratorSetup& setup) noexcept;
    /** Any style, such as a copy with drum-weighted grooves. */
    Generator (const Scale& scale, const Style& style, const GeneratorSetup& setup) noexcept;

    Scale scale;
    Style style;
    float variation = 0.0f, density = 0.0f, jitter = 0.5f;
    int scaleSize = 1;
    bool chanceGate = false;
    bool singleLane = false;

    int cellLength = 4;
    int cellOffset = 0;
    int direction = 1;
    std::uint8_t ccShape = 1;
    float phase = 0.0f;
    float steps16[16] {};
    int legatoRun = 0;
    int arpShape = -1;

    /** Dices the requested lanes not lane-locked, in kDiceOrder. Call pickFeel first. */
    void dicePattern (Pattern& pattern, const bool (&lanes)[kLanes], Random& random);

    /** Changes a few sounding unlocked Notes steps and, at them, the other allowed lanes.
        picked receives the Notes steps in the order picked; returns their count. */
    int mutate (Pattern& pattern, Random& random, int (&picked)[kSteps], const bool (&lanes)[kLanes]);

    void pickFeel (Random& random) noexcept;
    int pickGroove (Random& random) const noexcept;
    void rhythmCell (Line& line, const Pattern& pattern, int start, int length, int hits,
                     const std::array<float, 16>& groove, Random& random) const noexcept;
    void fitCount (Line& line, const Pattern& pattern, int length, int hits, const std::array<float, 16>& groove,
                   Random& random) const noexcept;
    void nudgeOne (Line& line, const Pattern& pattern, int start, int length, Random& random) const noexcept;
    void pitchCell (Line& line, const Pattern& pattern, int start, int length, Ending ending, Contour contour,
                    float contourValue, Walk& walk, Random& random) const noexcept;
    int pickDegree (int step, const Walk& walk, float target, float pull, Ending ending, Random& random) const noexcept;
    void arpLine (Line& line, const Pattern& pattern, int length, int hits, Random& random) const noexcept;
    int closestDegreeFor (int semitone) const noexcept;
    bool isFifth (int degree) const noexcept;
    NoteInfo noteAt (const Pattern& pattern, int step) const noexcept;
    float value (const Pattern& pattern, int lane, int step, int loopLength, Random& random) noexcept;
    int jittered (int degree, Random& random) const noexcept;
    int otherDegree (const Pattern& pattern, int step, const Walk& walk, int current, Random& random) const noexcept;
    void repeatOut (Pattern& pattern, int lane, int step) const noexcept;

    /** Semitones above the root of a degree (negative counts as 0). */
    int semis (int degree) const noexcept;

private:
    int pcs[12] {};

    void cellLine (Line& line, const Pattern& pattern, int length, int hits, Random& random) const noexcept;
    void poolLine (Line& line, int length, int hits, Random& random) const noexcept;
    float score (const Line& line, const Pattern& before, int length) const noexcept;
    float poolRootShare() const noexcept;
    void diceNotes (Pattern& pattern, Random& random) noexcept;
    void diceCc2 (Pattern& pattern, Random& random) const noexcept;
    void diceLane (Pattern& pattern, int lane, Random& random) noexcept;
    void mutateNote (Pattern& pattern, int picked, Random& random) const noexcept;
    float scaleWeight (int degree) const noexcept;
};
} // namespace vx::seq
