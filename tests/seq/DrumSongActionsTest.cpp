/*
 * Drives DrumSongActions by action name and index, then checks the object it returns (song, flash,
 * undo, redo) against what reached its context. FakeContext owns the song that the actions edit in
 * place, supplies a countable seed sequence and records publishes, the revision and the host flag.
 * An edit has to change the song first and publish afterwards, since publish compares its text
 * with the song at that moment. The fixture starts with three random patterns from a fixed seed
 * and leaves the other patterns at their default, so runs repeat exactly.
 */
#include "shared/seq/DrumSongActions.h"
#include "shared/seq/DrumSongJson.h"
#include "tests/seq/DrumTestPatterns.h"

#include <gtest/gtest.h>

#include <random>

namespace vx::seq::drums
{
namespace
{
    using testing::samePattern;

    /** A processor stand-in: counts what the actions ask and commit. */
    class FakeContext : public DrumSongContext
    {
    public:
        DrumSong& song() override { return theSong; }
        Raw rawValues() const override { return raw; }
        SeedSource seedSource() const override
        {
            // The first seed drawn is 4322 and the next 4323, so two fresh contexts hand out the
            // same sequence. The lambda captures this, so the context must outlive the source.
            return [this] { return 4321u + (std::uint32_t) ++seeds; };
        }
        void publish (const juce::String& text) override
        {
            // Fails if the actions publish before the edit is in theSong, or publish a text made
            // from an older song.
            EXPECT_EQ (text, tambrel_state::songText (theSong));
            ++published;
            publishedText = text;
        }
        std::atomic<int>& songRevision() override { return revision; }
        void setHostDisplayPending() override { hostPending = true; }

        DrumSong theSong;
        Raw raw;
        mutable int seeds = 0;
        int published = 0;
        juce::String publishedText;
        std::atomic<int> revision { 0 };
        bool hostPending = false;
    };

    struct DrumActions : ::testing::Test
    {
        DrumActions()
        {
            std::mt19937 g (99);
            for (int p = 0; p < 3; ++p)
                ctx.theSong.patterns[p] = testing::randomPattern (g);
        }

        /** Nothing moved: song, stacks, publish and counter as they were. */
        void expectUntouched (const juce::var& r, const juce::String& songBefore, int undoBefore, int publishedBefore)
        {
            EXPECT_EQ (r["song"].toString(), songBefore);
            EXPECT_EQ ((int) r["undo"], undoBefore);
            EXPECT_EQ (ctx.published, publishedBefore);
            // The publish count serves for the revision too, because both start at 0 and rise
            // together on a change.
            EXPECT_EQ (ctx.revision.load(), publishedBefore);
        }

        FakeContext ctx;
        // Declared after ctx because members are built in order of declaration: the context must
        // exist before the actions are constructed from it, and it is destroyed after them.
        DrumSongActions actions { ctx };
    };

    TEST_F (DrumActions, StateReportsAndUnknownActionsAnswerUndefined)
    {
        const auto text = actions.songJson();
        const auto r = actions.runAction ("state", 3);
        ASSERT_TRUE (r.isObject());
        const auto* o = r.getDynamicObject();
        // The count and the names at both ends pin the layout of the answer, not just the presence
        // of its keys.
        ASSERT_EQ (o->getProperties().size(), 4);
        EXPECT_EQ (o->getProperties().getName (0).toString(), "song");
        EXPECT_EQ (o->getProperties().getName (3).toString(), "redo");
        EXPECT_EQ (r["song"].toString(), text);
        EXPECT_EQ (r["flash"].size(), 0);
        EXPECT_EQ ((int) r["undo"], 0);
        EXPECT_EQ ((int) r["redo"], 0);

        // The mutation runs first so that the next checks have something to lose: the unknown
        // action must empty the flash yet leave the publish count at 1. The capital in "Dice"
        // shows that names are matched by case.
        actions.runAction ("mutate", 0);
        EXPECT_TRUE (actions.runAction ("Dice", -1).isUndefined());
        EXPECT_TRUE (actions.flash().isEmpty());
        EXPECT_EQ (ctx.published, 1);
        EXPECT_EQ (ctx.seeds, 3); // one seed a call, whatever the action
    }

    TEST_F (DrumActions, EveryChangeIsPublishedCountedAndUndoable)
    {
        for (const char* action : { "dice", "mutate", "clear", "copy" })
        {
            SCOPED_TRACE (action);
            const auto before = actions.songJson();
            const int published = ctx.published;
            // The context can set this flag but never lowers it, so it is reset here to make the
            // action raise it again.
            ctx.hostPending = false;
            const auto r = actions.runAction (action, 5);
            EXPECT_EQ (ctx.published, published + 1);
            EXPECT_EQ (ctx.revision.load(), ctx.published);
            EXPECT_TRUE (ctx.hostPending);
            EXPECT_EQ (ctx.publishedText, r["song"].toString());
            // Undo and redo publish as well, so the loop compares counts with the value read at
            // its top. The closing redo leaves the edit in place, and the next action starts from
            // that song.
            const auto undone = actions.runAction ("undo", -1);
            EXPECT_EQ (undone["song"].toString(), before);
            EXPECT_EQ ((int) undone["redo"], 1);
            EXPECT_EQ (actions.runAction ("redo", -1)["song"].toString(), r["song"].toString());
        }
        EXPECT_EQ (actions.runAction ("dice", -1)["flash"].size(), 0);
    }

    TEST_F (DrumActions, StacksHoldFiftyAndAnEditForgetsRedo)
    {
        std::vector<juce::String> texts;
        for (int i = 0; i < 51; ++i)
        {
            // texts[i] is the song just before dice number i + 1, which is the state that undoing
            // that dice has to bring back.
            texts.push_back (actions.songJson());
            actions.runAction ("dice", -1);
        }
        EXPECT_EQ (actions.stacks().undoDepth(), 50);
        // The first undo returns texts[50] and the fiftieth texts[1]. With 51 edits on a stack of
        // 50, texts[0] was pushed out and can't be reached.
        for (int i = 50; i >= 1; --i)
            EXPECT_EQ (actions.runAction ("undo", -1)["song"].toString(), texts[(size_t) i]);
        const int published = ctx.published;
        const auto r = actions.runAction ("undo", -1);
        EXPECT_EQ ((int) r["undo"], 0);
        EXPECT_EQ ((int) r["redo"], 50);
        EXPECT_EQ (ctx.published, published); // the oldest is gone: nothing to step to

        // One redo leaves 49 texts on the redo stack, so the clear that follows has something to
        // drop. A redo on the emptied stack then returns the song unchanged.
        actions.runAction ("redo", -1);
        actions.runAction ("clear", 2);
        EXPECT_EQ (actions.stacks().redoDepth(), 0);
        const auto text = actions.songJson();
        EXPECT_EQ (actions.runAction ("redo", -1)["song"].toString(), text);
    }

    TEST_F (DrumActions, CopyOnlyOntoAnotherStoredPattern)
    {
        // The raw value is cut down to index 2, not rounded to 3, which the successful copy below
        // confirms by its source.
        ctx.raw.pattern = 2.9f; // pattern 3
        // Three of these lie outside 0 to 7, and 2 is the source pattern itself. A refused copy
        // leaves no undo entry and publishes nothing.
        for (int index : { -1, 8, 2, 1000 })
        {
            SCOPED_TRACE (index);
            const auto before = actions.songJson();
            expectUntouched (actions.runAction ("copy", index), before, 0, 0);
        }
        actions.runAction ("copy", 6);
        EXPECT_TRUE (samePattern (ctx.theSong.patterns[6], ctx.theSong.patterns[2]));
        EXPECT_EQ (actions.stacks().undoDepth(), 1);
    }

    TEST_F (DrumActions, ClearKeepsARowsLengthButNotAPatterns)
    {
        ctx.raw.pattern = 1.0f;
        auto& pattern = ctx.theSong.patterns[1];
        pattern.rows[3].length = 12;
        pattern.rows[3].locked = true;
        pattern.rows[5].length = 24;
        actions.runAction ("clear", 3);
        // A lock doesn't protect the row from clear: the locked row 3 must come back as a default
        // row that kept just its length of 12. Row 5 isn't the one named, so its 24 stays until
        // index -1 resets the whole pattern.
        Row expected;
        expected.length = 12;
        EXPECT_TRUE (testing::sameRow (pattern.rows[3], expected));
        EXPECT_EQ (pattern.rows[5].length, 24);
        actions.runAction ("clear", -1);
        EXPECT_TRUE (samePattern (pattern, DrumPattern()));
    }

    TEST_F (DrumActions, MutationFlashesWhatItChangedAndTheAutomaticOneKeepsNoUndo)
    {
        ctx.raw.variation = 1.0f; // eight mutations
        ctx.raw.pattern = 0.0f;
        for (int round = 0; round < 20; ++round)
        {
            // A copy, since the mutation changes the stored pattern in place; after can be a
            // reference for the same reason.
            const DrumPattern before = ctx.theSong.patterns[0];
            const auto r = actions.runAction ("mutate", DrumSongActions::kAutomatic);
            const auto& after = ctx.theSong.patterns[0];
            juce::Array<int> expected;
            for (int row = 0; row < kRowsPerPattern; ++row)
                for (int s = 0; s < kStepsPerRow; ++s)
                {
                    const auto& a = before.rows[row];
                    const auto& b = after.rows[row];
                    // A step flashes if it was switched on or off, or if it is on and its velocity
                    // or ratchet moved. A new velocity on a silent step doesn't count. Row 2, step
                    // 5 is reported as 2 x 64 + 5 = 133, and the list runs in row, then step
                    // order.
                    if (a.on[s] != b.on[s] || (b.on[s] && (a.velocity[s] != b.velocity[s] || a.ratchet[s] != b.ratchet[s])))
                        expected.add (row * kStepsPerRow + s);
                }
            EXPECT_EQ (actions.flash(), expected);
            EXPECT_EQ (r["flash"].size(), expected.size());
            EXPECT_EQ ((int) r["undo"], 0);
        }
        EXPECT_EQ (ctx.published, 20);
        EXPECT_FALSE (actions.flash().isEmpty());
        // Any depth left by the 20 automatic rounds would show here: one ordinary mutation must
        // bring the stack to exactly 1.
        actions.runAction ("mutate", 4);
        EXPECT_EQ (actions.stacks().undoDepth(), 1);
    }

    TEST_F (DrumActions, AnUnreadableUndoTextIsUsedUpAndStillPublished)
    {
        // Pushed straight onto the stack, as the actions store song texts that can be read back.
        // The undo still takes the entry off and puts the current song on the redo stack, so the
        // depths swap from 1 and 0 to 0 and 1.
        actions.stacks().push ("[not a song");
        const auto before = actions.songJson();
        const auto r = actions.runAction ("undo", -1);
        EXPECT_EQ (r["song"].toString(), before);
        EXPECT_EQ ((int) r["undo"], 0);
        EXPECT_EQ ((int) r["redo"], 1);
        EXPECT_EQ (ctx.published, 1);
        EXPECT_EQ (ctx.revision.load(), 1);
    }

    TEST_F (DrumActions, SameSeedSameResult)
    {
        FakeContext other;
        // Both contexts also start with their seed count at 0 and the same raw values, so each
        // pair of calls draws equal seeds.
        other.theSong = ctx.theSong;
        DrumSongActions twin (other);
        for (const char* action : { "dice", "mutate", "dice" })
            EXPECT_EQ (actions.runAction (action, -1)["song"].toString(), twin.runAction (action, -1)["song"].toString());
    }

    TEST_F (DrumActions, FreeEditionWorksOnPatternOneAtTheDefaultVariation)
    {
        FakeContext full, free;
        full.theSong = free.theSong = ctx.theSong;
        full.raw.pattern = 0.0f;
        full.raw.variation = 0.3f;
        // The free edition must ignore pattern 4 and variation 1 here and act like the full one on
        // pattern 0 at 0.3. The style is equal on both sides so that it can't cause a difference.
        free.raw.pattern = 4.0f;
        free.raw.variation = 1.0f;
        free.raw.style = 2.0f;
        full.raw.style = 2.0f;
        DrumSongActions fullActions (full), freeActions (free, Edition::free);
        for (const char* action : { "mutate", "dice", "clear", "copy" })
        {
            SCOPED_TRACE (action);
            EXPECT_EQ (freeActions.runAction (action, 3)["song"].toString(), fullActions.runAction (action, 3)["song"].toString());
        }
        // Pattern index 4 is the one the raw value named, so an edit that followed it would show
        // here.
        EXPECT_TRUE (samePattern (free.theSong.patterns[4], ctx.theSong.patterns[4]));
    }
} // namespace
} // namespace vx::seq::drums
