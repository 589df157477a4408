/*
 * Plays a step sequencer as a MIDI effect and keeps its song, settings file and export. Editing
 * threads change the song under songAccess; publish() writes it into the state tree and stages a
 * copy that the audio block picks up without waiting. In each block processBlock reads the
 * settings once, finds the position from the host or its own clock, and renders in parts between
 * incoming keys. What the audio thread learns (a controller, a pattern key, an elapsed auto
 * period) goes out through atomics, and a 50 ms timer turns pattern keys and auto periods into
 * parameter changes and actions. The export runs a separate sequencer over the same song, so
 * playback is not disturbed.
 */
#include "QuillmereOstinProcessor.h"

#include "OstinFactoryPresets.h"
#include "OstinFreeFactoryPresets.h"
#include "OstinWebEditor.h"
#include "shared/plugin/HostEnvironment.h"
#include "shared/plugin/MidiExport.h"
#include "shared/plugin/PluginState.h"
#include "shared/plugin/PreparedLength.h"
#include "shared/plugin/UserData.h"
#include "shared/seq/StepRates.h"
#include "shared/seq/StepSongJson.h"
#include "shared/seq/SynthProfiles.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace vx::ostin
{
namespace
{
using seq::StepSequencer;

constexpr plugin::CellRow kCells[] = { { 0, "run" },       { 1, "rate" },       { 2, "swing" },      { 3, "gate" },
                                       { 4, "transpose" }, { 5, "pattern" },    { 6, "channel" },    { 7, "cc1" },
                                       { 8, "cc2" },       { 9, "auto" },       { 10, "autoRate" },  { 11, "style" },
                                       { 12, "variation" }, { 13, "density" },  { 14, "jitter" },    { 15, "direction" },
                                       { 16, "keys" },     { 17, "chain" },     { 18, "chainEnd" } };
static_assert (plugin::cellsInOrder (kCells));

// These parameters belong to the instrument set-up, not to the song: they are kept through a
// preset load, left out of the preset comparison, and stored in the settings file.
constexpr const char* kMachineIds[] = { "channel", "cc1", "cc2", "keys" };
constexpr double kOwnTempo = 120.0;
// A host position beyond this many beats counts as none: step numbers stay well inside 64 bits.
constexpr double kLargestBeat = 1e12;
// Room for the flush, a block of dense steps and what comes in with it.
constexpr int kOutputReserveBytes = 65536;
constexpr juce::int64 kSettingsRetryMs = 1000;
// The export's virtual clock: 48000 samples a beat at 120 bpm.
constexpr double kExportRate = 96000.0;
constexpr double kExportSamplesPerBeat = 48000.0;
// One tick is 48000 / 960 = 50 samples of the virtual clock.
constexpr int kTicksPerQuarter = 960;

bool isMachineId (const juce::String& id)
{
    return std::any_of (std::begin (kMachineIds), std::end (kMachineIds), [&id] (const char* m) { return id == m; });
}

plugin::PresetStore::FactoryTable factoryFor (seq::Edition edition)
{
    if (edition == seq::Edition::free)
        return { OstinFreeFactoryPresets::originalFilenames, OstinFreeFactoryPresets::namedResourceListSize,
                 &OstinFreeFactoryPresets::getNamedResource, OstinFreeFactoryPresets::namedResourceList };
    return { OstinFactoryPresets::originalFilenames, OstinFactoryPresets::namedResourceListSize,
             &OstinFactoryPresets::getNamedResource, OstinFactoryPresets::namedResourceList };
}

/** The loop cycle of a lane in steps. */
int laneCycle (int L, int direction) noexcept
{
    // Direction 2 counts the way there and back with each end once: L = 4 gives 6 steps. The other
    // directions take L steps, and the result is at least 1, so it can serve as a divisor.
    return direction == 2 && L >= 2 ? 2 * L - 2 : std::max (L, 1);
}

void tellHostStateChanged (juce::AudioProcessor& p)
{
    p.updateHostDisplay (juce::AudioProcessor::ChangeDetails().withNonParameterStateChanged (true));
}
} // namespace

juce::File customSynthsFile (const juce::String& productName)
{
    return plugin::productDataFolder (productName).getChildFile ("Synths.json");
}

QuillmereOstinProcessor::QuillmereOstinProcessor (seq::Edition editionIn)
    : MidiEffectProcessor (editionIn == seq::Edition::free ? "Quillmere Ostin Free" : "Quillmere Ostin",
                           createParameterLayout(), factoryFor (editionIn)),
      edition (editionIn),
      actions (actionContext, editionIn)
{
    bindCells (kCells);
    clock.setHoldsGaps (wrapperType == wrapperType_LV2);

    // applyState keeps these values when a preset loads, so a difference in them says nothing
    // about the preset.
    presets.excludeFromCompare = [] (const juce::String& id) { return isMachineId (id); };
    // An unreadable song stamps as the default song, which is also what songFromTree falls back
    // to.
    presets.presetStamp = [] (const juce::XmlElement& preset) {
        seq::Song s;
        juce::String name;
        if (! ostin_state::songFromVar (plugin::parseGuardedJson (preset.getStringAttribute ("ostinSong")), s, name))
            s = seq::Song();
        return (juce::int64) ostin_state::songFingerprint (s);
    };
    presets.currentStamp = [this] {
        // The fingerprint is worked out again only after publish() has marked it stale. A change
        // to the song that skips publish() would leave the old stamp in place.
        if (stampStale)
        {
            stampCache = ostin_state::songFingerprint (song);
            stampStale = false;
        }
        return stampCache;
    };
    parameters.addParameterListener ("pattern", this);
    // A listener list grows its store of iterators on its first call; one call here keeps
    // that allocation off the audio thread, where a host's automation of "pattern" reaches it.
    applyingMidiPattern = true;
    // The raised flag keeps parameterChanged from taking this call for a pattern choice and
    // setting patternReset.
    auto* pattern = parameters.getParameter ("pattern");
    pattern->sendValueChangedMessageToListeners (pattern->getValue());
    applyingMidiPattern = false;

    songFromTree();
    ticker.start (50);
    if (wrapperType != wrapperType_Undefined)
    {
        loadInitUnderWrapper();
        // Read after the init state, so the file's machine settings have the last word. Without a
        // wrapper this is skipped and settingsFile stays empty, which makes saveSettings do
        // nothing.
        readSettingsFile();
        // The values just read are the baseline, so the timer does not write the same file back.
        lastSettingsText = ostin_state::oneLineJson (machineSettings());
    }
}

juce::AudioProcessorEditor* QuillmereOstinProcessor::createEditor() { return new OstinWebEditor (*this); }

QuillmereOstinProcessor::~QuillmereOstinProcessor()
{
    // The timer ends first, since its callback uses the parameters and the song.
    ticker.end();
    parameters.removeParameterListener ("pattern", this);
}

//==============================================================================
seq::Settings QuillmereOstinProcessor::readSettings() const noexcept
{
    // The free edition plays pattern 0 without a chain, whatever its parameters hold.
    const bool full = edition == seq::Edition::full;
    seq::Settings s;
    s.stepBeats = seq::kRateBeats[choiceIndex (value (cRate), 10, 6)];
    s.swing = std::clamp (value (cSwing), 0.0f, 1.0f);
    s.gate = std::clamp (value (cGate), 0.1f, 2.0f);
    // A value such as 0.99995, within 1e-4 of 1, counts as exactly 1.
    if (std::abs (s.gate - 1.0f) <= 1e-4f)
        s.gate = 1.0f;
    s.transpose = roundedWithin (value (cTranspose), -32, 32, 0);
    s.channel = roundedWithin (value (cChannel), 1, 16, 1);
    s.pattern = full ? choiceIndex (value (cPattern), 8, 0) : 0;
    s.run = isOn (value (cRun));
    s.cc1 = roundedWithin (value (cCc1), 0, 119, 74);
    s.cc2 = roundedWithin (value (cCc2), 0, 119, 71);
    s.direction = choiceIndex (value (cDirection), 4, 0);
    // 0 means no chain; a chain plays patterns 1 up to this length, at most 8.
    s.chainLength = full && isOn (value (cChain)) ? roundedWithin (value (cChainEnd), 1, 8, 1) : 0;
    return s;
}

seq::StepSongContext::Raw QuillmereOstinProcessor::ActionContext::rawValues() const
{
    return { owner.value (cPattern), owner.value (cStyle), owner.value (cVariation), owner.value (cDensity), owner.value (cJitter) };
}

//==============================================================================
void QuillmereOstinProcessor::songFromTree()
{
    const auto text = parameters.state.getProperty ("ostinSong").toString();
    if (text.isEmpty() || ! ostin_state::songFromVar (plugin::parseGuardedJson (text), song, scaleName))
    {
        song = seq::Song();
        scaleName = "Minor";
    }
    // This also writes the text back, so the tree holds the default song after a fallback.
    publish();
    // The editor compares this number on its tick and sends the song to the page when it has
    // moved. publish() alone leaves it as it is, which is why the page's own edits are not echoed.
    songRevision.fetch_add (1);
}

// Makes the current song the one in the state tree and the one the engine takes next. Call it
// after each change to song or scaleName, holding songAccess wherever other threads may be
// running.
void QuillmereOstinProcessor::publish()
{
    // Chord playback is off in this product.
    song.harmonyMode = false;
    parameters.state.setProperty ("ostinSong", ostin_state::songText (song, scaleName), nullptr);
    stampStale = true;
    // This lock covers just the staged copy and the flag. The flag is raised inside it, so the
    // audio thread finds it together with a whole song.
    const juce::SpinLock::ScopedLockType lock (songLock);
    stagedSong = song.lifted();
    songPending.exchange (true);
}

// Restarts the wait that timerCallback checks before it tells the host, so a quick run of edits,
// such as a drag, is reported once after the last of them.
void QuillmereOstinProcessor::markEdited()
{
    edited = true;
    editTime = plugin::environment::nowMs();
}

// Takes over a state tree, either from a host restore, marked by restoringHost, or from a preset.
// The lock is re-entrant, so a restore that already holds it can come through here.
void QuillmereOstinProcessor::applyState (const juce::ValueTree& tree)
{
    const juce::ScopedLock lock (songAccess);
    // A host restore takes everything from the state.
    if (restoringHost)
    {
        parameters.replaceState (tree);
        songFromTree();
        return;
    }

    // A preset never changes the instrument set-up, the follow choice or the key.
    auto copy = tree.createCopy();
    // The current machine values are written over the preset's in the copy before it becomes the
    // state. A preset without an entry for an id gets one, so the value is carried in either case.
    for (const char* id : kMachineIds)
    {
        auto child = copy.getChildWithProperty ("id", id);
        if (! child.isValid())
        {
            child = juce::ValueTree ("PARAM");
            child.setProperty ("id", id, nullptr);
            copy.appendChild (child, nullptr);
        }
        child.setProperty ("value", parameters.getRawParameterValue (id)->load(), nullptr);
    }
    for (const char* property : { "synthProfile", "lanePalette", "drumFollow" })
        copy.setProperty (property, parameters.state.getProperty (property, juce::String()), nullptr);

    // Noted before songFromTree replaces the song. With root 2 in use, a preset stored at root 9
    // comes out at 2, while the scale itself is the preset's. The second publish() brings the
    // tree, the staged copy and the stamp in line with the kept root.
    const int root = song.scale.root;
    parameters.replaceState (copy);
    songFromTree();
    if (song.scale.root != root)
    {
        song.scale.root = root;
        publish();
    }
}

// Hears "pattern" only and may run on the audio thread, so it does no more than raise a flag for
// the next block. A choice from the host or the page ends a pattern picked by key; the plugin's
// own write of that pick is excluded by applyingMidiPattern.
void QuillmereOstinProcessor::parameterChanged (const juce::String&, float)
{
    if (! applyingMidiPattern.load())
        patternReset.exchange (true);
}

//==============================================================================
void QuillmereOstinProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    // Held while the base copies the tree, so no edit changes it halfway.
    const juce::ScopedLock lock (songAccess);
    MidiEffectProcessor::getStateInformation (destData);
}

void QuillmereOstinProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    const juce::ScopedLock lock (songAccess);
    restoringHost = true;
    const bool restored = plugin::restoreHostState (data, sizeInBytes, parameters, presets, face, &hostBypass);
    restoringHost = false;
    // The restored machine settings become the baseline: opening a project does not overwrite the
    // settings file with that project's values.
    if (restored)
        lastSettingsText = ostin_state::oneLineJson (machineSettings());
}

//==============================================================================
juce::var QuillmereOstinProcessor::machineSettings() const
{
    // Members go in in a fixed order and the parameters as whole numbers, so equal settings give
    // equal text. saveSettings relies on this to see whether anything changed.
    auto* o = new juce::DynamicObject();
    o->setProperty ("synth", plugin::parseGuardedJson (synthProfile()));
    for (const char* id : kMachineIds)
        o->setProperty (id, juce::roundToInt (parameters.getRawParameterValue (id)->load()));
    o->setProperty ("palette", lanePalette());
    return o;
}

int QuillmereOstinProcessor::lanePalette() const
{
    if (edition == seq::Edition::free)
        return 0;
    return std::clamp ((int) parameters.state.getProperty ("lanePalette", 0), 0, 11);
}

void QuillmereOstinProcessor::setLanePalette (int palette)
{
    parameters.state.setProperty ("lanePalette", std::clamp (palette, 0, 11), nullptr);
}

juce::String QuillmereOstinProcessor::synthProfile() const { return parameters.state.getProperty ("synthProfile").toString(); }

// Stores the profile as synthProfileFromVar returns it, not the text as given. Text that gives no
// profile object clears the stored one.
void QuillmereOstinProcessor::setSynthProfile (const juce::String& profileJson)
{
    const auto profile = ostin_state::synthProfileFromVar (plugin::parseGuardedJson (profileJson));
    parameters.state.setProperty ("synthProfile", profile.isObject() ? ostin_state::oneLineJson (profile) : juce::String(), nullptr);
}

juce::String QuillmereOstinProcessor::customSynths() const
{
    return ostin_state::oneLineJson (ostin_state::synthProfilesFromVar (plugin::readJsonFile (customSynthsFile (getName()))));
}

void QuillmereOstinProcessor::readSettingsFile()
{
    // The path is kept even when there is no file yet, so the first changed setting creates it.
    settingsFile = customSynthsFile (getName()).getSiblingFile ("Settings.json").getFullPathName();
    const auto json = plugin::readJsonFile (juce::File (settingsFile));
    if (! json.isObject())
        return;
    for (const char* id : kMachineIds)
    {
        // A missing or non-numeric member leaves the parameter at its present value. A missing
        // "synth" further down clears the profile instead.
        const auto member = json[id];
        if (member.isInt() || member.isInt64() || member.isDouble())
        {
            auto* parameter = parameters.getParameter (id);
            const double v = (double) member;
            if (std::isfinite (v))
                parameter->setValueNotifyingHost (parameter->convertTo0to1 ((float) v));
        }
    }
    const auto synth = json["synth"];
    setSynthProfile (synth.isObject() ? ostin_state::oneLineJson (synth) : juce::String());
    const auto palette = json["palette"];
    // The value is clamped before the cast, because converting a double beyond the range of int is
    // undefined. The bounds lie one outside the palette range and setLanePalette does the rest:
    // 500 becomes 12, then 11.
    if (edition == seq::Edition::full && (palette.isInt() || palette.isInt64() || palette.isDouble()) && std::isfinite ((double) palette))
        setLanePalette ((int) std::clamp ((double) palette, -1.0, 12.0));
}

// Runs on each timer tick and writes only when the settings differ from those last read, restored
// or written. lastSettingsText moves on only after a successful write, so a failed one stays due.
void QuillmereOstinProcessor::saveSettings()
{
    if (settingsFile.isEmpty())
        return;
    const auto settings = machineSettings();
    const auto text = ostin_state::oneLineJson (settings);
    if (text == lastSettingsText)
        return;
    // A failed write is tried again, at most once a second.
    const auto now = plugin::environment::nowMs();
    if (saveFailed && now - lastFailedSave < kSettingsRetryMs)
        return;
    if (! plugin::writeJsonFile (juce::File (settingsFile), settings))
    {
        saveFailed = true;
        lastFailedSave = now;
        return;
    }
    saveFailed = false;
    lastSettingsText = text;
    tellHostStateChanged (*this);
}

//==============================================================================
QuillmereOstinProcessor::FollowedDrums QuillmereOstinProcessor::followedDrums() const
{
    if (edition == seq::Edition::free)
        return {};
    return seq::follow::followedDrums (parameters.state.getProperty ("drumFollow").toString());
}

juce::var QuillmereOstinProcessor::followState() const
{
    auto state = seq::follow::followState (parameters.state.getProperty ("drumFollow").toString());
    // An object reply leaves here with a "following" member in either edition, void when there is
    // nothing to follow, so the page need not test for its absence.
    if (auto* o = state.getDynamicObject(); o != nullptr && (edition == seq::Edition::free || ! o->hasProperty ("following")))
        o->setProperty ("following", juce::var());
    return state;
}

void QuillmereOstinProcessor::timerCallback()
{
    const juce::ScopedLock lock (songAccess);
    saveSettings();

    if (edited && plugin::environment::nowMs() - editTime > 299)
    {
        edited = false;
        tellHostStateChanged (*this);
    }

    // Taking the value resets it, so each pick is applied once; of several within one tick the
    // last counts.
    const int chosen = midiPatternForTimer.exchange (-1);
    if (chosen >= 0 && chosen != choiceIndex (value (cPattern), 8, 0))
    {
        if (auto* parameter = parameters.getParameter ("pattern"))
        {
            // Without the flag parameterChanged would set patternReset, and the next block would
            // drop the very pattern the key chose.
            applyingMidiPattern = true;
            parameter->beginChangeGesture();
            parameter->setValueNotifyingHost (parameter->convertTo0to1 ((float) chosen));
            parameter->endChangeGesture();
            applyingMidiPattern = false;
        }
    }

    if (edition == seq::Edition::full)
    {
        // The audio thread only counts elapsed periods; the song is changed here. Several counts
        // within one tick give one mutation, and the count is followed even while auto is off, so
        // switching it on does not act on an old one.
        const int a = autoCount.load();
        if (a != lastAutoCount)
        {
            lastAutoCount = a;
            if (isOn (value (cAuto)))
                runAction ("mutate", 1);
        }
    }
}

//==============================================================================
void QuillmereOstinProcessor::prepareToPlay (double sr, int)
{
    // JUCE's LV2 client listens only once the constructor is done: the machine settings read
    // from the file there reach an LV2 host from here.
    announceStartValues();
    sampleRate = sr > 0.0 && std::isfinite (sr) ? sr : 48000.0;
    engine.reset (sampleRate, 0x5EED1234u);
    ownClockBeats = 0.0;
    ownClockSamples = 0;
    // No period seen yet: the first playing block only notes its index and counts nothing.
    autoPeriod = -1;
    heldCount = 0;
    clock.reset();
    output.ensureSize (kOutputReserveBytes);
    // Offers the staged song again, so the first block copies it into the engine even if nothing
    // new was published.
    songPending.exchange (true);
    flushPending = true;
}

// Never waits on the audio thread: while publish() holds the lock, the block plays on with the old
// song and the next one tries again. The flag is read again under the lock before the copy.
void QuillmereOstinProcessor::takeStagedSong() noexcept
{
    if (! songPending.load() || ! songLock.tryEnter())
        return;
    if (songPending.exchange (false))
        engine.song = stagedSong;
    songLock.exit();
}

// The key that means no transposition: the root in the octave nearest middle C. Roots 0 to 6 give
// 60 to 66 and roots 7 to 11 give 55 to 59, so with root 9 the home key is 57 and holding 60
// transposes by 3.
int QuillmereOstinProcessor::homeKey() const noexcept
{
    const int root = std::clamp ((int) engine.song.scale.root, 0, 11);
    return root < 7 ? 60 + root : 48 + root;
}

// Brings the segment in line with the keys held now; it has to run before each render, since
// incoming events change them. Mode 2 is silent with no key held, and a pattern picked by key goes
// before the parameter.
void QuillmereOstinProcessor::updateSegment (StepSequencer::Segment& segment, int keysMode) const noexcept
{
    segment.transpose = segment.settings->transpose + (keysMode != 0 ? heldOffset : 0);
    segment.muted = keysMode == 2 && heldCount == 0;
    segment.pattern = midiPattern >= 0 ? midiPattern : segment.settings->pattern;
}

void QuillmereOstinProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const plugin::PreparedLength prepared (*this, buffer);
    if (hostBypass.route (*this, buffer, midi))
        return;
    const juce::ScopedNoDenormals noDenormals;
    if (! buffer.hasBeenCleared())
        buffer.clear();
    output.clear();

    takeStagedSong();
    const bool full = edition == seq::Edition::full;
    // Read once, so all parts of the block play with the same settings.
    const auto snapshot = readSettings();
    const int n = buffer.getNumSamples();

    double position = 0.0, tempo = kOwnTempo;
    bool playing = false, host = false;
    if (const auto info = clock.read (getPlayHead(), n, sampleRate))
    {
        if (const auto ppq = info->getPpqPosition(); ppq.hasValue() && std::isfinite (*ppq) && std::abs (*ppq) <= kLargestBeat)
        {
            position = *ppq;
            const auto bpm = info->getBpm();
            tempo = bpm.hasValue() && std::isfinite (*bpm) ? std::clamp (*bpm, 20.0, 400.0) : kOwnTempo;
            playing = info->getIsPlaying();
            host = true;
        }
    }
    if (! host)
    {
        playing = snapshot.run;
        // Counted in samples, so the clock carries one rounding, not one per block.
        position = ownClockBeats;
        // The position taken above is the start of this block; the counter moves on to the next
        // one. At 48000 Hz, 480 samples are 480 * 120 / (60 * 48000) = 0.02 beats. With run off
        // the clock returns to 0.
        ownClockSamples = snapshot.run ? ownClockSamples + n : 0;
        ownClockBeats = (double) ownClockSamples * kOwnTempo / (60.0 * sampleRate);
    }

    // Done before the incoming events are read, so a pattern key in this same block still wins.
    if (patternReset.exchange (false))
        midiPattern = -1;

    const int keysMode = choiceIndex (value (cKeys), 3, 1);
    if (keysMode != lastKeysMode)
    {
        // Keys held under the old mode are forgotten, so a switch to mode 2 stays silent until a
        // key is struck.
        heldCount = 0;
        heldOffset = 0;
        lastKeysMode = keysMode;
    }

    if (flushPending)
    {
        flushPending = false;
        const juce::uint8 allOff[3] { (juce::uint8) (0xB0 + snapshot.channel - 1), 123, 0 };
        output.addEvent (allOff, 3, 0);
        // Each note is also released by itself, for instruments that ignore controller 123.
        for (int note = 0; note < 128; ++note)
        {
            const juce::uint8 off[3] { (juce::uint8) (0x80 + snapshot.channel - 1), (juce::uint8) note, 0 };
            output.addEvent (off, 3, 0);
        }
    }

    StepSequencer::Segment segment;
    segment.settings = &snapshot;
    segment.position = position;
    segment.tempo = tempo;
    segment.playing = playing;
    segment.ownerSampleRate = sampleRate;
    // The engine counts offsets from the start of the part being rendered. Adding the samples
    // already done gives the place in the block: 200 done and offset 30 make 230.
    auto sink = [this, &segment] (int offset, int status, int data1, int data2) {
        const juce::uint8 bytes[3] { (juce::uint8) status, (juce::uint8) data1, (juce::uint8) data2 };
        output.addEvent (bytes, 3, segment.done + offset);
    };
    const auto emit = StepSequencer::Emitter::of (sink);

    // Renders the block up to each key event as it goes; the call to renderTo below plays what is
    // left, up to n.
    readMidiInput (midi, n, keysMode, segment, emit);
    updateSegment (segment, keysMode);
    engine.renderTo (n, segment, emit);

    // The gathered block as it stands: adding event by event would search the buffer each time.
    midi.data.clearQuick();
    // The input has been read by now and is replaced: incoming keys and controllers do not pass
    // through.
    midi.data.addArray (output.data);

    const double beatsPerSample = tempo / (60.0 * sampleRate);
    const double period = full && isOn (value (cAuto)) ? seq::kAutoBeats[choiceIndex (value (cAutoRate), 5, 2)] : 0.0;
    if (period > 0.0 && playing && snapshot.run)
    {
        // The period in which this block ends. With a period of 8 beats, a block ending at beat
        // 7.99 gives 0 and one ending at 8.01 gives 1, which counts once. A jump in the song
        // counts once too, forwards or backwards, if it lands in another period.
        const auto index = (juce::int64) std::floor ((position + n * beatsPerSample) / period);
        if (autoPeriod >= 0 && index != autoPeriod)
            autoCount.fetch_add (1);
        autoPeriod = index;
    }
    else
    {
        autoPeriod = -1;
    }

    const bool shownPlaying = playing && snapshot.run;
    uiStep.store (engine.currentStep);
    uiPlaying.store (shownPlaying);
    uiHost.store (host);
    uiPattern.store (snapshot.chainLength > 0 && shownPlaying ? engine.playingPattern
                                                              : (midiPattern >= 0 ? midiPattern : snapshot.pattern));
    uiKeysOffset.store (keysMode != 0 ? heldOffset : 0);
    uiHeldCount.store (keysMode != 0 ? heldCount : 0);
    uiBpm.store (tempo);
}

// Renders up to each note event with the keys as they were, then applies the event, so a key acts
// from its own time on and not on the whole block.
void QuillmereOstinProcessor::readMidiInput (const juce::MidiBuffer& incoming, int numSamples, int keysMode,
                                             StepSequencer::Segment& segment, const StepSequencer::Emitter& emit) noexcept
{
    const bool full = edition == seq::Edition::full;
    const int lead = juce::roundToInt (sampleRate * 0.001);
    for (const auto meta : incoming)
    {
        // The second byte is read below, so shorter messages are passed over.
        if (meta.numBytes < 2)
            continue;
        const auto* d = meta.data;
        const int type = d[0] & 0xF0;
        if (type == 0xB0 && d[1] <= 119 && learnLane.load() >= 0)
        {
            // The exchange succeeds only from -1: the first controller moved is kept until the
            // editor's tick takes it.
            int expected = -1;
            learnedController.compare_exchange_strong (expected, d[1]);
        }
        const bool allNotesOff = type == 0xB0 && d[1] == 123;
        if (type != 0x80 && type != 0x90 && ! allNotesOff)
            continue;

        // A key struck up to 1 ms after a step still applies to it.
        updateSegment (segment, keysMode);
        // At 48000 Hz the lead is 48 samples: a key at sample 200 renders up to 152, and a step at
        // 160 already hears it. The lower bound keeps a part already rendered from being rendered
        // again.
        engine.renderTo (std::clamp (meta.samplePosition - lead, segment.done, numSamples), segment, emit);

        if (keysMode <= 0 || allNotesOff)
        {
            // heldOffset is left alone: in mode 1 the last transposition stays, while in mode 2
            // the empty list mutes.
            heldCount = 0;
            continue;
        }
        const int note = d[1];
        const bool pressed = type == 0x90 && meta.numBytes >= 3 && d[2] > 0;
        // Notes up to 35 never transpose. In the full edition 24 to 31 pick patterns 0 to 7, so 26
        // picks pattern 2.
        if (note <= 35)
        {
            if (full && pressed && note >= 24 && note <= 31)
            {
                // The pattern changes here at once; the parameter follows from the timer, as it is
                // not to be written from the audio thread.
                midiPattern = note - 24;
                midiPatternForTimer.store (midiPattern);
            }
            continue;
        }
        // Taken out for a press as well as a release, so a key is listed once at most and one
        // struck again moves to the end as the newest.
        heldCount = (int) (std::remove (heldKeys, heldKeys + heldCount, note) - heldKeys);
        if (pressed)
        {
            if (heldCount == 16)
            {
                // The list holds 16 keys; a seventeenth pushes out the oldest.
                std::move (heldKeys + 1, heldKeys + 16, heldKeys);
                --heldCount;
            }
            heldKeys[heldCount++] = note;
            heldOffset = note - homeKey();
        }
        else if (keysMode == 2 && heldCount > 0)
        {
            // Mode 2 falls back to the newest key still held. With home key 60, holding 60 and
            // then 64 gives 4, and releasing 64 gives 0 again. Mode 1 keeps the 4.
            heldOffset = heldKeys[heldCount - 1] - homeKey();
        }
    }
}

// Ends the sounding notes at the start of the block and sends nothing else; the incoming events
// are dropped.
void QuillmereOstinProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    if (! buffer.hasBeenCleared())
        buffer.clear();
    midi.clear();
    auto sink = [&midi] (int offset, int status, int data1, int data2) {
        const juce::uint8 bytes[3] { (juce::uint8) status, (juce::uint8) data1, (juce::uint8) data2 };
        midi.addEvent (bytes, 3, offset);
    };
    engine.offAll (0, StepSequencer::Emitter::of (sink));
    // Neither a tie nor a pending entry from the last rendered block is left for the first block
    // after the bypass.
    engine.tied = false;
    engine.pendingCount = 0;
    uiPlaying.store (false);
}

//==============================================================================
int QuillmereOstinProcessor::clipBars() const
{
    // The length in 4/4 bars that an export covers, also shown by the editor. It reads the song,
    // so callers hold songAccess.
    const auto snapshot = readSettings();
    const double s = snapshot.stepBeats;
    if (snapshot.chainLength >= 1)
    {
        int bars = 0;
        for (int i = 0; i < snapshot.chainLength; ++i)
        {
            const int L = song.patterns[i].lengths[seq::notesLane];
            const int cycle = snapshot.direction == 2 && L >= 2 ? 2 * L - 2 : (L < 2 ? 1 : L);
            // Each chained pattern takes whole bars, judged by its notes lane alone. With steps of
            // 0.25 beats a cycle of 16 fills 1 bar, while 17 gives 1.0625 and so 2. The 1e-9 keeps
            // a rounding error just above a whole number from adding a bar.
            bars += std::max (1, (int) std::ceil (cycle * s / 4.0 - 1e-9));
        }
        return bars;
    }

    if (snapshot.direction == 3)
        return 4;
    const auto& pattern = song.patterns[snapshot.pattern];
    // The number of steps after which the counted lanes line up again; a controller lane that is
    // not shown is left out. Lengths 16 and 12 give 48.
    juce::int64 cycle = 1;
    for (int lane = 0; lane < seq::kLanes; ++lane)
        if (lane < seq::cc1Lane || song.shown[lane])
            cycle = std::lcm (cycle, (juce::int64) laneCycle (pattern.lengths[lane], snapshot.direction));
    for (int bars : { 1, 2, 4, 8 })
    {
        // The shortest length that holds whole cycles is taken. With steps of 0.25 beats the
        // lengths hold 16, 32, 64 and 128 steps: a cycle of 32 takes 2 bars. Rounding lets step
        // lengths such as a third of a beat pass as whole.
        const double steps = bars * 4.0 / s;
        const double whole = std::round (steps);
        if (std::abs (steps - whole) <= 1e-6 && (juce::int64) whole % cycle == 0)
            return bars;
    }
    // A cycle that fits none of these, such as 48 steps of 0.25 beats, is cut off at 16 bars.
    return 16;
}

juce::String QuillmereOstinProcessor::exportTitle() const
{
    const auto snapshot = readSettings();
    auto title = presets.selection().name;
    if (title.isEmpty())
        title = "Ostin";
    // Patterns are named from 1, so index 2 reads "pattern 3". A chain of one is pattern 1,
    // whatever the pattern parameter says.
    if (snapshot.chainLength >= 2)
        return title + " - patterns 1-" + juce::String (snapshot.chainLength);
    return title + " - pattern " + juce::String (snapshot.chainLength == 1 ? 1 : snapshot.pattern + 1);
}

juce::File QuillmereOstinProcessor::midiFolder() const { return plugin::midiexport::folder (getName()); }

// Renders the clip with a sequencer of its own on the virtual clock. The seed sets its chance
// state, so for an unchanged song and settings the seed decides the outcome. Callers hold
// songAccess, as the song is read here.
juce::MidiMessageSequence QuillmereOstinProcessor::renderMidi (std::uint32_t seed, juce::String* titleOut) const
{
    auto snapshot = readSettings();
    snapshot.run = true;
    snapshot.muted = false;
    // A held transposition carries into the export; the keys gate does not silence it.
    snapshot.transpose += uiKeysOffset.load();

    const int bars = clipBars();
    const auto total = (juce::int64) std::llround (bars * 4 * kExportSamplesPerBeat);
    const int endTick = bars * 4 * kTicksPerQuarter;
    // Rounds to the nearest tick: sample 24000, half a beat, lands on tick 480.
    const auto tickOf = [] (juce::int64 sample) { return (double) std::round ((double) sample / kExportSamplesPerBeat * kTicksPerQuarter); };

    StepSequencer e;
    e.song = song.lifted();
    e.sampleRate = kExportRate;
    e.chanceState = seed;

    const auto title = exportTitle();
    if (titleOut != nullptr)
        *titleOut = title;
    // The tempo goes into the file only as a tempo event, 500000 microseconds a beat at 120 bpm.
    // The notes are placed in beats, so the render can run at its own fixed tempo.
    const double tempo = std::clamp (std::isfinite (uiBpm.load()) ? uiBpm.load() : kOwnTempo, 20.0, 400.0);

    juce::MidiMessageSequence track;
    track.addEvent (juce::MidiMessage::textMetaEvent (3, title), 0.0);
    track.addEvent (juce::MidiMessage::tempoMetaEvent ((int) std::lround (60000000.0 / tempo)), 0.0);
    track.addEvent (juce::MidiMessage::timeSignatureMetaEvent (4, 4), 0.0);

    juce::int64 blockStart = 0;
    // blockStart is captured by reference, so each event gets its place in the whole clip as the
    // loop moves on.
    auto sink = [&] (int offset, int status, int data1, int data2) {
        track.addEvent (juce::MidiMessage (status, data1, data2), tickOf (blockStart + offset));
    };
    const auto emit = StepSequencer::Emitter::of (sink);
    for (; blockStart < total; blockStart += 512)
    {
        StepSequencer::Segment segment;
        segment.settings = &snapshot;
        segment.position = (double) blockStart / kExportSamplesPerBeat;
        segment.tempo = kOwnTempo;
        segment.playing = true;
        segment.ownerSampleRate = kExportRate;
        segment.transpose = snapshot.transpose;
        segment.pattern = snapshot.pattern;
        // Offsets are relative to the block here: done stays 0 until the render ends.
        e.renderTo ((int) std::min<juce::int64> (512, total - blockStart), segment, emit);
    }
    // Notes still sounding are ended on the clip's last tick, so none runs past the end of the
    // track.
    auto endSink = [&] (int, int status, int data1, int data2) {
        track.addEvent (juce::MidiMessage (status, data1, data2), (double) endTick);
    };
    e.offAll (0, StepSequencer::Emitter::of (endSink));
    track.addEvent (juce::MidiMessage::endOfTrack(), (double) endTick);
    return track;
}

// Returns an empty File when nothing was written, either in the free edition or after a failed
// write; the editor tests for that. Each export draws a new seed, so steps left to chance may
// differ between two of them.
juce::File QuillmereOstinProcessor::exportMidi()
{
    if (edition == seq::Edition::free)
        return {};
    auto seed = (std::uint32_t) juce::Random::getSystemRandom().nextInt();
    // The chance state never starts from 0.
    if (seed == 0)
        seed = 0x9E3779B9u;
    juce::String title;
    const auto track = renderMidi (seed, &title);
    const auto target = plugin::midiexport::fileFor (midiFolder(), title);
    return plugin::midiexport::write (target, track, kTicksPerQuarter) ? target : juce::File();
}
} // namespace vx::ostin
