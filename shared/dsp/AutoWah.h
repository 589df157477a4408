#pragma once

#include "OnsetDetector.h"
#include "WaveDigital.h"

#include <cstdint>

namespace vx::dsp
{
/** The Filter engine: an LFO-swept resonant low-pass (a wave-digital series RLC circuit)
    whose LFO restarts on note onsets and speeds up with the input level. */
class AutoWah
{
public:
    /** Source -> inverter -> series (R, series (L, C)); the output is the capacitor voltage. */
    using Resonator = wdf::IdealVoltageSource<
        wdf::PolarityInverter<wdf::SeriesAdaptor<wdf::Resistor, wdf::SeriesAdaptor<wdf::Inductor, wdf::Capacitor>>>>;

    static constexpr double kInductance = 0.5;

    AutoWah();

    void prepare (double sampleRate);
    void reset() noexcept;
    void process (float* left, float* right, int numSamples) noexcept;
    void retune() noexcept;

    void setBaseFrequency (float hz) noexcept { baseTarget = hz; }
    void setResonance (float q) noexcept { qTarget = q; }
    void setRange (float amount) noexcept { rangeTarget = amount; }
    void setWaveShape (float shape) noexcept { waveShape = shape; }
    void setStereo (bool on) noexcept { stereo = on; }
    void setLfoIncrement (double cyclesPerSample) noexcept { lfoIncrement = cyclesPerSample; }
    double getLfoIncrement() const noexcept { return lfoIncrement; }
    float getResonanceTarget() const noexcept { return qTarget; }

    /** The LFO phase in cycles, read and written by the host-tempo lock. */
    double getLfoPhase() const noexcept { return lfoPhase; }
    void setLfoPhase (double cycles) noexcept { lfoPhase = cycles; }

    /** The last LFO values times depth: the exponents of 5 applied to the base frequency. */
    float getModulationLeft() const noexcept { return modulationLeft; }
    float getModulationRight() const noexcept { return modulationRight; }

    float getCutoffLeft() const noexcept { return cutoffLeft; }
    float getCutoffRight() const noexcept { return cutoffRight; }

    /** The capacitor of a side's resonator. */
    static wdf::Capacitor& capacitorOf (Resonator& r) noexcept { return r.port.port.port2.port2; }
    /** The resonator output: the voltage across the capacitor, the right way up. The
        nested series adaptor sees the (L, C) branch reversed against the source, so its
        port voltage is the negative of the physical one. */
    static double outputOf (Resonator& r) noexcept { return -capacitorOf (r).voltage(); }
    static wdf::Resistor& resistorOf (Resonator& r) noexcept { return r.port.port.port1; }

private:
    struct Biquad
    {
        float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;
    };
    struct OutputStage
    {
        float dc = 0.0f;
        float s1 = 0.0f, s2 = 0.0f;
        float lowPass = 0.0f;
    };

    void retuneSide (Resonator& r, float cutoff, float resonance) noexcept;
    /** What a chunk of the block carries from stage to stage. */
    struct Chunk
    {
        static constexpr int kLength = 64;
        float in[kLength][2], out[kLength][2], wets[kLength]; // both sides of a sample side by side
        float targets[2][kLength], bases[kLength], qs[kLength];
        float offsets[2][kLength], depths[kLength];
        double phases[kLength];
        float* left;
        float* right;
        int count;
    };

    /** The block, built for AVX2 or the baseline (runForCpu). */
    void processBody (float* left, float* right, int numSamples) noexcept;
    // Its stages.
    bool settingsAtRest (float& rangeNow, float& wetNow, float& qNow, float& baseNow) const noexcept;
    void stepLfo (Chunk& chunk, int j, float level, double& phase, float& offsetL, float& offsetR) const noexcept;
    void restartLfoAtOnsets (Chunk& chunk, std::uint64_t accepted, int count, const float* levels, bool stereoNow, double& phase,
                             float& offsetL, float& offsetR) const noexcept;
    void sweepTargets (Chunk& chunk, bool stereoNow) noexcept;
    /** The output stages after the saturator's tanh: DC block, high-pass, low-pass and mix. */
    float finish (OutputStage& stage, float saturated, float in, float wetNow) noexcept;

    double sampleRate = 44100.0;
    float highestCutoff = 0.45f * 44100.0f;
    float range = 0.55f, rangeTarget = 0.55f;
    float wet = 1.0f, wetTarget = 1.0f;
    float q = 1.8f, qTarget = 1.8f;
    float base = 200.0f, baseTarget = 200.0f;
    bool stereo = false;
    float waveShape = 0.5f;
    bool initialised = false;
    float smoothing = 0.0f;
    float envelope2 = 0.0f;
    OnsetDetector detector; // its envelope is the 3 ms / 3 s follower
    float envelope2Attack = 1.0f, envelope2Release = 1.0f;
    float modulationLeft = 0.0f, modulationRight = 0.0f;
    double lfoPhase = 0.0;
    double lfoIncrement = 0.0;
    float offsetLeft = 0.0f, offsetRight = 0.0f;
    float offsetDecay = 0.0f;
    float cutoffLeft = 200.0f, cutoffRight = 200.0f;
    float cutoffSmoothing = 0.0f;
    int retuneCounter = 0;

    static constexpr float kSaturationGain = 1.678804f;
    float dcCoefficient = 0.0f;
    Biquad highPass;
    float lowPassCoefficient = 0.0f;
    OutputStage stageLeft, stageRight;
    Resonator resonatorLeft, resonatorRight;
};
} // namespace vx::dsp
