#pragma once

#include "MultiEngineModule.h"
#include "shared/dsp/AutoWah.h"
#include "shared/dsp/OnsetDetector.h"
#include "shared/dsp/Phaser.h"
#include "shared/dsp/PitchShift.h"
#include "shared/dsp/Ramp.h"
#include "shared/dsp/RateMap.h"
#include "shared/dsp/TapeMachine.h"

#include <vector>

namespace vx::fx
{
namespace modulation
{
/** Shapes of the filter waves "Triangle", "Ramp" and "Square" on the morphing LFO. */
inline constexpr float kFilterWaveShape01[3] = { 0.5f, 0.25f, 1.0f };
/** The tremolo's and the filter LFO's rate maps: what the engines run and the editors name. */
inline constexpr dsp::RateMap kTremoloRates { 10.0f, 2000.0f, 300.0f };
inline constexpr dsp::RateMap kFilterRates { 30.0f, 3000.0f, 450.0f };
} // namespace modulation

/** The modulation stage: tape, tremolo, chorus, phaser, filter (auto-wah) and pitch.
    All six engines run warm, so switching crossfades into an engine that is already
    running. The tape engine's delay sets the module's latency whatever engine is heard. */
class ModulationModule : public MultiEngineModule
{
public:
    enum Engine
    {
        tapeEngine = 0,
        tremoloEngine,
        chorusEngine,
        phaserEngine,
        filterEngine,
        pitchEngine,
        numEngines
    };

    static constexpr const char* kEngineNames[numEngines] = { "Tape", "Tremolo", "Chorus", "Phaser", "Filter", "Pitch" };

    ModulationModule();
    ~ModulationModule() override = default;

    int engineCount() const override { return numEngines; }
    bool engineUsesMix (int engine) const override;
    int engineLatencySamples (int engine) const override;

    // Each engine's settings in its parameters' own units; the module converts and clamps.
    struct TapeSettings
    {
        float saturationPercent = 0.0f, flutterPercent = 0.0f, wearPercent = 0.0f, noisePercent = 0.0f;
        bool stereo = false;
    };
    struct TremoloSettings
    {
        float rate = 0.5f; // 0..1 along the rate map (or the divisions when synced)
        bool synced = false;
        float amountPercent = 0.0f, shapePercent = 0.0f, tubePercent = 0.0f;
        float attackSeconds = 0.0f;
    };
    struct ChorusSettings
    {
        float rateHz = 0.6f, depthPercent = 45.0f, phaseDegrees = 110.0f;
    };
    struct PhaserSettings
    {
        float rateHz = 0.35f, depthPercent = 75.0f;
    };
    struct FilterSettings
    {
        float frequencyPercent = 0.0f, resonancePercent = 0.0f, rangePercent = 55.0f;
        int wave = 0; // index into kFilterWaveShape01
        bool stereo = false;
        float time = 0.5f; // 0..1 along the rate map (or the divisions when synced)
        bool synced = false;
    };
    struct PitchSettings
    {
        float highSemitones = -12.0f, lowSemitones = -12.0f;
        bool linked = false; // the low shift follows the high one
        int wave = 0;
        int rate = 3; // index into the sequence lengths in beats
    };
    /** The owner fills this from its parameters once per block and hands it over whole. */
    struct Settings
    {
        CommonSettings common;
        double tempo = 120.0; // bpm, for the synced rates and the pitch sequence
        TapeSettings tape;
        TremoloSettings tremolo;
        ChorusSettings chorus;
        PhaserSettings phaser;
        FilterSettings filter;
        PitchSettings pitch;
    };

    void setSettings (const Settings& settings) noexcept;

    /** Written by the processor once per block from the host's transport. */
    void setTremoloSync (bool lock, bool playing, double positionBeats, double cyclesPerBeat, double beatsPerSample) noexcept;
    /** Borrowed: the samples must outlive the module. */
    void setNoiseSample (const float* const* channels, int numChannels, int length, double sampleRate);

    // Editor readouts, copied by the processor after each block.
    float filterModulationLeft() const noexcept { return wah.getModulationLeft(); }
    float filterModulationRight() const noexcept { return wah.getModulationRight(); }
    float pitchSemitones() const noexcept { return shift.getCurrentShift(); }
    float pitchPhase() const noexcept { return (float) shift.getSequencePhase(); }

    // The processor keeps the filter and pitch LFOs in step with the host between blocks.
    double getFilterLfoPhase() const noexcept { return wah.getLfoPhase(); }
    void setFilterLfoPhase (double cycles) noexcept { wah.setLfoPhase (cycles); }
    void setPitchLfoPhase (double cycles) noexcept { shift.setSequencePhase (cycles); }
    int getPitchControlCountdown() const noexcept { return shift.getControlCountdown(); }
    double getPitchSequencePeriod() const noexcept { return shift.getSequencePeriod(); }

    double getTremoloPhase() const noexcept { return tremolo.phase; }
    float getTremoloPeriod() const noexcept { return tremolo.period; }
    bool isPitchIdle() const noexcept { return pitchIdle; }

    const dsp::TapeMachine& tapeBlock() const noexcept { return tape; }
    const dsp::Phaser& phaserBlock() const noexcept { return phaser; }
    const dsp::AutoWah& wahBlock() const noexcept { return wah; }
    const dsp::PitchShift& shifterBlock() const noexcept { return shift; }

protected:
    void prepareEngines (double sampleRate, int maximumBlock) override;
    void renderEngine (int engine, const juce::AudioBuffer<float>& input, juce::AudioBuffer<float>& output, int numChannels,
                       int numSamples) override;
    void resetEngine (int engine) override;

private:
    void setTape (const TapeSettings& s) noexcept;
    void setTremolo (const TremoloSettings& s, double tempo) noexcept;
    void setChorus (const ChorusSettings& s) noexcept;
    void setPhaser (const PhaserSettings& s) noexcept;
    void setFilter (const FilterSettings& s, double tempo) noexcept;
    void setPitch (const PitchSettings& s, double tempo) noexcept;

    // Built for AVX2 and the baseline (runForCpu).
    void renderChorusRunBody (const float* inLeft, const float* inRight, float* outLeft, float* outRight, int n, bool avx2) noexcept;
    void renderTremoloBody (float* left, float* right, int n) noexcept;
    static constexpr size_t kTremoloLanes = 5;
    static constexpr int kChorusLanes = 5;

    struct TremoloState
    {
        double sampleRate = 44100.0;
        float amount = 0.0f, shape = 0.0f, tube = 0.0f;
        float period = 0.5f; // seconds
        dsp::LinearRamp amountRamp, compensationRamp, tubeRamp;
        std::vector<float> lfo = std::vector<float> (1, 0.0f);
        float attack = 0.0f; // seconds
        bool attackActive = false;
        float attackGain = 1.0f;
        bool ducking = false;
        dsp::OnsetDetector detector;
        float duckStep = 1.0f / (44100.0f * 0.015f);
        std::vector<float> attackGains = std::vector<float> (1, 1.0f);
        double phase = 0.0; // cycles
        double expectedPosition = 0.0; // beats
        bool lockedLastBlock = false;
        bool playingLastBlock = false;
        float smoothedLfo = 0.0f;
        float lfoSmoothing = 0.0f;
        float tubeDc[2] {};
        float tubeDcCoefficient = 0.0f;
        std::vector<float> work = std::vector<float> (kTremoloLanes, 0.0f); // per-sample lanes: amount, compensation, tube, tube left, tube right
    };

    struct TremoloSync
    {
        bool lock = false;
        bool playing = false;
        double position = 0.0;      // quarter-note beats
        double cyclesPerBeat = 1.0; // 1 / beats of the synced division
        double beatsPerSample = 0.0;
    };

    struct ChorusState
    {
        double sampleRate = 44100.0;
        float rate = 0.6f;              // Hz
        float depth = 2.25f;            // ms
        float stereoPhase = 0.2016667f; // cycles
        float wet = 0.5f;
        dsp::LinearRamp rateRamp, depthRamp, stereoPhaseRamp, wetRamp;
        bool snap = true;
        double phase = 0.0; // cycles
        float highPassCoefficient = 0.0f, lowPassCoefficient = 0.0f;
        float highPass[2] {}, lowPass[2] {};
        // The filters' four-sample step a block left part done: its inputs so far (left, then right).
        float filterPending[6] {};
        int filterFill = 0;
        // The four voices (A left, A right, B left, B right) all delay the same mono input, so
        // they share one line; it is a power of two long, at least the voices' line length
        // plus a block, so that reads wrap with a mask.
        int lineLength = 0; // int(0.031 x sampleRate) + 4: the longest delay is 3 less
        std::vector<float> line;
        int mask = 0;
        int writeIndex = 0;
        std::vector<float> work; // per-sample lanes: wet, then the four voices' delays
    };

    void prepareTremolo (double sampleRate, int maximumBlock);
    void prepareChorus (double sampleRate, int maximumBlock);
    void resetTremolo() noexcept;
    void resetChorus() noexcept;
    void renderTremolo (float* left, float* right, int numSamples) noexcept;
    void lockTremolo (int numSamples) noexcept;
    void renderChorus (const float* inLeft, const float* inRight, float* outLeft, float* outRight, int numSamples) noexcept;
    void renderChorusRun (const float* inLeft, const float* inRight, float* outLeft, float* outRight, int numSamples) noexcept;
    void renderPitch (const float* inLeft, const float* inRight, float* outLeft, float* outRight, int numSamples) noexcept;
    void analysePitch() noexcept;

    dsp::TapeMachine tape;
    TremoloState tremolo;
    ChorusState chorus;
    dsp::Phaser phaser;
    dsp::AutoWah wah;
    dsp::PitchShift shift;
    bool pitchSelected = false;
    bool pitchIdle = false;
    TremoloSync tremoloSync;
    int analysisHop = 662;      // samples between pitch analyses (15 ms)
    int analysisCountdown = 662;
};
} // namespace vx::fx
