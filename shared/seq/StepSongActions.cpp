/*
 * Runs the editor's named actions on the song and returns the state the editor shows next.
 * runAction gathers the parameters and, in the full edition, the followed drums, then takes one
 * branch and builds the result. Undo works on the whole song as JSON text, while the history holds
 * single patterns. Each changing branch that edits steps itself calls pushUndo before it touches
 * the song.
 */
#include "shared/seq/StepSongActions.h"

#include "shared/seq/StepGenerator.h"
#include "shared/seq/StepRandom.h"
#include "shared/seq/StepSongJson.h"

#include <algorithm>
#include <cmath>

namespace vx::seq
{
namespace
{
    // The tolerance is just above half a thousandth, so values that differ only by rounding to
    // three decimals still match.
    bool near (const float (&a)[kSteps], const float (&b)[kSteps]) noexcept
    {
        for (int s = 0; s < kSteps; ++s)
            if (std::abs (a[s] - b[s]) > 0.0006f)
                return false;
        return true;
    }

    // The finite test must come first, because clamping a NaN leaves it a NaN and converting that
    // to int is undefined. 3.9 gives 3, -2 gives 0 and 12 gives 7.
    int patternIndex (float value) noexcept
    {
        return std::isfinite (value) ? (int) std::trunc (std::clamp (value, 0.0f, 7.0f)) : 0;
    }
} // namespace

bool sameSteps (const Pattern& a, const Pattern& b) noexcept
{
    for (int s = 0; s < kSteps; ++s)
        if (a.on[s] != b.on[s] || a.degree[s] != b.degree[s] || a.inversion[s] != b.inversion[s] || a.octave[s] != b.octave[s]
            || a.ratchet[s] != b.ratchet[s])
            return false;
    for (int l = 0; l < kLanes; ++l)
        if (a.lengths[l] != b.lengths[l] || std::abs (a.lift[l] - b.lift[l]) > 0.0006f)
            return false;
    return near (a.velocity, b.velocity) && near (a.length, b.length) && near (a.chance, b.chance) && near (a.cc1, b.cc1)
           && near (a.cc2, b.cc2);
}

juce::String StepSongActions::songJson() const
{
    return ostin_state::songText (ctx.song(), ctx.scaleName());
}

void StepSongActions::pushUndo()
{
    undo.push (songJson());
}

// Ids keep counting up when the oldest entry is dropped at the 33rd push, so an id held by the
// editor never points at a different entry.
void StepSongActions::pushHistory (const Pattern& pattern, int slot, const juce::String& label)
{
    entries.push_back ({ historyCounter++, slot, label, pattern });
    if ((int) entries.size() > kHistorySize)
        entries.erase (entries.begin());
}

// Adds an entry only if the pattern was edited since the newest one or that one belongs to another
// slot. Two dice rolls in a row therefore add one "Before" and two results.
void StepSongActions::beforeSnapshot (int slot)
{
    const auto& pattern = ctx.song().patterns[slot];
    if (! entries.empty() && entries.back().slot == slot && sameSteps (entries.back().pattern, pattern))
        return;
    pushHistory (pattern, slot, "Before");
}

juce::var StepSongActions::runAction (const juce::String& action, int index)
{
    const bool isFree = edition == Edition::free;
    if (isFree && (action == "mutate" || action == "recall"))
        return juce::var::undefined();

    const auto raw = ctx.rawValues();
    auto& song = ctx.song();
    const int p = isFree ? 0 : patternIndex (raw.pattern);
    const Style& baseStyle = kStyles[styleIndex (edition, raw.style)];

    follow::Mode mode = follow::off;
    follow::Grid grid;
    Style style = baseStyle;
    if (! isFree)
    {
        const auto followed = ctx.followedDrums();
        mode = follow::resolved (followed.mode, baseStyle);
        if (mode != follow::off)
        {
            // The grid spans the loop of the Notes lane. If the mode resolves to off, the grid
            // stays empty of drums and the base style is used as it is.
            grid = follow::buildGrid (followed.drums, ctx.stepBeats(), song.patterns[p].lengths[notesLane]);
            style = follow::drumWeighted (baseStyle, mode, grid);
        }
    }

    auto random = Random::seeded (ctx.seedSource());
    // Cleared for every action that gets this far, so the result flashes only steps picked by a
    // mutate in this same call.
    flashList.clearQuick();

    bool lanes[kLanes];
    std::copy (std::begin (song.shown), std::end (song.shown), lanes);
    const bool oneLane = index >= 0 && index < kLanes;
    // The index means a lane only for dice: index 4 leaves just the Octave lane on. For mutate and
    // recall it has another meaning, so the shown lanes stand.
    if (action == "dice" && oneLane)
        for (int l = 0; l < kLanes; ++l)
            lanes[l] = l == index;

    GeneratorSetup setup;
    setup.edition = edition;
    setup.style = raw.style;
    setup.variation = raw.variation;
    setup.fill = raw.density;
    setup.jitter = raw.jitter;
    setup.chanceGate = song.chanceGate;

    // Must run after the generator and before pushHistory, so that the entry holds the pattern as
    // it will play.
    const auto fit = [&] {
        if (lanes[notesLane] && mode != follow::off)
        {
            follow::afterDice (song.patterns[p], mode, grid);
            follow::liftAccents (song.patterns[p], grid);
        }
    };

    bool changed = false;
    if (action == "dice")
    {
        pushUndo();
        beforeSnapshot (p);
        setup.singleLane = oneLane;
        Generator generator (song.scale, style, setup);
        generator.pickFeel (random);
        generator.dicePattern (song.patterns[p], lanes, random);
        fit();
        pushHistory (song.patterns[p], p, oneLane ? juce::String (laneName (index)) + " dice" : juce::String (baseStyle.name));
        changed = true;
    }
    else if (action == "mutate")
    {
        pushUndo();
        // With index 1 the mutation can still be undone but leaves no trace in the history.
        if (index != 1)
            beforeSnapshot (p);
        Generator generator (song.scale, style, setup);
        int picked[kSteps] {};
        const int n = generator.mutate (song.patterns[p], random, picked, lanes);
        fit();
        for (int i = 0; i < std::clamp (n, 0, kSteps); ++i)
            flashList.add (picked[i]);
        if (index != 1)
            pushHistory (song.patterns[p], p, "Mutate");
        changed = true;
    }
    else if (action == "undo" || action == "redo")
    {
        // On false the song stays as it is and nothing is published.
        juce::String text;
        changed = action == "undo" ? undo.undo (songJson(), text) : undo.redo (songJson(), text);
        if (changed)
            ostin_state::songFromJson (text, song, ctx.scaleName());
    }
    else if (action == "recall")
    {
        // Here the index is an entry id. The pattern lands in the currently selected slot, even if
        // it was recorded from another one; an unknown id changes nothing but still returns the
        // result.
        const auto found = std::find_if (entries.begin(), entries.end(), [index] (const HistoryEntry& e) { return e.id == index; });
        if (found != entries.end())
        {
            const Pattern recalled = found->pattern;
            pushUndo();
            song.patterns[p] = recalled;
            changed = true;
        }
    }
    else if (action != "history")
        return juce::var::undefined();

    // Publishing comes before the count, so an editor that sees the new revision finds the song
    // already committed.
    if (changed)
    {
        ctx.publish();
        ++ctx.songRevision();
        ctx.setHostDisplayPending();
    }
    return result();
}

juce::var StepSongActions::result() const
{
    juce::Array<juce::var> flash, history;
    for (int step : flashList)
        flash.add (step);
    for (const auto& e : entries)
    {
        juce::Array<juce::var> on, degree;
        // Only the looped steps are sent, so a pattern with a Notes length of 16 gives 16 values
        // in each array.
        const int loop = std::clamp ((int) e.pattern.lengths[notesLane], 1, kSteps);
        for (int s = 0; s < loop; ++s)
        {
            on.add (e.pattern.on[s]);
            degree.add ((int) e.pattern.degree[s]);
        }
        // The object is reference counted, and the var made from the pointer in history.add takes
        // ownership.
        auto* o = new juce::DynamicObject();
        o->setProperty ("id", e.id);
        o->setProperty ("slot", e.slot);
        o->setProperty ("label", e.label);
        o->setProperty ("on", on);
        o->setProperty ("degree", degree);
        history.add (o);
    }
    auto* o = new juce::DynamicObject();
    o->setProperty ("song", songJson());
    o->setProperty ("flash", flash);
    o->setProperty ("undo", undo.undoDepth());
    o->setProperty ("redo", undo.redoDepth());
    o->setProperty ("history", history);
    return o;
}
} // namespace vx::seq
