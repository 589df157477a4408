#pragma once

#include "shared/seq/Edition.h"
#include "shared/seq/SeedSource.h"
#include "shared/seq/StepFollow.h"
#include "shared/seq/StepSong.h"
#include "shared/seq/UndoStacks.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <vector>

namespace vx::seq
{
/** What the step song actions need of the processor that owns the song. */
class StepSongContext
{
public:
    struct Raw
    {
        float pattern = 0.0f, style = 0.0f, variation = 0.3f, density = 0.5f, jitter = 0.5f;
    };

    virtual ~StepSongContext() = default;

    virtual Song& song() = 0;
    virtual juce::String& scaleName() = 0;
    /** The raw values of the pattern, style, variation, density and jitter parameters. */
    virtual Raw rawValues() const = 0;
    /** The follow mode and the followed record; asked at the start of every full-edition action. */
    virtual follow::Followed followedDrums() const = 0;
    /** Our step's length in beats; asked only while drums are followed. */
    virtual double stepBeats() const = 0;
    /** Where each action takes its one seed; empty for JUCE's shared generator. */
    virtual SeedSource seedSource() const { return {}; }
    /** Commits the edited song to the state and to the audio thread. */
    virtual void publish() = 0;
    /** Counted after every change, so the editor can tell new changes from ones it passed on. */
    virtual std::atomic<int>& songRevision() = 0;
    virtual void setHostDisplayPending() = 0;
};

struct HistoryEntry
{
    int id = 0;
    int slot = 0;
    juce::String label;
    Pattern pattern;
};

/** Equal steps, loops and lifts (unit values within 0.0006); locks play no part. */
bool sameSteps (const Pattern& a, const Pattern& b) noexcept;

/** Dice, mutate, undo, redo, recall and history on a step song, with the undo stacks, the
    pattern history and the flash list. Message thread only. */
class StepSongActions
{
public:
    static constexpr int kHistorySize = 32;

    StepSongActions (StepSongContext& context, Edition edition = Edition::full) : ctx (context), edition (edition) {}

    /** The result {song, flash, undo, redo, history}, or undefined for an unknown action. */
    juce::var runAction (const juce::String& action, int index);

    /** Records the whole song before a change (also for undoable page edits). */
    void pushUndo();
    void pushHistory (const Pattern& pattern, int slot, const juce::String& label);
    juce::String songJson() const;

    const juce::Array<int>& flash() const noexcept { return flashList; }
    const std::vector<HistoryEntry>& history() const noexcept { return entries; }
    const UndoStacks& stacks() const noexcept { return undo; }

private:
    void beforeSnapshot (int slot);
    juce::var result() const;

    StepSongContext& ctx;
    Edition edition;
    UndoStacks undo;
    std::vector<HistoryEntry> entries;
    int historyCounter = 1;
    juce::Array<int> flashList;
};
} // namespace vx::seq
