#pragma once

#include "shared/fx/ModulationModule.h"
#include "shared/plugin/Cells.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <vector>

namespace vx::plugin
{
/** The four floats the audio path publishes once per block for an editor: the filter's
    modulation of each side, the pitch shift and the pitch phase. */
struct ModulationReadouts
{
    const std::atomic<float>& modL;
    const std::atomic<float>& modR;
    const std::atomic<float>& semitones;
    const std::atomic<float>& phase;
};

/** The modulation module's own settings bound to their parameters under one id prefix
    ("mod." in the multi-effect, "" in the module's own product): the push, the lock of its
    LFOs to the host's beat grid, the decoded tape noise and the four readouts. */
class ModulationBinding
{
public:
    /** What the lock carries from block to block. */
    struct LockState
    {
        double& expectedPpq;   // where the next block should start while the filter is locked
        bool& filterLfoLocked; // the filter LFO was locked in the previous block
        bool& wasPlaying;      // the transport played in the previous block
    };

    ModulationBinding (juce::AudioProcessorValueTreeState& parameters, const juce::String& prefix);

    /** Tape to Pitch in the parameters' own units (the module converts them), and the
        tempo; the owner adds the common settings and hands the record over. Audio thread. */
    fx::ModulationModule::Settings settings (double tempo) const noexcept;

    /** Keeps the filter, pitch and tremolo LFOs in step with the host transport; once per
        block before the module runs, with the block's tempo. The play head is valid only
        inside processBlock. */
    void lockToHost (fx::ModulationModule& module, juce::AudioPlayHead* head, double tempo, double sampleRate, int n,
                     LockState state) const noexcept;

    /** The filter's modulation of each side, the pitch shift and the pitch phase, for an editor. */
    static void publish (const fx::ModulationModule& module, std::atomic<float>& modL, std::atomic<float>& modR,
                         std::atomic<float>& semitones, std::atomic<float>& phase) noexcept;

private:
    Cells cells;
};

/** The embedded tape-noise recording, decoded once and lent to a module. */
struct TapeNoise
{
    /** Decodes the embedded recording; empty when it cannot be read. */
    TapeNoise();

    /** Again after every prepare, so that the Tape engine's noise step follows the rate. */
    void handTo (fx::ModulationModule& module) const;
    bool isEmpty() const noexcept { return channels.empty(); }

    juce::AudioBuffer<float> buffer;
    std::vector<const float*> channels;
    double sampleRate = 44100.0;
};
} // namespace vx::plugin
