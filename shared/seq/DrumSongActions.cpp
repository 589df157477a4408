/*
 * Runs the named edits on the one song that the context owns, changing it in place. runAction
 * reads the parameters and one seed, records the old song where the action is undoable, edits, and
 * then makes a single text that is both published and returned. Undo entries are whole song texts,
 * so undo and redo read a text back into the song. The flash list is emptied at the start of each
 * action and filled by mutate alone.
 */
#include "shared/seq/DrumSongActions.h"

#include "shared/seq/DrumDice.h"
#include "shared/seq/DrumGenerator.h"
#include "shared/seq/DrumSongJson.h"

#include <cmath>

namespace vx::seq::drums
{
namespace
{
    /** A choice index as the parameters give it: truncated, 0..high; a non-finite value is 0. */
    int choiceIndex (float value, int high) noexcept
    {
        // Clamped before the cast, so a huge value cannot overflow the int: 2.9 gives 2 and 1e20
        // gives high, but infinity gives 0.
        return std::isfinite (value) ? (int) std::trunc (std::clamp (value, 0.0f, (float) high)) : 0;
    }

    float unit (float value, float fallback) noexcept
    {
        return std::isfinite (value) ? std::clamp (value, 0.0f, 1.0f) : fallback;
    }

    bool isStoredRow (int i) noexcept { return i >= 0 && i < kRowsPerPattern; }
} // namespace

juce::String DrumSongActions::songJson() const
{
    return tambrel_state::songText (ctx.song());
}

void DrumSongActions::pushUndo()
{
    undo.push (songJson());
}

// Works in voice order and stores the result back in row order. The pattern is kept twice from
// before the change: b in voice order for the lane locks, before in stored order for the flash
// list.
void DrumSongActions::mutate (int p, int rowIndex, float variation, float fill, std::uint32_t seed)
{
    auto& song = ctx.song();
    DrumPattern& pattern = song.patterns[p];
    const DrumPattern before = pattern;
    DrumPattern w = voiceOrdered (pattern, song.part);
    const DrumPattern b = w;
    // rowIndex counts stored rows while w is in voice order, so it goes through part. An index
    // outside 0..7, kAutomatic included, gives -1.
    const int target = isStoredRow (rowIndex) ? (isVoicePermutation (song.part) ? song.part[rowIndex] : rowIndex) : -1;

    const DrumGenerator generator (variation, fill);
    DrumGenerator::Random random (seed);
    // One to eight passes for a variation of 0..1: at 0.3, 2.1 rounds to 2 and gives 3.
    const long count = 1 + std::lroundf (7.0f * generator.variation());
    for (long i = 0; i < count; ++i)
        generator.mutateOnce (w, random, target);
    DrumGenerator::keepLockedLanes (b, w);
    storeVoiceOrdered (w, song.part, pattern);

    for (int r = 0; r < kRowsPerPattern; ++r)
    {
        const Row& was = before.rows[r];
        const Row& now = pattern.rows[r];
        // A step that stays off is not listed even if its velocity or ratchet changed. Row 2, step
        // 5 is entry 133.
        for (int s = 0; s < kStepsPerRow; ++s)
            if (was.on[s] != now.on[s] || (now.on[s] && (was.velocity[s] != now.velocity[s] || was.ratchet[s] != now.ratchet[s])))
                flashList.add (r * kStepsPerRow + s);
    }
}

juce::var DrumSongActions::runAction (const juce::String& action, int index)
{
    flashList.clearQuick();

    const bool isFree = edition == Edition::free;
    const auto raw = ctx.rawValues();
    const int p = isFree ? 0 : choiceIndex (raw.pattern, kPatternsPerSong - 1);
    DiceSettings dice;
    dice.edition = edition;
    dice.style = choiceIndex (raw.style, 7);
    dice.variation = unit (raw.variation, 0.3f);
    dice.fill = unit (raw.fill, 0.5f);
    dice.density = raw.density;
    // The free edition mutates at the variation its dice uses.
    const float variation = dice.effective().variation;

    // Taken before the action is looked at, so "state" uses up a seed as well.
    const auto source = ctx.seedSource();
    const std::uint32_t seed = source ? source() : systemSeed();

    auto& song = ctx.song();
    bool changed = false;
    if (action == "dice")
    {
        // The undo text has to be made before the edit, since the song is changed in place.
        pushUndo();
        DrumGenerator::Random random (seed);
        drums::dice (song, p, index, dice, random);
        changed = true;
    }
    else if (action == "mutate")
    {
        if (index != kAutomatic)
            pushUndo();
        mutate (p, index, variation, dice.fill, seed);
        changed = true;
    }
    else if (action == "clear")
    {
        pushUndo();
        auto& pattern = song.patterns[p];
        // Clearing one row keeps its length but drops its locks and lifts; any index outside 0..7
        // clears the whole pattern, lengths included.
        if (isStoredRow (index))
        {
            Row cleared;
            cleared.length = pattern.rows[index].length;
            pattern.rows[index] = cleared;
        }
        else
            pattern = DrumPattern();
        changed = true;
    }
    else if (action == "copy")
    {
        // Only another stored pattern: the page sends -1 when it gives no index.
        if (index >= 0 && index < kPatternsPerSong && index != p)
        {
            pushUndo();
            song.patterns[index] = song.patterns[p];
            changed = true;
        }
    }
    else if (action == "undo" || action == "redo")
    {
        juce::String text;
        changed = action == "undo" ? undo.undo (songJson(), text) : undo.redo (songJson(), text);
        // A text that cannot be read is used up all the same; the song stays as it was.
        if (changed)
            tambrel_state::songFromJson (text, song, reader);
    }
    else if (action != "state")
        return juce::var::undefined();

    // One text after the change serves the state, the audio thread's copy and the reply.
    const auto text = songJson();
    // "state" and a refused copy skip this and still get a reply. The count rises after the
    // publish, so whoever sees the new number comes after the commit.
    if (changed)
    {
        ctx.publish (text);
        ++ctx.songRevision();
        ctx.setHostDisplayPending();
    }
    return result (text);
}

juce::var DrumSongActions::result (const juce::String& songText) const
{
    juce::Array<juce::var> flash;
    flash.ensureStorageAllocated (flashList.size());
    for (int step : flashList)
        flash.add (step);
    // The returned var takes over the reference-counted object, so nothing here deletes it.
    auto* o = new juce::DynamicObject();
    o->setProperty ("song", songText);
    o->setProperty ("flash", flash);
    o->setProperty ("undo", undo.undoDepth());
    o->setProperty ("redo", undo.redoDepth());
    return o;
}
} // namespace vx::seq::drums
