#pragma once

#include "LadderFilter.h"
#include "NoteTracker.h"
#include "shared/dsp/Xorshift32.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

namespace vx::dsp
{
namespace config
{
struct ScaleDegrees
{
    const int* degrees;
    int count;
};

inline constexpr int kMajorDegrees[] = { 0, 2, 4, 5, 7, 9, 11 };
inline constexpr int kMinorDegrees[] = { 0, 2, 3, 5, 7, 8, 10 };
inline constexpr int kPentatonicMajorDegrees[] = { 0, 2, 4, 7, 9 };
inline constexpr int kPentatonicMinorDegrees[] = { 0, 3, 5, 7, 10 };
inline constexpr int kChromaticDegrees[] = { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11 };

/** By the scale setting: Major, Minor, Pentatonic Major, Pentatonic Minor, Chromatic. */
inline constexpr ScaleDegrees kScales[] = {
    { kMajorDegrees, 7 }, { kMinorDegrees, 7 }, { kPentatonicMajorDegrees, 5 }, { kPentatonicMinorDegrees, 5 }, { kChromaticDegrees, 12 },
};
} // namespace config

/** The live granular engine: captures the mono sum of its input into a ring, follows level,
    onsets and pitch class, spawns grains from the recent past on a free or tempo-synced clock,
    and sends their sum through a DC blocker and a ladder filter, with a saturated feedback
    path back into the ring. Everything is sized in prepare; process allocates nothing. */
class Grainer
{
public:
    static constexpr int kVoices = 96;
    static constexpr int kEvents = 256;

    /** One grain as the display shows it. The audio thread is the only writer; each field is a
        relaxed atomic and eventCount is stored with release after the record, so a reader that
        loads the count with acquire sees whole records (a record may have been overwritten
        since when the reader falls more than 256 behind). */
    struct GrainEvent
    {
        std::atomic<float> octaves { 0.0f };
        std::atomic<float> pan { 0.0f };
        std::atomic<float> gain { 0.0f };
        std::atomic<float> seconds { 0.0f };
        std::atomic<float> position { 0.0f };
        std::atomic<bool> reversed { false };
    };

    struct Transport
    {
        bool playing = false;
        bool hostPlaying = false;
        double ppq = 0.0;
        double grainsPerQuarter = 0.0;
        double quartersPerSample = 0.0;
        bool gridEnabled = false;
        double barStartPpq = 0.0;
        double quartersPerBar = 0.0;
        double offsetQuarters = -1.0;
        double loopQuarters = 0.0;
    };

    struct Grain
    {
        double position = 0.0;
        double increment = 1.0;
        int attackSamples = 1;
        float smooth = 0.0f;
        float invTail = 0.0f;
        float holdFraction = 0.0f;
        float decayLevel = 1.0f, decayStep = 1.0f, decayFloor = 0.0f, decayNorm = 1.0f;
        int family = 0;
        float shapeK = 0.0f;
        float windowEdge = 0.0f, windowSpan = 1.0f; // the window's value at its ends and 1 minus it, per voice
        float gainL = 0.0f, gainR = 0.0f;
        int age = 0;
        int length = 0;
        std::atomic<bool> active { false }; // read by the editor thread
        int crushCount = 0;
        float crushHeld = 0.0f;
        int band = 3;
        float bandLow = 0.0f, bandMid = 0.0f;
        float auxSend = 1.0f, feedbackSend = 1.0f;
        float sprayAmount = 0.0f, sprayCoef = 0.0f, sprayGain = 1.0f, sprayState = 0.0f;
        int lane = 0; // the vector lane that renders the voice, 0..7, chosen at its start

        bool isActive() const noexcept { return active.load (std::memory_order_relaxed); }
    };

    static constexpr int kSpawnLog = 4096;

    /** One logged spawn decision: the generator state and every engine value it reads, so the
        decision can be made again against the frozen audio. */
    struct SpawnRecord
    {
        std::uint32_t time = 0; // sampleClock; loop-relative inside a snapshot and after installLoop
        std::uint32_t rngState = 0;
        std::int32_t writePos = 0;
        std::int32_t onsetPos = 0;
        std::int32_t samplesSinceOnset = 0;
        bool onsetFresh = false;
        bool playing = false;
        float peakLevel = 0.0f;
        double modPhase = 0.0;
        double stretchOffset = 0.0;
        double ppq = 0.0;
    };

    /** A copy of a frozen loop, taken and installed on the audio thread without allocating once
        reserveSnapshot has given it room. */
    struct LoopSnapshot
    {
        double sampleRate = 0.0;
        int bufferSize = 0;
        int length = 0;
        std::vector<SpawnRecord> spawns;
        std::vector<float> audio;
        std::vector<float> levels;
        std::vector<std::int8_t> notes;
    };

    /** The engine values a replayed spawn overrides and gives back afterwards. */
    struct SpawnState
    {
        std::uint32_t rngState = 0;
        std::int32_t writePos = 0;
        std::int32_t onsetPos = 0;
        std::int32_t samplesSinceOnset = 0;
        bool onsetFresh = false;
        bool zeroOffset = false;
        float peakLevel = 0.0f;
        float eventPosition = 0.0f;
        double modPhase = 0.0;
        double stretchOffset = 0.0;
        double alignSamples = -1.0;
    };

    struct PitchPick
    {
        float semitones;
        float pick;
        float base;
    };

    Grainer() = default;

    void prepare (double sampleRate);
    void reset() noexcept;

    void process (const float* inL, const float* inR, float* outL, float* outR, float* aux, int numSamples,
                  const Transport& transport) noexcept;
    void process (const float* inL, const float* inR, float* outL, float* outR, int numSamples,
                  const Transport& transport) noexcept
    {
        process (inL, inR, outL, outR, nullptr, numSamples, transport);
    }

    void setSmooth (float v) noexcept;

    // --- Freeze looper ---------------------------------------------------------------------
    void setFreeze (bool on) noexcept;
    void logSpawn (double ppq, bool playing) noexcept;
    void engageLoop (int lengthSamples) noexcept;
    void replayLoop (const Transport& transport) noexcept;
    void replaySpawn (const SpawnRecord& record, const Transport& transport) noexcept;
    void mixLoop (float& left, float& right, float& aux, float loopLeft, float loopRight, float loopAux,
                  bool auxOn) noexcept;
    void setLoopPosition (int position) noexcept;
    void restoreSpawnState (const SpawnState& saved) noexcept;
    /** False (and nothing copied) unless looping and the snapshot has the capacities. */
    bool captureLoop (LoopSnapshot& snapshot) const noexcept;
    /** Message thread: gives a snapshot the room captureLoop needs. */
    void reserveSnapshot (LoopSnapshot& snapshot) const;
    /** False (engine unchanged) unless freeze is on and the snapshot fits this engine exactly. */
    bool installLoop (const LoopSnapshot& snapshot) noexcept;
    /** Message thread: the snapshot resampled for an engine prepared at newRate. */
    static bool convertLoop (const LoopSnapshot& source, double newRate, LoopSnapshot& result);
    void setCloudFilter (float amount) noexcept;
    void setCloudResonance (float amount) noexcept;
    void setScale (int scale, int root) noexcept;

    void updateTimeOffset() noexcept;
    void updateDerived() noexcept;
    void updateIntervalNorm() noexcept;

    float getTailSeconds() const noexcept;
    /** Safe from any thread. */
    int getActiveGrains() const noexcept;

    // --- Display feed ---------------------------------------------------------------------
    std::array<GrainEvent, kEvents> events;
    std::atomic<std::uint32_t> eventCount { 0 };
    float eventPosition = 0.0f;

    // --- Freeze looper ---------------------------------------------------------------------
    std::vector<float> loopRing;
    std::vector<float> loopLevelBlocks;
    std::vector<std::int8_t> loopNoteBlocks;
    int copyThrough = 0;
    std::vector<SpawnRecord> spawnLog;
    std::vector<SpawnRecord> loopSpawns;
    std::uint32_t spawnCount = 0, loopSpawnCount = 0;
    std::uint32_t sampleClock = 0;
    bool freeze = false, loopHold = false, replaying = false;
    int loopState = 0; // 0 idle, 1 armed, 2 looping
    float loopFade = 0.0f;
    int fadeSamples = 1;
    int loopLength = 0, loopPos = 0;
    std::uint32_t loopBase = 0, nextSpawn = 0;
    std::uint32_t loopGeneration = 0;

    double sampleRate = 44100.0;

    // --- Capture --------------------------------------------------------------------------
    std::vector<float> ring;
    int ringSize = 0;
    int writePos = 0;

    // --- Voices ---------------------------------------------------------------------------
    std::array<Grain, kVoices> livePool;
    std::array<Grain, kVoices> loopPool;
    std::array<Grain, kVoices>* pool = &livePool;

    // --- Spawn clock ----------------------------------------------------------------------
    int countdown = 1;
    double syncPhase = 0.0;
    double expectedPpq = 0.0;
    bool hadPlayingBlock = false, lastHostPlaying = false;

    int minGrainSamples = 1323, maxGrainSamples = 44100, lookBackSamples = 9;

    // --- Settings, written by the owner before each block ---------------------------------
    float sizeMs = 120.0f;
    float density = 12.0f;
    float lookBackMs = 300.0f;
    float feedback = 0.0f;
    float onsetWindow = 3.5f;
    float stretch = 0.0f;
    float shape = 0.55f;
    int windowFamily = 0;
    float smooth = 0.0f, smoothTarget = 0.0f;
    bool running = false;

    // --- Window normalisation caches ------------------------------------------------------
    float smoothRmsKey[3] = { -1.0f, -1.0f, -1.0f };
    float grainGain = 1.0f;
    float smoothRms = 1.0f;
    int rmsFamily = -1;
    float rmsShapeK = -1.0f;
    float familyRms = 1.0f;

    float scatter = 0.25f;
    float reverse = 0.25f;
    float stereo = 0.85f;
    float chance = 1.0f;

    // --- Scale tables ---------------------------------------------------------------------
    float scaleIntervals[12][20] {};
    int scaleIntervalCount[12] {};
    bool scaleIsPartial = true;
    float lowIntervals[20] {};
    int lowIntervalCount = 0;
    int scaleIndex = -1, scaleRoot = -1;

    float pitchMix = 0.0f;
    float mod = 0.0f;
    double modPhase = 0.0;
    int crushHold = 1;
    float pitchLow = 0.0f, pitchUnison = 100.0f, pitchHigh = 0.0f;

    // --- Transport alignment --------------------------------------------------------------
    bool barInfoValid = false;
    bool onsetFresh = false;
    double alignSamples = -1.0;
    bool zeroOffset = false;
    double samplesPerSixteenth = 1.0;
    double loopClock = 0.0;
    double stretchOffset = 0.0;
    float feedbackSample = 0.0f;

    // --- Engine constants -----------------------------------------------------------------
    const float intervalJitter = 0.5f, lengthJitter = 0.4f, onsetSnapChance = 0.7f;
    const float swellAttackMs = 73.0f, swellReleaseMs = 17.0f;
    const float gridSnap = 1.0f, snapSmoothCut = 1.0f, levelJitter = 0.35f;
    const float triangleAttackAtZero = 3.0f, triangleAttackAtOne = 1.0f, midNoteAttackMs = 8.0f;
    const float triangleDecayAtZero = 1.0f, triangleDecayAtOne = 8.0f;
    const float gaussianK[2] = { 6.0f, 60.0f }, sincK[2] = { 2.4f, 11.0f }, spikeK[2] = { 14.0f, 1.8f };
    const float envelopeJitter = 0.35f, sourceLevelPower = 0.5f, sourceLevelMax = 2.0f;
    const float densityFollow = 0.5f, densityFollowFloor = 0.15f;
    const float sprayDepth = 0.3f, sprayLowHz = 300.0f, sprayHighHz = 4000.0f;
    const float bandSplit = 0.25f, bandLowHz = 200.0f, bandHighHz = 2000.0f, bandStretch = 3.0f;
    const float intervalTilt = -3.0f, lowPanNarrow = 0.6f, octaveAuxSlope = 0.35f, outputNorm = 1.4f;

    float outputGainTarget = 1.0f;
    float outputGain = 1.0f;

    // --- Cloud filter ---------------------------------------------------------------------
    struct DcState
    {
        float x1 = 0.0f, y1 = 0.0f;
    };
    float dcCoef = 0.0f;
    float cloudFilter = 0.0f, cloudResonance = 0.0f;
    DcState dcLeft, dcRight, dcAux, dcFeedback;
    LadderFilter ladderLeft, ladderRight, ladderAux, ladderFeedback;
    float cloudFilterTarget = 0.0f, cloudResonanceTarget = 0.0f;
    float glideCoef = 0.0f;
    int filterUpdateCountdown = 0;
    bool cloudRunning = false;
    float cloudDry = 1.0f;
    /** While the filter is fully dry its ladders are skipped and held at rest, so closing it
        starts them from silence; false runs them always. */
    bool skipDryLadders = true;
    /** Between spawns each voice is rendered over a run of samples (the same sums, added in
        the same slot order); false renders the pool sample by sample. */
    bool chunkedVoices = true;
    /** The runs of eight voices at a time across vector lanes (summed in another order);
        false renders each voice's run alone, in slot order. */
    bool laneVoices = true;

    // --- Derived window and band values ---------------------------------------------------
    float triangleDecay = 1.0f, triangleAttackMs = 3.0f, triangleDecayFloor = 0.36787944f;
    float bandLength[3] = { 1.0f, 1.0f, 1.0f };
    float bandGain[3] = { 1.0f, 1.0f, 1.0f };
    float bandLowCoef = 0.0f, bandHighCoef = 0.0f;
    float intervalNorm = 1.0f;

    // --- Level and note blocks ------------------------------------------------------------
    std::vector<float> levelBlocks;
    int blockCount = 0;
    float peakLevel = 0.0f, peakCoef = 0.0f;

    NoteTracker noteTracker;
    std::vector<std::int8_t> noteBlocks;
    int noteLatency = 882;
    int midNoteNearBlocks = 1, midNoteFarBlocks = 1;
    int noteStartPos = 0;

    Xorshift32 rng { 0x9E3779B9u };

    // --- Onset detector -------------------------------------------------------------------
    std::vector<float> onsetDelay;
    int onsetDelayIndex = 0;
    float onsetEnvelope = 0.0f, onsetCoef = 0.0f;
    float onsetRatio = 0.55f, rearmRatio = 0.15f, onsetRise = 0.005f;
    int onsetHoldSamples = 0, holdCounter = 0;
    bool armed = true;
    float fastLevel = 0.0f, fastCoef = 0.0f;
    int onsetPos = -1;
    int samplesSinceOnset = 0;

    // --- Spawning and pitch choice --------------------------------------------------------
    static bool isScaleMember (const config::ScaleDegrees& scale, int note, int root) noexcept;
    void spawnTick() noexcept;
    void spawnAttackStack() noexcept;
    void spawnGrain() noexcept;
    PitchPick pickPitch() noexcept;
    int noteAt (int back) const noexcept;
    float scaleDegree (int pitchClass, float pick, float base) const noexcept;
    double rateForSemitones (float semitones) const noexcept;
    void resolveScaleDegree (float pick, float base, int startBack, int limitBack, bool reversed, float& semitones,
                             double& rate, int& length) const noexcept;
    double fitLimit (int length, double rate, int back, bool reversed) const noexcept;
    int sameNoteSpan (int back, bool reversed, int pitchClass, int span) const noexcept;
    float sourceLevelGain (double position) const noexcept;
    float intervalPanScale (float octaves) const noexcept;
    void emitGrains (double position, double rate, int length, float pan, float gain, int back, bool reversed) noexcept;
    Grain* claimSlot() noexcept;
    void publishEvent (float octaves, float pan, float gain, int lengthSamples, float position, bool reversed) noexcept;
    void announceEvent (float octaves, float pan, float gain, float seconds, float position, bool reversed) noexcept;

    // --- Voices ---------------------------------------------------------------------------
    void startVoice (Grain& voice, double position, double rate, int length, float pan, float gain, int band,
                     float bandGainValue, float auxSend) noexcept;
    void renderGrain (Grain& voice, const std::vector<float>& buffer, bool auxOn, bool feedbackOn, float& left,
                      float& right, float& aux, float& feedbackSum) noexcept;
    float readFrom (const std::vector<float>& buffer, double position) const noexcept;
    float crushed (Grain& voice, float sample, int hold) noexcept;
    float bandedSample (Grain& voice, float sample) const noexcept;
    float sprayed (Grain& voice, float sample) noexcept;
    float envelopeOf (Grain& voice) const noexcept;
    float familyShapeParam (int family) const noexcept;
    static float familyEnvelopeAt (int family, float k, float x) noexcept;
    static float familyEnvelopeRms (int family, float k) noexcept;
    float smoothedEnvelopeRms (float smoothAmount, float decay, float decayFloorValue) const noexcept;
    void swellTimes (float length, float& attack, float& release) const noexcept;
    bool startsMidNote (double position, double rate) const noexcept;
    float traceMax (int position, int direction, int fromBlock, int toBlock) const noexcept;

    // --- Cloud filter and feedback --------------------------------------------------------
    void updateCloudFilter() noexcept;
    void stepCloudFilter() noexcept;
    float cloudHighpass (float x, float& x1, float& y1) const noexcept;
    float cloudFiltered (float x, LadderFilter& ladder) noexcept;
    /** cloudFiltered of the left, right, auxiliary and feedback signals at once. */
    void cloudPath (const float blocked[4], bool auxOn, bool feedbackOn, float out[4]) noexcept;

private:
    /** Every active voice of a pool for one sample, summed in slot order. */
    void renderPool (std::array<Grain, kVoices>& voices, const std::vector<float>& buffer, bool auxOn, bool feedbackOn,
                     float& left, float& right, float& aux, float& feedbackSum) noexcept;
    void renderStep (Grain& voice, const std::vector<float>& buffer, bool auxOn, bool feedbackOn, float& left,
                     float& right, float& aux, float& feedbackSum) noexcept;
    /** Samples from sample i on that the live voices may render ahead of the per-sample steps:
        up to the next spawn, and only while no voice reads ring samples written meanwhile. */
    int chunkLength (int i, int numSamples, bool playing, double inc) const noexcept;
    void renderChunk (int n, bool auxOn, bool feedbackOn) noexcept;
    /** One voice over n samples of the chunk sums, or up to its end. */
    void renderRun (Grain& voice, int n, bool auxOn, bool feedbackOn) noexcept;
    static constexpr int kChunk = 256;
    std::array<float, kChunk> chunkL {}, chunkR {}, chunkA {}, chunkF {};
    /** The active voices of a pool over n samples across vector lanes: eight sums a sample,
        added into sum* at the end. */
    void renderLanes (std::array<Grain, kVoices>& voices, const std::vector<float>& buffer, int n, bool auxOn,
                      bool feedbackOn, float* sumL, float* sumR, float* sumA, float* sumF) noexcept;
    std::array<float, kChunk * 8> laneL {}, laneR {}, laneA {}, laneF {};
    /** Samples from sample i on that the loop pool may render ahead: while the loop plays, up
        to the next replayed spawn or the loop's end; 0 otherwise. */
    int loopChunkLength (int i, int numSamples) const noexcept;
    /** n, halved until no voice of the pool reads the ring span the next n - 1 samples write. */
    int fitRun (const std::array<Grain, kVoices>& voices, int n) const noexcept;
    std::array<float, kChunk> loopChunkL {}, loopChunkR {}, loopChunkA {};
    int nextInterval() noexcept;
    void alignAt (double m, const Transport& transport, bool playing) noexcept;
    void onsetStep (float x) noexcept;
    float level (int ringIndex) const noexcept;
};
} // namespace vx::dsp
