// One body over every reverb renderer, the engines and the reverb module that runs them:
// impulse responses, repeatability and the engines' output guard.

#include "dsp/RenderHarness.h"
#include "shared/dsp/FdnReverb.h"
#include "shared/dsp/SpaceReverb.h"
#include "shared/dsp/SpringReverb.h"
#include "shared/fx/ReverbModule.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>

using namespace vx;
using vx::test::Buffer;

namespace
{
constexpr double kRate = 48000.0;
// Serves both as the block size announced to the module in prepareAt and as the largest piece
// run() passes on, so the two can't drift apart.
constexpr int kBlock = 512;

/** The engines behind one interface, for the table below only. */
struct Renderer
{
    // The table hands out unique_ptr<Renderer>, so derived renderers are destroyed through this
    // base and need the virtual destructor.
    virtual ~Renderer() = default;
    void prepare() { prepareAt (kRate); }
    virtual void prepareAt (double rate) = 0;
    virtual void reset() = 0;
    // Overwrites the engine's internal loop memories with one value, which lets a test trip the
    // output guard without finding an input that does.
    virtual void fillLoops (float value) = 0;
    // Inputs and outputs are separate arrays of n samples. inL and inR may be the same pointer, as
    // run() passes them for a mono signal.
    virtual void render (const float* inL, const float* inR, float* outL, float* outR, int n) = 0;
};

struct ShimmerRenderer : Renderer
{
    dsp::FdnReverb e;
    ShimmerRenderer()
    {
        // As the product drives it: full shimmer an octave up.
        e.setDecayTime (4.0f);
        e.setShimmer (1.0f);
        e.setOctave (1);
    }
    void prepareAt (double rate) override { e.prepare (rate); }
    void reset() override { e.reset(); }
    void fillLoops (float v) override { e.fillLoopsForTesting (v); }
    // This engine takes a mono input, so the right channel is dropped here.
    void render (const float* l, const float*, float* oL, float* oR, int n) override { e.process (l, oL, oR, n); }
};

struct SpaceRenderer : Renderer
{
    dsp::SpaceReverb e;
    void prepareAt (double rate) override { e.prepare (rate); }
    void reset() override { e.reset(); }
    void fillLoops (float v) override { e.fillLoopsForTesting (v); }
    void render (const float* l, const float* r, float* oL, float* oR, int n) override { e.process (l, r, oL, oR, n); }
};

struct SpringRenderer : Renderer
{
    dsp::SpringReverb e;
    explicit SpringRenderer (bool amp) { e.setAmp (amp); }
    void prepareAt (double rate) override { e.prepare (rate); }
    void reset() override { e.reset(); }
    void fillLoops (float v) override { e.fillLoopsForTesting (v); }
    void render (const float* l, const float*, float* oL, float* oR, int n) override { e.process (l, oL, oR, n); }
};

/** The module fully wet on one engine, set as the product drives it. */
struct ModuleRenderer : Renderer
{
    fx::ReverbModule m;
    // Scratch for the module's in-place processing; it grows on demand and is then kept between
    // calls.
    Buffer io;
    ModuleRenderer (int engine, bool amp)
    {
        fx::ReverbModule::Settings s;
        s.common.engine = engine;
        s.common.mix = 1.0f;
        s.spring.amp = amp;
        s.shimmer.decaySeconds = 4.0f;
        s.shimmer.shimmerAmount = 1.0f;
        s.shimmer.octave = 1;
        // The settings go in from the constructor, so they are in place before a test first calls
        // prepareAt.
        m.setSettings (s);
    }
    void prepareAt (double rate) override { m.prepare (rate, kBlock); }
    void reset() override { m.reset(); }
    void fillLoops (float) override {} // the module's own guard is the contract's, tested there
    void render (const float* l, const float* r, float* oL, float* oR, int n) override
    {
        // Growing may discard the old contents, which does no harm because both channels are
        // overwritten next. A shorter last block leaves the buffer larger than n, so n is passed
        // to process separately.
        if (io.getNumSamples() < n)
            io.setSize (2, n);
        juce::FloatVectorOperations::copy (io.getWritePointer (0), l, n);
        juce::FloatVectorOperations::copy (io.getWritePointer (1), r, n);
        m.process (io, 2, n);
        juce::FloatVectorOperations::copy (oL, io.getReadPointer (0), n);
        juce::FloatVectorOperations::copy (oR, io.getReadPointer (1), n);
    }
};

struct Case
{
    const char* name;
    // A factory rather than an instance: each test asks for a fresh renderer, and no state leaks
    // from one case or test into the next.
    std::function<std::unique_ptr<Renderer>()> make;
    bool identicalAfterReset; // false where the modulators run on through a reset
    // Module cases are left out of the guard test, where their empty fillLoops would poison
    // nothing.
    bool module = false;
};

const Case kCases[] = {
    { "shimmer", [] { return std::make_unique<ShimmerRenderer>(); }, false },
    { "space", [] { return std::make_unique<SpaceRenderer>(); }, false },
    { "spring studio", [] { return std::make_unique<SpringRenderer> (false); }, false },
    { "spring amp", [] { return std::make_unique<SpringRenderer> (true); }, true },
    { "module spring", [] { return std::make_unique<ModuleRenderer> (fx::ReverbModule::spring, false); }, false, true },
    { "module spring amp", [] { return std::make_unique<ModuleRenderer> (fx::ReverbModule::spring, true); }, true, true },
    { "module shimmer", [] { return std::make_unique<ModuleRenderer> (fx::ReverbModule::shimmer, false); }, false, true },
    { "module studio", [] { return std::make_unique<ModuleRenderer> (fx::ReverbModule::studio, false); }, false, true },
    { "module simple", [] { return std::make_unique<ModuleRenderer> (fx::ReverbModule::simple, false); }, false, true },
};

// Renders the whole input in pieces of at most kBlock and returns stereo. It neither prepares nor
// resets, so state carries over from the previous run, which the tests use to dirty an engine.
Buffer run (Renderer& r, const Buffer& input)
{
    Buffer out (2, input.getNumSamples());
    for (int start = 0; start < input.getNumSamples(); start += kBlock)
    {
        const int n = std::min (kBlock, input.getNumSamples() - start);
        // A mono input feeds both sides.
        const int right = input.getNumChannels() > 1 ? 1 : 0;
        r.render (input.getReadPointer (0, start), input.getReadPointer (right, start),
                  out.getWritePointer (0, start), out.getWritePointer (1, start), n);
    }
    return out;
}

// Exact comparison, with no tolerance for a faint tail. A NaN also counts as non-zero, because NaN
// != 0 is true.
bool allZero (const Buffer& b)
{
    for (int c = 0; c < b.getNumChannels(); ++c)
        for (int i = 0; i < b.getNumSamples(); ++i)
            if (b.getSample (c, i) != 0.0f)
                return false;
    return true;
}
} // namespace

TEST (ReverbEngines, ImpulseResponseIsFiniteDecaysAndRepeats)
{
    const int length = (int) (1.5 * kRate);
    const auto impulse = test::impulse (2, length, 100);

    for (const auto& c : kCases)
    {
        SCOPED_TRACE (c.name);
        auto r = c.make();
        r->prepare();
        const auto first = run (*r, impulse);

        ASSERT_TRUE (test::allFinite (first));
        // Two windows of 12000 samples are compared: the early one starts 50 ms in, the late one
        // covers the last quarter second, from sample 60000 to 72000. The floor on the early level
        // rejects a renderer that gives next to nothing.
        const int w = (int) (0.25 * kRate);
        for (int ch = 0; ch < 2; ++ch)
        {
            const float early = test::rms (first, ch, (int) (0.05 * kRate), w);
            const float late = test::rms (first, ch, length - w, w);
            EXPECT_GT (early, 1.0e-4f);
            EXPECT_LT (late, 0.5f * early);
        }

        // Dirty it, then prepare again: the same impulse gives the same response.
        run (*r, test::noise (2, (int) (0.3 * kRate)));
        r->prepare();
        // Zero tolerance: prepare must restore every bit of state that reaches the output,
        // including modulator phases and random seeds.
        EXPECT_EQ (test::maxDifference (first, run (*r, impulse)), 0.0f);

        // Reset clears every memory: silence in, silence out.
        run (*r, test::noise (2, (int) (0.3 * kRate)));
        r->reset();
        EXPECT_TRUE (allZero (run (*r, test::silence (2, 4 * kBlock))));

        if (c.identicalAfterReset)
        {
            // The silent run just before has moved the state on, so a second reset is needed
            // before the impulse can be compared with the first response.
            r->reset();
            EXPECT_EQ (test::maxDifference (first, run (*r, impulse)), 0.0f);
        }
    }
}

TEST (ReverbEngines, OutputGuardSilencesTheBlockAndResets)
{
    // 1000 is finite but far above the limit of 64. NaN tests the other way in, since it fails
    // every ordered comparison and a plain "greater than" check would let it through.
    for (const float poison : { 1000.0f, std::numeric_limits<float>::quiet_NaN() })
        for (const auto& c : kCases)
        {
            if (c.module)
                continue;
            SCOPED_TRACE (c.name);
            SCOPED_TRACE (poison);
            auto r = c.make();
            r->prepare();
            run (*r, test::noise (2, 8 * kBlock));

            // One call, so that the guard holds the rest of it silent once it trips.
            r->fillLoops (poison);
            const auto noise = test::noise (2, 4 * kBlock);
            Buffer out (2, noise.getNumSamples());
            r->render (noise.getReadPointer (0), noise.getReadPointer (1), out.getWritePointer (0), out.getWritePointer (1), noise.getNumSamples());
            // Stays -1 if the whole block is silent, which passes too. Otherwise the last non-zero
            // frame must fall in the first half, below 1024 of 2048, so the guard has to trip
            // early and hold to the end of the call.
            int lastSound = -1;
            for (int i = 0; i < out.getNumSamples(); ++i)
                if (out.getSample (0, i) != 0.0f || out.getSample (1, i) != 0.0f)
                    lastSound = i;
            EXPECT_LT (lastSound, out.getNumSamples() / 2);
            EXPECT_TRUE (test::allFinite (out));
            EXPECT_LE (out.getMagnitude (0, out.getNumSamples()), 64.0f);

            // The next block starts from cleared memories, and the engine still sounds.
            EXPECT_TRUE (allZero (run (*r, test::silence (2, kBlock))));
            const auto after = run (*r, test::impulse (2, (int) (0.2 * kRate)));
            EXPECT_TRUE (test::allFinite (after));
            EXPECT_GT (test::peak (after, 0), 1.0e-4f);
        }
}

TEST (ReverbEngines, RenderAtLowAndHighRates)
{
    // At 8 kHz both band edges of the space reverb's shelves clamp to 0.49 sr.
    for (const double rate : { 8000.0, 22050.0, 96000.0, 192000.0 })
        for (const auto& c : kCases)
        {
            SCOPED_TRACE (c.name);
            SCOPED_TRACE (rate);
            auto r = c.make();
            r->prepareAt (rate);
            // The length scales with the rate to stay at 0.3 s, 2400 samples at 8000 Hz and 57600
            // at 192000, while the block size remains 512.
            const auto out = run (*r, test::impulse (2, (int) (0.3 * rate), 10));
            EXPECT_TRUE (test::allFinite (out));
            EXPECT_GT (test::peak (out, 0), 1.0e-4f);
            EXPECT_LE (out.getMagnitude (0, out.getNumSamples()), 64.0f);
        }
}
