/*
 * Reads the modulation parameters into module settings, ties the module's oscillators to the
 * host's song position and supplies the tape noise sample. settings copies the cells as they
 * stand, while lockToHost works from the play head and moves phases inside the module. publish
 * copies the module's present modulation into atomics for other threads. TapeNoise decodes its
 * sample once, on construction, and handTo passes it on.
 */
#include "ModulationBinding.h"

#include "TapeAssets.h"
#include "shared/dsp/GrainSyncMap.h"
#include "shared/dsp/PitchWaves.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cmath>

namespace vx::plugin
{
namespace
{
// The order must match kSuffixes entry for entry. That array is sized by cCount, so a suffix left
// out there would compile and leave a null pointer at the end.
enum Cell
{
    cTapeSat, cTapeFlutter, cTapeWear, cTapeNoise, cTapeStereo,
    cTremRate, cTremSync, cTremAmount, cTremShape, cTremTube, cTremAttack,
    cChorusRate, cChorusDepth, cChorusPhase,
    cPhaseRate, cPhaseDepth,
    cFilterFreq, cFilterQ, cFilterRange, cFilterWave, cFilterStereo, cFilterTime, cFilterSync,
    cPitchHigh, cPitchLow, cPitchLink, cPitchWave, cPitchRate,
    cCount
};

constexpr const char* kSuffixes[cCount] = {
    "tape.sat", "tape.flutter", "tape.wear", "tape.noise", "tape.stereo",
    "trem.rate", "trem.sync", "trem.amount", "trem.shape", "trem.tube", "trem.attack",
    "chorus.rate", "chorus.depth", "chorus.phase",
    "phase.rate", "phase.depth",
    "filter.freq", "filter.q", "filter.range", "filter.wave", "filter.stereo", "filter.time", "filter.sync",
    "pitch.high", "pitch.low", "pitch.link", "pitch.wave", "pitch.rate",
};

juce::StringArray idsWith (const juce::String& prefix)
{
    juce::StringArray ids;
    for (const char* suffix : kSuffixes)
        ids.add (prefix + suffix);
    return ids;
}

bool on (float v) noexcept { return v > 0.5f; }
int idx (float v) noexcept
{
    // Truncation toward zero; a NaN must not reach the cast.
    return std::isfinite (v) ? (int) std::clamp (v, -1.0e6f, 1.0e6f) : 0;
}

/** Nearest of the 15 divisions to 14 x t, halves to even, limited to 0..14. */
int divisionNearest (double t) noexcept
{
    const double last = (double) (dsp::kTempoDivisionCount - 1);
    // For t = 0.25 the product is 3.5, which goes to the even 4. A NaN or infinite t ends at
    // division 0.
    const double x = std::nearbyint (last * t);
    return (int) std::clamp (std::isfinite (x) ? x : 0.0, 0.0, last);
}

// Floor, not truncation, keeps positions before the song start in range: -0.25 gives 0.75.
double frac (double x) noexcept { return x - std::floor (x); }
} // namespace

ModulationBinding::ModulationBinding (juce::AudioProcessorValueTreeState& parameters, const juce::String& prefix)
    : cells (parameters, idsWith (prefix))
{
}

fx::ModulationModule::Settings ModulationBinding::settings (double tempo) const noexcept
{
    const auto& v = cells;
    fx::ModulationModule::Settings s;
    s.tempo = tempo;
    // These lists fill the fields by position, so their order must follow the module's structs.
    s.tape = { v[cTapeSat], v[cTapeFlutter], v[cTapeWear], v[cTapeNoise], on (v[cTapeStereo]) };
    s.tremolo = { v[cTremRate], on (v[cTremSync]), v[cTremAmount], v[cTremShape], v[cTremTube], v[cTremAttack] };
    s.chorus = { v[cChorusRate], v[cChorusDepth], v[cChorusPhase] };
    s.phaser = { v[cPhaseRate], v[cPhaseDepth] };
    // The module takes a rate position (1 the fastest); the filter time runs the other way,
    // as its texts and the host lock read it.
    s.filter = { v[cFilterFreq], v[cFilterQ], v[cFilterRange], idx (v[cFilterWave]), on (v[cFilterStereo]),
                 1.0f - std::clamp (v[cFilterTime], 0.0f, 1.0f), on (v[cFilterSync]) };
    s.pitch = { v[cPitchHigh], v[cPitchLow], on (v[cPitchLink]), idx (v[cPitchWave]), idx (v[cPitchRate]) };
    return s;
}

void ModulationBinding::lockToHost (fx::ModulationModule& module, juce::AudioPlayHead* head, double tempo, double sampleRate, int n,
                                    LockState state) const noexcept
{
    const float filterTime = cells[cFilterTime];
    const bool filterSync = cells[cFilterSync] > 0.5f;
    const float tremRate = cells[cTremRate];
    const bool tremSync = cells[cTremSync] > 0.5f;
    const int pitchRate = idx (cells[cPitchRate]);

    bool playing = false, ppqValid = false;
    double ppq = 0.0;
    if (head != nullptr)
    {
        if (const auto position = head->getPosition())
        {
            playing = position->getIsPlaying();
            if (const auto p = position->getPpqPosition())
            {
                ppq = *p;
                // A position that is not finite counts as none, so the phase locks below are
                // skipped.
                ppqValid = std::isfinite (ppq);
                if (! ppqValid)
                    ppq = 0.0;
            }
        }
    }
    // At 120 bpm and 48 kHz this is 1/24000 beat, so a block of 512 samples covers about 0.021
    // beats.
    const double beatsPerSample = tempo / (sampleRate * 60.0);

    if (playing && filterSync && ppqValid)
    {
        // The time is used directly here, while the tremolo below uses 1 - rate: time 0 and rate 1
        // both select division 0.
        const int k = divisionNearest (std::clamp ((double) filterTime, 0.0, 1.0));
        const double cycles = ppq / std::max ((double) dsp::kTempoDivisions[k].beats, 0.0001);
        if (std::isfinite (cycles))
        {
            const double target = frac (cycles);
            // The phase jumps straight to the target when playback starts, or when a locked
            // position is more than a quarter beat from the expected one, as after a loop or a
            // seek. Otherwise it is steered gently, also when sync comes on during playback.
            if (! state.wasPlaying || (state.filterLfoLocked && std::abs (ppq - state.expectedPpq) > 0.25))
            {
                module.setFilterLfoPhase (target);
            }
            else
            {
                const double current = module.getFilterLfoPhase();
                double err = target - current;
                // Takes the shorter way round the cycle. With target 0.05 and phase 0.95 the error
                // of -0.9 becomes 0.1; 15 % of that is 0.015, limited to 0.006, so the phase moves
                // to 0.956. The limit keeps a correction from being heard as a jump.
                err -= std::round (err);
                module.setFilterLfoPhase (current + std::clamp (0.15 * err, -0.006, 0.006));
            }
        }
        state.expectedPpq = ppq + n * beatsPerSample;
        state.filterLfoLocked = true;
        state.wasPlaying = true;
    }
    else
    {
        state.filterLfoLocked = false;
        state.wasPlaying = playing;
    }

    if (playing && ppqValid)
    {
        const int j = std::clamp (pitchRate, 0, 7);
        const double period = module.getPitchSequencePeriod();
        // The countdown as a share of the sequence period, so the phase is set for the moment the
        // countdown ends. A period of 0 or a negative countdown adds nothing.
        const double ahead = period > 0.0 ? std::max (0, module.getPitchControlCountdown()) / period : 0.0;
        // The pitch has no sync switch and follows the host whenever it plays. At beat 5 with 4
        // beats a cycle the phase is 0.25, and a share of 0.1 makes it 0.35; the outer frac wraps
        // sums past 1.
        module.setPitchLfoPhase (frac (frac (ppq / dsp::pitch::kRateBeats[j]) + ahead));
    }

    const int m = divisionNearest (1.0 - std::clamp ((double) tremRate, 0.0, 1.0));
    // Called for every block, so that the module also hears of a stop or of sync going off. The
    // rate is in cycles per beat: a division of half a beat gives 2.
    module.setTremoloSync (ppqValid && playing && tremSync, playing, ppq, 1.0 / std::max ((double) dsp::kTempoDivisions[m].beats, 0.0001),
                           beatsPerSample);
}

void ModulationBinding::publish (const fx::ModulationModule& module, std::atomic<float>& modL, std::atomic<float>& modR,
                                 std::atomic<float>& semitones, std::atomic<float>& phase) noexcept
{
    // Each value is atomic by itself, but the four are not one snapshot: a reader may see values
    // from two calls together.
    modL.store (module.filterModulationLeft(), std::memory_order_relaxed);
    modR.store (module.filterModulationRight(), std::memory_order_relaxed);
    semitones.store (module.pitchSemitones(), std::memory_order_relaxed);
    phase.store (module.pitchPhase(), std::memory_order_relaxed);
}

TapeNoise::TapeNoise()
{
    juce::WavAudioFormat wav;
    // The stream reads the embedded data in place, without a copy.
    auto stream = std::make_unique<juce::MemoryInputStream> (TapeAssets::tapenoise_wav, (size_t) TapeAssets::tapenoise_wavSize, false);
    // The format takes over the released stream, and true makes it delete the stream when no
    // reader can be made.
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (stream.release(), true));
    // Returning here leaves channels empty, which handTo takes as no sample.
    if (reader == nullptr || reader->lengthInSamples <= 0)
        return;
    // At most 600 s at 44.1 kHz; channels past the second are not used.
    const int frames = (int) std::min<juce::int64> (reader->lengthInSamples, 26460000);
    const int count = reader->numChannels < 2 ? 1 : 2;
    buffer.setSize (count, frames);
    reader->read (&buffer, 0, frames, 0, true, count > 1);
    // These pointers lead into buffer, so they are taken after setSize and the buffer must not be
    // resized later.
    for (int c = 0; c < count; ++c)
        channels.push_back (buffer.getReadPointer (c));
    sampleRate = reader->sampleRate;
}

void TapeNoise::handTo (fx::ModulationModule& module) const
{
    if (! channels.empty())
        module.setNoiseSample (channels.data(), (int) channels.size(), buffer.getNumSamples(), sampleRate);
}
} // namespace vx::plugin
