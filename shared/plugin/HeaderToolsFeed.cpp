/*
 * Turns the newest samples of two capture rings into payloads for a web view: a pitch reading
 * steadied from step to step, and 160 band levels that rise at once and fall slowly. The natives
 * added by bridge switch each ring's enabled flag, and an analysis returns void while its flag is
 * off. What carries over between steps is in analyser and spectrumLevels, each with its own last
 * update time, so opening a feed resets both before the flag goes up.
 */
#include "shared/plugin/HeaderToolsFeed.h"

#include <cmath>

namespace vx::plugin
{
namespace
{
    constexpr int kTunerFrame = dsp::TunerAnalyser::kFrameSize;
    constexpr double kPi = 3.14159265358979323846;

    // A missing argument counts as false, so an empty call closes a feed or lifts the mute.
    bool firstArgumentIsTrue (const juce::Array<juce::var>& args) { return ! args.isEmpty() && (bool) args[0]; }

    /** The display band centres: 20 Hz to 20 kHz in equal ratios, in single precision. */
    float bandFrequency (int j)
    {
        // The 159 is kBands - 1 and must change with it. Band 0 gives 20 Hz, band 159 gives 20
        // kHz, and each centre is about 4.4 % above the one before.
        return std::exp (std::log (20.0f) + (float) j * std::log (1000.0f) / 159.0f);
    }
} // namespace

dsp::PitchResult HeaderToolsFeed::sharedDetector (const float* frame, int count, double sampleRate, std::vector<float>& work,
                                                  std::vector<float>& work2)
{
    return dsp::detectPitch (frame, count, sampleRate, work, work2, false, 30.0f, 0.0f);
}

HeaderToolsFeed::HeaderToolsFeed (dsp::TunerCapture& tunerIn, SpectrumCapture& spectrumIn, std::atomic<bool>& tunerMuteIn,
                                  PitchDetector detectorIn)
    : tuner (tunerIn), spectrum (spectrumIn), tunerMute (tunerMuteIn),
      window ((size_t) kFftSize), frame ((size_t) kFftSize, 0.0f), magnitudes ((size_t) kBins, 0.0f),
      bins ((size_t) kFftSize), clock ([] { return juce::Time::getMillisecondCounterHiRes(); }),
      detector (detectorIn != nullptr ? detectorIn : &sharedDetector), twiddles ((size_t) kFftSize / 2)
{
    spectrumLevels.fill (kFloorDb);

    for (int n = 0; n < kFftSize; ++n)
        window[(size_t) n] = (float) (0.5 - 0.5 * std::cos (2.0 * kPi * n / (kFftSize - 1)));
    // One table serves every FFT stage; shorter stages step through it with a stride.
    for (int k = 0; k < kFftSize / 2; ++k)
    {
        const auto angle = -2.0 * kPi * k / kFftSize;
        twiddles[(size_t) k] = { (float) std::cos (angle), (float) std::sin (angle) };
    }

    // Edges are geometric means of neighbouring centres, so adjacent bands meet without a gap. The
    // end bands have no outer neighbour and stop at their own centre: band 0 starts at 20 Hz and
    // band 159 ends at 20 kHz.
    for (int i = 0; i < kBands; ++i)
    {
        const auto fc = bandFrequency (i);
        bandCentre[(size_t) i] = fc;
        bandLow[(size_t) i] = (float) std::sqrt ((double) bandFrequency (std::max (i - 1, 0)) * fc);
        bandHigh[(size_t) i] = (float) std::sqrt ((double) fc * bandFrequency (std::min (i + 1, kBands - 1)));
    }

    // The detector's scratch is sized here, not on the first tick.
    analyser.work.reserve ((size_t) kTunerFrame * 2);
    analyser.work2.reserve ((size_t) kTunerFrame * 2);
}

juce::WebBrowserComponent::Options HeaderToolsFeed::bridge (juce::WebBrowserComponent::Options options)
{
    using Args = const juce::Array<juce::var>&;
    using Completion = juce::WebBrowserComponent::NativeFunctionCompletion;
    // The lambdas hold this, so the feed must outlive whatever keeps these options.
    return std::move (options)
        .withNativeFunction ("tunerSetOpen", [this] (Args args, Completion done) { done (tunerSetOpen (args)); })
        .withNativeFunction ("eqSpectrumSetOpen", [this] (Args args, Completion done) { done (eqSpectrumSetOpen (args)); })
        .withNativeFunction ("tunerSetMute", [this] (Args args, Completion done) { done (tunerSetMute (args)); });
}

void HeaderToolsFeed::restartAnalyser()
{
    // The smoothed cents, jump average and fast follower are rewritten before they are read.
    analyser.reading = {};
    analyser.hasNote = false;
    analyser.candidate = -1;
    analyser.candidateCount = 0;
    // Far beyond the one-second hold, so no earlier note can be shown as held.
    analyser.holdTime = 1e9;
    analyser.jumpCount = 0;
    analyser.fastCount = 0;
}

juce::var HeaderToolsFeed::tunerSetOpen (const juce::Array<juce::var>& args)
{
    const auto open = firstArgumentIsTrue (args);
    // Only a change from closed to open restarts the tracker; a repeated open leaves the running
    // reading alone.
    if (open && ! tuner.enabled.load())
    {
        restartAnalyser();
        tunerUpdatedAt = clock();
        // Moved while capture is still off, so the audio thread never sees a half-done start.
        tuner.readPosition = tuner.writePosition.load (std::memory_order_acquire);
        tuner.enabled.store (true);
    }
    else if (! open)
    {
        tuner.enabled.store (false);
    }
    return tunerState();
}

juce::var HeaderToolsFeed::eqSpectrumSetOpen (const juce::Array<juce::var>& args)
{
    const auto open = firstArgumentIsTrue (args);
    // Levels of an earlier session are dropped here, otherwise they would be seen falling when the
    // display reopens.
    if (open && spectrum.enabled.load() == 0)
    {
        spectrumLevels.fill (kFloorDb);
        spectrumUpdatedAt = clock();
    }
    spectrum.enabled.store (open ? 1 : 0);
    return open;
}

juce::var HeaderToolsFeed::tunerSetMute (const juce::Array<juce::var>& args)
{
    tunerMute.store (firstArgumentIsTrue (args));
    return tunerState();
}

juce::var HeaderToolsFeed::tunerState() const
{
    // The returned var takes ownership of the reference-counted object.
    auto* o = new juce::DynamicObject();
    o->setProperty ("open", tuner.enabled.load());
    o->setProperty ("mute", tunerMute.load());
    return juce::var (o);
}

// With both flags down, a later open call goes through the full reset again.
void HeaderToolsFeed::closeCaptures()
{
    tuner.enabled.store (false);
    spectrum.enabled.store (0);
}

// Advances the reading by dt seconds: gate the detector's result, rate its confidence, settle the
// note, then move the cents. Weak readings may keep the display alive, but only confident ones can
// change the note or make the cents jump.
void HeaderToolsFeed::trackPitch (double dt)
{
    auto& a = analyser;
    auto& shown = a.reading;

    dsp::PitchResult pitch;
    bool usable = false;
    // With less than a full frame of samples the detector is not run, and the step counts as a
    // gap.
    if (tuner.samplesSinceRead() >= (std::uint32_t) kTunerFrame)
    {
        tuner.copyNewest (a.frame.data(), kTunerFrame);
        pitch = detector (a.frame.data(), kTunerFrame, tuner.captureRate, a.work, a.work2);
        // -55 dB as a linear level, about 0.0018.
        static const float kMinimumLevel = std::pow (10.0f, -55.0f / 20.0f);
        usable = pitch.frequency > 0.0f && pitch.level >= kMinimumLevel && pitch.aperiodicity <= 0.35f;
    }

    // A gap ends every streak but keeps the last note, marked as holding, until one second has
    // built up. At the longest step of 0.25 s the fourth gap in a row clears it.
    if (! usable)
    {
        a.holdTime += dt;
        a.candidate = -1;
        a.candidateCount = 0;
        a.jumpCount = 0;
        a.fastCount = 0;
        if (a.hasNote && a.holdTime < 1.0)
        {
            shown.holding = true;
        }
        else
        {
            shown = {};
            a.hasNote = false;
        }
        return;
    }

    a.holdTime = 0.0;

    // Confidence: none right after an attack, rising over the following 90 ms.
    double c = 0.0;
    // Aperiodicity 0.10 gives 0.75, and an attack 75 ms old halves that to 0.375, which is
    // confident; without refinement it drops to 0.1875, which is not. From 0.25 upwards the result
    // is zero, although the gate admits readings up to 0.35.
    if (pitch.attackAge >= 0.03)
    {
        c = juce::jlimit (0.0, 1.0, (0.25 - (double) pitch.aperiodicity) / 0.2);
        if (pitch.attackAge < 0.12)
            c *= (pitch.attackAge - 0.03) / 0.09;
    }
    if (! pitch.refined)
        c *= 0.5;
    const bool confident = c > 0.25;

    // Fractional MIDI note number: 440 Hz is 69, and 450 Hz is about 69.39, so note 69 at +39
    // cents.
    const double m = 12.0 * std::log2 ((double) pitch.frequency / 440.0) + 69.0;
    const int n = (int) std::round (m);
    float x = 0.0f;

    if (! a.hasNote)
    {
        if (! confident)
            return;
        shown.note = n;
        a.hasNote = true;
        a.cents = (float) ((m - n) * 100.0);
        x = a.cents;
    }
    else
    {
        // Measured from the shown note, not the nearest one, so x can pass 50 cents. The 0.65
        // semitone margin keeps a pitch near the midpoint from flickering between two notes.
        const double d = m - shown.note;
        x = (float) (d * 100.0);
        if (std::abs (d) > 0.65)
        {
            if (confident)
            {
                // Three confident readings of the same new note are needed. With 69 shown,
                // readings of 71, 71, 70 count 1, 2, 1 and change nothing. An unconfident far
                // reading leaves the count as it is.
                a.candidateCount = a.candidate == n ? a.candidateCount + 1 : 1;
                a.candidate = n;
            }
            if (a.candidateCount > 2)
            {
                shown.note = n;
                a.cents = (float) ((m - n) * 100.0);
                a.candidate = -1;
                a.candidateCount = 0;
                a.jumpCount = 0;
                a.fastCount = 0;
                x = a.cents;
            }
        }
        else if (confident)
        {
            a.candidate = -1;
            a.candidateCount = 0;
        }
    }

    // A fast follower takes over when the readings stay far from the shown cents.
    if (confident)
    {
        // A count of 0 reseeds the follower from x; 1 keeps its average while restarting the far
        // streak. From 1, the eighth far step in a row takes over. This catches readings too
        // scattered for the jump average below.
        a.fastCents = a.fastCount == 0 ? x : a.fastCents + 0.15f * (x - a.fastCents);
        if (std::abs (a.fastCents - a.cents) > 15.0f)
        {
            if (a.fastCount++ >= 8)
            {
                a.cents = a.fastCents;
                a.fastCount = 1;
                a.jumpCount = 0;
            }
        }
        else
        {
            a.fastCount = 1;
        }
    }

    // A consistent far reading jumps; a near one glides with a 0.2 s time constant.
    if (std::abs (x - a.cents) > 15.0f)
    {
        if (confident)
        {
            // The fourth reading in a row within 8 cents of the running mean makes the jump; a
            // stray one starts a new mean. After 20, a reading of 26 moves the mean to 23.
            if (a.jumpCount > 0 && std::abs (x - a.jumpAverage) < 8.0f)
            {
                const auto before = a.jumpCount++;
                a.jumpAverage += (x - a.jumpAverage) / (float) a.jumpCount;
                if (before >= 3)
                {
                    a.cents = a.jumpAverage;
                    a.jumpCount = 0;
                }
            }
            else
            {
                a.jumpAverage = x;
                a.jumpCount = 1;
            }
        }
    }
    else
    {
        a.jumpCount = 0;
        // Confidence scales the glide: at c = 1 and dt = 0.05 the cents cover about 22 % of the
        // distance, at c = 0 none.
        a.cents += (float) (c * (1.0 - std::exp (-dt / 0.2))) * (x - a.cents);
    }

    shown.signal = true;
    shown.holding = false;
    // Only the displayed cents are clipped. At 60 cents above note 69 the display says 50, while
    // hz still follows the full offset, about 455.5.
    shown.cents = juce::jlimit (-50.0f, 50.0f, a.cents);
    shown.hz = (float) (440.0 * std::pow (2.0, (shown.note - 69 + a.cents / 100.0) / 12.0));
}

juce::var HeaderToolsFeed::analyseTuner()
{
    if (! tuner.enabled.load())
        return {};

    const auto now = clock();
    // The clock counts milliseconds. The limits keep dt positive and let a stalled timer use up at
    // most a quarter second of the hold.
    const auto dt = juce::jlimit (0.001, 0.25, (now - tunerUpdatedAt) / 1000.0);
    tunerUpdatedAt = now;

    trackPitch (dt);

    const auto& shown = analyser.reading;
    auto* o = new juce::DynamicObject();
    o->setProperty ("signal", shown.signal);
    o->setProperty ("holding", shown.holding);
    o->setProperty ("note", juce::String (dsp::noteName (shown.note)));
    o->setProperty ("octave", dsp::noteOctave (shown.note));
    o->setProperty ("cents", (double) shown.cents);
    o->setProperty ("hz", (double) shown.hz);
    o->setProperty ("mute", tunerMute.load());
    return juce::var (o);
}

// In-place radix-2 transform of bins; kFftSize must stay a power of two.
void HeaderToolsFeed::fft() noexcept
{
    auto* x = bins.data();
    const int n = kFftSize;

    // j counts in bit-reversed order: for n = 8 it runs 4, 2, 6 as i runs 1, 2, 3. Swapping only
    // when i < j keeps a pair from being swapped back.
    for (int i = 1, j = 0; i < n; ++i)
    {
        int bit = n >> 1;
        for (; (j & bit) != 0; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap (x[i], x[j]);
    }

    for (int length = 2; length <= n; length <<= 1)
    {
        const int half = length / 2;
        const int stride = n / length;
        for (int start = 0; start < n; start += length)
            for (int k = 0; k < half; ++k)
            {
                // The product is saved first because both outputs need it, and the upper element
                // is written before the lower one changes.
                const auto t = twiddles[(size_t) (k * stride)] * x[start + k + half];
                x[start + k + half] = x[start + k] - t;
                x[start + k] += t;
            }
    }
}

juce::var HeaderToolsFeed::analyseSpectrum()
{
    if (spectrum.enabled.load() == 0)
        return {};

    const auto now = clock();
    const auto dt = juce::jlimit (0.0, 0.25, (now - spectrumUpdatedAt) / 1000.0);
    spectrumUpdatedAt = now;

    spectrum.copyNewest (frame.data(), kFftSize);
    for (int k = 0; k < kFftSize; ++k)
        bins[(size_t) k] = { frame[(size_t) k] * window[(size_t) k], 0.0f };
    fft();

    // A full-scale sine at a bin centre reads 1: the Hann window halves N / 2.
    for (int k = 0; k < kBins; ++k)
        magnitudes[(size_t) k] = std::abs (bins[(size_t) k]) / 1024.0f;

    const auto rate = spectrum.sampleRate.load();
    // A rate not yet set falls back to 44100, which gives bins about 10.8 Hz wide.
    const double binHz = (rate > 0.0 ? rate : 44100.0) / kFftSize;
    juce::Array<juce::var> db;
    db.ensureStorageAllocated (kBands);

    for (int i = 0; i < kBands; ++i)
    {
        const double fc = bandCentre[(size_t) i];
        const double lo = bandLow[(size_t) i] / binHz;
        const double hi = bandHigh[(size_t) i] / binHz;

        double v = 0.0;
        // Low bands are narrower than a bin and might contain none, so they interpolate. At 44100
        // Hz, 100 Hz falls at bin 9.29 and takes 71 % of bin 9 and 29 % of bin 10. The limits
        // leave out DC and keep k + 1 inside the array.
        if (hi - lo < 1.0)
        {
            const double p = juce::jlimit (1.0, (double) (kBins - 1), fc / binHz);
            const int k = std::min ((int) std::floor (p), kBins - 2);
            v = magnitudes[(size_t) k] * (1.0 - (p - k)) + magnitudes[(size_t) k + 1] * (p - k);
        }
        else
        {
            // Wider bands take their strongest bin. For a band above half the sample rate the loop
            // does not run, and v = 0 ends at the floor.
            const int first = std::max (1, (int) std::ceil (lo));
            const int last = std::min (kBins - 1, (int) std::floor (hi));
            for (int k = first; k <= last; ++k)
                v = std::max (v, (double) magnitudes[(size_t) k]);
        }

        // Tilted by 4.5 dB per octave about 1 kHz, so that music reads roughly flat.
        const double level = std::max (20.0 * std::log10 (std::max (v, 1e-9)) + 4.5 * std::log2 (fc / 1000.0), (double) kFloorDb);
        auto& shown = spectrumLevels[(size_t) i];
        // Rises are immediate and falls limited to 36 dB per second, or 1.8 dB in a 50 ms step.
        // The level is never below kFloorDb, so the shown value isn't either.
        shown = (float) std::max ((double) shown - 36.0 * dt, level);
        db.add (std::round ((double) shown * 10.0) / 10.0);
    }

    auto* o = new juce::DynamicObject();
    o->setProperty ("db", db);
    return juce::var (o);
}
} // namespace vx::plugin
