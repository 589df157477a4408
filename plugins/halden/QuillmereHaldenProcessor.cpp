#include "QuillmereHaldenProcessor.h"

#include "shared/plugin/PreparedLength.h"

#include "FactoryPresets.h"
#include "QuillmereHaldenWebEditor.h"
#include "TapeAssets.h"
#include "shared/dsp/DelayTimeMap.h"
#include "shared/dsp/GrainSyncMap.h"
#include "shared/dsp/PitchWaves.h"
#include "shared/dsp/RateMap.h"
#include "shared/dsp/Ramp.h"
#include "shared/plugin/PluginState.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace vx::halden
{
namespace
{
// The ids the audio path and the readouts read; order matches the Cell enum.
enum Cell
{
    cOn, cInGain, cOutGain, cChainOrder, cEqPos,
    // The three multi-engine modules: engine, on, level, mix, tone each.
    cArtEngine, cArtOn, cArtLevel, cArtMix, cArtTone,
    cModEngine, cModOn, cModLevel, cModMix, cModTone,
    cRevEngine, cRevOn, cRevLevel, cRevMix, cRevTone,
    cCrushBits, cCrushRate, cCrushLp, cCrushJitter,
    cRingFreq, cRingTweak, cRingLp, cRingRect, cRingMode,
    cRustGrind, cRustMode,
    cAmpDrive, cAmpMids, cAmpBit, cAmpTone,
    cCmpSensitivity, cCmpRatio, cCmpAttack, cCmpRelease, cCmpGain, cCmpScFilter, cCmpAutoMakeup,
    cTapeSat, cTapeFlutter, cTapeWear, cTapeNoise, cTapeStereo,
    cTremRate, cTremSync, cTremAmount, cTremShape, cTremTube, cTremAttack,
    cChorusRate, cChorusDepth, cChorusPhase,
    cPhaseRate, cPhaseDepth,
    cFilterFreq, cFilterQ, cFilterRange, cFilterWave, cFilterStereo, cFilterTime, cFilterSync,
    cPitchHigh, cPitchLow, cPitchLink, cPitchWave, cPitchRate,
    cDlyLTime, cDlyRTime, cDlySync, cDlyTimeUnit, cDlyFb, cDlyDType, cDlyTape, cDlyFlutter, cDlyMod, cDlyPhaser,
    cDlyLoCut, cDlyHiCut, cDlyMix, cDlyOn, cDlyLevel,
    cSpaceDecay, cSpaceOctave, cSpaceLoCut, cSpaceHiCut, cSpaceDamping,
    cStudioDecay, cStudioPredelay, cStudioDamping, cStudioLoCut, cStudioHiCut, cStudioSize,
    cSimpleAmount,
    cSpringDecay, cSpringTension, cSpringLoCut, cSpringHiCut, cSpringAmp,
    cCount
};

constexpr const char* kCellIds[cCount] = {
    "on", "ingain", "outgain", "chain.order", "eq.pos",
    "art.engine", "art.on", "art.level", "art.mix", "art.tone",
    "mod.engine", "mod.on", "mod.level", "mod.mix", "mod.tone",
    "rev.engine", "rev.on", "rev.level", "rev.mix", "rev.tone",
    "art.crush.bits", "art.crush.rate", "art.crush.lp", "art.crush.jitter",
    "art.ring.freq", "art.ring.tweak", "art.ring.lp", "art.ring.rect", "art.ring.mode",
    "art.rust.grind", "art.rust.mode",
    "art.amp.drive", "art.amp.mids", "art.amp.bit", "art.amp.tone",
    "art.cmp.sensitivity", "art.cmp.ratio", "art.cmp.attack", "art.cmp.release", "art.cmp.gain", "art.cmp.scfilter",
    "art.cmp.automakeup",
    "mod.tape.sat", "mod.tape.flutter", "mod.tape.wear", "mod.tape.noise", "mod.tape.stereo",
    "mod.trem.rate", "mod.trem.sync", "mod.trem.amount", "mod.trem.shape", "mod.trem.tube", "mod.trem.attack",
    "mod.chorus.rate", "mod.chorus.depth", "mod.chorus.phase",
    "mod.phase.rate", "mod.phase.depth",
    "mod.filter.freq", "mod.filter.q", "mod.filter.range", "mod.filter.wave", "mod.filter.stereo", "mod.filter.time",
    "mod.filter.sync",
    "mod.pitch.high", "mod.pitch.low", "mod.pitch.link", "mod.pitch.wave", "mod.pitch.rate",
    "dly.ltime", "dly.rtime", "dly.sync", "dly.timeunit", "dly.fb", "dly.dtype", "dly.tape", "dly.flutter", "dly.mod",
    "dly.phaser", "dly.locut", "dly.hicut", "dly.mix", "dly.on", "dly.level",
    "rev.space.decay", "rev.space.octave", "rev.space.locut", "rev.space.hicut", "rev.space.damping",
    "rev.studio.decay", "rev.studio.predelay", "rev.studio.damping", "rev.studio.locut", "rev.studio.hicut",
    "rev.studio.size",
    "rev.simple.amount",
    "rev.spring.decay", "rev.spring.tension", "rev.spring.locut", "rev.spring.hicut", "rev.spring.amp",
};

// Stands in for an id the tree lacks, so that a read never follows a null pointer.
std::atomic<float> missingCell { 0.0f };

float pct (float v) noexcept { return std::clamp (v / 100.0f, 0.0f, 1.0f); }
float spct (float v) noexcept { return std::clamp (v / 100.0f, -1.0f, 1.0f); }
float gain (float v) noexcept { return v > -100.0f ? std::pow (10.0f, v / 20.0f) : 0.0f; }
bool on (float v) noexcept { return v > 0.5f; }
int idx (float v) noexcept
{
    // Truncation toward zero; a NaN must not reach the cast.
    return std::isfinite (v) ? (int) std::clamp (v, -1.0e6f, 1.0e6f) : 0;
}
float read (const std::atomic<float>* cell, float fallback) noexcept
{
    const float v = cell != nullptr ? cell->load (std::memory_order_relaxed) : fallback;
    return std::isfinite (v) ? v : fallback;
}

double sanitisedTempo (double tempo) noexcept { return std::isfinite (tempo) ? std::clamp (tempo, 20.0, 300.0) : 120.0; }

/** Nearest of the 15 divisions to 14 x t, halves to even, limited to 0..14. */
int divisionNearest (double t) noexcept
{
    const double last = (double) (dsp::kTempoDivisionCount - 1);
    const double x = std::nearbyint (last * t);
    return (int) std::clamp (std::isfinite (x) ? x : 0.0, 0.0, last);
}

double frac (double x) noexcept { return x - std::floor (x); }

std::atomic<float>* cellOf (juce::AudioProcessorValueTreeState& parameters, const char* id)
{
    return parameters.getRawParameterValue (id);
}

const dsp::RateMap kTremoloRateMap { 10.0f, 2000.0f, 300.0f };

// A reported tail lasts until the output has fallen this far, but never longer than the
// limit: echoes at full feedback on the longest times would ring for minutes.
constexpr float kTailFallDb = 90.0f;
constexpr double kLongestTailSeconds = 120.0;
} // namespace

//==============================================================================
QuillmereHaldenProcessor::QuillmereHaldenProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      parameters (*this, nullptr, "PARAMETERS", createParameterLayout()),
      presets (parameters, "Quillmere Halden",
               { FactoryPresets::originalFilenames, FactoryPresets::namedResourceListSize, &FactoryPresets::getNamedResource,
                 FactoryPresets::namedResourceList }),
      eqBinding (parameters)
{
    presets.userDirectory().createDirectory();
    presets.rescan();

    tunerCapture.decimation = 4;
    tunerCapture.captureRate = 11025.0;

    cells.resize ((size_t) cCount);
    cellDefaults.resize ((size_t) cCount, 0.0f);
    for (int c = 0; c < cCount; ++c)
    {
        auto* cell = cellOf (parameters, kCellIds[c]);
        jassert (cell != nullptr);
        cells[(size_t) c] = cell != nullptr ? cell : &missingCell;
        if (auto* parameter = parameters.getParameter (kCellIds[c]))
            cellDefaults[(size_t) c] = parameter->convertFrom0to1 (parameter->getDefaultValue());
    }

    presets.applyState = [this] (juce::ValueTree tree) { applyState (tree); };

    for (auto* tone : { "art.tone", "mod.tone", "rev.tone" })
        presets.fixedOnRandomize[tone] = 0.0f;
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

    auto bind = [this] (const auto& table, std::vector<BandParams>& out)
    {
        for (const auto& record : table)
            out.push_back ({ cellOf (parameters, record.bandLo), cellOf (parameters, record.bandMid), cellOf (parameters, record.bandHi),
                             cellOf (parameters, record.splitLo), cellOf (parameters, record.splitHi) });
    };
    bind (id::artBands, artBandParams);
    bind (id::modBands, modBandParams);
    bind (id::revBands, revBandParams);

    // A listener list grows its store of iterators on its first call; one call here keeps
    // that allocation off the audio thread, where host changes reach these listeners.
    applyingState.exchange (true);
    for (auto* sideId : { "dly.ltime", "dly.rtime", "dly.sync" })
    {
        parameters.addParameterListener (sideId, this);
        auto* side = parameters.getParameter (sideId);
        side->sendValueChangedMessageToListeners (side->getValue());
    }
    applyingState.exchange (false);

    juce::WavAudioFormat wav;
    auto stream = std::make_unique<juce::MemoryInputStream> (TapeAssets::tapenoise_wav, (size_t) TapeAssets::tapenoise_wavSize, false);
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (stream.release(), true));
    if (reader != nullptr && reader->lengthInSamples > 0)
    {
        const int frames = (int) std::min<juce::int64> (reader->lengthInSamples, 26460000);
        const int channels = reader->numChannels < 2 ? 1 : 2;
        tapeNoise.setSize (channels, frames);
        reader->read (&tapeNoise, 0, frames, 0, true, channels > 1);
        for (int c = 0; c < channels; ++c)
            tapeNoiseChannels.push_back (tapeNoise.getReadPointer (c));
        tapeNoiseRate = reader->sampleRate;
        modulation.setNoiseSample (tapeNoiseChannels.data(), channels, frames, tapeNoiseRate);
    }

    if (wrapperType != wrapperType_Undefined && presets.getFactoryNames().contains ("Init"))
        presets.load (plugin::PresetStore::Kind::factory, "Init");
}

QuillmereHaldenProcessor::~QuillmereHaldenProcessor()
{
    for (auto* sideId : { "dly.ltime", "dly.rtime", "dly.sync" })
        parameters.removeParameterListener (sideId, this);
}

void QuillmereHaldenProcessor::applyState (const juce::ValueTree& tree)
{
    applyingState.exchange (true);
    parameters.replaceState (tree);
    delayMasterSide.exchange (0);
    applyingState.exchange (false);
}

juce::AudioProcessorEditor* QuillmereHaldenProcessor::createEditor()
{
    return new QuillmereHaldenWebEditor (*this);
}

//==============================================================================
void QuillmereHaldenProcessor::prepareToPlay (double sr, int block)
{
    sampleRate = sr;
    maximumBlock = std::max (1, block);
    badBlocks = 0;

    chainFadeLength = std::max (1, (int) std::lround (0.008 * sr));
    chainFadeRemaining = 0;
    chainFadingIn = false;
    chainPrimed = false;
    chainRamp.assign ((size_t) chainFadeLength, 0.0f);

    badBlockLimit = std::clamp ((int) std::lround (0.025 * sr / maximumBlock), 4, 64);

    // The play head is valid only inside processBlock: the stored tempo serves here.
    const double tempo = sanitisedTempo (bpm.load());
    bpm = tempo;
    pushSettings (tempo);

    const double rate = sr > 0.0 ? sr : 44100.0;
    eqPre.prepare (rate);
    eqPost.prepare (rate);

    artifact.prepare (sr, maximumBlock);
    modulation.prepare (sr, maximumBlock);
    delay.prepare (sr, maximumBlock);
    reverb.prepare (sr, maximumBlock);

    if (! tapeNoiseChannels.empty())
    {
        filterLfoLocked = false;
        wasPlaying = false;
        modulation.setNoiseSample (tapeNoiseChannels.data(), (int) tapeNoiseChannels.size(), tapeNoise.getNumSamples(), tapeNoiseRate);
    }

    inputMeter.prepare (sr);
    tunerCapture.prepare (sr);
    spectrumCapture.sampleRate = sr;

    dryBuffer.setSize (2, maximumBlock);
    dryBuffer.clear();

    const int rampLength = dsp::rampSamples (sr);
    for (auto* g : { &inGain, &outGain, &onGain, &tunerGain })
        g->reset (rampLength);
    inGain.setCurrentAndTargetValue (gain (value (cInGain)));
    outGain.setCurrentAndTargetValue (gain (value (cOutGain)));
    onGain.setCurrentAndTargetValue (on (value (cOn)) ? 1.0f : 0.0f);
    tunerGain.setCurrentAndTargetValue (tunerCapture.enabled.load() && tunerMute.load() ? 0.0f : 1.0f);

    const int latency = artifact.getLatencySamples() + modulation.getLatencySamples() + delay.getLatencySamples()
                        + reverb.getLatencySamples();
    if (latency != getLatencySamples())
        setLatencySamples (latency);
    alignDelay.prepare (latency);
}

void QuillmereHaldenProcessor::releaseResources()
{
    alignDelay.clear();
    artifact.reset();
    modulation.reset();
    delay.reset();
    reverb.reset();
}

double QuillmereHaldenProcessor::getTailLengthSeconds() const
{
    // The repeats counted to a 60 dB fall and capped at 30 s, and the studio and simple rooms
    // at 1.2 decay times, end long echoes and large rooms early: a host's bounce cuts them
    // off. The tail is the time the output takes to fall 90 dB, within kLongestTailSeconds.
    const double rings = artifact.getTailSeconds() + modulation.getTailSeconds()
                         + (double) delay.getDelay().secondsToFall (kTailFallDb) + reverb.ringSeconds();
    return std::min (rings, kLongestTailSeconds);
}

void QuillmereHaldenProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    plugin::saveHostState (parameters, presets, face, destData, &hostBypass);
}

void QuillmereHaldenProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    plugin::restoreHostState (data, sizeInBytes, parameters, presets, face, &hostBypass);
}

bool QuillmereHaldenProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto in = layouts.getMainInputChannelSet();
    const auto out = layouts.getMainOutputChannelSet();
    auto monoOrStereo = [] (const juce::AudioChannelSet& set)
    { return set == juce::AudioChannelSet::mono() || set == juce::AudioChannelSet::stereo(); };
    if (! monoOrStereo (in) || ! monoOrStereo (out))
        return false;
    return ! (in == juce::AudioChannelSet::stereo() && out == juce::AudioChannelSet::mono());
}

void QuillmereHaldenProcessor::parameterChanged (const juce::String& parameterID, float newValue)
{
    if (applyingState.load())
        return;
    if (parameterID == "dly.ltime")
        delayMasterSide.exchange (0);
    else if (parameterID == "dly.rtime")
        delayMasterSide.exchange (1);
    else if (parameterID == "dly.sync" && newValue > 0.5f)
        delayMasterSide.exchange (0);
}

//==============================================================================
fx::MultiEngineModule::CommonSettings QuillmereHaldenProcessor::commonSettings (int firstCell, const std::vector<BandParams>& bands,
                                                                                bool effectOn) const noexcept
{
    fx::MultiEngineModule::CommonSettings c;
    const int engine = idx (value (firstCell));
    // The module keeps its engine for an index outside its engines; the bands then follow
    // the nearest entry.
    c.engine = engine;
    c.isOn = effectOn && on (value (firstCell + 1));
    c.levelGain = gain (value (firstCell + 2));
    c.mix = pct (value (firstCell + 3));
    c.tone = spct (value (firstCell + 4));
    if (! bands.empty())
    {
        const auto& b = bands[(size_t) std::clamp (engine, 0, (int) bands.size() - 1)];
        c.lowBandGain = read (b.bandLo, 1.0f);
        c.midBandGain = read (b.bandMid, 1.0f);
        c.highBandGain = read (b.bandHi, 1.0f);
        c.lowSplitHz = read (b.splitLo, 250.0f);
        c.highSplitHz = read (b.splitHi, 2500.0f);
    }
    return c;
}

void QuillmereHaldenProcessor::pushSettings (double tempo) noexcept
{
    const bool effectOn = on (value (cOn)) && ! hostBypassed;

    {
        fx::ArtifactModule::Settings s;
        s.common = commonSettings (cArtEngine, artBandParams, effectOn);
        s.crasher = { value (cCrushBits), value (cCrushRate), value (cCrushLp), value (cCrushJitter) };
        s.ringMod = { value (cRingFreq), value (cRingTweak), value (cRingLp), value (cRingRect), idx (value (cRingMode)) };
        s.rust = { value (cRustGrind), idx (value (cRustMode)) };
        s.drive = { value (cAmpDrive), value (cAmpMids), value (cAmpBit), value (cAmpTone) };
        s.comp = { value (cCmpSensitivity), value (cCmpRatio), value (cCmpAttack), value (cCmpRelease), value (cCmpGain),
                   on (value (cCmpScFilter)), on (value (cCmpAutoMakeup)) };
        artifact.setSettings (s);
    }

    {
        fx::ModulationModule::Settings s;
        s.common = commonSettings (cModEngine, modBandParams, effectOn);
        s.tempo = tempo;
        s.tape = { value (cTapeSat), value (cTapeFlutter), value (cTapeWear), value (cTapeNoise), on (value (cTapeStereo)) };
        s.tremolo = { value (cTremRate), on (value (cTremSync)), value (cTremAmount), value (cTremShape), value (cTremTube),
                      value (cTremAttack) };
        s.chorus = { value (cChorusRate), value (cChorusDepth), value (cChorusPhase) };
        s.phaser = { value (cPhaseRate), value (cPhaseDepth) };
        s.filter = { value (cFilterFreq), value (cFilterQ), value (cFilterRange), idx (value (cFilterWave)),
                     on (value (cFilterStereo)), value (cFilterTime), on (value (cFilterSync)) };
        s.pitch = { value (cPitchHigh), value (cPitchLow), on (value (cPitchLink)), idx (value (cPitchWave)), idx (value (cPitchRate)) };
        modulation.setSettings (s);
    }

    {
        fx::DelayModule::Settings s;
        const bool linked = value (cDlySync) >= 0.5f;
        const bool synced = value (cDlyTimeUnit) <= 0.5f;
        const float leading = delayMasterSide.load (std::memory_order_relaxed) == 1 ? value (cDlyRTime) : value (cDlyLTime);
        s.leftSeconds = quillmerereflet::timeSeconds (linked ? leading : value (cDlyLTime), synced, tempo);
        s.rightSeconds = quillmerereflet::timeSeconds (linked ? leading : value (cDlyRTime), synced, tempo);
        s.feedbackAmount = value (cDlyFb) / 100.0f;
        const int routing = idx (value (cDlyDType));
        s.routingMode = routing == 1 || routing == 2 ? routing : 0;
        s.tapeAmount = value (cDlyTape) / 100.0f;
        s.flutterAmount = value (cDlyFlutter) / 100.0f;
        s.driftAmount = value (cDlyMod) / 100.0f;
        s.phaserAmount = pct (value (cDlyPhaser));
        s.lowCutHz = value (cDlyLoCut);
        s.highCutHz = value (cDlyHiCut);
        s.mixAmount = pct (value (cDlyMix));
        s.isOn = effectOn && on (value (cDlyOn));
        s.inputGain = 1.0f;
        s.outputLevel = gain (value (cDlyLevel));
        delay.setSettings (s);
    }

    {
        fx::ReverbModule::Settings s;
        s.common = commonSettings (cRevEngine, revBandParams, effectOn);
        s.shimmer = { std::clamp (value (cSpaceDecay), 4.0f, 10.0f), 1.0f, idx (value (cSpaceOctave)) - 1, value (cSpaceLoCut),
                      value (cSpaceHiCut), value (cSpaceDamping) / 100.0f };
        s.studio = { value (cStudioDecay), value (cStudioPredelay), value (cStudioDamping) / 100.0f, value (cStudioLoCut),
                     value (cStudioHiCut), value (cStudioSize) };
        s.simple = fx::ReverbModule::SimpleSettings::fromAmount (pct (value (cSimpleAmount)));
        s.spring = { value (cSpringDecay), value (cSpringTension) / 100.0f, value (cSpringLoCut), value (cSpringHiCut),
                     on (value (cSpringAmp)) };
        reverb.setSettings (s);
    }

    const bool post = eqBinding.position != nullptr && idx (eqBinding.position->load (std::memory_order_relaxed)) == 1;
    eqBinding.push (eqPre, ! post);
    eqBinding.push (eqPost, post);
}

//==============================================================================
void QuillmereHaldenProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    hostBypassed = true;
    processBlock (buffer, midi);
    hostBypassed = false;
}

void QuillmereHaldenProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const plugin::PreparedLength prepared (*this, buffer);
    if (hostBypass.route (*this, buffer, midi))
        return;

    // Flush-to-zero and denormals-are-zero for the block; the previous mode comes back at every exit.
    const juce::ScopedNoDenormals noDenormals;

    const int n = buffer.getNumSamples();
    const int c = buffer.getNumChannels();
    const int totalIns = getTotalNumInputChannels();
    const int ins = std::min (c, totalIns);
    const int outs = std::min (c, getTotalNumOutputChannels());
    const int ch = std::min (outs, 2);
    if (outs == 0 || n == 0)
        return;

    if (! buffer.hasBeenCleared())
        for (int i = totalIns; i < outs; ++i)
            buffer.clear (i, 0, n);
    if (ins == 1 && outs >= 2 && ! buffer.hasBeenCleared())
        for (int i = 1; i < outs; ++i)
            buffer.copyFrom (i, 0, buffer, 0, 0, n);

    double tempo = sanitisedTempo (bpm.load (std::memory_order_relaxed));
    if (auto* head = getPlayHead())
        if (const auto position = head->getPosition())
            if (const auto hostTempo = position->getBpm(); hostTempo.hasValue() && std::isfinite (*hostTempo))
                tempo = *hostTempo;
    tempo = std::clamp (tempo, 20.0, 300.0);
    bpm.store (tempo, std::memory_order_relaxed);
    pushSettings (tempo);

    const float* inLeft = ins >= 1 ? buffer.getReadPointer (0) : nullptr;
    const float* inRight = ins >= 2 ? buffer.getReadPointer (1) : nullptr;
    if (inLeft != nullptr)
    {
        inputMeter.process (inLeft, inRight, n);
        tunerCapture.process (inLeft, inRight, n);
    }

    if (n > dryBuffer.getNumSamples())
        dryBuffer.setSize (2, n, false, false, true);
    for (int i = 0; i < ch; ++i)
    {
        if (buffer.hasBeenCleared())
            dryBuffer.clear (i, 0, n);
        else
            dryBuffer.copyFrom (i, 0, buffer, i, 0, n);
    }
    alignDelay.process (dryBuffer, n);

    auto retarget = [] (auto& g, float target)
    {
        if (! juce::approximatelyEqual (target, g.getTargetValue()))
            g.setTargetValue (target);
    };
    retarget (inGain, gain (value (cInGain)));
    retarget (outGain, gain (value (cOutGain)));
    retarget (onGain, on (value (cOn)) && ! hostBypassed ? 1.0f : 0.0f);

    float* io[2] = { buffer.getWritePointer (0), ch > 1 ? buffer.getWritePointer (1) : nullptr };
    if (inGain.isSmoothing())
    {
        for (int i = 0; i < n; ++i)
        {
            const float g = inGain.getNextValue();
            for (int k = 0; k < ch; ++k)
                io[k][i] *= g;
        }
    }
    else if (const float g = inGain.getCurrentValue(); g != 1.0f)
    {
        for (int k = 0; k < ch; ++k)
            juce::FloatVectorOperations::multiply (io[k], g, n);
    }

    eqPre.process (io, ch, n);
    const int pos = eqBinding.position != nullptr ? idx (eqBinding.position->load (std::memory_order_relaxed)) : 0;
    if (pos != 1)
        spectrumCapture.write (io[0], ch > 1 ? io[1] : nullptr, n);

    lockLfos (n);
    runChainWithFades (buffer, ch, n);

    eqPost.process (io, ch, n);
    if (pos == 1)
        spectrumCapture.write (io[0], ch > 1 ? io[1] : nullptr, n);

    modL.store (modulation.filterModulationLeft(), std::memory_order_relaxed);
    modR.store (modulation.filterModulationRight(), std::memory_order_relaxed);
    semitones.store (modulation.pitchSemitones(), std::memory_order_relaxed);
    phase.store (modulation.pitchPhase(), std::memory_order_relaxed);

    const float* dry[2] = { dryBuffer.getReadPointer (0), dryBuffer.getReadPointer (1) };
    if (! outGain.isSmoothing() && ! onGain.isSmoothing())
    {
        // Both gains at rest: a plain loop per channel that vectorises. |y| <= FLT_MAX is
        // false for NaN and the infinities, as std::isfinite is.
        const float wg = onGain.getTargetValue() * outGain.getTargetValue();
        const float keep = 1.0f - onGain.getTargetValue();
        for (int k = 0; k < ch; ++k)
        {
            float* x = io[k];
            const float* d = dry[k];
            for (int i = 0; i < n; ++i)
            {
                const float y = wg * x[i] + keep * d[i];
                x[i] = std::abs (y) <= std::numeric_limits<float>::max() ? y : 0.0f;
            }
        }
    }
    else
    {
        for (int i = 0; i < n; ++i)
        {
            const float g = outGain.getNextValue();
            const float w = onGain.getNextValue();
            for (int k = 0; k < ch; ++k)
            {
                const float y = w * g * io[k][i] + (1.0f - w) * dry[k][i];
                io[k][i] = std::isfinite (y) ? y : 0.0f;
            }
        }
    }

    retarget (tunerGain, tunerCapture.enabled.load (std::memory_order_relaxed) && tunerMute.load (std::memory_order_relaxed) ? 0.0f : 1.0f);
    if (tunerGain.isSmoothing())
    {
        for (int i = 0; i < n; ++i)
        {
            const float g = tunerGain.getNextValue();
            for (int k = 0; k < ch; ++k)
                io[k][i] *= g;
        }
    }
    else if (const float g = tunerGain.getCurrentValue(); g < 1.0f)
    {
        for (int k = 0; k < ch; ++k)
            juce::FloatVectorOperations::multiply (io[k], g, n);
    }

    guardOutput (buffer, ch, n);
}

void QuillmereHaldenProcessor::lockLfos (int n) noexcept
{
    const float filterTime = value (cFilterTime);
    const bool filterSync = value (cFilterSync) > 0.5f;
    const float tremRate = value (cTremRate);
    const bool tremSync = value (cTremSync) > 0.5f;
    const int pitchRate = idx (value (cPitchRate));

    bool playing = false, ppqValid = false;
    double ppq = 0.0;
    if (auto* head = getPlayHead())
    {
        if (const auto position = head->getPosition())
        {
            playing = position->getIsPlaying();
            if (const auto p = position->getPpqPosition())
            {
                ppq = *p;
                ppqValid = std::isfinite (ppq);
                if (! ppqValid)
                    ppq = 0.0;
            }
        }
    }
    const double tempo = bpm.load (std::memory_order_relaxed);
    const double beatsPerSample = tempo / (sampleRate * 60.0);

    if (playing && filterSync && ppqValid)
    {
        const int k = divisionNearest (std::clamp ((double) filterTime, 0.0, 1.0));
        const double cycles = ppq / std::max ((double) dsp::kTempoDivisions[k].beats, 0.0001);
        if (std::isfinite (cycles))
        {
            const double target = frac (cycles);
            if (! wasPlaying || (filterLfoLocked && std::abs (ppq - expectedPpq) > 0.25))
            {
                modulation.setFilterLfoPhase (target);
            }
            else
            {
                const double current = modulation.getFilterLfoPhase();
                double err = target - current;
                err -= std::round (err);
                modulation.setFilterLfoPhase (current + std::clamp (0.15 * err, -0.006, 0.006));
            }
        }
        expectedPpq = ppq + n * beatsPerSample;
        filterLfoLocked = true;
        wasPlaying = true;
    }
    else
    {
        filterLfoLocked = false;
        wasPlaying = playing;
    }

    if (playing && ppqValid)
    {
        const int j = std::clamp (pitchRate, 0, 7);
        const double period = modulation.getPitchSequencePeriod();
        const double ahead = period > 0.0 ? std::max (0, modulation.getPitchControlCountdown()) / period : 0.0;
        modulation.setPitchLfoPhase (frac (frac (ppq / dsp::pitch::kRateBeats[j]) + ahead));
    }

    const int m = divisionNearest (1.0 - std::clamp ((double) tremRate, 0.0, 1.0));
    modulation.setTremoloSync (ppqValid && playing && tremSync, playing, ppq,
                               1.0 / std::max ((double) dsp::kTempoDivisions[m].beats, 0.0001), beatsPerSample);
}

void QuillmereHaldenProcessor::runChainWithFades (juce::AudioBuffer<float>& buffer, int ch, int n) noexcept
{
    const int L = chainFadeLength;
    auto requested = [this] { return std::clamp (idx (value (cChainOrder)), 0, 23); };

    const bool live = chainPrimed && (onGain.getCurrentValue() != 0.0f || onGain.isSmoothing());
    if (live)
    {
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
        const int length = R > 0 ? std::min (R, left) : left;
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
                if (wasFadingOut)
                {
                    chainOrder = requested();
                    chainFadeRemaining = L;
                }
            }
        }
        p += length;
    }
}

void QuillmereHaldenProcessor::runChain (juce::AudioBuffer<float>& view, int channels, int samples, const float* ramp) noexcept
{
    const auto order = chainOrderModules (std::clamp (chainOrder, 0, 23));
    auto applyRamp = [&]
    {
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
            default: reverb.process (view, channels, samples); break;
        }
        applyRamp();
    }
}

void QuillmereHaldenProcessor::guardOutput (juce::AudioBuffer<float>& buffer, int ch, int n) noexcept
{
    // The usual block is clean: one pass over the magnitudes' bit patterns finds that
    // (NaN and the infinities sort above every finite value).
    {
        std::int32_t largest = 0;
        for (int k = 0; k < ch; ++k)
        {
            const auto* x = buffer.getReadPointer (k);
            for (int i = 0; i < n; ++i)
            {
                std::int32_t bits;
                std::memcpy (&bits, x + i, sizeof (bits));
                largest = std::max (largest, bits & 0x7fffffff);
            }
        }
        constexpr std::int32_t kLimitBits = 0x447a0000; // 1000.0f
        if (largest <= kLimitBits)
        {
            badBlocks = 0;
            return;
        }
    }

    bool nonFinite = false, runaway = false;
    for (int k = 0; k < ch; ++k)
    {
        auto* x = buffer.getWritePointer (k);
        for (int i = 0; i < n; ++i)
        {
            const float v = x[i];
            if (! std::isfinite (v))
            {
                x[i] = 0.0f;
                nonFinite = true;
            }
            else if (std::abs (v) > 1000.0f)
            {
                x[i] = std::copysign (1000.0f, v);
                runaway = true;
            }
        }
    }

    if (! nonFinite && ! runaway)
    {
        badBlocks = 0;
        return;
    }

    ++badBlocks;
    if (runaway || badBlocks >= badBlockLimit)
    {
        eqPre.snapAll();
        eqPost.snapAll();
        artifact.reset();
        modulation.reset();
        delay.reset();
        reverb.reset();
        buffer.clear();
        badBlocks = 0;
    }
}

//==============================================================================
juce::String QuillmereHaldenProcessor::resolveSide (const juce::String& sideId) const
{
    if (value (cDlySync) >= 0.5f)
        return delayMasterSide.load() == 1 ? "dly.rtime" : "dly.ltime";
    return sideId;
}

float QuillmereHaldenProcessor::timeMs (const juce::String& sideId) const
{
    const float v = std::clamp (value (resolveSide (sideId) == "dly.rtime" ? cDlyRTime : cDlyLTime), 0.0f, 1.0f);
    const auto& map = quillmerereflet::timeMap();
    const double tempo = sanitisedTempo (bpm.load (std::memory_order_relaxed));
    if (value (cDlyTimeUnit) > 0.5f)
        return map.range.convertFrom0to1 (v);
    const int index = std::clamp ((int) std::nearbyint (14.0f * v), 0, 14);
    return (float) (1000.0 * (60.0 / std::max (tempo, 1.0)) * (double) map.divisions[index].beats);
}

juce::String QuillmereHaldenProcessor::timeMsReadout (const juce::String& sideId) const
{
    // The time that plays, also on tempo divisions, where the free time is not heard.
    return dsp::millisecondsText (timeMs (sideId));
}

juce::String QuillmereHaldenProcessor::tremoloRateReadout() const
{
    return kTremoloRateMap.rateToText (value (cTremRate), value (cTremSync) > 0.5f);
}
} // namespace vx::halden
