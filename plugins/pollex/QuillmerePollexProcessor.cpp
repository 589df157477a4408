/*
 * Runs a granular effect on the host's audio. Each block is cut into stretches: for each one
 * runEngine loads the grain engine with LFO-modulated knob values and runs it, then runChain
 * passes the grains and the dry signal through drive, compressor, delay, reverb and equaliser. A
 * Block record carries tempo, transport, channel counts and peaks from step to step, and gain
 * settings become ramp targets that the sample loops glide to. prepareToPlay has to size the
 * buffers first, or the input passes. Modulation routes set on the message thread arrive through a
 * table the audio thread try-locks. The remaining methods save, migrate and restore state and
 * serve the editor page.
 */
#include "QuillmerePollexProcessor.h"

#include "PollexFactoryPresets.h"
#include "PollexRandomiser.h"
#include "QuillmerePollexWebEditor.h"
#include "shared/plugin/AudioEffectProcessor.h"
#include "shared/plugin/PluginState.h"
#include "shared/plugin/PreparedLength.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace vx::pollex
{
namespace
{
constexpr double kPi = 3.14159265358979323846;
// As long as a routed sub-block, so a modulated level set at the start of a full stretch is
// reached by its end.
constexpr int kModulationRamp = 64;
// With routes installed the LFO and the engine settings are renewed at least this often: a block
// of 512 samples runs as eight stretches.
constexpr int kRoutedSubBlock = 64;

float clamp01 (float x) noexcept
{
    // The check comes first because clamp would let a NaN through. Infinity gives 0 as well, not
    // 1.
    return std::isfinite (x) ? std::clamp (x, 0.0f, 1.0f) : 0.0f;
}

float finite (float x) noexcept
{
    // A NaN fails the comparison and an infinity exceeds the limit, so both give 0. The chain
    // applies this to samples before they reach the meters, the delay and the output.
    return std::abs (x) <= std::numeric_limits<float>::max() ? x : 0.0f;
}

void retarget (dsp::LinearRamp& ramp, float target) noexcept
{
    // An unchanged target is not sent again, so calling this in every stretch leaves a glide under
    // way alone.
    if (! juce::approximatelyEqual (target, ramp.getTargetValue()))
        ramp.setTargetValue (target);
}

void jump (dsp::LinearRamp& ramp, float value) noexcept
{
    // Sets the target too, so a caller that still needs the old target has to read it before the
    // jump.
    ramp.setCurrentAndTargetValue (value);
}

/** A send route that has settled on "Wet Only": the dry side no longer reaches the effect. */
bool settledWetOnly (const dsp::LinearRamp& drySend, const dsp::LinearRamp& grainSend) noexcept
{
    // Both ramps have to be at rest, because runChain stops stepping them once this holds.
    // Skipping a ramp in mid-glide would freeze it on the way.
    return ! drySend.isSmoothing() && ! grainSend.isSmoothing() && drySend.getCurrentValue() == 0.0f
           && grainSend.getCurrentValue() == 1.0f;
}

/** A wet gain at rest at 0: what its effect gives is not heard. */
bool restsSilent (const dsp::LinearRamp& wet) noexcept
{
    return ! wet.isSmoothing() && wet.getCurrentValue() == 0.0f;
}

float reverbWetGain (float angle) noexcept
{
    // A sine law with a trim that grows with the mix: at a quarter turn the gain is 0.715 (1.1
    // times 0.65), and halfway, at 45 degrees, it is about 0.70. The upper half of the knob
    // therefore mostly lowers the dry side.
    return std::sin (angle) * 1.1f * (1.0f - 0.35f * (1.0f - std::cos (angle)));
}

int roundedIndex (float v, int count) noexcept
{
    // For choices kept as floats. With a count of 3, the value 1.6 gives 2 and 7 is held at 2; a
    // value that is not finite gives 0.
    return std::isfinite (v) ? std::clamp ((int) std::lround (v), 0, count - 1) : 0;
}

float outputGain (float levelDb) noexcept
{
    // At -100 dB or below the gain is exactly 0 rather than a tiny factor; -6 dB gives about 0.5.
    // A NaN fails the comparison and is silent too.
    return levelDb > -100.0f ? std::pow (10.0f, levelDb / 20.0f) : 0.0f;
}

juce::String firstText (const juce::Array<juce::var>& args)
{
    return args.isEmpty() ? juce::String() : args[0].toString();
}

const juce::Identifier kParamTag { "PARAM" };
const juce::Identifier kIdAttribute { "id" };
const juce::Identifier kValueAttribute { "value" };

// Parameters and tree properties of earlier versions that migration takes away.
constexpr const char* kRetiredParameterIDs[] = { "grainon", "pitchon", "randon", "ssync", "dsync", "wsync", "window", "time" };
constexpr const char* kRetiredProperties[] = { "sizeFree01", "sizeSync01", "densityFree01", "densitySync01", "windowFree01", "windowSync01" };
} // namespace

QuillmerePollexProcessor::QuillmerePollexProcessor()
    : ProductProcessor (BusesProperties()
                            .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                            .withOutput ("Output", juce::AudioChannelSet::stereo(), true),
                        "Quillmere Pollex", createParameterLayout(),
                        { PollexFactoryPresets::originalFilenames, PollexFactoryPresets::namedResourceListSize,
                          &PollexFactoryPresets::getNamedResource, PollexFactoryPresets::namedResourceList }),
      eqBinding (parameters)
{
    presets.randomizeOverrides = [] (juce::Random& random) { return randomisedValues (random); };
    // driveA handles the stereo grains and driveB the mono reverb send. The second follows the
    // trail the first records, so runChain has to run A before B in each stretch.
    driveA.recordTrail (&driveTrail);
    driveB.followTrail (&driveTrail);

    std::vector<plugin::CellRow> rows;
    for (int i = 0; i < cellCount; ++i)
        rows.push_back ({ i, kCellIds[i] });
    bindCells (rows.data(), (int) rows.size());

    // The LV2 client brings a position only in blocks with a time event.
    hostClock.setHoldsGaps (wrapperType == wrapperType_LV2);

    dryParameter = parameters.getParameter ("dry");
    grainsParameter = parameters.getParameter ("grains");

    // A listener list grows its store of iterators on its first call; one call here keeps
    // that allocation off the audio thread, where host changes reach these listeners.
    applyingState.store (true);
    // While applyingState is set parameterChanged returns at once, so these calls neither pick a
    // delay link source nor ask for a level mirror.
    for (auto* id : { "ltime", "rtime", "dlink", "dry", "grains", "mlink" })
    {
        parameters.addParameterListener (id, this);
        auto* parameter = parameters.getParameter (id);
        parameter->sendValueChangedMessageToListeners (parameter->getValue());
    }
    applyingState.store (false);

    refreshLfoStateFromApvts();
    loadInitUnderWrapper();
}

QuillmerePollexProcessor::~QuillmerePollexProcessor()
{
    for (auto* id : { "ltime", "rtime", "dlink", "dry", "grains", "mlink" })
        parameters.removeParameterListener (id, this);
    // Comes after the listeners are gone: a late parameter change could otherwise post a new
    // update once the old one was cancelled.
    cancelPendingUpdate();
}

bool QuillmerePollexProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    return plugin::AudioEffectProcessor::effectBusesSupported (layouts);
}

bool QuillmerePollexProcessor::tunerMuted() const noexcept
{
    // The mute counts only while the tuner itself is enabled, so a mute flag left set does not
    // silence the plugin after the tuner is closed.
    return tunerCapture.enabled.load (std::memory_order_relaxed) && tunerMute.load (std::memory_order_relaxed);
}

//==============================================================================
void QuillmerePollexProcessor::refreshLfoStateFromApvts()
{
    // Reloads the LFO and the router from the parameter tree, then builds the audio thread's table
    // from a copy of the list. The router's lock is released before installRoutes takes the
    // table's own lock, so the two are not nested.
    plugin::refreshLfoState (parameters.state, lfo, router, lfoGeneration);
    std::vector<plugin::ModAssignment> list;
    {
        const juce::SpinLock::ScopedLockType hold (router.lock);
        list = router.assignments;
    }
    installRoutes (list);
}

void QuillmerePollexProcessor::installRoutes (const std::vector<plugin::ModAssignment>& list)
{
    // Ids are looked up here, on the message thread: the audio thread only compares cells.
    RouteTable table;
    // installed counts every route up to the limit, resolved only those whose id names a cell.
    // Three routes of which one has an unknown id give 3 and 2. Stretches are shortened by the
    // first count; values are looked up by the second.
    table.installed = (int) std::min (list.size(), (size_t) plugin::ModRouter::kMaxRoutes);
    for (int i = 0; i < table.installed; ++i)
    {
        const auto& route = list[(size_t) i];
        for (int cell = 0; cell < cellCount; ++cell)
        {
            if (route.paramId != kCellIds[cell])
                continue;
            table.routes[(size_t) table.resolved++] = { cell, parameters.getParameter (route.paramId), route.amount };
            break;
        }
    }
    // The table is filled before the lock is taken, which keeps the hold down to one copy. The
    // audio thread only tries this lock and picks the table up in a later block if it fails.
    const juce::SpinLock::ScopedLockType hold (routeTableLock);
    pendingRoutes = table;
}

float QuillmerePollexProcessor::modulatedValue (int cell, float raw) const noexcept
{
    // Applies the LFO to one parameter value, given and returned in the parameter's own units.
    // Without routes, or with the LFO off, the value comes back unchanged.
    if (blockRoutes.installed == 0 || value (lfoon) <= 0.5f)
        return raw;
    for (int i = 0; i < blockRoutes.resolved; ++i)
    {
        const auto& route = blockRoutes.routes[(size_t) i];
        if (route.cell != cell)
            continue;
        // The first route for a cell decides. If its amount is 0 the raw value stands, even when a
        // later route names the same cell.
        if (route.amount == 0.0f || route.parameter == nullptr)
            return raw;
        const float p = route.parameter->convertTo0to1 (raw);
        const float e = std::min (std::abs (route.amount), 1.0f) * 0.5f;
        // The centre is moved inwards so that the full swing fits the range. For a knob at 0.9 and
        // an amount of 0.5, e is 0.25 and c becomes 0.75: LFO values of 1 and -1 reach 1.0 and 0.5
        // instead of being cut off at the top. A negative amount turns the swing round.
        const float c = std::clamp (p, e, 1.0f - e);
        const float v = c + (route.amount < 0.0f ? -1.0f : 1.0f) * lfo.value * e;
        return route.parameter->convertFrom0to1 (std::clamp (v, 0.0f, 1.0f));
    }
    return raw;
}

//==============================================================================
void QuillmerePollexProcessor::parameterChanged (const juce::String& parameterID, float newValue)
{
    // A state being installed sets many parameters at once; none of them counts as a knob being
    // moved.
    if (applyingState.load())
        return;
    // The delay knob moved last becomes the master of a linked pair: 0 is left, 1 is right.
    // Switching the link on makes left the master.
    if (parameterID == "ltime")
        delayLinkSource.exchange (0);
    else if (parameterID == "rtime")
        delayLinkSource.exchange (1);
    else if (parameterID == "dlink")
    {
        if (newValue > 0.5f)
            delayLinkSource.exchange (0);
    }
    else
    {
        // For mlink the value just delivered is used, for the two level knobs the current state of
        // the link.
        const bool linked = parameterID == "mlink" ? newValue > 0.5f : value (mlink) > 0.5f;
        // The mirrored change comes back here: the flag breaks that echo.
        if (! linked || mirroring.load())
            return;
        // Any id but grains names dry as the source, so switching the link on copies dry onto
        // grains.
        pendingMirror.store (parameterID == "grains" ? (int) grains : (int) dry);
        // Posting to the message queue may block, so a change on another thread just leaves the
        // request here, and processBlock carries it out through runPendingMirror.
        if (juce::MessageManager::existsAndIsCurrentThread())
            triggerAsyncUpdate();
    }
}

void QuillmerePollexProcessor::runPendingMirror() noexcept
{
    // The exchange claims the work. A thread that finds the flag already set leaves the request in
    // place for a later call.
    if (pendingMirror.load (std::memory_order_relaxed) < 0 || mirroring.exchange (true))
        return;
    // Can still be -1 if another thread took the request between the check and the claim; then
    // neither branch runs.
    const int source = pendingMirror.exchange (-1);
    if (source == grains)
        mirrorTime (grainsParameter, dryParameter);
    else if (source == dry)
        mirrorTime (dryParameter, grainsParameter);
    // Lowered only after the target has been set, since its listener call arrives during
    // mirrorTime and has to find the flag up.
    mirroring.store (false);
}

void QuillmerePollexProcessor::mirrorTime (juce::RangedAudioParameter* source, juce::RangedAudioParameter* target)
{
    if (source == nullptr || target == nullptr)
        return;
    // The normalised knob position is copied, not the value in units. A target already within a
    // millionth of it is left alone, so the host gets no needless change.
    const float v = source->getValue();
    if (std::abs (target->getValue() - v) > 0.000001f)
        target->setValueNotifyingHost (v);
}

//==============================================================================
void QuillmerePollexProcessor::installState (const juce::ValueTree& given)
{
    // Migrates a saved tree, makes it the parameter state and then rebuilds what depends on it.
    // The flag stays up until the pending mirror and link source are cleared, so the parameter
    // changes on the way leave no trace.
    applyingState.store (true);

    // The caller's tree stays as it is: the first change takes a copy.
    juce::ValueTree tree = given;
    bool copied = false;
    auto writable = [&]() -> juce::ValueTree&
    {
        if (! copied)
        {
            tree = given.createCopy();
            copied = true;
        }
        return tree;
    };
    // Looks in whatever tree holds at the time. Once writable has swapped in the copy, a child
    // fetched earlier still belongs to the caller's tree, so it has to be looked up again before
    // it is written.
    auto child = [&] (const char* id) { return tree.getChildWithProperty (kIdAttribute, juce::String (id)); };
    auto finiteValue = [] (const juce::ValueTree& param, double fallback)
    {
        // An absent entry, an absent value and a value that is not finite all take the fallback.
        if (! param.isValid() || ! param.hasProperty (kValueAttribute))
            return fallback;
        const double v = (double) param.getProperty (kValueAttribute);
        return std::isfinite (v) ? v : fallback;
    };

    // Trees from before the offset knob: the old density's division becomes the offset, one
    // row on; the pitch weights were twice as strong then.
    if (! child ("offset").isValid())
    {
        const double d = finiteValue (child ("density"), 7.0 / 18.0);
        // Density 1 gives row 0 and density 0 row 18. The fallback of 7/18 gives row 11, which is
        // stored as an offset of 12/19, about 0.63.
        const int k = d < 0.0 ? 18 : std::clamp ((int) std::nearbyint ((1.0 - std::min (d, 1.0)) * 18.0), 0, 18);
        juce::ValueTree offsetParam (kParamTag);
        offsetParam.setProperty (kIdAttribute, "offset", nullptr);
        offsetParam.setProperty (kValueAttribute, (double) (k + 1) / 19.0, nullptr);
        writable().appendChild (offsetParam, nullptr);
        // Halving is tied to the absent offset entry: a migrated tree has one, so loading it again
        // does not halve the weights twice. A weight of 0.8 becomes 0.4.
        for (auto* id : { "plow", "phigh" })
        {
            auto param = child (id);
            if (! param.isValid())
                continue;
            const double v = param.hasProperty (kValueAttribute) ? (double) param.getProperty (kValueAttribute) : 0.0;
            if (std::isfinite (v))
                child (id).setProperty (kValueAttribute, v * 0.5, nullptr);
        }
    }
    // The old width becomes Wide where Wide was never set.
    if (child ("width").isValid())
    {
        const double w = finiteValue (child ("width"), 0.0);
        // A width of 140 with stereo at 0 gives stereo 100, while a stereo of 30 stays at 30. The
        // width entry is removed in either case, even if there is no stereo entry to take it.
        if (auto stereoParam = child ("stereo"); stereoParam.isValid() && w > 0.0)
        {
            const double s = stereoParam.hasProperty (kValueAttribute) ? (double) stereoParam.getProperty (kValueAttribute) : 0.0;
            if (std::isfinite (s) && s <= 0.0)
            {
                // Taking the copy comes before the lookup below; stereoParam may still point into
                // the caller's tree.
                writable();
                child ("stereo").setProperty (kValueAttribute, std::min (100.0, w), nullptr);
            }
        }
        writable().removeChild (child ("width"), nullptr);
    }
    // Repeats until none is found, so duplicate entries of a retired id go as well.
    for (auto* id : kRetiredParameterIDs)
        for (auto param = child (id); param.isValid(); param = child (id))
            writable().removeChild (param, nullptr);
    for (auto* name : kRetiredProperties)
        if (tree.hasProperty (name))
            writable().removeProperty (name, nullptr);

    parameters.replaceState (tree);
    // The loaded dry and grains levels stand as saved: a mirror asked for before the load must not
    // overwrite one of them now.
    pendingMirror.store (-1);
    delayLinkSource.store (0);
    applyingState.store (false);
    // Has to follow replaceState, because it reads the LFO curve and the routes from the new tree.
    refreshLfoStateFromApvts();
}

//==============================================================================
void QuillmerePollexProcessor::prepareSmoothers (double sr) noexcept
{
    // Gives every gain ramp its length, aims it at the current knobs and lands it there, so that
    // playback does not start with a sweep.
    const int r = dsp::rampSamples (sr);
    for (auto* ramp : { &dryLevel, &grainsLevel, &delayDry, &delayWet, &reverbDry, &reverbWet, &effectOn, &delaySendDry,
                        &delaySendGrain, &reverbSendDry, &reverbSendGrain, &outputLevel, &tunerGain })
        ramp->reset (r);
    dryModLevel.reset (kModulationRamp);
    grainsModLevel.reset (kModulationRamp);
    dryModInUse = grainsModInUse = false;

    // A record with just the two fields setBlockTargets reads: the last known tempo and the effect
    // switch.
    Block block;
    block.bpm = bpm.load();
    block.effectActive = value (on) > 0.5f;
    setBlockTargets (block);
    outputLevel.setTargetValue (outputGain (value (level)));
    tunerGain.setTargetValue (tunerMuted() ? 0.0f : 1.0f);
    snapGlides();
}

void QuillmerePollexProcessor::snapGlides() noexcept
{
    // Also covers the two modulation ramps, whose length differs from the rest.
    for (auto* ramp : { &dryLevel, &grainsLevel, &delayDry, &delayWet, &reverbDry, &reverbWet, &effectOn, &delaySendDry,
                        &delaySendGrain, &reverbSendDry, &reverbSendGrain, &outputLevel, &tunerGain, &dryModLevel, &grainsModLevel })
        jump (*ramp, ramp->getTargetValue());
}

void QuillmerePollexProcessor::prepareToPlay (double sr, int block)
{
    currentRate = sr;
    // At least 1, because the buffers below are sized by it and processBlock steps through the
    // block in stretches no longer than this.
    maxBlock = std::max (1, block);

    // Prepares and resets the engine; a held loop is converted to the rate and installed again.
    keeper.adaptToRate (engine, sr);

    for (auto* drive : { &driveA, &driveB })
    {
        drive->setDriveTarget (clamp01 (value (Cell::drive) / 100.0f));
        drive->prepare (sr);
    }
    compressor.prepare (sr);

    tapeDelay.prepare (sr);
    tapeDelay.reset();
    tapeDelay.setModulation (0.0f);
    const int routing = roundedIndex (value (dtype), 3);
    tapeDelay.setRouting (routing == 1 ? dsp::TapeDelay::Routing::wide
                                       : routing == 2 ? dsp::TapeDelay::Routing::pingPong : dsp::TapeDelay::Routing::normal);
    // Must be set before prepareSmoothers, whose call of setBlockTargets uses it up: the tape then
    // jumps to its first delay times.
    snapDelaysPending = true;

    lfo.sampleRate = sr;
    lfo.phase = 0.0;
    lfo.expectedPpq = 0.0;
    lfo.displayPhase.store (0.0f, std::memory_order_relaxed);
    // With wasPlaying cleared, the first synced stretch takes the host's phase outright instead of
    // being pulled towards it.
    lfo.synced = lfo.wasPlaying = false;

    reverb.prepare (sr);
    reverb.reset();
    reverb.setDecayTime (value (decay));
    reverb.setLowCut (value (rlocut));
    reverb.setDamping (0.25f);
    reverb.setPredelay (0.0f);
    reverb.setHighCut (20000.0f);
    reverb.setSize (1.0f);

    // Reallocates only when the shape has changed, but clears in any case. Growth happens here so
    // that the audio path can work within fixed buffers.
    auto size = [this] (juce::AudioBuffer<float>& b, int channels)
    {
        if (b.getNumChannels() != channels || b.getNumSamples() != maxBlock)
            b.setSize (channels, maxBlock);
        b.clear();
    };
    for (auto* pair : { &enginePair, &dryPair, &delayInPair, &delayOutPair, &delayMixPair, &reverbOutPair })
        size (*pair, 2);
    // The four lanes hold the send gains sample by sample: delay dry, delay grains, reverb dry,
    // reverb grains.
    size (routeQuad, 4);
    size (onRamp, 1);
    size (sendMono, 1);

    // The play head is valid only inside processBlock: the last tempo serves here.
    storedTempo();
    prepareSmoothers (sr);
    // The first block snaps once more, since only there are the host's real tempo and bypass state
    // known.
    snapPending = true;

    exportRing.prepare (sr, maxBlock, outputGain (value (level)));
    for (auto* limiter : { &outputLimiter, &exportRing.limiter })
    {
        limiter->setHoldMs (dsp::QuillmereLimiter::kDefaultHoldMs);
        limiter->prepare (sr);
        limiter->setCeiling (dsp::QuillmereLimiter::kDefaultCeiling);
    }
    // The latency told to the host is the output limiter's look-ahead.
    if (outputLimiter.getLatencySamples() != getLatencySamples())
        setLatencySamples (outputLimiter.getLatencySamples());

    hostClock.reset();

    const bool active = value (on) > 0.5f;
    // At most one of the two equalisers is switched on, and with the effect off neither is.
    // applyPreEq repeats this choice for each block.
    const bool post = (int) value (eqpos) == 1;
    eqBinding.push (eqPre, active && ! post);
    eqBinding.push (eqPost, active && post);
    eqPre.prepare (sr);
    eqPost.prepare (sr);

    tunerCapture.prepare (sr);
    spectrumCapture.sampleRate.store (sr);
}

void QuillmerePollexProcessor::releaseResources()
{
    engine.reset();
    for (auto* drive : { &driveA, &driveB })
    {
        // The drives are prepared again at the rate they already hold, aimed at the plain knob
        // value without modulation.
        drive->setDriveTarget (clamp01 (value (Cell::drive) / 100.0f));
        drive->prepare (drive->sampleRate);
    }
    compressor.reset();
    tapeDelay.reset();
    reverb.reset();
    // The delay and the reverb have just been reset, so runChain need not do it again when they
    // next sound.
    delayIdle = reverbIdle = false;
    outputLimiter.reset();
    exportRing.limiter.reset();
    // The engine was reset: a held loop goes in again on the next block.
    keeper.installPending = true;
}

double QuillmerePollexProcessor::getTailLengthSeconds() const
{
    // The engine feeds both the delay and the reverb, so the sum is long enough for either path
    // behind it.
    return (double) engine.getTailSeconds() + (double) tapeDelay.getTailSeconds() + reverb.getTailSeconds();
}

//==============================================================================
void QuillmerePollexProcessor::readHostPosition (Block& block, int n) noexcept
{
    // These defaults stand wherever the host gives nothing usable: 120 bpm, stopped, position 0
    // and four quarters to the bar.
    block.bpm = 120.0;
    block.positionValid = block.playing = false;
    block.ppq = 0.0;
    block.transport.barStartPpq = 0.0;
    block.transport.quartersPerBar = 4.0;
    const auto position = hostClock.read (getPlayHead(), n, currentRate);
    if (! position.hasValue())
        return;
    // A tempo that is not a number is none.
    if (const auto tempo = position->getBpm(); tempo.hasValue() && std::isfinite (*tempo))
        block.bpm = std::clamp (*tempo, 20.0, 300.0);
    if (const auto ppq = position->getPpqPosition())
    {
        // A position that is not finite counts as none: ppq stays 0 and positionValid false, which
        // keeps the loop and the LFO from following it.
        block.ppq = std::isfinite (*ppq) ? *ppq : 0.0;
        block.positionValid = std::isfinite (*ppq);
    }
    if (const auto bar = position->getPpqPositionOfLastBarStart(); bar.hasValue() && std::isfinite (*bar))
        block.transport.barStartPpq = *bar;
    // Bars are measured in quarters: 6/8 gives 3 and 7/8 gives 3.5. A zero or negative part leaves
    // the default of 4.
    if (const auto signature = position->getTimeSignature(); signature.hasValue() && signature->numerator > 0 && signature->denominator > 0)
        block.transport.quartersPerBar = signature->numerator * 4.0 / signature->denominator;
    block.playing = position->getIsPlaying();
}

float QuillmerePollexProcessor::lfoPeriodSeconds (double bpm, int& division) const noexcept
{
    const float r = value (lforate);
    // Set in free mode too, because processBlock derives the LFO's host record from it either way.
    division = lfoDivisionIndex (r);
    float period = 0.0f;
    if (value (lfosync) > 0.5f)
    {
        // At 120 bpm the division "1/4" lasts 0.5 s and "4", with 16 quarters, 8 s.
        period = (float) (60.0 / std::max (bpm, 1.0)) * kLfoDivisions[division].quarters;
    }
    else
    {
        float u = r < 0.0f ? 1.0f : std::clamp (1.0f - std::min (1.0f, r), 0.0f, 1.0f);
        // The power curve gives the fast end more of the knob: position 1 is 30 ms, 0 is 8 s and
        // the middle about 1 s. Zero is left out because its logarithm is not finite.
        if (u > 0.0f)
            u = std::exp (std::log (u) / 0.32910725f);
        period = (u * 7970.0f + 30.0f) / 1000.0f;
    }
    // advanceLfo divides by the period, so it must stay above 0.
    return std::max (period, 0.0001f);
}

void QuillmerePollexProcessor::advanceLfo (const Block& block, int offset, int k) noexcept
{
    // Moves the LFO over one stretch of k samples that begins offset samples into the block. In
    // sync the phase follows the host position; otherwise it simply runs on at the period's rate.
    const double q = block.lfoHost.quartersPerSample;
    const double p = block.ppq + offset * q;
    double inc = 1.0 / ((double) lfo.periodSeconds * lfo.sampleRate);
    // A useless step becomes 0, which holds the LFO still, and the cap allows at most one cycle
    // per sample.
    if (! std::isfinite (inc) || ! std::isnormal (inc) || inc <= 0.0)
        inc = 0.0;
    inc = std::min (inc, 1.0);

    if (block.lfoHost.synced)
    {
        const double cycles = p * block.lfoHost.divisionsPerQuarter;
        const double h = cycles - std::floor (cycles);
        // While the position runs on as expected the phase is only nudged. A jump of more than a
        // quarter of a beat, such as a host loop returning from 16 to 0, or a fresh start, takes
        // the host's phase at once.
        if (lfo.wasPlaying && (! lfo.synced || std::abs (p - lfo.expectedPpq) <= 0.25))
        {
            double w = h - lfo.phase;
            // Takes the short way round the cycle: with the phase at 0.98 and the host at 0.02 the
            // difference of -0.96 becomes 0.04. The nudge is 15 percent of that, 0.006, which is
            // also the largest step allowed.
            w -= std::nearbyint (w);
            lfo.phase += std::clamp (0.15 * w, -0.006, 0.006);
        }
        else
        {
            lfo.phase = h;
        }
        // The place where the next stretch should begin if the host plays on without a jump.
        lfo.expectedPpq = p + k * q;
        lfo.synced = true;
    }
    else
    {
        lfo.synced = false;
    }
    lfo.wasPlaying = block.lfoHost.playing;
    // A NaN would otherwise stay in the phase for good, since each step adds to the last.
    if (! std::isfinite (lfo.phase))
        lfo.phase = 0.0;
    lfo.phase += k * inc;
    // Brings the phase back into 0 to 1, also from just below 0 after a backward nudge.
    lfo.phase -= std::floor (lfo.phase);
    // One value, taken at the end of the stretch, then serves all settings of that stretch.
    lfo.value = lfo.evaluate (lfo.phase);
    lfo.displayPhase.store ((float) lfo.phase, std::memory_order_relaxed);
}

void QuillmerePollexProcessor::loopHold (const Block& block) noexcept
{
    // Waits only when the host reports a valid position and is stopped. A host without a position
    // does not hold the loop.
    const bool held = block.positionValid && ! block.playing && value (loopsync) > 0.5f;
    if (held)
    {
        keeper.held = true;
        engine.loopHold = true;
        loopWaiting.store (engine.loopState != 0, std::memory_order_relaxed);
        return;
    }
    // Reads keeper.held before the next line overwrites it: only a hold that ends while the host
    // plays asks for realignment.
    if (block.effectActive && keeper.held && block.playing)
        keeper.realign = true;
    // With the effect off the loop is held as well, whatever the transport does.
    keeper.held = ! block.effectActive;
    engine.loopHold = ! block.effectActive;
    loopWaiting.store (false, std::memory_order_relaxed);
}

void QuillmerePollexProcessor::setRoute (Ramp& drySend, Ramp& grainSend, float route) noexcept
{
    // Route 0 sends both signals, 1 the grains alone and 2 the dry signal alone. A value that is
    // not finite counts as 1.
    const int r = std::isfinite (route) ? (int) std::lround (route) : 1;
    retarget (drySend, r == 0 || r == 2 ? 1.0f : 0.0f);
    retarget (grainSend, r == 2 ? 0.0f : 1.0f);
}

void QuillmerePollexProcessor::setBlockTargets (const Block& block) noexcept
{
    // 1. Delay times, both from the master side while linked.
    float left = value (ltime), right = value (rtime);
    // With left at 0.3, right at 0.7 and right moved last, both sides use 0.7.
    if (value (dlink) >= 0.5f)
        left = right = delayLinkSource.load (std::memory_order_relaxed) == 1 ? right : left;
    auto delayMs = [&] (float v)
    {
        if (value (dtsync) > 0.5f)
        {
            // The knob picks one of up to 15 rows: 0.5 gives row 7. A row of one beat lasts 500 ms
            // at 120 bpm.
            const int row = std::clamp ((int) std::nearbyint (14.0f * clamp01 (v)), 0, dsp::kTempoDivisionCount - 1);
            return (float) (60.0 / std::max (block.bpm, 1.0)) * dsp::kTempoDivisions[row].beats * 1000.0f;
        }
        return delayMap().range.convertFrom0to1 (clamp01 (v));
    };
    tapeDelay.setDelaySeconds (delayMs (left) / 1000.0f, delayMs (right) / 1000.0f);

    // 2.
    const int routing = roundedIndex (value (dtype), 3);
    tapeDelay.setRouting (routing == 1 ? dsp::TapeDelay::Routing::wide
                                       : routing == 2 ? dsp::TapeDelay::Routing::pingPong : dsp::TapeDelay::Routing::normal);
    tapeDelay.setFeedback (value (dfb) / 100.0f);
    tapeDelay.setModulation (0.0f);
    // After the times are set, so that the jump goes to the new ones.
    if (snapDelaysPending)
    {
        tapeDelay.snapDelays();
        snapDelaysPending = false;
    }

    // 3.
    reverb.setDecayTime (value (decay));
    reverb.setLowCut (value (rlocut));

    // 4.
    const bool active = block.effectActive;
    // The mix is an angle: 50 percent gives 45 degrees and gains of about 0.707 on both sides,
    // which keeps the power even. An effect switched off has angle 0, so its dry gain is 1 and its
    // wet gain 0.
    const float ad = value (delon) > 0.5f ? clamp01 (value (dmix) / 100.0f) * (float) kPi * 0.5f : 0.0f;
    const float ar = value (revon) > 0.5f ? clamp01 (value (rmix) / 100.0f) * (float) kPi * 0.5f : 0.0f;
    // Switched off, the dry path glides to unity and effectOn closes the inputs of the engine,
    // delay and reverb. The grain and wet gains keep their knob values, so what is still sounding
    // can ring out.
    retarget (dryLevel, active ? levelGain (value (dry)) : 1.0f);
    retarget (grainsLevel, levelGain (value (grains)));
    retarget (delayDry, active ? std::cos (ad) : 1.0f);
    retarget (delayWet, std::sin (ad));
    retarget (reverbDry, active ? std::cos (ar) : 1.0f);
    retarget (reverbWet, reverbWetGain (ar));
    retarget (effectOn, active ? 1.0f : 0.0f);

    // 5.
    setRoute (delaySendDry, delaySendGrain, value (droute));
    setRoute (reverbSendDry, reverbSendGrain, value (rroute));
}

void QuillmerePollexProcessor::applyPreEq (juce::AudioBuffer<float>& buffer, Block& block, int n) noexcept
{
    block.eqPost = (int) value (eqpos) == 1;
    // Both are told in each block, so moving the equaliser switches one off as the other comes on.
    // This stands before the return below because the post equaliser works on the wet signal even
    // without an input.
    eqBinding.push (eqPre, block.effectActive && ! block.eqPost);
    eqBinding.push (eqPost, block.effectActive && block.eqPost);
    if (block.inputChannels < 1)
        return;
    float* channels[2] = { buffer.getWritePointer (0), block.inputChannels > 1 ? buffer.getWritePointer (1) : nullptr };
    eqPre.process (channels, std::min (block.inputChannels, 2), n);
    // The analyser is fed from one place: here, or after the post equaliser in runChain.
    if (! block.eqPost)
        spectrumCapture.write (channels[0], channels[1], n);
}

bool QuillmerePollexProcessor::pushLevel (Ramp& levelRamp, Ramp& modulation, bool inUse, int cell, float raw, bool allowed) noexcept
{
    // Chooses between a level's plain ramp and its short modulation ramp, and returns whether the
    // second is in use. The caller keeps that answer and passes it back as inUse for the next
    // stretch.
    if (allowed && blockRoutes.installed > 0 && value (lfoon) > 0.5f)
    {
        for (int i = 0; i < blockRoutes.resolved; ++i)
        {
            const auto& route = blockRoutes.routes[(size_t) i];
            if (route.cell != cell)
                continue;
            if (route.amount == 0.0f)
                break;
            // Modulation waits for the plain ramp to end.
            if (! inUse && levelRamp.isSmoothing())
                break;
            // The modulation ramp starts from the level now heard, so taking over makes no step.
            if (! inUse)
                jump (modulation, levelRamp.getCurrentValue());
            retarget (modulation, levelGain (modulatedValue (cell, raw)));
            return true;
        }
    }
    // Modulation has ended. The plain ramp was not stepped meanwhile, so it is moved to the level
    // now heard and then glides to its own target; the target is read first because the jump
    // replaces it.
    if (inUse)
    {
        const float target = levelRamp.getTargetValue();
        jump (levelRamp, modulation.getCurrentValue());
        levelRamp.setTargetValue (target);
    }
    return false;
}

void QuillmerePollexProcessor::runEngine (juce::AudioBuffer<float>& buffer, Block& block, int o, int k) noexcept
{
    // 1. The effect-on ramp into the engine.
    const float* inL = buffer.getReadPointer (0, o);
    // A mono input feeds both sides of the engine.
    const float* inR = block.inputChannels > 1 ? buffer.getReadPointer (1, o) : inL;
    float* eL = enginePair.getWritePointer (0);
    float* eR = enginePair.getWritePointer (1);
    float* ramp = onRamp.getWritePointer (0);
    if (block.inputChannels < 1)
    {
        // Without an input the ramp still has to advance, since runChain reads these gains and the
        // switch must finish its glide.
        enginePair.clear (0, k);
        for (int i = 0; i < k; ++i)
            ramp[i] = effectOn.getNextValue();
    }
    else
    {
        for (int i = 0; i < k; ++i)
        {
            const float g = effectOn.getNextValue();
            // Kept for runChain, which gates the delay and reverb sends by the same gains.
            // Stepping effectOn a second time there would double its speed.
            ramp[i] = g;
            eL[i] = g * inL[i];
            eR[i] = g * inR[i];
        }
    }

    // 2.
    if (block.effectActive && k >= 1)
        advanceLfo (block, o, k);

    // 3. Engine settings, each through the routes.
    auto m = [this] (int cell) { return modulatedValue (cell, value (cell)); };
    engine.sizeMs = std::clamp (sizeMap().range.convertFrom0to1 (clamp01 (m (size))), 30.0f, 1000.0f);
    engine.updateDerived();

    const int row = densityMap().divisionIndex (clamp01 (m (density)));
    const float quarters = dsp::kGrainDensityDivisions[row].beats;
    const double seconds = 60.0 / std::max (block.bpm, 1.0) * quarters;
    // At 120 bpm a division of a quarter beat lasts 0.125 s and gives 8 grains a second. The
    // limits of 1 and 200 apply to this rate only, not to the grid rate handed over in the
    // transport.
    engine.density = (float) std::clamp (1.0 / std::max (seconds, 0.0001), 1.0, 200.0);
    engine.updateDerived();
    block.transport.grainsPerQuarter = 1.0 / std::max ((double) quarters, 0.0001);

    block.transport.offsetQuarters = dsp::kGrainOffsetDivisions[offsetMap().divisionIndex (clamp01 (m (offset)))].beats;
    engine.onsetWindow = 0.2f;

    const float s = clamp01 (m (shape) / 100.0f);
    engine.shape = s;
    engine.updateDerived();
    // Full smoothing at shape 0, falling to none at 0.25: a shape of 0.1 gives 0.6.
    engine.setSmooth (s >= 0.25f ? 0.0f : (0.25f - s) * 4.0f);
    const int family = (int) std::lround (value (shapefamily));
    engine.windowFamily = family >= 0 && family <= 3 ? family : 0;
    engine.updateDerived();

    const float f = clamp01 (m (feedback) / 100.0f);
    // The curve rises by decibels, from near -41.5 dB up to 0 dB, with 50 percent at about 0.09.
    // Below 5 percent it also fades linearly, so that it meets 0 without a step, and the cap of
    // 0.92 keeps the feedback below unity.
    engine.feedback = f <= 0.0f ? 0.0f
                                : std::clamp (std::min (0.92f, std::pow (10.0f, (1.0f - f) * -41.5f / 20.0f) * std::min (1.0f, 20.0f * f)),
                                              0.0f, 0.92f);
    engine.stretch = clamp01 (m (stretch) / 100.0f);
    engine.scatter = clamp01 (m (scatter) / 100.0f);
    engine.reverse = clamp01 (m (reverse) / 100.0f);
    engine.stereo = clamp01 (m (stereo) / 100.0f);
    engine.chance = clamp01 (m (chance) / 100.0f);
    engine.mod = clamp01 (m (mod) / 100.0f);

    const float b = clamp01 (m (bit) / 100.0f);
    const double r = engine.sampleRate > 0.0 ? engine.sampleRate : 48000.0;
    const double t = std::min (r, 1500.0);
    // Number of samples each value is held. The target rate falls from the full rate to 1500 Hz:
    // at 48 kHz, bit 0 gives 1, 50 about 5 and 100 gives 32.
    engine.crushHold = (int) std::max (1L, std::lround (r / std::max (1.0, r * std::pow (t / r, std::pow ((double) b, 1.1)))));

    engine.setCloudFilter (m (filter) / 100.0f);
    engine.setCloudResonance (m (reso) / 100.0f);

    const float driveAmount = clamp01 (m (drive) / 100.0f);
    driveA.setDriveTarget (driveAmount);
    driveB.setDriveTarget (driveAmount);

    // Dry may be modulated only while the effect is active, because its ramp has to reach unity
    // when the effect is off. The grains have no such limit.
    dryModInUse = pushLevel (dryLevel, dryModLevel, dryModInUse, dry, value (dry), block.effectActive);
    grainsModInUse = pushLevel (grainsLevel, grainsModLevel, grainsModInUse, grains, value (grains), true);

    engine.pitchMix = value (scaleon) > 0.5f ? clamp01 (m (pmix) / 100.0f) : 0.0f;
    engine.updateIntervalNorm();
    engine.pitchLow = std::max (0.0f, m (plow));
    engine.pitchUnison = std::max (0.0f, m (puni));
    engine.pitchHigh = std::max (0.0f, m (phigh));
    engine.updateIntervalNorm();

    // 4, 5. The auxiliary send feeds only the reverb: while the reverb is not heard the
    // engine leaves it out.
    block.transport.ppq = block.ppq + o * block.transport.quartersPerSample;
    float* send = sendMono.getWritePointer (0);
    if (restsSilent (reverbWet))
    {
        // The engine will not write the send, yet runChain still works through this buffer, so old
        // samples must not remain in it.
        juce::FloatVectorOperations::clear (send, k);
        send = nullptr;
    }
    // Works in place: the pair goes in as gated input and comes out as grains.
    engine.process (eL, eR, eL, eR, send, k, block.transport);
}

void QuillmerePollexProcessor::runChain (juce::AudioBuffer<float>& buffer, Block& block, int o, int k) noexcept
{
    float* eL = enginePair.getWritePointer (0);
    float* eR = enginePair.getWritePointer (1);
    float* send = sendMono.getWritePointer (0);
    const float* ramp = onRamp.getReadPointer (0);
    float* dL = dryPair.getWritePointer (0);
    float* dR = dryPair.getWritePointer (1);
    float* xL = delayInPair.getWritePointer (0);
    float* xR = delayInPair.getWritePointer (1);
    float* yL = delayOutPair.getWritePointer (0);
    float* yR = delayOutPair.getWritePointer (1);
    float* mL = delayMixPair.getWritePointer (0);
    float* mR = delayMixPair.getWritePointer (1);
    float* vL = reverbOutPair.getWritePointer (0);
    float* vR = reverbOutPair.getWritePointer (1);
    float* dlyDrySend = routeQuad.getWritePointer (0);
    float* dlyGrainSend = routeQuad.getWritePointer (1);
    float* revDrySend = routeQuad.getWritePointer (2);
    float* revGrainSend = routeQuad.getWritePointer (3);
    const float* inL = buffer.getReadPointer (0, o);
    const float* inR = block.inputChannels > 1 ? buffer.getReadPointer (1, o) : inL;
    const bool haveInput = block.inputChannels >= 1;

    // 1, 2.
    driveA.process (eL, eR, k);
    compressor.process (eL, eR, send, k);

    // 3. Levels and the delay input.
    const bool delayWetOnly = settledWetOnly (delaySendDry, delaySendGrain);
    // Only the ramp in use is stepped; pushLevel brings the other one up to date when the roles
    // change.
    auto& grainsRamp = grainsModInUse ? grainsModLevel : grainsLevel;
    auto& dryRamp = dryModInUse ? dryModLevel : dryLevel;
    float grainPeak = block.grainPeak, dryPeak = block.dryPeak;
    for (int i = 0; i < k; ++i)
    {
        const float on = ramp[i];
        const float gl = grainsRamp.getNextValue();
        const float dg = dryRamp.getNextValue();
        const float gL = finite (gl * eL[i]), gR = finite (gl * eR[i]);
        const float inLeft = haveInput ? inL[i] : 0.0f, inRight = haveInput ? inR[i] : 0.0f;
        const float dLi = finite (dg * inLeft), dRi = finite (dg * inRight);
        dL[i] = dLi;
        dR[i] = dRi;
        // On a settled route the send gains are fixed at 0 and 1, so their ramps and lanes are
        // left alone. The later loops test the same flag, as the lanes hold no fresh values then.
        if (delayWetOnly)
        {
            xL[i] = on * gL;
            xR[i] = on * gR;
        }
        else
        {
            const float ds = delaySendDry.getNextValue(), gs = delaySendGrain.getNextValue();
            dlyDrySend[i] = ds;
            dlyGrainSend[i] = gs;
            xL[i] = on * (ds * dLi + gs * gL);
            xR[i] = on * (ds * dRi + gs * gR);
        }
        send[i] = finite (on * gl * send[i]);
        eL[i] = gL;
        eR[i] = gR;
        // The peaks carry on from earlier stretches, so the meters get the highest of the whole
        // block.
        grainPeak = std::max ({ grainPeak, std::abs (gL), std::abs (gR) });
        dryPeak = std::max ({ dryPeak, std::abs (dLi), std::abs (dRi) });
    }
    block.grainPeak = grainPeak;
    block.dryPeak = dryPeak;

    // 4, 5. A delay switched off and silent is not run (its output would be multiplied by
    // 0); switched on again it starts empty rather than with what it heard meanwhile.
    if (! restsSilent (reverbWet))
        driveB.process (send, nullptr, k);
    if (restsSilent (delayWet))
    {
        delayIdle = true;
        juce::FloatVectorOperations::clear (yL, k);
        juce::FloatVectorOperations::clear (yR, k);
    }
    else
    {
        if (delayIdle)
            tapeDelay.reset();
        delayIdle = false;
        tapeDelay.process (xL, xR, yL, yR, k);
    }

    // 6. The delay mix and the reverb send.
    const bool reverbWetOnly = settledWetOnly (reverbSendDry, reverbSendGrain);
    for (int i = 0; i < k; ++i)
    {
        const float dd = delayDry.getNextValue(), dw = delayWet.getNextValue();
        // Only the share of grains sent to the delay is subject to its dry gain. With the send at
        // 0 the factor is 1 and the grains pass untouched; at 1 it is dd.
        const float tg = delayWetOnly ? dd : 1.0f - dlyGrainSend[i] + dd * dlyGrainSend[i];
        mL[i] = dw * yL[i] + tg * eL[i];
        mR[i] = dw * yR[i] + tg * eR[i];
        if (! reverbWetOnly)
        {
            const float ds = reverbSendDry.getNextValue(), gs = reverbSendGrain.getNextValue();
            revDrySend[i] = ds;
            revGrainSend[i] = gs;
            // Takes the dry pair before the lines below scale it, so the delay's mix does not
            // change what the reverb hears from the dry side.
            send[i] = ds * ramp[i] * (dL[i] + dR[i]) * 0.5f + gs * send[i];
        }
        if (! delayWetOnly)
        {
            // The same rule for the dry signal: the part not sent to the delay keeps its full
            // level.
            const float keep = 1.0f - dlyDrySend[i] + dd * dlyDrySend[i];
            dL[i] *= keep;
            dR[i] *= keep;
        }
    }

    // 7. As the delay: a reverb switched off and silent is not run.
    if (restsSilent (reverbWet))
    {
        reverbIdle = true;
        juce::FloatVectorOperations::clear (vL, k);
        juce::FloatVectorOperations::clear (vR, k);
    }
    else
    {
        if (reverbIdle)
            reverb.reset();
        reverbIdle = false;
        reverb.process (send, send, vL, vR, k);
    }

    // 8. The wet sum, the post equaliser and the output.
    float* wetL = block.runPostEq ? vL : yL;
    float* wetR = block.runPostEq ? vR : yR;
    // Writing into these buffers loses nothing: the delay output is already in the mix pair, and
    // each reverb sample is read before it is replaced.
    for (int i = 0; i < k; ++i)
    {
        const float rd = reverbDry.getNextValue(), rw = reverbWet.getNextValue();
        float tr = rd;
        if (! reverbWetOnly)
        {
            tr = 1.0f - revGrainSend[i] + rd * revGrainSend[i];
            const float keep = 1.0f - revDrySend[i] + rd * revDrySend[i];
            dL[i] *= keep;
            dR[i] *= keep;
        }
        wetL[i] = finite (rw * vL[i] + tr * mL[i]);
        wetR[i] = finite (rw * vR[i] + tr * mR[i]);
    }
    if (block.runPostEq)
    {
        float* channels[2] = { wetL, wetR };
        eqPost.process (channels, 2, k);
        // The equaliser may still be settling after it was moved to the front; the analyser is
        // then already fed by applyPreEq.
        if (block.eqPost)
            spectrumCapture.write (wetL, wetR, k);
    }

    // The output is written last because it shares the host's buffer with the input, which the
    // level loop above still had to read.
    float* outL = buffer.getWritePointer (0, o);
    if (block.outputChannels >= 2)
    {
        float* outR = buffer.getWritePointer (1, o);
        for (int i = 0; i < k; ++i)
        {
            outL[i] = finite (dL[i] + wetL[i]);
            outR[i] = finite (dR[i] + wetR[i]);
        }
    }
    else
    {
        for (int i = 0; i < k; ++i)
            outL[i] = finite (((dL[i] + wetL[i]) + (dR[i] + wetR[i])) * 0.5f);
    }
    // After the output took it: the feed scales and limits the pair in place.
    exportRing.feed (wetL, wetR, k);
}

//==============================================================================
void QuillmerePollexProcessor::applyOutputStage (juce::AudioBuffer<float>& buffer, const Block& block, int n) noexcept
{
    // 1. Output level: unity while the host bypasses.
    const int channels = block.outputChannels;
    // At rest on exactly 1 the loop would change nothing and is skipped.
    if (outputLevel.isSmoothing() || outputLevel.getCurrentValue() != 1.0f)
    {
        for (int i = 0; i < n; ++i)
        {
            const float g = outputLevel.getNextValue();
            for (int c = 0; c < channels; ++c)
                buffer.getWritePointer (c)[i] *= g;
        }
    }

    // 2. The limiter delays by its look-ahead whether or not it limits.
    outputLimiter.setEnabled (block.effectActive);
    float* left = buffer.getWritePointer (0);
    outputLimiter.process (left, channels > 1 ? buffer.getWritePointer (1) : left, n);

    // 3. The frozen loop's capture and anchor, or its drop with Freeze off.
    const auto& transport = block.transport;
    keeper.endBlock (engine, value (freeze) > 0.5f, transport.playing, block.ppq, transport.quartersPerSample, n);

    // 4. The span of the last complete loop in the export rings.
    exportRing.updateSpan (engine, { n, outputLimiter.getLatencySamples(), exportRing.limiter.getLatencySamples(), transport.playing,
                                     block.ppq, transport.quartersPerSample, transport.loopQuarters });
}

void QuillmerePollexProcessor::applyTunerMute (juce::AudioBuffer<float>& buffer, int channels, int n) noexcept
{
    // Works behind the export feed and the tuner's input tap, so muting silences the output but
    // neither an exported loop nor the tuner. The ramp avoids a click.
    retarget (tunerGain, tunerMuted() ? 0.0f : 1.0f);
    if (! tunerGain.isSmoothing() && tunerGain.getCurrentValue() >= 1.0f)
        return;
    for (int i = 0; i < n; ++i)
    {
        const float g = tunerGain.getNextValue();
        for (int c = 0; c < channels; ++c)
            buffer.getWritePointer (c)[i] *= g;
    }
}

//==============================================================================
void QuillmerePollexProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    // Bypass runs the normal path with the effect inactive: the dry signal glides to unity, tails
    // ring out and the limiter's delay stays as reported. The flag lasts for this one call.
    hostBypassed = true;
    processBlock (buffer, midi);
    hostBypassed = false;
}

void QuillmerePollexProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const plugin::PreparedLength prepared (*this, buffer);
    if (hostBypass.route (*this, buffer, midi))
        return;
    // 1.
    const juce::ScopedNoDenormals noDenormals;
    runPendingMirror();

    // 2, 3.
    const int n = buffer.getNumSamples();
    Block block;
    // The host's buffer may have fewer channels than the bus layout, so the smaller count is used.
    block.inputChannels = std::min (buffer.getNumChannels(), getTotalNumInputChannels());
    block.outputChannels = std::min (buffer.getNumChannels(), getTotalNumOutputChannels());
    if (block.outputChannels == 0 || n == 0)
        return;
    // Output channels without an input may hold leftovers from the host.
    for (int c = block.inputChannels; c < block.outputChannels; ++c)
        buffer.clear (c, 0, n);

    // 4.
    if (block.inputChannels >= 1 && tunerCapture.enabled.load (std::memory_order_relaxed))
        tunerCapture.process (buffer.getReadPointer (0), block.inputChannels > 1 ? buffer.getReadPointer (1) : nullptr, n);

    // 5.
    readHostPosition (block, n);
    // Kept for use outside the audio callback: the knob texts, the name of an exported loop and
    // the next prepareToPlay.
    bpm.exchange (block.bpm);
    const double sr = currentRate > 0.0 ? currentRate : 44100.0;
    // Quarters per sample: at 120 bpm and 48 kHz a quarter lasts 24000 samples.
    const double q = block.bpm / (60.0 * sr);

    // 6. Transport and the LFO's host record.
    auto& transport = block.transport;
    // The loop and grid follow the host only with a usable position; hostPlaying keeps the bare
    // play state.
    transport.playing = block.positionValid && block.playing;
    transport.hostPlaying = block.playing;
    transport.ppq = block.ppq;
    transport.quartersPerSample = q;
    transport.gridEnabled = true;
    const int lengthRow = roundedIndex (value (stretchlen), 6);
    // The last two rows count in bars: row 5 in 3/4 is 2 times 3, so 6 quarters.
    transport.loopQuarters = kStretchLenQuarters[lengthRow] * (kStretchLenBars[lengthRow] ? transport.quartersPerBar : 1.0);
    int division = 0;
    lfo.periodSeconds = lfoPeriodSeconds (block.bpm, division);
    // With the host stopped or its position unknown a synced LFO runs on freely at the division's
    // period.
    block.lfoHost.synced = block.positionValid && block.playing && value (lfosync) > 0.5f;
    block.lfoHost.playing = block.playing;
    block.lfoHost.ppq = block.ppq;
    block.lfoHost.divisionsPerQuarter = 1.0 / std::max ((double) kLfoDivisions[division].quarters, 0.0001);
    block.lfoHost.quartersPerSample = q;

    // 7.
    engine.lookBackMs = 300.0f;
    engine.updateTimeOffset();
    engine.setScale (roundedIndex (value (scale), 5), roundedIndex (value (root), 12));
    const bool freezeOn = value (freeze) > 0.5f;
    engine.setFreeze (freezeOn);

    // 8.
    keeper.installPendingLoop (engine, freezeOn);

    // 9, 10.
    block.effectActive = value (on) > 0.5f && ! hostBypassed;
    // Needs effectActive from the line above, and may raise the realign flag, so it stands before
    // the call that realigns the loop.
    loopHold (block);
    if (engine.loopState == 2)
        keeper.realignToHost (engine, transport.playing, block.ppq, q);

    // 11.
    setBlockTargets (block);
    // Only the host's bypass brings the level to unity; with the plugin's own switch off, the
    // level knob still applies.
    const float levelTarget = hostBypassed ? 1.0f : outputGain (value (level));
    outputLevel.setTargetValue (levelTarget);
    exportRing.beginBlock (keeper.held && engine.loopState == 2 && engine.loopLength >= 1, levelTarget);
    if (snapPending)
    {
        snapGlides();
        snapPending = false;
    }

    // 12. Not prepared: the input passes.
    const int frames = std::min ({ enginePair.getNumSamples(), dryPair.getNumSamples(), delayInPair.getNumSamples(),
                                   delayOutPair.getNumSamples(), delayMixPair.getNumSamples(), reverbOutPair.getNumSamples(),
                                   routeQuad.getNumSamples(), onRamp.getNumSamples(), sendMono.getNumSamples() });
    if (frames < 1 || enginePair.getNumChannels() < 2 || routeQuad.getNumChannels() < 4)
        return;

    // 13.
    applyPreEq (buffer, block, n);

    // 14. Routes are copied once per block; while the message thread swaps them the last stand.
    {
        const juce::SpinLock::ScopedTryLockType hold (routeTableLock);
        if (hold.isLocked())
            blockRoutes = pendingRoutes;
    }
    // No longer than any scratch buffer, so a host block larger than the prepared size is simply
    // cut into more stretches.
    int sub = std::min (frames, maxBlock);
    if (blockRoutes.installed > 0)
        sub = std::min (sub, kRoutedSubBlock);
    subBlockLength = sub;

    // 15.
    block.runPostEq = block.eqPost || ! eqPost.isIdle();

    // 16.
    for (int o = 0; o < n; o += sub)
    {
        // The last stretch takes what is left: 150 samples in steps of 64 run as 64, 64 and 22.
        const int k = std::min (sub, n - o);
        runEngine (buffer, block, o, k);
        runChain (buffer, block, o, k);
    }

    // 17.
    applyOutputStage (buffer, block, n);
    applyTunerMute (buffer, block.outputChannels, n);

    // The meters fall with a time constant of 120 ms whatever the block size: 480 samples at 48
    // kHz keep about 92 percent. A higher new peak replaces the falling value at once.
    const float fall = (float) std::exp (-(double) n / (0.12 * sr));
    grainLevelMeter.store (std::max (grainLevelMeter.load (std::memory_order_relaxed) * fall, block.grainPeak), std::memory_order_relaxed);
    dryLevelMeter.store (std::max (dryLevelMeter.load (std::memory_order_relaxed) * fall, block.dryPeak), std::memory_order_relaxed);
}
//==============================================================================
void QuillmerePollexProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    auto xml = plugin::hostStateXml (parameters, presets, face, &hostBypass);
    if (xml == nullptr)
        return;
    // After the selection and face locks are released: the keeper's lock is never held with them.
    keeper.appendFreezeLoop (*xml, value (freeze) > 0.5f);
    plugin::writeHostRecord (*xml, destData);
}

void QuillmerePollexProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    auto xml = plugin::readHostRecord (data, sizeInBytes);
    // A record whose tag is not this plugin's own changes nothing; the current state stands.
    if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase (parameters.state.getType().toString()))
        return;
    // Every FreezeLoop child leaves the record, so none becomes part of the parameter tree.
    auto restored = grain::FreezeLoopKeeper::takeFreezeLoop (*xml, currentRate);
    // The loop is handed over only if the parameters were restored, so it does not end up beside
    // settings from another state.
    if (plugin::restoreHostXml (*xml, parameters, presets, face, &hostBypass))
        keeper.handOver (std::move (restored), engine);
}

juce::AudioProcessorEditor* QuillmerePollexProcessor::createEditor()
{
    // The caller takes ownership of the editor.
    return new QuillmerePollexWebEditor (*this);
}

//==============================================================================
juce::var QuillmerePollexProcessor::formatKnobValue (const juce::Array<juce::var>& args) const
{
    const auto id = firstText (args);
    auto* parameter = parameters.getParameter (id);
    // Has to come before the raw value is read, since that lookup gives a null pointer for an
    // unknown id.
    if (parameter == nullptr)
        return juce::String();
    auto rawValue = [this] (const char* name) { return parameters.getRawParameterValue (name)->load(); };
    const float v = parameters.getRawParameterValue (id)->load();

    if (id == "size")
    {
        // The same map and limits as in runEngine, so the text shows the size the engine gets
        // before modulation.
        const float ms = std::clamp (sizeMap().range.convertFrom0to1 (clamp01 (v)), 30.0f, 1000.0f);
        return ms >= 1000.0f ? juce::String (ms * 0.001f, 2) + " s" : juce::String ((int) std::nearbyint (ms)) + " ms";
    }
    if (id == "density")
        return juce::String (dsp::kGrainDensityDivisions[(int) std::nearbyint ((1.0f - clamp01 (v)) * 18.0f)].label);
    if (id == "ltime" || id == "rtime")
    {
        float chosen = v;
        // While linked, both knobs show the master side's time, as setBlockTargets applies it.
        if (parameters.getParameter ("dlink") != nullptr && rawValue ("dlink") >= 0.5f)
            chosen = rawValue (delayLinkSource.load() == 1 ? "rtime" : "ltime");
        return delayMap().toText (chosen, rawValue ("dtsync") > 0.5f, bpm.load());
    }
    if (id == "lforate")
    {
        if (rawValue ("lfosync") > 0.5f)
        {
            // Position 1 is "1/8", 0 is "4", and 0.6 gives row 2, "1/2".
            const int index = v < 0.0f ? 5 : std::clamp ((int) std::nearbyint (5.0f * (1.0f - std::min (v, 1.0f))), 0, 5);
            return juce::String (kLfoDivisions[index].label);
        }
        // The free curve of lfoPeriodSeconds again, in milliseconds; the two have to change
        // together or the text will not match the LFO.
        float u = v < 0.0f ? 1.0f : std::clamp (1.0f - std::min (v, 1.0f), 0.0f, 1.0f);
        if (u > 0.0f)
            u = std::pow (u, 1.0f / 0.32910725f);
        const float ms = 30.0f + 7970.0f * u;
        return ms >= 100.0f ? juce::String ((int) std::nearbyint (ms)) + " ms" : juce::String (ms, 1) + " ms";
    }
    return parameter->getCurrentValueAsText();
}

juce::var QuillmerePollexProcessor::lfoGetBreakpoints (const juce::Array<juce::var>&) const
{
    return plugin::lfoBreakpointsAsJson (parameters.state);
}

juce::var QuillmerePollexProcessor::lfoSetBreakpoints (const juce::Array<juce::var>& args)
{
    const auto text = firstText (args);
    auto points = plugin::lfoBreakpointsFromJson (text);
    // Text that gives no points leaves the present curve in place and still answers true.
    if (points.empty())
        return true;
    lfo.setBreakpoints (std::move (points));
    // As sent, not written again: the page compares its own text. No generation step either,
    // so the page is not sent back its own edit.
    parameters.state.setProperty (plugin::kLfoBreakpointsProperty, text, nullptr);
    return true;
}

juce::var QuillmerePollexProcessor::lfoRoutingGet (const juce::Array<juce::var>&) const
{
    return plugin::lfoRoutingAsJson (parameters.state);
}

juce::var QuillmerePollexProcessor::lfoRoutingSet (const juce::Array<juce::var>& args)
{
    auto list = plugin::modRoutingFromJson (firstText (args));
    // The tree keeps the whole list; only the copy for the audio side is cut to the route limit
    // below.
    parameters.state.setProperty (plugin::kLfoRoutingProperty, plugin::modRoutingToJson (list), nullptr);
    if (list.size() > (size_t) plugin::ModRouter::kMaxRoutes)
        list.resize ((size_t) plugin::ModRouter::kMaxRoutes);
    // Comes before the router's install, which moves the list away.
    installRoutes (list);
    router.install (std::move (list));
    return true;
}

juce::var QuillmerePollexProcessor::loopExport (const juce::Array<juce::var>& args, const plugin::FileHandOff& handOff)
{
    // The name carries the tempo of the last processed block and the stretch length. A first
    // argument of "drag" selects the drag form of the export.
    const auto name = plugin::RecentOutput::loopFileName ("Pollex Loop ", bpm.load(), parameters.getParameter ("stretchlen"),
                                                          juce::Time::getCurrentTime());
    return grain::exportLoop (exportRing, plugin::RecentOutput::loopsFolder ("Quillmere Pollex"), name, firstText (args) == "drag",
                              handOff);
}
} // namespace vx::pollex
