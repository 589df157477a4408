#include "shared/seq/StepSequencer.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <vector>

namespace
{
using namespace vx::seq;

struct Msg
{
    std::int64_t sample;
    int status, data1, data2;
    bool operator== (const Msg& o) const
    {
        return sample == o.sample && status == o.status && data1 == o.data1 && data2 == o.data2;
    }
};

// At 87.890625 bpm and 48 kHz a sample is 2^-15 beat, so every block start is exact.
constexpr double kExactTempo = 87.890625;

/** Drives an engine as the callback does: blocks from a running position, each split at the
    given inner points. */
struct Rig
{
    StepSequencer engine;
    Settings settings;
    std::vector<Msg> out;
    double tempo = kExactTempo;
    int pattern = 0, transpose = 0;
    bool muted = false;

    Rig() { engine.reset (48000.0); }

    void block (std::int64_t start, int n, const std::vector<int>& splits = {}, bool playing = true, double beat = -1.0)
    {
        StepSequencer::Segment seg;
        seg.settings = &settings;
        seg.position = beat >= 0.0 ? beat : (double) start * tempo / (60.0 * 48000.0);
        seg.tempo = tempo;
        seg.playing = playing;
        seg.transpose = transpose;
        seg.muted = muted;
        seg.pattern = pattern;
        auto sink = [&] (int offset, int status, int a, int b) { out.push_back ({ start + seg.done + offset, status, a, b }); };
        const auto emit = StepSequencer::Emitter::of (sink);
        for (int s : splits)
            engine.renderTo (s, seg, emit);
        engine.renderTo (n, seg, emit);
    }

    std::vector<Msg> notes() const
    {
        std::vector<Msg> r;
        for (const auto& m : out)
            if ((m.status & 0xE0) == 0x80)
                r.push_back (m);
        return r;
    }
};

/** A busy song: ties, ratchets, chance, octaves, both controller lanes, odd loop lengths. */
Song busySong()
{
    Song song;
    auto& p = song.patterns[0];
    for (int s = 0; s < kSteps; ++s)
    {
        p.on[s] = s % 3 != 1;
        p.degree[s] = (std::uint8_t) ((s * 5) % 9);
        p.velocity[s] = 0.3f + 0.05f * (float) (s % 11);
        p.length[s] = s % 7 == 0 ? 1.0f : 0.3f + 0.1f * (float) (s % 5);
        p.chance[s] = s % 4 == 3 ? 0.5f : 1.0f;
        p.octave[s] = (std::int8_t) (s % 5 == 0 ? 1 : 0);
        p.ratchet[s] = (std::int8_t) (s % 6 == 2 ? 3 : 1);
        p.cc1[s] = (float) (s % 8) / 8.0f;
        p.cc2[s] = s % 2 == 0 ? -1.0f : 0.25f;
    }
    const int lengths[kLanes] { 13, 7, 11, 16, 5, 9, 6, 10 };
    for (int l = 0; l < kLanes; ++l)
        p.lengths[l] = lengths[l];
    for (auto& shown : song.shown)
        shown = true;
    return song;
}

void expectPaired (const std::vector<Msg>& notes)
{
    std::map<int, int> held;
    for (const auto& m : notes)
    {
        const int delta = (m.status & 0xF0) == 0x90 ? 1 : -1;
        held[m.data1] += delta;
        ASSERT_GE (held[m.data1], 0) << "note-off without its note-on at " << m.sample;
        ASSERT_LE (held[m.data1], 1) << "note " << m.data1 << " started twice at " << m.sample;
    }
}

TEST (StepSequencer, RandomBlockSeamsGiveTheEventsOfOneLongRender)
{
    const std::int64_t total = 16 * 4 * 32768; // 16 bars
    for (int direction = 0; direction < 4; ++direction)
    {
        SCOPED_TRACE (direction);
        Rig whole, split;
        for (auto* r : { &whole, &split })
        {
            r->engine.song = busySong().lifted();
            r->settings.swing = 0.6f;
            r->settings.gate = 1.4f;
            r->settings.direction = direction;
        }
        whole.block (0, (int) total);

        std::mt19937 random (1234u + (unsigned) direction);
        for (std::int64_t at = 0; at < total;)
        {
            const int n = (int) std::min<std::int64_t> (std::uniform_int_distribution<int> (1, 2048) (random), total - at);
            std::vector<int> splits;
            // Incoming notes split a block further.
            for (int cut = std::uniform_int_distribution<int> (0, 4) (random); cut > 0; --cut)
                splits.push_back (std::uniform_int_distribution<int> (0, n) (random));
            std::sort (splits.begin(), splits.end());
            split.block (at, n, splits);
            at += n;
        }
        ASSERT_GT (whole.notes().size(), 300u);
        EXPECT_EQ (whole.out, split.out);
        expectPaired (whole.notes());
    }
}

TEST (StepSequencer, JumpAboveAOneSixtyFourthReleasesAndRestartsWhileSmallGapsBridge)
{
    struct Case
    {
        double gap;
        bool restarts;
    };
    for (const Case c : { Case { 1.0 / 128.0, false }, Case { 1.0 / 32.0, true } })
    {
        SCOPED_TRACE (c.gap);
        Rig r;
        r.tempo = 120.0;
        for (int s = 0; s < kSteps; ++s)
            r.engine.song.patterns[0].length[s] = 1.0f; // every note tied: it sounds across the seam
        r.engine.song.patterns[0].lengths[0] = 16;
        for (int s = 0; s < 16; ++s)
            r.engine.song.patterns[0].on[s] = true;
        r.block (0, 6000, {}, true, 0.0); // 0 .. 0.25 beat: step 0 sounds
        r.out.clear();
        r.block (6000, 100, {}, true, 0.25 + c.gap);
        int offs = 0;
        for (const auto& m : r.out)
            offs += (m.status & 0xF0) == 0x80;
        EXPECT_EQ (offs, c.restarts ? 1 : 0);
        if (! c.restarts)
            EXPECT_EQ (r.engine.lastBeat, 0.25 + c.gap + 100 * 120.0 / 2880000.0);
    }
}

TEST (StepSequencer, LaneIndexDirections)
{
    const auto walk = [] (int L, int direction, int count) {
        std::vector<int> v;
        for (int k = 0; k < count; ++k)
            v.push_back (StepSequencer::laneIndex (L, k, direction));
        return v;
    };
    EXPECT_EQ (walk (5, 2, 10), (std::vector<int> { 0, 1, 2, 3, 4, 3, 2, 1, 0, 1 }));
    EXPECT_EQ (walk (1, 2, 3), (std::vector<int> { 0, 0, 0 }));
    EXPECT_EQ (walk (4, 1, 5), (std::vector<int> { 3, 2, 1, 0, 3 }));
    EXPECT_EQ (StepSequencer::laneIndex (4, -3, 0), 0);
    // Random: the same step counter gives the same index in every lane of one length.
    for (int k = 0; k < 40; ++k)
        EXPECT_EQ (StepSequencer::laneIndex (16, k, 3), StepSequencer::laneIndex (16, k + 0, 3));
    EXPECT_NE (walk (16, 3, 16), walk (16, 0, 16));
}

/** One note at step 0 of a plain song, with the given tweak; the messages of the first beats. */
std::vector<Msg> render (const std::function<void (Rig&)>& tweak, int samples = 48000)
{
    Rig r;
    r.tempo = 120.0;
    auto& p = r.engine.song.patterns[0];
    for (int s = 0; s < kSteps; ++s)
        p.on[s] = false;
    p.on[0] = true;
    tweak (r);
    r.block (0, samples, {}, true, 0.0);
    return r.out;
}

TEST (StepSequencer, StepRulesTable)
{
    // 120 bpm at 48 kHz: 24000 samples a beat.
    // Swing 1 at 1/16: the odd step is 0.125 beat late; its span is 0.125, the even one's 0.375.
    auto swung = render ([] (Rig& r) {
        r.settings.swing = 1.0f;
        r.engine.song.patterns[0].on[1] = true;
        r.engine.song.patterns[0].length[0] = 0.5f;
        r.engine.song.patterns[0].length[1] = 0.5f;
    });
    ASSERT_EQ (swung.size(), 4u);
    EXPECT_EQ (swung[0].sample, 0);
    EXPECT_EQ (swung[1].sample, 4500);          // 0.375 * 0.5 beat
    EXPECT_EQ (swung[2].sample, 9000);          // 0.25 + 0.125
    EXPECT_EQ (swung[3].sample, 9000 + 1500);   // 0.125 * 0.5

    // Gate 2 with length 0.2 stretches the note to 0.985 of its span; gate 0.1 to 0.05.
    for (const auto& [gate, end] : { std::pair { 2.0f, 5910 }, std::pair { 0.1f, 300 } })
    {
        auto gated = render ([g = gate] (Rig& r) {
            r.settings.gate = g;
            r.engine.song.patterns[0].length[0] = 0.2f;
        });
        ASSERT_EQ (gated.size(), 2u);
        EXPECT_EQ (gated[1].sample, end) << gate;
    }

    // Degree 7 in a 7-note scale is the root an octave up; degree 9 the same.
    for (int degree : { 7, 9 })
    {
        auto high = render ([degree] (Rig& r) { r.engine.song.patterns[0].degree[0] = (std::uint8_t) degree; });
        EXPECT_EQ (high[0].data1, 48) << degree;
    }

    // Ratchet 3 plays three hits only with the Ratchet lane shown.
    for (bool shown : { false, true })
    {
        auto hits = render ([shown] (Rig& r) {
            r.engine.song.patterns[0].ratchet[0] = 3;
            r.engine.song.shown[ratchetLane] = shown;
        });
        int ons = 0;
        for (const auto& m : hits)
            ons += (m.status & 0xF0) == 0x90;
        EXPECT_EQ (ons, shown ? 3 : 1);
        if (shown)
        {
            EXPECT_EQ (hits[2].sample, 2000); // a third of the 0.25-beat span
            EXPECT_EQ (hits[1].sample, 1000); // each hit lasts half its sub-step
        }
    }

    // A tied note with equal notes sends nothing new; a different one starts before the old ends.
    auto tiedSame = render ([] (Rig& r) {
        auto& p = r.engine.song.patterns[0];
        p.on[1] = true;
        p.length[0] = 1.0f;
        p.length[1] = 0.5f;
    });
    ASSERT_EQ (tiedSame.size(), 2u);
    EXPECT_EQ (tiedSame[1].sample, 6000 + 3000);
    auto legato = render ([] (Rig& r) {
        auto& p = r.engine.song.patterns[0];
        p.on[1] = true;
        p.degree[1] = 1;
        p.length[0] = 1.0f;
    });
    ASSERT_GE (legato.size(), 3u);
    EXPECT_EQ (legato[1].status, 0x90);
    EXPECT_EQ (legato[2].status, 0x80);
    EXPECT_EQ (legato[1].sample, legato[2].sample);

    // A controller value that stays sends once; a negative one sends nothing.
    auto ccs = render ([] (Rig& r) {
        r.engine.song.shown[cc1Lane] = true;
        for (int s = 0; s < kSteps; ++s)
            r.engine.song.patterns[0].cc1[s] = s < 2 ? -1.0f : 0.5f;
    });
    int controllers = 0;
    for (const auto& m : ccs)
        controllers += (m.status & 0xF0) == 0xB0 && m.data1 == 74 && m.data2 == 64;
    EXPECT_EQ (controllers, 1);
}

TEST (StepSequencer, ChainSlotsAreWholeBars)
{
    struct Case
    {
        double stepBeats;
        int length[3];
        int patternAt[3]; // the pattern playing at beats 3.5, 7.5 and 11.5
    };
    for (const Case c : { Case { 0.25, { 16, 12, 5 }, { 0, 1, 2 } }, Case { 0.5, { 16, 12, 5 }, { 0, 0, 1 } } })
    {
        SCOPED_TRACE (c.stepBeats);
        Rig r;
        r.tempo = 120.0;
        r.settings.stepBeats = c.stepBeats;
        r.settings.chainLength = 3;
        for (int i = 0; i < 3; ++i)
            r.engine.song.patterns[i].lengths[notesLane] = c.length[i];
        for (int i = 0; i < 3; ++i)
        {
            const double beat = 3.5 + 4.0 * i;
            r.block (0, 48, {}, true, beat);
            EXPECT_EQ (r.engine.playingPattern, c.patternAt[i]) << beat;
        }
    }
    // 1/8: slots of 8, 8 and 4 beats: beat 16.1 is in the third, 20.1 back in the first.
    Rig r;
    r.tempo = 120.0;
    r.settings.stepBeats = 0.5;
    r.settings.chainLength = 3;
    const int lengths[3] { 16, 12, 5 };
    for (int i = 0; i < 3; ++i)
        r.engine.song.patterns[i].lengths[notesLane] = lengths[i];
    r.block (0, 480, {}, true, 16.0);
    EXPECT_EQ (r.engine.playingPattern, 2);
    r.block (0, 480, {}, true, 20.0);
    EXPECT_EQ (r.engine.playingPattern, 0);
}

TEST (StepSequencer, ChannelChangeReleasesOnTheOldChannelFirst)
{
    Rig r;
    r.tempo = 120.0;
    r.engine.song.patterns[0].length[0] = 1.0f; // still sounding at the change
    r.block (0, 100, {}, true, 0.0);
    r.out.clear();
    r.settings.channel = 5;
    r.block (100, 100);
    ASSERT_FALSE (r.out.empty());
    EXPECT_EQ (r.out[0].status, 0x80);
    for (size_t i = 1; i < r.out.size(); ++i)
        EXPECT_EQ (r.out[i].status & 0x0F, 4);
}

TEST (StepSequencer, StoppingAndRunOffReleaseEverything)
{
    for (bool stop : { true, false })
    {
        Rig r;
        r.tempo = 120.0;
        r.engine.song.patterns[0].length[0] = 1.0f;
        r.block (0, 100, {}, true, 0.0);
        r.out.clear();
        if (stop)
            r.block (100, 100, {}, false, 0.0);
        else
        {
            r.settings.run = false;
            r.block (100, 100);
        }
        ASSERT_EQ (r.out.size(), 1u);
        EXPECT_EQ (r.out[0].status, 0x80);
        EXPECT_EQ (r.engine.currentStep, -1);
    }
}
} // namespace
