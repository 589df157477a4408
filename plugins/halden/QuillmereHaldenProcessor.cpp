/*
 * Runs four modules in a selectable order between two EQ positions. Parameter values are read
 * through numbered cells and bindings, and pushSettings turns them into one settings object per
 * module. processEffect then takes the block through the pre EQ, the LFO lock, the module chain
 * and the post EQ, and publishes the modulation readouts last. A change of chain order is not
 * applied at once: the chain fades out, swaps while silent and fades back in, and that fade's
 * state carries over from block to block.
 */
#include "QuillmereHaldenProcessor.h"

#include "HaldenFactoryPresets.h"
#include "QuillmereHaldenWebEditor.h"
#include "shared/dsp/GrainSyncMap.h"
#include "shared/dsp/RateMap.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace vx::halden
{
namespace
{
// The cells of the ids the audio path and the readouts read.
enum Cell
{
    // The order matters in two ways: kCells must list its rows in the same sequence, and
    // commonSettings reaches a module's five cells by adding 0 to 4 to its engine cell.
    cOn, cInGain, cOutGain, cChainOrder, cEqPos,
    // The three multi-engine modules: engine, on, level, mix, tone each.
    cArtEngine, cArtOn, cArtLevel, cArtMix, cArtTone,
    cModEngine, cModOn, cModLevel, cModMix, cModTone,
    cRevEngine, cRevOn, cRevLevel, cRevMix, cRevTone,
    cTapeSat, cTapeFlutter, cTapeWear, cTapeNoise, cTapeStereo,
    cTremRate, cTremSync, cTremAmount, cTremShape, cTremTube, cTremAttack,
    cChorusRate, cChorusDepth, cChorusPhase,
    cPhaseRate, cPhaseDepth,
    cFilterFreq, cFilterQ, cFilterRange, cFilterWave, cFilterStereo, cFilterTime, cFilterSync,
    cPitchHigh, cPitchLow, cPitchLink, cPitchWave, cPitchRate,
    cDlyLTime, cDlyRTime, cDlySync, cDlyTimeUnit, cDlyFb, cDlyDType, cDlyTape, cDlyFlutter, cDlyMod, cDlyPhaser,
    cDlyLoCut, cDlyHiCut, cDlyMix, cDlyOn, cDlyLevel,
    cCount
};

// Every id the audio path and the readouts read, with the cell it is read by.
constexpr plugin::CellRow kCells[] = {
    { cOn, "on" }, { cInGain, "ingain" }, { cOutGain, "outgain" }, { cChainOrder, "chain.order" }, { cEqPos, "eq.pos" },
    { cArtEngine, "art.engine" }, { cArtOn, "art.on" }, { cArtLevel, "art.level" }, { cArtMix, "art.mix" },
    { cArtTone, "art.tone" }, { cModEngine, "mod.engine" }, { cModOn, "mod.on" }, { cModLevel, "mod.level" },
    { cModMix, "mod.mix" }, { cModTone, "mod.tone" }, { cRevEngine, "rev.engine" }, { cRevOn, "rev.on" },
    { cRevLevel, "rev.level" }, { cRevMix, "rev.mix" }, { cRevTone, "rev.tone" },
    { cTapeSat, "mod.tape.sat" }, { cTapeFlutter, "mod.tape.flutter" }, { cTapeWear, "mod.tape.wear" },
    { cTapeNoise, "mod.tape.noise" }, { cTapeStereo, "mod.tape.stereo" }, { cTremRate, "mod.trem.rate" },
    { cTremSync, "mod.trem.sync" }, { cTremAmount, "mod.trem.amount" }, { cTremShape, "mod.trem.shape" },
    { cTremTube, "mod.trem.tube" }, { cTremAttack, "mod.trem.attack" }, { cChorusRate, "mod.chorus.rate" },
    { cChorusDepth, "mod.chorus.depth" }, { cChorusPhase, "mod.chorus.phase" }, { cPhaseRate, "mod.phase.rate" },
    { cPhaseDepth, "mod.phase.depth" }, { cFilterFreq, "mod.filter.freq" }, { cFilterQ, "mod.filter.q" },
    { cFilterRange, "mod.filter.range" }, { cFilterWave, "mod.filter.wave" }, { cFilterStereo, "mod.filter.stereo" },
    { cFilterTime, "mod.filter.time" }, { cFilterSync, "mod.filter.sync" }, { cPitchHigh, "mod.pitch.high" },
    { cPitchLow, "mod.pitch.low" }, { cPitchLink, "mod.pitch.link" }, { cPitchWave, "mod.pitch.wave" },
    { cPitchRate, "mod.pitch.rate" }, { cDlyLTime, "dly.ltime" }, { cDlyRTime, "dly.rtime" }, { cDlySync, "dly.sync" },
    { cDlyTimeUnit, "dly.timeunit" }, { cDlyFb, "dly.fb" }, { cDlyDType, "dly.dtype" }, { cDlyTape, "dly.tape" },
    { cDlyFlutter, "dly.flutter" }, { cDlyMod, "dly.mod" }, { cDlyPhaser, "dly.phaser" }, { cDlyLoCut, "dly.locut" },
    { cDlyHiCut, "dly.hicut" }, { cDlyMix, "dly.mix" }, { cDlyOn, "dly.on" }, { cDlyLevel, "dly.level" },
};
// Stops the build when a cell has no row or a row is out of place, which would otherwise make
// value() read the wrong parameter.
static_assert (std::size (kCells) == cCount && plugin::cellsInOrder (kCells));

// 40 becomes 0.4; values outside 0 to 100 are held at the ends.
float pct (float v) noexcept { return std::clamp (v / 100.0f, 0.0f, 1.0f); }
float spct (float v) noexcept { return std::clamp (v / 100.0f, -1.0f, 1.0f); }
// 0 dB gives 1 and -6 dB about 0.5. At -100 dB or below the result is exactly zero, and a NaN also
// ends there because the comparison fails.
float gain (float v) noexcept { return v > -100.0f ? std::pow (10.0f, v / 20.0f) : 0.0f; }
bool on (float v) noexcept { return v > 0.5f; }
// The clamp keeps the value well within an int, so 2.9 gives 2. Infinity gives 0, just as NaN
// does.
int idx (float v) noexcept
{
    // Truncation toward zero; a NaN must not reach the cast.
    return std::isfinite (v) ? (int) std::clamp (v, -1.0e6f, 1.0e6f) : 0;
}

// Drops the display prefix and keeps the table's order, so an engine index finds its own band ids
// in the binding.
template <size_t N>
std::vector<plugin::band_split::EngineIds> engineIds (const std::array<id::BandIds, N>& table)
{
    std::vector<plugin::band_split::EngineIds> ids;
    for (const auto& record : table)
        ids.push_back ({ record.bandLo, record.bandMid, record.bandHi, record.splitLo, record.splitHi });
    return ids;
}

// A reported tail lasts until the output has fallen this far, but never longer than the
// limit: echoes at full feedback on the longest times would ring for minutes.
constexpr float kTailFallDb = 90.0f;
constexpr double kLongestTailSeconds = 120.0;
} // namespace

//==============================================================================
QuillmereHaldenProcessor::QuillmereHaldenProcessor()
    : plugin::AudioEffectProcessor (BusesProperties()
                                        .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                        .withOutput ("Output", juce::AudioChannelSet::stereo(), true),
                                    "Quillmere Halden", createParameterLayout(),
                                    { HaldenFactoryPresets::originalFilenames, HaldenFactoryPresets::namedResourceListSize,
                                      &HaldenFactoryPresets::getNamedResource, HaldenFactoryPresets::namedResourceList }),
      eqBinding (parameters),
      artBandParams (parameters, engineIds (id::artBands)),
      modBandParams (parameters, engineIds (id::modBands)),
      revBandParams (parameters, engineIds (id::revBands)),
      modBinding (parameters, "mod."),
      revBinding (parameters, "rev."),
      artBinding (parameters, "art."),
      linkedDelay (parameters, "dly.", { {}, "dly.level" })
{
    // 11025 is 44100 / 4, so the two fields agree with each other before prepareEffect passes on
    // the host's rate.
    tunerCapture.decimation = 4;
    tunerCapture.captureRate = 11025.0;

    bindCells (kCells);
    setGainCells ({ cOn, cInGain, cOutGain });

    // Randomizing leaves these at a fixed value: the tones at 0, and the band splits below at 250
    // and 2500.
    for (auto* tone : { "art.tone", "mod.tone", "rev.tone" })
        presets.fixedOnRandomize[tone] = 0.0f;
    // Takes any table type, because the three arrays differ in length and so in type.
    auto fixSplits = [this] (const auto& table)
    {
        for (const auto& record : table)
        {
            presets.fixedOnRandomize[record.splitLo] = 250.0f;
            presets.fixedOnRandomize[record.splitHi] = 2500.0f;
        }
    };
    fixSplits (id::artBands);
    fixSplits (id::modBands);
    fixSplits (id::revBands);

    tapeNoise.handTo (modulation);

    // Comes last, when the cells, the pinned values and the noise are already set up.
    loadInitUnderWrapper();
}

void QuillmereHaldenProcessor::applyState (const juce::ValueTree& tree)
{
    linkedDelay.applyState (tree);
}

juce::AudioProcessorEditor* QuillmereHaldenProcessor::createEditor()
{
    return new QuillmereHaldenWebEditor (*this);
}

//==============================================================================
void QuillmereHaldenProcessor::prepareEffect (double sr, int block)
{
    // 8 ms is 384 samples at 48 kHz. The lower limit of 1 matters because the ramp is computed by
    // dividing by this length.
    chainFadeLength = std::max (1, (int) std::lround (0.008 * sr));
    chainFadeRemaining = 0;
    chainFadingIn = false;
    // Makes the next block take over the requested order directly, with no fade from the order
    // used before.
    chainPrimed = false;
    // Sized here for the longest segment a fade can have, so the audio thread writes into it
    // without allocating.
    chainRamp.assign ((size_t) chainFadeLength, 0.0f);

    // The EQs get a usable rate even when the host reports zero or less.
    const double rate = sr > 0.0 ? sr : 44100.0;
    eqPre.prepare (rate);
    eqPost.prepare (rate);

    artifact.prepare (sr, block);
    modulation.prepare (sr, block);
    delay.prepare (sr, block);
    reverb.prepare (sr, block);

    if (! tapeNoise.isEmpty())
    {
        filterLfoLocked = false;
        wasPlaying = false;
        tapeNoise.handTo (modulation);
    }

    inputMeter.prepare (sr);
    tunerCapture.prepare (sr);
    spectrumCapture.sampleRate = sr;
}

// The modules run in series, so their delays add up. The sum is the same for each chain order, and
// a change of order therefore does not alter it.
int QuillmereHaldenProcessor::effectLatencySamples() const
{
    return artifact.getLatencySamples() + modulation.getLatencySamples() + delay.getLatencySamples() + reverb.getLatencySamples();
}

void QuillmereHaldenProcessor::resetEffect() noexcept
{
    artifact.reset();
    modulation.reset();
    delay.reset();
    reverb.reset();
}

// Goes further than resetEffect, which leaves the EQs as they are.
void QuillmereHaldenProcessor::resetAfterRunaway() noexcept
{
    eqPre.snapAll();
    eqPost.snapAll();
    resetEffect();
}

bool QuillmereHaldenProcessor::tunerMuted() const noexcept
{
    // Muting needs both flags. Each is a switch of its own that guards no other data, so relaxed
    // loads are enough.
    return tunerCapture.enabled.load (std::memory_order_relaxed) && tunerMute.load (std::memory_order_relaxed);
}

double QuillmereHaldenProcessor::getTailLengthSeconds() const
{
    // The repeats counted to a 60 dB fall and capped at 30 s, and the studio and simple rooms
    // at 1.2 decay times, end long echoes and large rooms early: a host's bounce cuts them
    // off. The tail is the time the output takes to fall 90 dB, within kLongestTailSeconds.
    const double rings = artifact.getTailSeconds() + modulation.getTailSeconds()
                         + (double) delay.getDelay().secondsToFall (kTailFallDb) + reverb.ringSeconds();
    // In series each module can ring on after the one before it, hence the sum. Tails of 100 s and
    // 30 s would add up to 130 and be reported as 120.
    return std::min (rings, kLongestTailSeconds);
}

//==============================================================================
fx::MultiEngineModule::CommonSettings QuillmereHaldenProcessor::commonSettings (int firstCell, const plugin::band_split::Binding& bands,
                                                                                bool effectOn) const noexcept
{
    // firstCell is the module's engine cell, and on, level, mix and tone must follow it directly
    // in the enum.
    fx::MultiEngineModule::CommonSettings c;
    const int engine = idx (value (firstCell));
    // The module keeps its engine for an index outside its engines; the bands then follow
    // the nearest entry.
    c.engine = engine;
    c.isOn = effectOn && on (value (firstCell + 1));
    c.levelGain = gain (value (firstCell + 2));
    c.mix = pct (value (firstCell + 3));
    c.tone = spct (value (firstCell + 4));
    bands.fill (c, engine);
    return c;
}

void QuillmereHaldenProcessor::pushSettings (double tempo) noexcept
{
    // The host's bypass acts like the plugin's own On switch: either one turns off all four
    // modules through their settings, while processEffect goes on running the chain.
    const bool effectOn = on (value (cOn)) && ! hostBypassed;

    {
        auto s = artBinding.settings();
        s.common = commonSettings (cArtEngine, artBandParams, effectOn);
        artifact.setSettings (s);
    }

    {
        auto s = modBinding.settings (tempo);
        s.common = commonSettings (cModEngine, modBandParams, effectOn);
        modulation.setSettings (s);
    }

    // The delay has no engine cell and no band table, so it skips commonSettings and takes the
    // effect switch as an argument.
    delay.setSettings (linkedDelay.settings (tempo, linkedDelay.synced(), effectOn));

    {
        auto s = revBinding.settings();
        s.common = commonSettings (cRevEngine, revBandParams, effectOn);
        reverb.setSettings (s);
    }

    // Without a position parameter the EQ counts as pre. Both EQs receive the settings with
    // opposite flags, so just one of them is told it is in use.
    const bool post = eqBinding.position != nullptr && idx (eqBinding.position->load (std::memory_order_relaxed)) == 1;
    eqBinding.push (eqPre, ! post);
    eqBinding.push (eqPost, post);
}

//==============================================================================
void QuillmereHaldenProcessor::analyseInput (const float* left, const float* right, int n) noexcept
{
    inputMeter.process (left, right, n);
    tunerCapture.process (left, right, n);
}

void QuillmereHaldenProcessor::processEffect (juce::AudioBuffer<float>& buffer, float* const* io, int ch, int n) noexcept
{
    eqPre.process (io, ch, n);
    const int pos = eqBinding.position != nullptr ? idx (eqBinding.position->load (std::memory_order_relaxed)) : 0;
    // The spectrum is taken right behind the EQ position in use: here before the modules, or after
    // the post EQ when the position is 1. The two conditions exclude each other, so a block is
    // captured once.
    if (pos != 1)
        spectrumCapture.write (io[0], ch > 1 ? io[1] : nullptr, n);

    // Has to run before the chain, since the modulation module renders this block inside it.
    lockLfos (n);
    runChainWithFades (buffer, ch, n);

    eqPost.process (io, ch, n);
    if (pos == 1)
        spectrumCapture.write (io[0], ch > 1 ? io[1] : nullptr, n);

    plugin::ModulationBinding::publish (modulation, modL, modR, semitones, phase);
}

void QuillmereHaldenProcessor::lockLfos (int n) noexcept
{
    modBinding.lockToHost (modulation, getPlayHead(), bpm.load (std::memory_order_relaxed), sampleRate, n,
                           { expectedPpq, filterLfoLocked, wasPlaying });
}

// Renders the block in segments so that a fade can begin, turn round and end at any sample. With
// 384 fade samples and a block of 512, a new order fades out over 384 samples, swaps, and fades in
// over the remaining 128; the next block carries on with the 256 still due.
void QuillmereHaldenProcessor::runChainWithFades (juce::AudioBuffer<float>& buffer, int ch, int n) noexcept
{
    const int L = chainFadeLength;
    auto requested = [this] { return std::clamp (idx (value (cChainOrder)), 0, 23); };

    // With the on gain settled at zero a jump can't be heard, so the order is then swapped without
    // a fade.
    const bool live = chainPrimed && (onGain.getCurrentValue() != 0.0f || onGain.isSmoothing());
    if (live)
    {
        // A request is looked at only between fades. One that arrives during a fade-in waits for
        // the first block that starts with no fade running.
        if (chainFadeRemaining == 0 && requested() != chainOrder)
        {
            chainFadeRemaining = L;
            chainFadingIn = false;
        }
    }
    else
    {
        chainOrder = requested();
        chainFadeRemaining = 0;
        chainFadingIn = false;
        chainPrimed = true;
    }

    for (int p = 0; p < n;)
    {
        const int R = chainFadeRemaining;
        const int left = n - p;
        // A segment never runs past the end of the fade, so the swap always falls on a segment
        // boundary and the ramp buffer is large enough.
        const int length = R > 0 ? std::min (R, left) : left;
        // The view points into the host's buffer at the segment's offset, so the modules work in
        // place and nothing is copied.
        float* channels[2] = { buffer.getWritePointer (0) + p, ch > 1 ? buffer.getWritePointer (1) + p : nullptr };
        juce::AudioBuffer<float> view (channels, ch, length);

        if (R == 0)
        {
            runChain (view, ch, length, nullptr);
        }
        else
        {
            const double piOverL = juce::MathConstants<double>::pi / (double) L;
            for (int i = 0; i < length; ++i)
            {
                // Counts from 1 to L across the fade, also when it spans several blocks. The last
                // sample reaches x = L, where the cosine is -1: a fade-out ends at 0 and a fade-in
                // at 1, so the unramped audio that follows joins without a step.
                const double x = (double) (L - R + 1 + i);
                const double cosine = std::cos (piOverL * x);
                chainRamp[(size_t) i] = (float) (chainFadingIn ? 0.5 - 0.5 * cosine : 0.5 + 0.5 * cosine);
            }
            runChain (view, ch, length, chainRamp.data());

            chainFadeRemaining -= length;
            if (chainFadeRemaining == 0)
            {
                const bool wasFadingOut = ! chainFadingIn;
                chainFadingIn = ! chainFadingIn;
                // Only the end of a fade-out starts another fade. After a fade-in the remaining
                // count stays at 0 and the loop goes back to plain rendering.
                if (wasFadingOut)
                {
                    // Reads the parameter again, so the order that fades in is the latest one
                    // requested, not the one that started the fade.
                    chainOrder = requested();
                    chainFadeRemaining = L;
                }
            }
        }
        p += length;
    }
}

// The ramp is applied to the input and again behind each module. At the swap every module's input
// has therefore reached zero, and a tail still ringing inside one can't leak into the next. A
// signal that passes straight through is scaled five times, so half way it is at about 0.03, not
// 0.5.
void QuillmereHaldenProcessor::runChain (juce::AudioBuffer<float>& view, int channels, int samples, const float* ramp) noexcept
{
    const auto order = chainOrderModules (std::clamp (chainOrder, 0, 23));
    auto applyRamp = [&]
    {
        // A null ramp is the normal case outside a fade and leaves the audio as it is.
        if (ramp == nullptr || channels <= 0)
            return;
        for (int k = 0; k < channels; ++k)
            juce::FloatVectorOperations::multiply (view.getWritePointer (k), ramp, samples);
    };

    applyRamp();
    for (const int module : order)
    {
        switch (module)
        {
            case 0: artifact.process (view, channels, samples); break;
            case 1: modulation.process (view, channels, samples); break;
            case 2: delay.process (view, channels, channels, samples); break;
            // chainOrderModules yields each of 0 to 3 once, so this branch stands for module 3.
            default: reverb.process (view, channels, samples); break;
        }
        applyRamp();
    }
}

//==============================================================================
float QuillmereHaldenProcessor::timeMs (const juce::String& sideId) const
{
    // Only the exact id "dly.rtime" selects the right side; any other id reads as the left.
    return linkedDelay.timeMs (linkedDelay.effectiveTime (sideId == "dly.rtime" ? 1 : 0), bpm.load (std::memory_order_relaxed));
}

juce::String QuillmereHaldenProcessor::timeMsReadout (const juce::String& sideId) const
{
    // The time that plays, also on tempo divisions, where the free time is not heard.
    return dsp::millisecondsText (timeMs (sideId));
}

juce::String QuillmereHaldenProcessor::tremoloRateReadout() const
{
    // The sync switch decides how the same knob value is read, so both cells go into the text.
    return fx::modulation::kTremoloRates.rateToText (value (cTremRate), value (cTremSync) > 0.5f);
}
} // namespace vx::halden
