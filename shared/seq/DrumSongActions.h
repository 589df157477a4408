#pragma once

#include "shared/seq/DrumSong.h"
#include "shared/seq/Edition.h"
#include "shared/seq/FlatJson.h"
#include "shared/seq/SeedSource.h"
#include "shared/seq/UndoStacks.h"

#include <juce_core/juce_core.h>

#include <atomic>

namespace vx::seq::drums
{
/** What the drum song actions need of the processor that owns the song. */
class DrumSongContext
{
public:
    /** The raw values of the pattern, style, variation, fill and density parameters. */
    struct Raw
    {
        float pattern = 0.0f, style = 0.0f, variation = 0.3f, fill = 0.5f, density = 0.5f;
    };

    virtual ~DrumSongContext() = default;

    virtual DrumSong& song() = 0;
    virtual Raw rawValues() const = 0;
    /** Where each action takes its one seed; empty for JUCE's shared generator. */
    virtual SeedSource seedSource() const { return {}; }
    /** Commits the edited song, whose one-line text is given, to the state and to the audio
        thread. */
    virtual void publish (const juce::String& songText) = 0;
    /** Counted after every change, so the editor can tell new changes from ones it passed on. */
    virtual std::atomic<int>& songRevision() = 0;
    virtual void setHostDisplayPending() = 0;
};

/** Dice, mutate, clear, copy, undo and redo on a drum song, with the undo stacks and the flash
    list. The free edition works on pattern 1 and mutates at the default variation, as its
    dice does. Message thread only. */
class DrumSongActions
{
public:
    /** The automatic mutation's index: rows chosen by weight, no undo entry. */
    static constexpr int kAutomatic = 1000;

    DrumSongActions (DrumSongContext& context, Edition edition = Edition::full) : ctx (context), edition (edition) {}

    /** The result {song, flash, undo, redo}, or undefined for an unknown action. */
    juce::var runAction (const juce::String& action, int index);

    /** Records the whole song before a change (also for undoable page edits and learned notes). */
    void pushUndo();
    juce::String songJson() const;

    /** Flash entries are row x 64 + step of the steps the last "mutate" changed. */
    const juce::Array<int>& flash() const noexcept { return flashList; }
    void clearFlash() noexcept { flashList.clearQuick(); }
    const UndoStacks& stacks() const noexcept { return undo; }
    UndoStacks& stacks() noexcept { return undo; }

private:
    juce::var result (const juce::String& songText) const;
    void mutate (int p, int index, float variation, float fill, std::uint32_t seed);

    DrumSongContext& ctx;
    Edition edition;
    UndoStacks undo;
    juce::Array<int> flashList;
    FlatJson reader;
};
} // namespace vx::seq::drums
