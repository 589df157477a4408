// Message-thread cost of the drum song: the actions on a dense song (each pushes and
// publishes whole-song texts), the song text both ways, the fingerprint and the link tick.

#include "shared/plugin/DrumLink.h"
#include "shared/seq/DrumSongActions.h"
#include "shared/seq/DrumSongJson.h"

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace
{
using namespace vx::seq::drums;

/** Every row of every pattern on at all 64 steps, every lane away from its default. */
DrumSong denseSong()
{
    DrumSong song;
    for (int p = 0; p < kPatternsPerSong; ++p)
        for (int r = 0; r < kRowsPerPattern; ++r)
        {
            auto& row = song.patterns[p].rows[r];
            row.length = kStepsPerRow;
            for (int s = 0; s < kStepsPerRow; ++s)
            {
                row.on[s] = true;
                row.velocity[s] = (float) ((s * 7 + r + p) % 100) / 100.0f;
                row.chance[s] = (float) ((s * 3 + p) % 50 + 50) / 100.0f;
                row.ratchet[s] = (std::uint8_t) (1 + (s + r) % 4);
                row.nudge[s] = (float) ((s + p) % 21 - 10) / 40.0f;
            }
            for (int l = 0; l < 4; ++l)
                row.lift[l] = 0.125f * (float) (l + 1);
        }
    return song;
}

class BenchContext : public DrumSongContext
{
public:
    DrumSong& song() override { return s; }
    Raw rawValues() const override { return { 0.0f, 0.0f, 0.3f, 0.5f, 0.5f }; }
    vx::seq::SeedSource seedSource() const override { return [] { return 77u; }; }
    // What the processor's publish adds to the action: the lifted copy for the audio thread.
    void publish (const juce::String& text) override
    {
        benchmark::DoNotOptimize (text);
        staged = s.lifted();
    }
    std::atomic<int>& songRevision() override { return revision; }
    void setHostDisplayPending() override {}

    DrumSong s = denseSong();
    DrumSong staged;
    std::atomic<int> revision { 0 };
};

void BM_DrumDice (benchmark::State& state)
{
    BenchContext ctx;
    DrumSongActions actions (ctx);
    for (auto _ : state)
    {
        state.PauseTiming();
        ctx.s = denseSong();
        state.ResumeTiming();
        benchmark::DoNotOptimize (actions.runAction ("dice", -1));
    }
}
BENCHMARK (BM_DrumDice)->Unit (benchmark::kMillisecond);

void BM_DrumMutate (benchmark::State& state)
{
    BenchContext ctx;
    DrumSongActions actions (ctx);
    for (auto _ : state)
        benchmark::DoNotOptimize (actions.runAction ("mutate", -1));
}
BENCHMARK (BM_DrumMutate)->Unit (benchmark::kMillisecond);

// Undo and redo in turn, so each step reads a dense song back.
void BM_DrumUndo (benchmark::State& state)
{
    BenchContext ctx;
    DrumSongActions actions (ctx);
    actions.runAction ("mutate", -1);
    bool back = true;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize (actions.runAction (back ? "undo" : "redo", -1));
        back = ! back;
    }
}
BENCHMARK (BM_DrumUndo)->Unit (benchmark::kMillisecond);

void BM_DrumSongFingerprint (benchmark::State& state)
{
    const auto song = denseSong();
    for (auto _ : state)
        benchmark::DoNotOptimize (tambrel_state::songFingerprint (song));
}
BENCHMARK (BM_DrumSongFingerprint)->Unit (benchmark::kMillisecond);

void BM_DrumSongText (benchmark::State& state)
{
    const auto song = denseSong();
    for (auto _ : state)
        benchmark::DoNotOptimize (tambrel_state::songText (song));
}
BENCHMARK (BM_DrumSongText)->Unit (benchmark::kMillisecond);

void BM_DrumSongFromJson (benchmark::State& state)
{
    const auto text = tambrel_state::songText (denseSong());
    for (auto _ : state)
    {
        DrumSong song;
        benchmark::DoNotOptimize (tambrel_state::songFromJson (text, song));
    }
}
BENCHMARK (BM_DrumSongFromJson)->Unit (benchmark::kMillisecond);

/** A link folder of its own for the ticks. */
struct LinkFolder
{
    LinkFolder()
    {
        root = juce::File::createTempFile ("quillmere-bench-drumlink");
        ::setenv ("QUILLMERE_USER_DATA", root.getFullPathName().toRawUTF8(), 1);
    }
    ~LinkFolder() { root.deleteRecursively(); }
    juce::File root;
};

// The link text is built at every 50 ms tick; an unchanged one only refreshes once a second.
void BM_DrumLinkTickUnchanged (benchmark::State& state)
{
    LinkFolder folder;
    const auto song = denseSong();
    vx::plugin::drumlink::Publisher publisher;
    juce::int64 now = 1767000000000;
    const auto text = [&] { return vx::plugin::drumlink::linkText ("0123456789abcdef", "", 0.25, 0.0f, song.patterns[0], song.part); };
    publisher.update ("0123456789abcdef", text, now);
    for (auto _ : state)
        publisher.update ("0123456789abcdef", text, now += 50);
}
BENCHMARK (BM_DrumLinkTickUnchanged)->Unit (benchmark::kMicrosecond);

void BM_DrumLinkTickNewText (benchmark::State& state)
{
    LinkFolder folder;
    const auto song = denseSong();
    vx::plugin::drumlink::Publisher publisher;
    juce::int64 now = 1767000000000;
    int pattern = 0;
    for (auto _ : state)
    {
        pattern = (pattern + 1) % 2;
        publisher.update ("0123456789abcdef",
                          [&] { return vx::plugin::drumlink::linkText ("0123456789abcdef", "", 0.25, 0.0f, song.patterns[pattern], song.part); },
                          now += 50);
    }
}
BENCHMARK (BM_DrumLinkTickNewText)->Unit (benchmark::kMicrosecond);
} // namespace
