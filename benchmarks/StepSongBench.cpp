// Message-thread cost of the step song: a followed dice (the link folder read at every
// action), the link listing, the song JSON both ways and the fingerprint.

#include "shared/plugin/DrumLink.h"
#include "shared/seq/StepSongActions.h"
#include "shared/seq/StepSongJson.h"

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace
{
using namespace vx::seq;

/** A link folder of its own with 8 live files and, when asked, 100 resting ones. */
struct LinkFolder
{
    // Only one of these should live at a time: the environment variable belongs to the whole
    // process, so a second instance would redirect the first one's folder.
    explicit LinkFolder (int stale)
    {
        root = juce::File::createTempFile ("quillmere-bench-link");
        ::setenv ("QUILLMERE_USER_DATA", root.getFullPathName().toRawUTF8(), 1);
        vx::plugin::drumlink::folder().createDirectory();
        const auto now = juce::Time::currentTimeMillis();
        for (int i = 0; i < 8 + stale; ++i)
        {
            juce::String rows;
            for (int r = 0; r < 8; ++r)
                rows << (r ? "," : "") << "{\"length\":16,\"on\":\"x...x...x...x..x\",\"velocity\":[1,0.75,0.75,0.75,1,0.75,0.75,0.75,1,0.75,0.75,0.75,1,0.75,0.75,0.8]}";
            // The leading 1 keeps every id at sixteen hex digits, as toHexString does not pad: i =
            // 10 gives 100000000000000a.
            const auto id = juce::String::toHexString ((juce::int64) 0x1000000000000000LL + i);
            const auto file = vx::plugin::drumlink::folder().getChildFile (id + ".json");
            file.replaceWithText ("{\"id\":\"" + id + "\",\"name\":\"Tambrel " + juce::String (i) + "\",\"rate\":0.25,\"swing\":0,\"rows\":[" + rows + "]}");
            // Set after the text is written, since writing would renew the time. Files 0 to 7 get
            // the current time, the rest one 6000 ms earlier.
            file.setLastModificationTime (juce::Time (now - (i < 8 ? 0 : 6000)));
        }
    }
    ~LinkFolder() { root.deleteRecursively(); }
    juce::File root;
};

class BenchContext : public StepSongContext
{
public:
    Song& song() override { return s; }
    juce::String& scaleName() override { return name; }
    Raw rawValues() const override { return {}; }
    // The name matches the file LinkFolder writes for i = 3. Nothing is kept here, so each call
    // looks the drums up again.
    follow::Followed followedDrums() const override { return follow::followedDrums (R"({"on":true,"mode":1,"name":"Tambrel 3"})"); }
    double stepBeats() const override { return 0.25; }
    // A constant seed, so the passes do not differ by their random draws.
    SeedSource seedSource() const override { return [] { return 77u; }; }
    // Builds the full song text, so an action that publishes carries that cost in its time.
    void publish() override { benchmark::DoNotOptimize (ostin_state::songText (s, name)); }
    std::atomic<int>& songRevision() override { return revision; }
    void setHostDisplayPending() override {}

    // Handed out by reference, so what an action changes is still there for the next one.
    Song s;
    juce::String name { "Minor" };
    std::atomic<int> revision { 0 };
};

// Fills every pattern by arithmetic instead of random draws, so all the song benchmarks get
// identical data on every run.
Song fullSong()
{
    Song song;
    for (int p = 0; p < kPatterns; ++p)
        for (int i = 0; i < kSteps; ++i)
        {
            // Every third step is on, shifted by the pattern: pattern 0 has steps 0, 3, 6 and
            // pattern 1 has 2, 5, 8.
            song.patterns[p].on[i] = (i + p) % 3 == 0;
            // Stays within 0 to 24: step 4 of pattern 0 gives 28 % 25 = 3.
            song.patterns[p].degree[i] = (std::uint8_t) ((i * 7 + p) % 25);
            // Spans 0 to 1 inclusive, mostly as long fractions: step 8 gives 4 / 99, step 23 gives
            // 99 / 99.
            song.patterns[p].velocity[i] = (float) ((i * 13) % 100) / 99.0f;
            // Every fourth step gets a root from 0 to 11, the others 255, which lies outside that
            // range.
            song.harmony[p].root[i] = (std::uint8_t) (i % 4 == 0 ? (i + p) % 12 : 255);
        }
    return song;
}

void BM_FollowedDice (benchmark::State& state)
{
    // Declared first so the link files exist before any action runs, and are deleted last.
    LinkFolder folder (0);
    BenchContext ctx;
    StepSongActions actions (ctx);
    for (auto _ : state)
        benchmark::DoNotOptimize (actions.runAction ("dice", -1));
}
BENCHMARK (BM_FollowedDice)->Unit (benchmark::kMillisecond);

void BM_LinkList (benchmark::State& state)
{
    LinkFolder folder (100);
    for (auto _ : state)
        benchmark::DoNotOptimize (vx::plugin::drumlink::list());
}
BENCHMARK (BM_LinkList)->Unit (benchmark::kMillisecond);

void BM_SongToText (benchmark::State& state)
{
    const auto song = fullSong();
    for (auto _ : state)
        benchmark::DoNotOptimize (ostin_state::songText (song, "Minor"));
}
BENCHMARK (BM_SongToText)->Unit (benchmark::kMillisecond);

void BM_SongFromJson (benchmark::State& state)
{
    // Written once outside the loop, so only the reading is timed.
    const auto text = ostin_state::songText (fullSong(), "Minor");
    for (auto _ : state)
    {
        // A new song and name each pass, so no reading starts from the previous result;
        // constructing them is timed too.
        Song song;
        juce::String name;
        ostin_state::songFromJson (text, song, name);
        benchmark::DoNotOptimize (song);
    }
}
BENCHMARK (BM_SongFromJson)->Unit (benchmark::kMillisecond);

void BM_SongFingerprint (benchmark::State& state)
{
    const auto song = fullSong();
    for (auto _ : state)
        benchmark::DoNotOptimize (ostin_state::songFingerprint (song));
}
BENCHMARK (BM_SongFingerprint)->Unit (benchmark::kMillisecond);

// The tree alone: the rest of the text's cost is the framework's number writer.
void BM_SongToVarOnly (benchmark::State& state)
{
    const auto song = fullSong();
    for (auto _ : state)
        benchmark::DoNotOptimize (ostin_state::songToVar (song, "Minor"));
}
BENCHMARK (BM_SongToVarOnly)->Unit (benchmark::kMillisecond);
} // namespace
