/*
 * Runs StepSongActions against a fake processor and checks both the answer and what reached the
 * song. A test sets raw values and the song in ctx, calls runAction with a name and a number, then
 * compares the returned song, flash, undo, redo and history with the fake's counters. The number
 * depends on the action: a lane for dice, an id for recall, 1 for an automatic mutate, -1 for
 * none. Each test gets a new context, so history ids start at 1 and the first seed is the same.
 */
#include "shared/seq/StepSongActions.h"
#include "shared/seq/StepSongJson.h"
#include "tests/seq/StepTestPatterns.h"

#include <gtest/gtest.h>

namespace vx::seq
{
namespace
{
    /** A processor stand-in: counts what the actions ask and commit. */
    class FakeContext : public StepSongContext
    {
    public:
        Song& song() override { return theSong; }
        juce::String& scaleName() override { return name; }
        Raw rawValues() const override { return raw; }
        follow::Followed followedDrums() const override
        {
            ++followAsked;
            return followed;
        }
        double stepBeats() const override
        {
            ++stepAsked;
            return 0.25;
        }
        SeedSource seedSource() const override
        {
            // Asking for the source draws nothing; seeds counts calls of the returned function.
            // The first draw gives 1235 and the second 1236, which makes dice results repeatable.
            // The function holds this, so it must not outlive the context.
            return [this] {
                ++seeds;
                return 1234u + (std::uint32_t) seeds;
            };
        }
        void publish() override
        {
            // Publishing changes the song as well as the count, so song text taken before this
            // call can differ from the song after it.
            theSong.harmonyMode = false;
            ++published;
        }
        std::atomic<int>& songRevision() override { return revision; }
        void setHostDisplayPending() override { hostPending = true; }

        Song theSong;
        juce::String name { "Minor" };
        Raw raw;
        follow::Followed followed;
        // Mutable because the const overrides above count their own calls.
        mutable int followAsked = 0, stepAsked = 0, seeds = 0;
        int published = 0;
        std::atomic<int> revision { 0 };
        bool hostPending = false;
    };

    struct Actions : ::testing::Test
    {
        // Must stay above actions, which is built from it: members are initialised in the order
        // they are declared.
        FakeContext ctx;
        StepSongActions actions { ctx };

        // Needs an answer with a history array. An undefined answer, as an unknown action gives,
        // has none, and the dereference below would be of a null pointer.
        std::vector<int> ids (const juce::var& r) const
        {
            std::vector<int> out;
            for (const auto& e : *r["history"].getArray())
                out.push_back ((int) e["id"]);
            return out;
        }
        juce::String lastLabel (const juce::var& r) const
        {
            const auto* h = r["history"].getArray();
            return h->isEmpty() ? juce::String() : h->getLast()["label"].toString();
        }
    };

    TEST_F (Actions, FreshHistoryAnswer)
    {
        const auto r = actions.runAction ("history", -1);
        EXPECT_EQ (r["song"].toString(), ostin_state::songText (Song(), "Minor"));
        EXPECT_EQ (r["flash"].size(), 0);
        EXPECT_EQ ((int) r["undo"], 0);
        EXPECT_EQ ((int) r["redo"], 0);
        EXPECT_EQ (r["history"].size(), 0);
        EXPECT_EQ (ctx.published, 0);
        EXPECT_EQ (ctx.revision.load(), 0);
        // The object keeps its properties in the order they were set, so this checks the order of
        // the keys in the answer too.
        const char* keys[] { "song", "flash", "undo", "redo", "history" };
        const auto& props = r.getDynamicObject()->getProperties();
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ (props.getName (i).toString(), keys[i]);
    }

    TEST_F (Actions, UnknownActionsAnswerUndefined)
    {
        // Action names are case-sensitive. The counts below show that the seed and the drums are
        // fetched before the name is found to be unknown, yet nothing is published.
        EXPECT_TRUE (actions.runAction ("Dice", -1).isUndefined());
        EXPECT_EQ (ctx.seeds, 1);
        EXPECT_EQ (ctx.followAsked, 1);
        EXPECT_EQ (ctx.published, 0);
    }

    TEST_F (Actions, DiceRecordsBeforeOnlyWhenThePatternChanged)
    {
        // The raw value is cut, not rounded: 2.9 selects slot 2. The copy in the next line gives
        // that slot the steps of the start pattern.
        ctx.raw.pattern = 2.9f;
        ctx.theSong.patterns[2] = ctx.theSong.patterns[0];
        auto r = actions.runAction ("dice", -1);
        EXPECT_EQ (ids (r), (std::vector<int> { 1, 2 }));
        EXPECT_EQ (r["history"][0]["label"].toString(), "Before");
        EXPECT_EQ (r["history"][0]["slot"], juce::var (2));
        // The entry holds 16 steps, the start length of the Notes lane, not all kSteps.
        EXPECT_EQ (r["history"][0]["on"].size(), 16);
        EXPECT_EQ (lastLabel (r), "Acid");
        EXPECT_EQ (r["flash"].size(), 0);
        // 9 is no lane, so the whole pattern is diced again. The slot still equals the last
        // history entry, so just one entry is added and no second "Before".
        r = actions.runAction ("dice", 9);
        EXPECT_EQ (ids (r), (std::vector<int> { 1, 2, 3 }));
        EXPECT_EQ (lastLabel (r), "Acid");
        EXPECT_EQ ((int) r["undo"], 2);
        EXPECT_EQ (ctx.published, 2);
        // The fake's publish() leaves the revision alone, so these two steps come from the actions
        // themselves.
        EXPECT_EQ (ctx.revision.load(), 2);
        EXPECT_TRUE (ctx.hostPending);
        EXPECT_EQ (ctx.stepAsked, 0); // not following
        EXPECT_EQ (r["song"].toString(), ostin_state::songText (ctx.theSong, "Minor"));
    }

    TEST_F (Actions, LaneDiceIsLabelledAlsoWhenLocked)
    {
        // Style 3 labels a whole-pattern dice "Bass"; with a lane given, the label names the lane
        // instead.
        ctx.raw.style = 3.0f;
        auto r = actions.runAction ("dice", 2);
        EXPECT_EQ (lastLabel (r), "Length dice");
        // A locked lane keeps its steps, but the action still counts: one more history entry,
        // giving "Before" and two dice, and one more undo.
        ctx.theSong.patterns[0].laneLocked[lengthLane] = true;
        const Pattern before = ctx.theSong.patterns[0];
        r = actions.runAction ("dice", 2);
        EXPECT_TRUE (sameSteps (before, ctx.theSong.patterns[0]));
        EXPECT_EQ (testing::fingerprint (before), testing::fingerprint (ctx.theSong.patterns[0]));
        EXPECT_EQ (lastLabel (r), "Length dice");
        EXPECT_EQ (r["history"].size(), 3);
        EXPECT_EQ ((int) r["undo"], 2);
        EXPECT_EQ (lastLabel (actions.runAction ("dice", 6)), "CC 1 dice");
    }

    TEST_F (Actions, HistoryKeeps32AndNeverReusesIds)
    {
        // The ids run from 1 to 33. With 32 kept, id 1 falls out and the front is id 2.
        for (int i = 0; i < 33; ++i)
            actions.pushHistory (ctx.theSong.patterns[0], 0, "Mutate");
        ASSERT_EQ (actions.history().size(), 32u);
        EXPECT_EQ (actions.history().front().id, 2);
        // Id 1 is gone, so recall does nothing: no undo step and no publish.
        const auto r = actions.runAction ("recall", 1);
        EXPECT_EQ ((int) r["undo"], 0);
        EXPECT_EQ (ctx.published, 0);
        actions.runAction ("dice", -1);
        EXPECT_EQ (actions.history().back().id, 34); // no Before: the history ends with this pattern
    }

    TEST_F (Actions, RecallWritesIntoTheCurrentSlot)
    {
        // The entry comes from slot 3 while slot 5 is selected. Recall writes to the selected
        // slot, can be undone, and adds no history entry.
        Pattern marked;
        marked.on[7] = true;
        actions.pushHistory (marked, 3, "Before");
        ctx.raw.pattern = 5.0f;
        const auto r = actions.runAction ("recall", 1);
        EXPECT_TRUE (ctx.theSong.patterns[5].on[7]);
        EXPECT_FALSE (ctx.theSong.patterns[3].on[7]);
        EXPECT_EQ ((int) r["undo"], 1);
        EXPECT_EQ (r["history"].size(), 1);
        EXPECT_EQ (ctx.published, 1);
    }

    TEST_F (Actions, AutomaticMutationFlashesWithoutHistory)
    {
        auto r = actions.runAction ("mutate", 1);
        EXPECT_EQ ((int) r["undo"], 1);
        EXPECT_EQ (r["history"].size(), 0);
        ASSERT_GT (r["flash"].size(), 0);
        EXPECT_EQ (r["flash"].size(), actions.flash().size());
        for (const auto& step : *r["flash"].getArray())
            EXPECT_TRUE ((int) step >= 0 && (int) step < kSteps);
        // The automatic mutation left the history empty, so this manual one records a "Before"
        // first.
        r = actions.runAction ("mutate", -1);
        EXPECT_EQ (lastLabel (r), "Mutate");
        EXPECT_EQ (r["history"][0]["label"].toString(), "Before");
        EXPECT_EQ (actions.runAction ("undo", -1)["flash"].size(), 0);
    }

    TEST_F (Actions, UndoRedoMoveWholeSongs)
    {
        for (int i = 0; i < 51; ++i)
        {
            // The remainder keeps the degree within 0 to 24. The song is changed before each push,
            // so the texts hold i = 0 to 50.
            ctx.theSong.patterns[1].degree[0] = (std::uint8_t) (i % 25);
            actions.pushUndo();
        }
        ctx.theSong.patterns[1].degree[0] = 24;
        for (int i = 0; i < 50; ++i)
            ASSERT_EQ ((int) actions.runAction ("undo", -1)["redo"], i + 1);
        EXPECT_EQ (ctx.theSong.patterns[1].degree[0], 1); // the first text was dropped
        const auto published = ctx.published;
        // This undo proves the limit of 50: with 51 texts kept it would still find i = 0. Instead
        // the counts stay and nothing is published.
        auto r = actions.runAction ("undo", -1);
        EXPECT_EQ ((int) r["undo"], 0);
        EXPECT_EQ ((int) r["redo"], 50);
        EXPECT_EQ (ctx.published, published);

        const auto before = actions.songJson();
        actions.runAction ("redo", -1);
        r = actions.runAction ("undo", -1);
        EXPECT_EQ (r["song"].toString(), before);
        // A new edit empties the redo list, which held one song after the undo above.
        actions.runAction ("dice", -1);
        EXPECT_EQ ((int) actions.runAction ("history", -1)["redo"], 0);
    }

    TEST_F (Actions, UndoBringsBackTheScaleNameAndOtherPatterns)
    {
        // The name lives beside the song in the context, so an undo step has to carry both.
        // pushUndo() stores the state before a change and must come first.
        ctx.name = "Weird";
        actions.pushUndo();
        ctx.name = "Other";
        ctx.theSong.patterns[6].on[1] = true;
        actions.runAction ("undo", -1);
        EXPECT_FALSE (ctx.theSong.patterns[6].on[1]);
        EXPECT_EQ (ctx.name, "Weird");
        actions.runAction ("redo", -1);
        EXPECT_TRUE (ctx.theSong.patterns[6].on[1]);
        EXPECT_EQ (ctx.name, "Other");
    }

    TEST_F (Actions, FollowedDiceFitsTheDrums)
    {
        ctx.followed.mode = follow::automatic;
        ctx.raw.style = 3.0f; // Bass: with the kick
        // Row 0 hits on steps 0, 4, 8 and 12 at full velocity. Step 8 is then locked silent below,
        // so the dice may fill the other three but not that one.
        for (int j : { 0, 4, 8, 12 })
        {
            ctx.followed.drums.rows[0].on[j] = true;
            ctx.followed.drums.rows[0].velocity[j] = 1.0f;
        }
        ctx.theSong.patterns[0].stepLocked[notesLane][8] = true;
        ctx.theSong.patterns[0].on[8] = false;
        const auto r = actions.runAction ("dice", -1);
        EXPECT_EQ (ctx.stepAsked, 1);
        const auto& p = ctx.theSong.patterns[0];
        for (int s : { 0, 4, 12 })
        {
            EXPECT_TRUE (p.on[s]) << s;
            if (! p.stepLocked[velocityLane][s])
            {
                EXPECT_GE (p.velocity[s], 0.95f) << s;
            }
        }
        EXPECT_FALSE (p.on[8]);
        EXPECT_EQ (lastLabel (r), "Bass");
        // Frozen: the seed, the draw order and the weighted grooves together.
        EXPECT_EQ (testing::fingerprint (p), 1596291068u);
    }

    TEST_F (Actions, FreeEdition)
    {
        StepSongActions free (ctx, Edition::free);
        ctx.followed.mode = follow::withKick;
        ctx.raw.pattern = 5.0f;
        ctx.raw.style = 4.0f;
        // This edition refuses mutate and recall before a seed is drawn, hence the count of 0.
        EXPECT_TRUE (free.runAction ("mutate", -1).isUndefined());
        EXPECT_TRUE (free.runAction ("recall", 1).isUndefined());
        EXPECT_EQ (ctx.seeds, 0);
        const auto r = free.runAction ("dice", -1);
        EXPECT_EQ (lastLabel (r), "Arp");
        // Slot 5 is selected, but this edition works on slot 0, and it leaves the drums unasked
        // although a follow mode is set.
        EXPECT_EQ (r["history"][0]["slot"], juce::var (0));
        EXPECT_EQ (ctx.followAsked, 0);
        EXPECT_EQ (ctx.stepAsked, 0);
        EXPECT_TRUE (sameSteps (ctx.theSong.patterns[5], Song().patterns[5]));
        // Style 3 is "Bass" in the full edition; here it falls back to "Acid", while style 4 above
        // is kept.
        ctx.raw.style = 3.0f;
        EXPECT_EQ (lastLabel (free.runAction ("dice", -1)), "Acid");
    }

    TEST (StepSameSteps, ToleranceAndLocks)
    {
        Pattern a, b;
        // A difference of 0.0005 passes and one of 0.001 does not; locks are not compared at all.
        b.velocity[3] += 0.0005f;
        b.stepLocked[2][2] = true;
        b.laneLocked[1] = true;
        EXPECT_TRUE (sameSteps (a, b));
        b.lift[7] = 0.001f;
        EXPECT_FALSE (sameSteps (a, b));
        // Copying a back removes the earlier differences, so each check below rests on one change.
        // Step 63 lies beyond the start loop of 16 and still counts.
        b = a;
        b.cc2[63] = 0.502f;
        EXPECT_FALSE (sameSteps (a, b));
        b = a;
        b.lengths[5] = 3;
        EXPECT_FALSE (sameSteps (a, b));
    }
} // namespace
} // namespace vx::seq
