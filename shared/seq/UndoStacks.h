#pragma once

#include <juce_core/juce_core.h>

namespace vx::seq
{
/** A sequencer's undo and redo stacks of whole-song texts, oldest first. Only push is
    bounded: undo and redo move one text between the stacks, so together they never hold
    more than the bound. Message thread only. */
class UndoStacks
{
public:
    explicit UndoStacks (int maximumDepth = 50) : limit (maximumDepth) {}

    /** Records the song before a change; forgets the redo stack. */
    void push (const juce::String& songText)
    {
        undoTexts.add (songText);
        while (undoTexts.size() > limit)
            undoTexts.remove (0);
        redoTexts.clear();
    }

    /** When there is a text to step to, files current on the other stack and hands it out. */
    bool undo (const juce::String& current, juce::String& text) { return step (undoTexts, redoTexts, current, text); }
    bool redo (const juce::String& current, juce::String& text) { return step (redoTexts, undoTexts, current, text); }

    int undoDepth() const noexcept { return undoTexts.size(); }
    int redoDepth() const noexcept { return redoTexts.size(); }

private:
    static bool step (juce::StringArray& source, juce::StringArray& target, const juce::String& current, juce::String& text)
    {
        if (source.isEmpty())
            return false;
        target.add (current);
        text = source[source.size() - 1];
        source.remove (source.size() - 1);
        return true;
    }

    int limit;
    juce::StringArray undoTexts, redoTexts;
};
} // namespace vx::seq
