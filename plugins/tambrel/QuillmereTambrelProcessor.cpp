/*
 * Plays a drum song as MIDI against the host's beat position, or against its own clock at 120 BPM
 * when the host gives none. Edits change song under stateLock; publish writes them into the
 * parameter tree and stages a copy, which the audio thread takes at the start of a block without
 * waiting. News for the message side, such as a learned note or a due mutation, travels back
 * through atomics that the timer tick reads. Live playback and the MIDI export share playBlock and
 * so follow the same timing.
 */
#include "QuillmereTambrelProcessor.h"

#include "TambrelFactoryPresets.h"
#include "TambrelWebEditor.h"
#include "shared/plugin/MidiExport.h"
#include "shared/plugin/HostEnvironment.h"
#include "shared/plugin/PluginState.h"
#include "shared/plugin/PreparedLength.h"
#include "shared/seq/DrumSongJson.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <memory>
#include <numeric>

namespace vx::tambrel
{
namespace
{
using seq::drums::DrumSequencer;
using seq::drums::kRowsPerPattern;

// Each row ties a cell number to a parameter id. The numbers run from 0 to 12 in order, and the
// build stops if the check below finds otherwise.
constexpr plugin::CellRow kCells[] = { { 0, "run" },       { 1, "rate" },      { 2, "swing" },    { 3, "pattern" },
                                       { 4, "style" },     { 5, "variation" }, { 6, "fill" },     { 7, "auto" },
                                       { 8, "autoRate" },  { 9, "channel" },   { 10, "chain" },   { 11, "chainEnd" },
                                       { 12, "density" } };
static_assert (plugin::cellsInOrder (kCells));

constexpr double kOwnTempo = 120.0;
// In beats. At 120 BPM and 48 kHz this is 375 samples: a block that starts within that distance of
// the expected beat continues the playback, a larger gap counts as a jump.
constexpr double kJumpTolerance = 1.0 / 64.0;
// Absorbs rounding where step lengths such as a third of a beat add up to a bar. A sum a hair over
// one bar would otherwise be taken for two.
constexpr double kChainTolerance = 1e-9;
// A step that starts this little before a start or a jump still plays, at sample 0: a host's
// position after a relocation carries its rounding (4.0000000001 for 4).
constexpr double kStartTolerance = 1e-6;
// A host position beyond this many beats counts as none: step numbers stay well inside 64 bits.
constexpr double kLargestBeat = 1e12;
constexpr int kAuditionVelocity = 100;
// Room for a full queue drained in one block and what comes in with it.
constexpr int kOutputReserveBytes = 65536;

// The export's virtual clock: 96 kHz at 120 BPM, so a beat is 48,000 samples.
constexpr double kExportRate = 96000.0;
constexpr double kExportSamplesPerBeat = 48000.0;
constexpr int kExportBlock = 512;
// One tick is 50 export samples, so rounding to ticks moves a note by 25 samples at most, about
// 0.26 ms.
constexpr int kTicksPerQuarter = 960;

// The free edition's presets: 25 of the same compiled files, in the same order.
constexpr const char* kFreePresets[] = {
    "Breaks - Big Beat", "Breaks - Funky Break", "Breaks - Ghost Notes", "D&B - Halftime", "D&B - Liquid Glide",
    "D&B - Roller", "Electro - Detroit Funk", "Electro - Miami Bass", "Electro - Robot Walk", "Garage - Skippy",
    "Garage - Speed Garage", "Garage - Two Step", "Hip-Hop - Boom Bap", "Hip-Hop - Golden Era", "Hip-Hop - Head Nod",
    "House - Chicago Box", "House - Classic Jack", "House - Deep Shuffle", "Init", "Techno - Minimal Tick",
    "Techno - Peak Time Roll", "Techno - Warehouse Floor", "Trap - Bounce", "Trap - Classic Trap", "Trap - Rolling Hats"
};
constexpr int kFreePresetCount = (int) std::size (kFreePresets);

// The full edition passes the compiled table through. The free one gets a shorter table with the
// same resource lookup, its entries picked by file name.
plugin::PresetStore::FactoryTable factoryTable (seq::Edition edition)
{
    namespace fp = TambrelFactoryPresets;
    if (edition == seq::Edition::full)
        return { fp::originalFilenames, fp::namedResourceListSize, &fp::getNamedResource, fp::namedResourceList };

    struct Free
    {
        const char* files[kFreePresetCount] {};
        const char* resources[kFreePresetCount] {};
    };
    // Built once and kept static, because the table returned below points into its arrays.
    static const Free free = []
    {
        Free t;
        // The outer loop sets the order of the result. Every name in kFreePresets has to match a
        // compiled file, as "Init" matches "Init.xml"; a name without a match would leave null
        // pointers in its slot.
        for (int k = 0; k < kFreePresetCount; ++k)
            for (int i = 0; i < fp::namedResourceListSize; ++i)
                if (juce::String (fp::originalFilenames[i]) == juce::String (kFreePresets[k]) + ".xml")
                {
                    t.files[k] = fp::originalFilenames[i];
                    t.resources[k] = fp::namedResourceList[i];
                }
        return t;
    }();
    return { free.files, kFreePresetCount, &fp::getNamedResource, free.resources };
}

/** A song text read into a fresh song; the default song when it cannot be read. On the heap:
    a host may restore from a thread with a small stack. */
std::unique_ptr<seq::drums::DrumSong> songFromText (const juce::String& text)
{
    // A failed read resets the song, so nothing of a half-read text stays behind.
    auto s = std::make_unique<seq::drums::DrumSong>();
    if (text.isEmpty() || ! tambrel_state::songFromJson (text, *s))
        *s = {};
    return s;
}

/** The fingerprint of the patterns in voice order: a preset applied over another voice
    assignment moves its rows by voice and still equals its file. */
juce::int64 voiceStamp (const seq::drums::DrumSong& song)
{
    // Only the patterns are copied into the fresh song. Its notes, mutes and kit stay at their
    // defaults, so changing those does not alter the stamp.
    auto ordered = std::make_unique<seq::drums::DrumSong>();
    for (int p = 0; p < seq::drums::kPatternsPerSong; ++p)
        ordered->patterns[p] = seq::drums::voiceOrdered (song.patterns[p], song.part);
    return (juce::int64) tambrel_state::songFingerprint (*ordered);
}

/** Whole bars of a pattern at step length L, in beats. */
double patternBeats (const seq::drums::DrumPattern& pattern, double L) noexcept
{
    int longest = 1;
    for (const auto& row : pattern.rows)
        longest = std::max (longest, (int) row.length);
    // Rounds up to whole 4/4 bars, with one bar as the least. A longest row of 20 steps at 0.25
    // beats is 1.25 bars, so the pattern takes 2 bars, or 8 beats.
    return std::max (1.0, std::ceil (longest * L / 4.0 - kChainTolerance)) * 4.0;
}
} // namespace

QuillmereTambrelProcessor::QuillmereTambrelProcessor (seq::Edition editionIn)
    : MidiEffectProcessor (editionIn == seq::Edition::free ? "Quillmere Tambrel Free" : "Quillmere Tambrel",
                           createParameterLayout(), factoryTable (editionIn)),
      edition (editionIn)
{
    bindCells (kCells);
    clock.setHoldsGaps (wrapperType == wrapperType_LV2);
    // The channel belongs to the user's setup: changing it does not make the current preset count
    // as modified.
    presets.excludeFromCompare = [] (const juce::String& id) { return id == "channel"; };
    presets.presetStamp = [] (const juce::XmlElement& root)
    { return voiceStamp (*songFromText (root.getStringAttribute ("tambrelSong"))); };
    presets.currentStamp = [this] { return currentStamp(); };
    parameters.state.setProperty ("linkId", linkIdText (juce::Random::getSystemRandom().nextInt64()), nullptr);
    // Fills song from the fresh tree and stages it, so the audio side has a song to take before
    // any state is restored.
    songFromTree();
    // Started after the link id and the song are in place, since a tick reads both.
    ticker.start (50);
    loadInitUnderWrapper();
}

// The ticker ends first, while the members its callback uses still exist.
QuillmereTambrelProcessor::~QuillmereTambrelProcessor() { ticker.end(); }

juce::String QuillmereTambrelProcessor::linkIdText (juce::int64 draw)
{
    // Padded to 16 hex digits, so that ids have one length: a draw of 255 gives
    // "00000000000000ff".
    return juce::String::toHexString ((juce::int64) draw).toLowerCase().paddedLeft ('0', 16);
}

juce::String QuillmereTambrelProcessor::getLinkId() const { return parameters.state.getProperty ("linkId").toString(); }

seq::drums::DrumSongContext::Raw QuillmereTambrelProcessor::SongContext::rawValues() const
{
    return { owner.value (cPattern), owner.value (cStyle), owner.value (cVariation), owner.value (cFill), owner.value (cDensity) };
}

void QuillmereTambrelProcessor::stageSong()
{
    // Lifted before the spin lock is taken, so the lock covers no more than one copy. The audio
    // thread skips its update for as long as the lock is held.
    liftedSong = song.lifted();
    const juce::SpinLock::ScopedLockType lock (songLock);
    stagedSong = liftedSong;
    songPending.exchange (true);
}

juce::var QuillmereTambrelProcessor::runAction (const juce::String& action, int index)
{
    // stateLock is a re-entrant juce::CriticalSection, so an action may call publish, which takes
    // it again on the same thread.
    const juce::ScopedLock lock (stateLock);
    return actions.runAction (action, index);
}

void QuillmereTambrelProcessor::pushUndo()
{
    const juce::ScopedLock lock (stateLock);
    actions.pushUndo();
}

// The text is made from song before the overload takes the lock. songFromTree, applyState and the
// tick already hold stateLock when they call this.
void QuillmereTambrelProcessor::publish() { publish (tambrel_state::songText (song)); }

void QuillmereTambrelProcessor::publish (const juce::String& songText)
{
    const juce::ScopedLock lock (stateLock);
    if (parameters.state.isValid())
        parameters.state.setProperty ("tambrelSong", songText, nullptr);
    // The stamp is not computed here but on the next call of currentStamp, so a run of edits costs
    // one fingerprint.
    fingerprintStale = true;
    stageSong();
}

void QuillmereTambrelProcessor::songFromTree()
{
    const juce::ScopedLock lock (stateLock);
    song = *songFromText (parameters.state.getProperty ("tambrelSong").toString());
    // Writes the song back as text too: a tree with a missing or unreadable song then holds the
    // default one.
    publish();
    ++revision;
}

juce::int64 QuillmereTambrelProcessor::currentStamp()
{
    const juce::ScopedLock lock (stateLock);
    if (fingerprintStale)
    {
        fingerprint = voiceStamp (song);
        fingerprintStale = false;
    }
    return fingerprint;
}

// Applies a preset without disturbing the user's setup. Parameters and patterns come from the
// tree, while the channel, link id, palette, kit, notes, mutes, solos, row order and voice
// assignment stay as they were. setStateInformation, by contrast, takes these from the record.
void QuillmereTambrelProcessor::applyState (const juce::ValueTree& tree)
{
    using namespace seq::drums;
    const juce::ScopedLock lock (stateLock);
    auto copy = tree.createCopy();
    auto channel = copy.getChildWithProperty ("id", "channel");
    // A preset without a channel entry gets one, so that the current channel can be written into
    // it below.
    if (! channel.isValid())
    {
        channel = juce::ValueTree ("PARAM");
        channel.setProperty ("id", "channel", nullptr);
        copy.appendChild (channel, nullptr);
    }
    auto* channelParameter = parameters.getParameter ("channel");
    // The tree stores plain values, the parameter a normalised one, hence the conversion.
    channel.setProperty ("value", (double) channelParameter->convertFrom0to1 (channelParameter->getValue()), nullptr);
    for (const auto* id : { "linkId", "voicePalette" })
    {
        // A property this instance lacks is removed from the copy, or the preset's own would be
        // taken over.
        if (parameters.state.hasProperty (id))
            copy.setProperty (id, parameters.state.getProperty (id), nullptr);
        else
            copy.removeProperty (id, nullptr);
    }

    // Saved before the tree is replaced, because songFromTree overwrites song.
    const auto keptSong = std::make_unique<DrumSong> (song);
    const auto& kept = *keptSong;
    parameters.replaceState (copy);
    songFromTree();

    // Each stored row keeps its voice: the preset's row of that voice moves there.
    for (auto& pattern : song.patterns)
    {
        // Rows are read from a copy, since the loop overwrites the pattern it rearranges. If a
        // voice sits in row 0 here and in row 5 of the preset, the preset's row 5 lands in row 0.
        // A voice the preset lacks leaves its row as read.
        const DrumPattern read = pattern;
        for (int i = 0; i < kRowsPerPattern; ++i)
            for (int j = 0; j < kRowsPerPattern; ++j)
                if (song.part[j] == kept.part[i])
                    pattern.rows[i] = read.rows[j];
    }
    std::copy (std::begin (kept.notes), std::end (kept.notes), song.notes);
    std::copy (std::begin (kept.muted), std::end (kept.muted), song.muted);
    std::copy (std::begin (kept.soloed), std::end (kept.soloed), song.soloed);
    std::copy (std::begin (kept.order), std::end (kept.order), song.order);
    std::copy (std::begin (kept.part), std::end (kept.part), song.part);
    song.kit = kept.kit;
    // songFromTree has already published the preset's own arrangement; this replaces it with the
    // merged song in the tree and in the staged copy.
    publish();
}

void QuillmereTambrelProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    // Held while the base class writes the tree, so that no edit changes the song text halfway.
    const juce::ScopedLock lock (stateLock);
    MidiEffectProcessor::getStateInformation (destData);
}

// Chooses the id to run under after a restore. The stored one wins if it is well formed and no
// other instance seems to be writing under it; otherwise the current id stays. A duplicated track
// therefore keeps its own id while the original is still publishing.
juce::String QuillmereTambrelProcessor::restoredLinkId (const juce::XmlElement& root) const
{
    const auto current = getLinkId();
    auto stored = root.getStringAttribute ("linkId").retainCharacters ("0123456789abcdefABCDEF");
    if (! plugin::drumlink::isLinkId (stored))
        stored = {};
    if (stored.isEmpty())
        return current;
    if (stored != current)
    {
        // A file this young has a live writer: two instances must not publish under one id.
        const auto file = plugin::drumlink::folder().getChildFile (stored + ".json");
        if (file.existsAsFile())
        {
            const auto written = file.getLastModificationTime().toMilliseconds();
            // A time of 0 counts as unknown. In that case, and when the file is older than
            // kLiveMs, the stored id is taken over.
            if (written != 0 && plugin::environment::nowMs() - written < plugin::drumlink::kLiveMs)
                return current;
        }
    }
    return stored;
}

void QuillmereTambrelProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    auto xml = plugin::readHostRecord (data, sizeInBytes);
    // Data that cannot be read or that carries another tag leaves the whole state untouched.
    if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase (parameters.state.getType().toString()))
        return;

    const juce::ScopedLock lock (stateLock);
    plugin::restorePresetSelection (*xml, presets);
    plugin::restoreFaceRecord (*xml, face);
    const bool bypassed = xml->getIntAttribute ("hostBypass") == 1;
    // Taken out before the tree is built, as ValueTree::fromXml turns each attribute into a
    // property. A record without the attribute switches the bypass off.
    xml->removeAttribute ("hostBypass");
    hostBypass.parameter()->setValueNotifyingHost (bypassed ? 1.0f : 0.0f);

    // Settled before the tree exists, so no tick ever sees a stored text as a file name.
    xml->setAttribute ("linkId", restoredLinkId (*xml));
    const auto tree = plugin::sanitisedState (juce::ValueTree::fromXml (*xml), parameters);
    parameters.replaceState (tree);
    presets.reportAppliedValues (tree);
    songFromTree();
}

void QuillmereTambrelProcessor::setMillisecondCounterForTesting (std::function<juce::uint32()> counter)
{
    millisecondCounter = std::move (counter);
}

// Reads song and the tree, so the caller must hold stateLock, as the tick does.
juce::String QuillmereTambrelProcessor::linkText() const
{
    const auto id = getLinkId();
    const int p = edition == seq::Edition::full ? patternIndex (value (cPattern)) : 0;
    return plugin::drumlink::linkText (id, getTrackName(), rateBeats (value (cRate)), value (cSwing), song.patterns[p], song.part);
}

void QuillmereTambrelProcessor::timerCallback()
{
    const auto now = [this] { return millisecondCounter ? millisecondCounter() : juce::Time::getMillisecondCounter(); };
    bool tellHost = false;
    {
        const juce::ScopedLock lock (stateLock);
        // Without a plugin wrapper, as when the class is created directly, no link file is
        // published.
        if (wrapperType != wrapperType_Undefined)
            linkPublisher.update (getLinkId(), [this] { return linkText(); }, plugin::environment::nowMs());

        // The exchange takes each result once. The value packs row and note as row * 128 + note:
        // 420 gives row 3, note 36.
        if (const int r = learnResult.exchange (-1); r >= 0)
        {
            actions.pushUndo();
            song.notes[(r / 128) % kRowsPerPattern] = (std::uint8_t) (r % 128);
            // With a note changed by hand the song no longer follows a stock kit.
            song.kit = seq::drums::kCustomKit;
            actions.clearFlash();
            publish();
            ++revision;
            hostDisplayPending = true;
            lastEditTime = now();
        }

        // The host hears of edits after 300 ms without a new one, so a drag does not flood it.
        // Unsigned subtraction survives the counter's wrap: 100 minus 4294967196 gives 200.
        if (hostDisplayPending && now() - lastEditTime >= 300u)
        {
            hostDisplayPending = false;
            tellHost = true;
        }

        if (const int counted = autoCounter.load(); counted != autoCounterSeen)
        {
            // Noted even while auto is off, so that old counts do not set off a mutation when it
            // is switched on. Several counts between two ticks lead to one mutation.
            autoCounterSeen = counted;
            if (edition == seq::Edition::full && isOn (value (cAuto)))
                actions.runAction ("mutate", seq::drums::DrumSongActions::kAutomatic);
        }
    }
    // Outside the lock: a host may save the state from its own thread while it hears of this.
    if (tellHost)
        updateHostDisplay (juce::AudioProcessorListener::ChangeDetails().withNonParameterStateChanged (true));
}

void QuillmereTambrelProcessor::updateTrackProperties (const TrackProperties& properties)
{
    // The name has a lock of its own, so a host call that sets it does not wait for a longer
    // operation under stateLock.
    const juce::ScopedLock lock (trackNameLock);
    trackName = properties.name.has_value() ? properties.name->trim() : juce::String();
}

juce::String QuillmereTambrelProcessor::getTrackName() const
{
    const juce::ScopedLock lock (trackNameLock);
    return trackName;
}

int QuillmereTambrelProcessor::voicePalette() const
{
    return std::clamp ((int) parameters.state.getProperty ("voicePalette", 0), 0, 8);
}

// Finds the length of the exported clip in bars. A chain takes the sum of its patterns: 4 and 8
// beats make 3 bars. A single pattern takes the smallest of 1, 2, 4 or 8 bars after which its
// sounding rows all start over together, else 16.
int QuillmereTambrelProcessor::clipBars() const
{
    const double L = rateBeats (value (cRate));
    const bool full = edition == seq::Edition::full;
    if (full && isOn (value (cChain)))
    {
        const int n = chainEnd (value (cChainEnd));
        double beats = 0.0;
        for (int i = 0; i < n; ++i)
            beats += patternBeats (song.patterns[i], L);
        return std::max (1, (int) std::lround (beats / 4.0));
    }

    const auto& pattern = song.patterns[full ? patternIndex (value (cPattern)) : 0];
    // Lengths are 1..64, so more than 256 (the most steps in 8 bars) fits no bar count.
    juce::int64 m = 1;
    for (const auto& row : pattern.rows)
    {
        // A row without a step that is on does not lengthen the clip.
        if (row.length < 1 || ! std::any_of (row.on, row.on + std::min<int> (row.length, seq::drums::kStepsPerRow), [] (bool b) { return b; }))
            continue;
        // The cap keeps the product from growing without limit over many rows of unrelated
        // lengths.
        m = std::min<juce::int64> (std::lcm (m, (juce::int64) row.length), 1 << 20);
    }
    for (int bars : { 1, 2, 4, 8 })
    {
        const double steps = 4.0 * bars / L;
        const double whole = std::round (steps);
        // At 0.25 beats a bar has 16 steps. Rows of 16 and 32 steps need 32, hence 2 bars; rows of
        // 16 and 12 need 48, which divides none of 16, 32, 64 or 128, hence the 16 below.
        if (std::abs (steps - whole) <= 1e-6 && (juce::int64) whole % m == 0)
            return bars;
    }
    return 16;
}

void QuillmereTambrelProcessor::prepareToPlay (double sr, int)
{
    sampleRate = sr > 0.0 && std::isfinite (sr) ? sr : 48000.0;
    sequencer.sampleRate = sampleRate;
    // A fixed start value makes the chance steps repeat in the same way after each prepare.
    sequencer.chanceState = 0x5EED1234u;
    sequencer.resetPlayback();
    currentStep = -1;
    ownClock = 0.0;
    autoIndex = -1;
    clock.reset();
    // Reserved here so that filling the buffer on the audio thread normally needs no allocation.
    output.ensureSize (kOutputReserveBytes);
    // Makes the next block copy the staged song again, even if nothing has changed.
    songPending.exchange (true);
    allNotesOffDue = true;
}

void QuillmereTambrelProcessor::takeStagedSong() noexcept
{
    // The audio thread does not wait for the lock. If a writer holds it, the flag stays set and a
    // later block takes the song.
    if (! songPending.load() || ! songLock.tryEnter())
        return;
    if (songPending.exchange (false))
        sequencer.song = stagedSong;
    songLock.exit();
}

void QuillmereTambrelProcessor::addMessage (int sample, int status, int data1, int data2) noexcept
{
    const juce::uint8 bytes[3] { (juce::uint8) status, (juce::uint8) data1, (juce::uint8) data2 };
    output.addEvent (bytes, 3, sample);
}

void QuillmereTambrelProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const plugin::PreparedLength prepared (*this, buffer);
    if (hostBypass.route (*this, buffer, midi))
        return;
    const juce::ScopedNoDenormals noDenormals;
    if (! buffer.hasBeenCleared())
        buffer.clear();
    const int n = buffer.getNumSamples();
    output.clear();

    takeStagedSong();

    const bool full = edition == seq::Edition::full;
    const bool run = isOn (value (cRun));
    const int channel = midiChannel (value (cChannel));

    // Host mode when the host gives a usable beat position; the own clock otherwise.
    double tempo = kOwnTempo, blockStart = 0.0;
    bool playing = false, fromHost = false;
    if (const auto position = clock.read (getPlayHead(), n, sampleRate))
    {
        // A missing, non-finite or huge position makes the block fall back on the own clock, as if
        // there were no host transport.
        if (const auto ppq = position->getPpqPosition(); ppq.hasValue() && std::isfinite (*ppq) && std::abs (*ppq) <= kLargestBeat)
        {
            fromHost = true;
            blockStart = *ppq;
            const auto bpm = position->getBpm();
            tempo = bpm.hasValue() && std::isfinite (*bpm) ? std::clamp (*bpm, 20.0, 400.0) : kOwnTempo;
            playing = position->getIsPlaying();
        }
    }
    if (! fromHost)
    {
        blockStart = ownClock;
        playing = run;
        // With the own clock, the run switch is the transport. At 48 kHz a block of 480 samples
        // advances it by 0.02 beats; switching run off rewinds it to 0.
        ownClock = run ? ownClock + n * kOwnTempo / (sampleRate * 60.0) : 0.0;
    }

    if (allNotesOffDue)
    {
        allNotesOffDue = false;
        // Controller 123 is All Notes Off. It goes out ahead of this block's notes, so it cannot
        // cut them.
        addMessage (0, 0xB0 + channel - 1, 123, 0);
    }

    // An empty block has no sample to place an event on, and playBlock clamps its offsets to 0..n
    // - 1.
    if (n >= 1)
        sequence (blockStart, tempo, playing, run, channel, n);

    audition (channel, n);
    // Has to read midi before the gathered output replaces its contents below.
    learn (midi);

    // Incoming events pass through. At an equal position they follow the generated ones, since
    // MidiBuffer inserts behind events of the same time.
    for (const auto meta : midi)
        if (meta.samplePosition >= 0 && meta.samplePosition < n)
            output.addEvent (meta.data, meta.numBytes, meta.samplePosition);
    // The gathered block as it stands, bytes and all: adding event by event would search the
    // buffer from its start for each.
    midi.data.clearQuick();
    midi.data.addArray (output.data);

    const double bps = tempo / (sampleRate * 60.0);
    const double period = full && isOn (value (cAuto)) ? autoBeats (value (cAutoRate)) : 0.0;
    if (period > 0.0 && playing && run)
    {
        // Counts when the block's end falls into another period than the last one did. With a
        // period of 4 beats, a block from 3.99 to 4.01 moves the index from 0 to 1. The first
        // block after a start just records its index.
        const auto index = (juce::int64) std::floor ((blockStart + n * bps) / period);
        if (autoIndex >= 0 && autoIndex != index)
            autoCounter.fetch_add (1);
        autoIndex = index;
    }
    else
    {
        autoIndex = -1;
    }

    const bool shownRunning = playing && run;
    const bool chained = full && isOn (value (cChain));
    shownTempo.store (tempo);
    shownStep.store (currentStep);
    shownPlaying.store (shownRunning);
    shownHost.store (fromHost);
    // While a chain runs, the pattern of the last step marker is shown, otherwise the selected
    // one.
    shownPattern.store (chained && shownRunning ? currentPattern : (full ? patternIndex (value (cPattern)) : 0));
}

QuillmereTambrelProcessor::PlaySettings QuillmereTambrelProcessor::playSettings() const noexcept
{
    const bool full = edition == seq::Edition::full;
    PlaySettings s;
    s.stepBeats = rateBeats (value (cRate));
    // Written as a negation so that NaN is caught along with zero and negative values; the
    // scheduler divides by this length.
    if (! (s.stepBeats > 0.0))
        s.stepBeats = 0.25;
    // Full swing delays an odd step by half a step. At 0.25 beats, a swing of 0.5 gives 0.0625
    // beats.
    s.swingBeats = std::clamp (value (cSwing), 0.0f, 1.0f) * 0.5 * s.stepBeats;
    // A chain length of 0 means that the selected pattern loops.
    s.chainLength = full && isOn (value (cChain)) ? chainEnd (value (cChainEnd)) : 0;
    s.pattern = full ? patternIndex (value (cPattern)) : 0;
    s.channel = midiChannel (value (cChannel));
    s.run = isOn (value (cRun));
    return s;
}

namespace
{
/** One block of the step scheduler over seq: the position bookkeeping, the steps due before
    the block's horizon, then every event due within the block, notes through
    sink (sample, status, data1, data2) and step markers through marker (event). The audio
    callback and the MIDI render both play through it. False when nothing plays (stopped or
    not running). */
template <typename Sink, typename Marker>
bool playBlock (DrumSequencer& seq, const QuillmereTambrelProcessor::PlaySettings& settings, double blockStart, double bps,
                int n, bool playing, Sink&& sink, Marker&& marker) noexcept
{
    const double blockEnd = blockStart + n * bps;

    if (settings.channel != seq.channel || ! settings.run)
    {
        seq.endAll (0, sink); // on the old channel
        seq.channel = settings.channel;
    }

    if (! playing)
    {
        if (seq.playing)
            seq.endAll (0, sink);
        seq.playing = false;
        return false;
    }

    double reference = blockStart;
    // Within the tolerance the expected beat replaces the host's as reference, so small jitter in
    // the reported position neither drops nor repeats a step.
    const bool continues = seq.playing && std::abs (blockStart - seq.expectedBeat) <= kJumpTolerance;
    if (continues)
    {
        reference = seq.expectedBeat;
    }
    else if (seq.playing)
    {
        // The host jumped, looped or was relocated.
        seq.endAll (0, sink);
    }
    seq.playing = true;
    // Taken from the host's actual position, so the jitter does not add up from block to block. It
    // is kept up even while run is off.
    seq.expectedBeat = blockEnd;

    if (! settings.run)
        return false;

    if (! continues)
    {
        // Nothing is queued after a start or a jump: scheduling begins at this block.
        seq.scheduledUpTo = blockStart - kStartTolerance;
        seq.resync = false;
    }
    else
    {
        if (seq.resync)
        {
            // Scheduling runs half a step ahead of the block. A resync pulls the mark back to the
            // present, so that the steps in that stretch are scheduled anew.
            seq.scheduledUpTo = reference;
            seq.resync = false;
        }
        seq.scheduledUpTo = std::max (seq.scheduledUpTo, reference);
    }

    const double L = settings.stepBeats;
    const double S = settings.swingBeats;
    // Steps are queued up to half a step past the block's end, while drainBefore plays just what
    // falls before blockEnd.
    const double horizon = blockEnd + L / 2.0;

    const int chainLength = settings.chainLength;
    // Running sums of the pattern lengths: patterns of 4 and 8 beats give 0, 4, 12. The last entry
    // is the length of the whole chain.
    double starts[seq::drums::kPatternsPerSong + 1] {};
    for (int i = 0; i < chainLength; ++i)
        starts[i + 1] = starts[i] + patternBeats (seq.song.patterns[i], L);

    // Odd steps start late by the swing. With L at 0.25 and S at 0.0625, step 3 starts at beat
    // 0.8125.
    const auto startOf = [L, S] (juce::int64 i) { return (double) i * L + ((i & 1) != 0 ? S : 0.0); };
    for (auto i = (juce::int64) std::floor (std::max (seq.scheduledUpTo, 0.0) / L) - 1; startOf (i) < horizon; ++i)
    {
        const double t = startOf (i);
        // No step lies before beat 0, so a negative count-in stays silent. The window includes its
        // lower end and excludes the horizon, so a step on the border between two blocks is
        // scheduled once.
        if (i < 0 || t < seq.scheduledUpTo)
            continue;
        int k = settings.pattern;
        juce::int64 step = i;
        if (chainLength >= 1)
        {
            // With chain starts at 0, 4 and 12 and steps of 0.25, step 20 lies at beat 5: second
            // pattern, step 4. Step 50 lies at 12.5, wraps to 0.5 and becomes step 2 of the first.
            const double p = std::fmod ((double) i * L, starts[chainLength]);
            // The last pattern is the default; the loop looks for an earlier one. Its tolerance
            // gives a position a hair before a border to the pattern that starts there.
            k = chainLength - 1;
            for (int j = 0; j < chainLength - 1; ++j)
                if (p < starts[j + 1] - kChainTolerance)
                {
                    k = j;
                    break;
                }
            step = (juce::int64) std::llround ((p - starts[k]) / L);
        }
        // The sixth argument is the distance to the next step's start: L + S after an even step
        // and L - S after an odd one, so a pair still spans two steps.
        seq.schedule (seq.song.patterns[k], k, step, t, (i & 1) != 0 ? L - S : L + S, reference, L);
    }
    // Does not move back when a faster rate shortens the look-ahead, or steps already queued would
    // be scheduled twice.
    seq.scheduledUpTo = std::max (horizon, seq.scheduledUpTo);

    seq.drainBefore (blockEnd, [&] (const DrumSequencer::Event& e) {
        if (e.kind == DrumSequencer::stepMarker)
        {
            marker (e);
            return;
        }
        // A millionth of a sample up: a beat that falls on a sample is not floored to the one
        // before by rounding.
        const double offset = std::floor ((e.beat - blockStart) / bps + 1e-6);
        // An event from just before the block, as kStartTolerance allows, lands on sample 0.
        seq.play (e, (int) std::clamp (offset, 0.0, (double) (n - 1)), sink);
    });
    return true;
}
} // namespace

void QuillmereTambrelProcessor::sequence (double blockStart, double tempo, bool playing, bool run, int channel, int n) noexcept
{
    auto settings = playSettings();
    // The values processBlock read at its start are used, so a parameter that moves in mid-block
    // cannot split the block between two channels.
    settings.run = run;
    settings.channel = channel;
    const auto sink = [this] (int sample, int status, int data1, int data2) { addMessage (sample, status, data1, data2); };
    const auto marker = [this] (const DrumSequencer::Event& e)
    {
        // In a marker event hitId carries the step number and row the pattern index.
        currentStep = (juce::int64) (std::uint32_t) e.hitId;
        currentPattern = e.row;
    };
    if (! playBlock (sequencer, settings, blockStart, tempo / (sampleRate * 60.0), n, playing, sink, marker))
        currentStep = -1;
}

void QuillmereTambrelProcessor::audition (int channel, int n) noexcept
{
    int note = -1;
    // The exchange takes each request once. If a row and a note were both requested, the note
    // wins.
    const int row = auditionRowRequest.exchange (-1);
    if (row >= 0 && row < kRowsPerPattern)
        note = sequencer.song.notes[row];
    if (const int requested = auditionNoteRequest.exchange (-1); requested >= 0)
        note = requested;

    if (note >= 0)
    {
        // One audition note sounds at a time. The old one ends on the channel it started on, which
        // may differ from the current one.
        if (auditionNote >= 0)
            addMessage (0, 0x80 + auditionChannel - 1, auditionNote, 0);
        auditionNote = std::min (note, 127);
        auditionChannel = channel;
        addMessage (0, 0x90 + channel - 1, auditionNote, kAuditionVelocity);
        auditionSamplesLeft = juce::roundToInt (sampleRate * 0.1);
    }

    if (auditionNote >= 0)
    {
        // The note lasts 0.1 s across blocks. At 48 kHz that is 4800 samples: with blocks of 512
        // it sounds through nine of them and ends at sample 192 of the tenth.
        if (auditionSamplesLeft >= n)
        {
            auditionSamplesLeft -= n;
        }
        else
        {
            addMessage (std::max (auditionSamplesLeft, 0), 0x80 + auditionChannel - 1, auditionNote, 0);
            auditionNote = -1;
        }
    }
}

void QuillmereTambrelProcessor::learn (const juce::MidiBuffer& incoming) noexcept
{
    const int row = learnRow.load();
    if (row < 0)
        return;
    for (const auto meta : incoming)
    {
        const auto* d = meta.data;
        // A note-on with velocity 0 is a note-off in MIDI and must not be learned.
        if (meta.numBytes >= 3 && (d[0] & 0xF0) == 0x90 && d[2] > 0)
        {
            // Row and note share one atomic, so the tick cannot see one without the other. The
            // first note ends the learning.
            learnResult.exchange (row * 128 + d[1]);
            learnRow.exchange (-1);
            return;
        }
    }
}

void QuillmereTambrelProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    buffer.clear();
    // Cleared before the note-offs are added: incoming MIDI is dropped here, and what still sounds
    // is ended.
    midi.clear();
    sequencer.endAll (0, [&midi] (int sample, int status, int data1, int data2) {
        const juce::uint8 bytes[3] { (juce::uint8) status, (juce::uint8) data1, (juce::uint8) data2 };
        midi.addEvent (bytes, 3, sample);
    });
    // An audition note would otherwise hang for as long as the bypass lasts.
    if (auditionNote >= 0)
    {
        const juce::uint8 bytes[3] { (juce::uint8) (0x80 + auditionChannel - 1), (juce::uint8) auditionNote, 0 };
        midi.addEvent (bytes, 3, 0);
        auditionNote = -1;
    }
    shownPlaying.store (false);
}
juce::AudioProcessorEditor* QuillmereTambrelProcessor::createEditor() { return new TambrelWebEditor (*this); }

void QuillmereTambrelProcessor::noteSongEdit()
{
    const juce::ScopedLock lock (stateLock);
    // Marks the edit for the tick, which tells the host once things have been quiet for a while;
    // each further edit restarts the wait.
    hostDisplayPending = true;
    lastEditTime = millisecondCounter ? millisecondCounter() : juce::Time::getMillisecondCounter();
}

// Renders the clip through a sequencer of its own, so live playback is not touched. run is forced
// on, and equal seeds give equal chance steps. Reads song, so exportMidi calls it under stateLock.
juce::MidiMessageSequence QuillmereTambrelProcessor::renderMidi (std::uint32_t seed) const
{
    auto settings = playSettings();
    settings.run = true;
    const int bars = clipBars();
    // Two bars give 384,000 samples here and 7680 ticks below.
    const auto total = (juce::int64) std::llround (bars * 4 * kExportSamplesPerBeat);
    const double endTick = bars * 4.0 * kTicksPerQuarter;

    // Its queue is large for a stack; the render runs on the message thread.
    auto sequencer = std::make_unique<DrumSequencer>();
    auto& seq = *sequencer;
    seq.song = song.lifted();
    seq.sampleRate = kExportRate;
    seq.chanceState = seed != 0 ? seed : 0x9E3779B9u;

    juce::MidiMessageSequence notes;
    juce::int64 blockStart = 0;
    const auto sink = [&] (int offset, int status, int data1, int data2)
    {
        // Samples to ticks: 12,000 samples are a quarter of a beat, hence tick 240.
        const double tick = std::round ((double) (blockStart + offset) / kExportSamplesPerBeat * kTicksPerQuarter);
        notes.addEvent (juce::MidiMessage (status, data1, data2), tick);
    };
    for (; blockStart < total; blockStart += kExportBlock)
    {
        const int n = (int) std::min<juce::int64> (kExportBlock, total - blockStart);
        playBlock (seq, settings, (double) blockStart / kExportSamplesPerBeat, 1.0 / kExportSamplesPerBeat, n, true, sink,
                   [] (const DrumSequencer::Event&) {});
    }
    // What still sounds ends at the clip's end; hits beyond it are dropped with the queue.
    seq.endAll (0, [&] (int, int status, int data1, int data2) { notes.addEvent (juce::MidiMessage (status, data1, data2), endTick); });
    notes.updateMatchedPairs();
    return notes;
}

juce::String QuillmereTambrelProcessor::exportTitle() const
{
    const auto settings = playSettings();
    auto title = presets.selection().name;
    if (title.isEmpty())
        title = "Tambrel";
    if (settings.chainLength >= 2)
        return title + " - patterns 1-" + juce::String (settings.chainLength);
    // A chain of one plays the first pattern whatever is selected; otherwise the selected index is
    // shown counting from 1.
    return title + " - pattern " + juce::String (settings.chainLength == 1 ? 1 : settings.pattern + 1);
}

juce::File QuillmereTambrelProcessor::midiFolder() const { return plugin::midiexport::folder (getName()); }

// Returns the written file, or an empty File in the free edition and when the write fails. Song
// and title are read under one lock, so they belong together; the disk is written after it is
// released.
juce::File QuillmereTambrelProcessor::exportMidi()
{
    if (edition == seq::Edition::free)
        return {};
    // Each export rolls the chance steps anew, from a generator of this thread's own.
    thread_local juce::Random generator (juce::Random::getSystemRandom().nextInt64());
    const auto seed = (std::uint32_t) generator.nextInt();

    juce::MidiMessageSequence track;
    juce::File target;
    {
        const juce::ScopedLock lock (stateLock);
        const auto notes = renderMidi (seed);
        const auto title = exportTitle();
        const double tempo = shownTempo.load();
        const double bpm = std::isfinite (tempo) ? std::clamp (tempo, 20.0, 400.0) : kOwnTempo;
        track.addEvent (juce::MidiMessage::textMetaEvent (3, title), 0.0);
        // The event takes microseconds per quarter note: 120 BPM gives 500,000.
        track.addEvent (juce::MidiMessage::tempoMetaEvent ((int) std::nearbyint (60000000.0 / bpm)), 0.0);
        track.addEvent (juce::MidiMessage::timeSignatureMetaEvent (4, 4), 0.0);
        track.addSequence (notes, 0.0);
        // Placed at the clip's full length, so that silence after the last note is kept: two bars
        // end at tick 7680.
        track.addEvent (juce::MidiMessage::endOfTrack(), clipBars() * 4.0 * kTicksPerQuarter);
        track.updateMatchedPairs();
        target = plugin::midiexport::fileFor (midiFolder(), title);
    }
    return plugin::midiexport::write (target, track, kTicksPerQuarter) ? target : juce::File();
}
} // namespace vx::tambrel
