#include "QuillmereTambrelProcessor.h"

#include "TambrelFactoryPresets.h"
#include "shared/plugin/PreparedLength.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <numeric>

namespace vx::tambrel
{
namespace
{
using seq::drums::DrumSequencer;
using seq::drums::kRowsPerPattern;

constexpr plugin::CellRow kCells[] = { { 0, "run" },       { 1, "rate" },      { 2, "swing" },    { 3, "pattern" },
                                       { 4, "style" },     { 5, "variation" }, { 6, "fill" },     { 7, "auto" },
                                       { 8, "autoRate" },  { 9, "channel" },   { 10, "chain" },   { 11, "chainEnd" },
                                       { 12, "density" } };
static_assert (plugin::cellsInOrder (kCells));

constexpr double kOwnTempo = 120.0;
constexpr double kJumpTolerance = 1.0 / 64.0;
constexpr double kChainTolerance = 1e-9;
// A step that starts this little before a start or a jump still plays, at sample 0: a host's
// position after a relocation carries its rounding (4.0000000001 for 4).
constexpr double kStartTolerance = 1e-6;
// A host position beyond this many beats counts as none: step numbers stay well inside 64 bits.
constexpr double kLargestBeat = 1e12;
constexpr int kAuditionVelocity = 100;
// Room for a full queue drained in one block and what comes in with it.
constexpr int kOutputReserveBytes = 65536;

seq::drums::DrumSong initSong()
{
    seq::drums::DrumSong s;
    for (int step = 0; step < 16; step += 4)
        s.patterns[0].rows[0].on[step] = true;
    return s;
}

/** Whole bars of a pattern at step length L, in beats. */
double patternBeats (const seq::drums::DrumPattern& pattern, double L) noexcept
{
    int longest = 1;
    for (const auto& row : pattern.rows)
        longest = std::max (longest, (int) row.length);
    return std::max (1.0, std::ceil (longest * L / 4.0 - kChainTolerance)) * 4.0;
}
} // namespace

QuillmereTambrelProcessor::QuillmereTambrelProcessor (seq::Edition editionIn)
    : MidiEffectProcessor (editionIn == seq::Edition::free ? "Quillmere Tambrel Free" : "Quillmere Tambrel",
                           createParameterLayout(),
                           { TambrelFactoryPresets::originalFilenames, TambrelFactoryPresets::namedResourceListSize,
                             &TambrelFactoryPresets::getNamedResource, TambrelFactoryPresets::namedResourceList }),
      edition (editionIn)
{
    bindCells (kCells);
    clock.setHoldsGaps (wrapperType == wrapperType_LV2);
    parameters.state.setProperty ("linkId", linkIdText (juce::Random::getSystemRandom().nextInt64()), nullptr);
    // Until songs are saved with the state, a plug-in client's instance starts on the "Init" song.
    if (wrapperType != wrapperType_Undefined)
        song = initSong();
    stageSong();
    startTimer (50);
    loadInitUnderWrapper();
}

QuillmereTambrelProcessor::~QuillmereTambrelProcessor() { stopTimer(); }

juce::String QuillmereTambrelProcessor::linkIdText (juce::int64 draw)
{
    return juce::String::toHexString ((juce::int64) draw).toLowerCase().paddedLeft ('0', 16);
}

juce::String QuillmereTambrelProcessor::getLinkId() const { return parameters.state.getProperty ("linkId").toString(); }

void QuillmereTambrelProcessor::applyState (const juce::ValueTree& tree)
{
    // A preset carries no link id: the instance keeps its own.
    const auto linkId = parameters.state.getProperty ("linkId");
    MidiEffectProcessor::applyState (tree);
    if (! parameters.state.hasProperty ("linkId"))
        parameters.state.setProperty ("linkId", linkId, nullptr);
}

void QuillmereTambrelProcessor::stageSong()
{
    const juce::SpinLock::ScopedLockType lock (songLock);
    stagedSong = song.lifted();
    songPending.exchange (true);
}

void QuillmereTambrelProcessor::updateTrackProperties (const TrackProperties& properties)
{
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
        if (row.length < 1 || ! std::any_of (row.on, row.on + std::min<int> (row.length, seq::drums::kStepsPerRow), [] (bool b) { return b; }))
            continue;
        m = std::min<juce::int64> (std::lcm (m, (juce::int64) row.length), 1 << 20);
    }
    for (int bars : { 1, 2, 4, 8 })
    {
        const double steps = 4.0 * bars / L;
        const double whole = std::round (steps);
        if (std::abs (steps - whole) <= 1e-6 && (juce::int64) whole % m == 0)
            return bars;
    }
    return 16;
}

void QuillmereTambrelProcessor::prepareToPlay (double sr, int)
{
    sampleRate = sr > 0.0 && std::isfinite (sr) ? sr : 48000.0;
    sequencer.sampleRate = sampleRate;
    sequencer.chanceState = 0x5EED1234u;
    sequencer.resetPlayback();
    currentStep = -1;
    ownClock = 0.0;
    autoIndex = -1;
    clock.reset();
    output.ensureSize (kOutputReserveBytes);
    songPending.exchange (true);
    allNotesOffDue = true;
}

void QuillmereTambrelProcessor::takeStagedSong() noexcept
{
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
        ownClock = run ? ownClock + n * kOwnTempo / (sampleRate * 60.0) : 0.0;
    }

    if (allNotesOffDue)
    {
        allNotesOffDue = false;
        addMessage (0, 0xB0 + channel - 1, 123, 0);
    }

    if (n >= 1)
        sequence (blockStart, tempo, playing, run, channel, n);

    audition (channel, n);
    learn (midi);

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
    shownPattern.store (chained && shownRunning ? currentPattern : (full ? patternIndex (value (cPattern)) : 0));
}

void QuillmereTambrelProcessor::sequence (double blockStart, double tempo, bool playing, bool run, int channel, int n) noexcept
{
    auto& seq = sequencer;
    const auto sink = [this] (int sample, int status, int data1, int data2) { addMessage (sample, status, data1, data2); };
    const double bps = tempo / (sampleRate * 60.0);
    const double blockEnd = blockStart + n * bps;

    if (channel != seq.channel || ! run)
    {
        seq.endAll (0, sink); // on the old channel
        seq.channel = channel;
    }

    if (! playing)
    {
        if (seq.playing)
            seq.endAll (0, sink);
        seq.playing = false;
        currentStep = -1;
        return;
    }

    double reference = blockStart;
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
    seq.expectedBeat = blockEnd;

    if (! run)
    {
        currentStep = -1;
        return;
    }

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
            seq.scheduledUpTo = reference;
            seq.resync = false;
        }
        seq.scheduledUpTo = std::max (seq.scheduledUpTo, reference);
    }

    const bool full = edition == seq::Edition::full;
    double L = rateBeats (value (cRate));
    if (! (L > 0.0))
        L = 0.25;
    const double S = std::clamp (value (cSwing), 0.0f, 1.0f) * 0.5 * L;
    const double horizon = blockEnd + L / 2.0;

    const int chainLength = full && isOn (value (cChain)) ? chainEnd (value (cChainEnd)) : 0;
    const int setting = full ? patternIndex (value (cPattern)) : 0;
    double starts[seq::drums::kPatternsPerSong + 1] {};
    for (int i = 0; i < chainLength; ++i)
        starts[i + 1] = starts[i] + patternBeats (seq.song.patterns[i], L);

    const auto startOf = [L, S] (juce::int64 i) { return (double) i * L + ((i & 1) != 0 ? S : 0.0); };
    for (auto i = (juce::int64) std::floor (std::max (seq.scheduledUpTo, 0.0) / L) - 1; startOf (i) < horizon; ++i)
    {
        const double t = startOf (i);
        if (i < 0 || t < seq.scheduledUpTo)
            continue;
        int k = setting;
        juce::int64 step = i;
        if (chainLength >= 1)
        {
            const double p = std::fmod ((double) i * L, starts[chainLength]);
            k = chainLength - 1;
            for (int j = 0; j < chainLength - 1; ++j)
                if (p < starts[j + 1] - kChainTolerance)
                {
                    k = j;
                    break;
                }
            step = (juce::int64) std::llround ((p - starts[k]) / L);
        }
        seq.schedule (seq.song.patterns[k], k, step, t, (i & 1) != 0 ? L - S : L + S, reference, L);
    }
    seq.scheduledUpTo = std::max (horizon, seq.scheduledUpTo);

    seq.drainBefore (blockEnd, [&] (const DrumSequencer::Event& e) {
        // A millionth of a sample up: a beat that falls on a sample is not floored to the one
        // before by rounding.
        const double offset = std::floor ((e.beat - blockStart) / bps + 1e-6);
        const int sample = (int) std::clamp (offset, 0.0, (double) (n - 1));
        if (e.kind == DrumSequencer::stepMarker)
        {
            currentStep = (juce::int64) (std::uint32_t) e.hitId;
            currentPattern = e.row;
        }
        else
        {
            seq.play (e, sample, sink);
        }
    });
}

void QuillmereTambrelProcessor::audition (int channel, int n) noexcept
{
    int note = -1;
    const int row = auditionRowRequest.exchange (-1);
    if (row >= 0 && row < kRowsPerPattern)
        note = sequencer.song.notes[row];
    if (const int requested = auditionNoteRequest.exchange (-1); requested >= 0)
        note = requested;

    if (note >= 0)
    {
        if (auditionNote >= 0)
            addMessage (0, 0x80 + auditionChannel - 1, auditionNote, 0);
        auditionNote = std::min (note, 127);
        auditionChannel = channel;
        addMessage (0, 0x90 + channel - 1, auditionNote, kAuditionVelocity);
        auditionSamplesLeft = juce::roundToInt (sampleRate * 0.1);
    }

    if (auditionNote >= 0)
    {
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
        if (meta.numBytes >= 3 && (d[0] & 0xF0) == 0x90 && d[2] > 0)
        {
            learnResult.exchange (row * 128 + d[1]);
            learnRow.exchange (-1);
            return;
        }
    }
}

void QuillmereTambrelProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    buffer.clear();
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
} // namespace vx::tambrel
