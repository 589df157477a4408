/*
 * Declares the multi-effect's whole parameter set, the band id tables and the mapping from a chain
 * order index to a module sequence. The tables serve two sides: the layout creates the band
 * parameters from them, and the processor builds its band bindings from the same records, so the
 * ids can't drift apart. In the same way the chain order labels are generated from the function
 * that the audio path uses to order its modules. JUCE numbers parameters in the order they are
 * added, so the sequence of calls in the layout is itself part of the interface.
 */
#include "HaldenParameters.h"

#include "shared/plugin/BandSplit.h"
#include "shared/plugin/HeaderEq.h"
#include "shared/plugin/LayoutHelpers.h"
#include "shared/plugin/ModulationLayout.h"
#include "shared/plugin/ModuleTexts.h"
#include "shared/plugin/ReverbLayout.h"
#include "shared/plugin/StudioComp.h"
#include "shared/plugin/ValueTexts.h"

namespace vx::halden
{
namespace id
{
// Joins adjacent string literals, so "art.ring" yields "art.ring.band.lo" and its four siblings.
// Both arguments must be literals. The resulting pointers refer to static storage and need no
// owner.
#define VX_BAND_IDS(engine, name)                                                                                          \
    BandIds                                                                                                                \
    {                                                                                                                      \
        engine ".band.lo", engine ".band.mid", engine ".band.hi", engine ".split.lo", engine ".split.hi", name             \
    }

// The position in the table is the engine index: "art.engine" at 3 means Drive and takes the
// fourth record. A reordered record would give an engine another engine's bands.
const std::array<BandIds, 5> artBands = { VX_BAND_IDS ("art.ring", "Artifact Ring Mod"), VX_BAND_IDS ("art.crush", "Artifact Crasher"),
                                          VX_BAND_IDS ("art.rust", "Artifact Rust"), VX_BAND_IDS ("art.amp", "Artifact Drive"),
                                          VX_BAND_IDS ("art.cmp", "Artifact Comp") };

// Same order as the labels of "mod.engine" in createParameterLayout, from Tape at 0 to Pitch at 5.
const std::array<BandIds, 6> modBands = { VX_BAND_IDS ("mod.tape", "Modulation Tape"),     VX_BAND_IDS ("mod.trem", "Modulation Tremolo"),
                                          VX_BAND_IDS ("mod.chorus", "Modulation Chorus"), VX_BAND_IDS ("mod.phase", "Modulation Phaser"),
                                          VX_BAND_IDS ("mod.filter", "Modulation Filter"), VX_BAND_IDS ("mod.pitch", "Modulation Pitch") };

const std::array<BandIds, 4> revBands = { VX_BAND_IDS ("rev.spring", "Reverb Spring"), VX_BAND_IDS ("rev.space", "Reverb Shimmer"),
                                          VX_BAND_IDS ("rev.studio", "Reverb Studio"), VX_BAND_IDS ("rev.simple", "Reverb Simple") };
#undef VX_BAND_IDS
} // namespace id

namespace
{
using Layout = juce::AudioProcessorValueTreeState::ParameterLayout;
using Range = juce::NormalisableRange<float>;
using namespace plugin;

// One range for the level of all four modules, so their trims step and read alike.
void addTrimDb (Layout& layout, const char* id, const char* name)
{
    addFloat (layout, id, name, Range (-12.0f, 12.0f, 0.1f), 0.0f, gainDbToText);
}
} // namespace

// Reads the index as mixed-radix digits, each choosing among the modules not yet placed. For 8,
// the first digit 8 / 6 = 1 takes modulation, leaving 0, 2, 3; then (8 % 6) / 2 = 1 takes delay, 8
// % 2 = 0 takes artifact, and reverb remains: 1, 2, 0, 3.
std::array<int, 4> chainOrderModules (int index) noexcept
{
    // An index outside the range falls back to the nearest end, so 30 acts as 23. This also bounds
    // the digits below, which keeps take inside the pool.
    index = juce::jlimit (0, 23, index);
    std::array<int, 4> pool { 0, 1, 2, 3 };
    std::array<int, 4> order {};
    int remaining = 4;
    // Removes one entry and closes the gap. The entries left stay in ascending order, and that is
    // what makes the sequence of results lexicographic.
    const auto take = [&] (int position) {
        const int module = pool[(size_t) position];
        for (int i = position; i < remaining - 1; ++i)
            pool[(size_t) i] = pool[(size_t) i + 1];
        --remaining;
        return module;
    };
    // The four calls change the pool as they go, so they must run in this order.
    order[0] = take (index / 6);
    order[1] = take ((index % 6) / 2);
    order[2] = take (index % 2);
    order[3] = take (0);
    return order;
}

juce::StringArray chainOrderLabels()
{
    // Indexed by module number, so it has to match the numbering that runChain switches on.
    static constexpr const char* shortName[4] = { "Art", "Mod", "Dly", "Rev" };
    juce::StringArray labels;
    for (int i = 0; i < 24; ++i)
    {
        // Building each label from the real permutation means that entry i of the choice names the
        // order that index i plays.
        juce::StringArray names;
        for (int module : chainOrderModules (i))
            names.add (shortName[module]);
        labels.add (names.joinIntoString ("-"));
    }
    return labels;
}

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
{
    Layout layout;
    const Range tone (-100.0f, 100.0f, 0.1f);
    const Range unit (0.0f, 1.0f);

    // Global
    addFloat (layout, "ingain", "Input", Range (-24.0f, 12.0f, 0.1f), 0.0f, gainDbToText);
    addFloat (layout, "outgain", "Output", Range (-24.0f, 12.0f, 0.1f), 0.0f, gainDbToText);
    addBool (layout, "on", "On", true);

    // Artifact
    addBool (layout, "art.on", "Artifact On", true);
    addChoice (layout, "art.engine", "Artifact Engine", { "Ring Mod", "Crasher", "Rust", "Drive", "Comp" }, 0);
    addTrimDb (layout, "art.level", "Artifact Level");
    addPercent (layout, "art.mix", "Artifact Mix", 50.0f);
    addPercent (layout, "art.crush.bits", "Artifact Crasher Bits", 35.0f);
    addPercent (layout, "art.crush.rate", "Artifact Crasher Rate", 30.0f);
    addPercent (layout, "art.crush.lp", "Artifact Crasher Filter", 45.0f);
    addPercent (layout, "art.crush.jitter", "Artifact Crasher Jitter", 0.0f);
    addFloat (layout, "art.ring.freq", "Artifact Ring Freq", percent(), 40.0f, artRingFreqToText);
    addPercent (layout, "art.ring.tweak", "Artifact Ring Tweak", 0.0f);
    addFloat (layout, "art.ring.lp", "Artifact Ring High Cut", percent(), 60.0f, artRingLpToText);
    addFloat (layout, "art.ring.rect", "Artifact Ring Rectify", tone, 0.0f, toneToText);
    addChoice (layout, "art.ring.mode", "Artifact Ring Mode", { "Wobble", "Octave" }, 0);
    addPercent (layout, "art.rust.grind", "Artifact Rust Grind", 50.0f);
    addChoice (layout, "art.rust.mode", "Artifact Rust Mode", { "Oxide", "Contact" }, 0);
    addPercent (layout, "art.amp.drive", "Artifact Drive Gain", 35.0f);
    addPercent (layout, "art.amp.mids", "Artifact Drive Mids", 0.0f);
    addPercent (layout, "art.amp.bit", "Artifact Drive Bit", 50.0f);
    addFloat (layout, "art.amp.tone", "Artifact Drive Tone", tone, 0.0f, toneToText);

    // Modulation
    addBool (layout, "mod.on", "Modulation On", true);
    addChoice (layout, "mod.engine", "Modulation Engine", { "Tape", "Tremolo", "Chorus", "Phaser", "Filter", "Pitch" }, 1);
    addTrimDb (layout, "mod.level", "Modulation Level");
    addPercent (layout, "mod.mix", "Modulation Mix", 40.0f);
    plugin::modulation_layout::addEngineParameters (layout, "mod.", "");

    // Delay
    addBool (layout, "dly.on", "Delay On", true);
    addFloat (layout, "dly.ltime", "Delay Left Time", unit, 5.0f / 14.0f, delayTimeToText);
    addFloat (layout, "dly.rtime", "Delay Right Time", unit, 5.0f / 14.0f, delayTimeToText);
    addBool (layout, "dly.sync", "Delay Sync L/R", true);
    addBool (layout, "dly.timeunit", "Delay Time Unit", false);
    addChoice (layout, "dly.dtype", "Delay Type", { "Normal", "Wide", "Ping Pong" }, 0);
    addPercent (layout, "dly.fb", "Delay Feedback", 35.0f);
    addTrimDb (layout, "dly.level", "Delay Level");
    addPercent (layout, "dly.mix", "Delay Mix", 35.0f);
    addPercent (layout, "dly.tape", "Delay Wear", 0.0f);
    addPercent (layout, "dly.flutter", "Delay Flutter", 0.0f);
    addPercent (layout, "dly.mod", "Delay Drift", 0.0f);
    addPercent (layout, "dly.phaser", "Delay Phaser", 0.0f);
    // The skew puts 120 Hz at the middle of the knob, and 4000 Hz for the high cut below. The two
    // ranges meet at 1200 Hz, so the cuts can't cross, and both defaults sit at the outer ends.
    addFloat (layout, "dly.locut", "Delay Low Cut", Range (20.0f, 1200.0f, 0.0f, 0.28084248f), 20.0f, hertzToText);
    addFloat (layout, "dly.hicut", "Delay High Cut", Range (1200.0f, 20000.0f, 0.0f, 0.36400250f), 20000.0f, hertzToText);

    // Reverb, chain order and module tones
    addBool (layout, "rev.on", "Reverb On", true);
    // The default 2 is also an index into revBands, where it selects the "rev.studio" record.
    addChoice (layout, "rev.engine", "Reverb Engine", plugin::reverb_layout::engineLabels(), 2);
    addTrimDb (layout, "rev.level", "Reverb Level");
    addPercent (layout, "rev.mix", "Reverb Mix", 30.0f);
    plugin::reverb_layout::addShimmerParameters (layout, "rev.", "");
    plugin::reverb_layout::addSpringParameters (layout, "rev.", "");
    // The default 0 is "Art-Mod-Dly-Rev". It stands between two reverb groups, and moving it would
    // renumber the parameters after it.
    addChoice (layout, "chain.order", "Chain Order", chainOrderLabels(), 0);
    plugin::reverb_layout::addStudioParameters (layout, "rev.", "");
    addFloat (layout, "art.tone", "Artifact Tone", tone, 0.0f, toneToText);
    addFloat (layout, "mod.tone", "Modulation Tone", tone, 0.0f, toneToText);
    addFloat (layout, "rev.tone", "Reverb Tone", tone, 0.0f, toneToText);
    addPercent (layout, "rev.simple.amount", "Reverb Simple Amount", 40.0f);
    // The cube-law skew gives short attacks most of the travel: half way up the knob is 4 * 0.125
    // = 0.5 s.
    addFloat (layout, "mod.trem.attack", "Tremolo Attack", Range (0.0f, 4.0f, 0.0f, 0.33333334f), 0.0f, secondsToText);

    plugin::header_eq::addParameters (layout);

    plugin::studio_comp::addParameters (layout,
                                        { "art.cmp.sensitivity", "art.cmp.ratio", "art.cmp.attack", "art.cmp.release", "art.cmp.gain",
                                          "art.cmp.scfilter", "art.cmp.automakeup" },
                                        "Artifact Comp ");

    // Pitch engine of the modulation module
    plugin::modulation_layout::addPitchParameters (layout, "mod.", "");

    // Band routing of every engine, one implementation with the single-module products
    const auto addBandParameters = [&layout] (const id::BandIds& record) {
        // The record's ids are passed by position, low to high, and its prefix goes into the
        // displayed names.
        plugin::band_split::addEngineParameters (
            layout, { record.bandLo, record.bandMid, record.bandHi, record.splitLo, record.splitHi }, record.prefix);
    };
    for (const auto& record : id::artBands)
        addBandParameters (record);
    for (const auto& record : id::modBands)
        addBandParameters (record);
    for (const auto& record : id::revBands)
        addBandParameters (record);

    // These two follow the band parameters, although they belong with the EQ and the spring by
    // subject. Grouping them there would shift the index of everything in between.
    addChoice (layout, "eq.pos", "EQ Position", { "Pre", "Post" }, 0);
    addBool (layout, "rev.spring.amp", "Reverb Spring Amp", false);
    return layout;
}
} // namespace vx::halden
