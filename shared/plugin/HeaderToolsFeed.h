#pragma once

#include <cstddef> // TunerAnalyser.h uses size_t without including it

#include "shared/dsp/PitchDetection.h"
#include "shared/dsp/TunerAnalyser.h"
#include "shared/dsp/TunerCapture.h"
#include "shared/plugin/SpectrumCapture.h"

#include <juce_gui_extra/juce_gui_extra.h>

#include <array>
#include <atomic>
#include <complex>
#include <functional>
#include <vector>

namespace vx::plugin
{
/** The header's tuner and equaliser-spectrum feeds: the natives that open and close the
    processor's capture rings and mute the tuner, and the analyses the editor timer runs
    over those rings. The audio thread only fills the rings. */
class HeaderToolsFeed
{
public:
    static constexpr int kFftOrder = 12;
    static constexpr int kFftSize = 1 << kFftOrder;
    static constexpr int kBins = kFftSize / 2 + 1;
    static constexpr int kBands = 160;
    static constexpr float kFloorDb = -100.0f;

    /** The tuner's detector over the newest captured frame, at the capture's rate; work and
        work2 are its scratch, reserved here. */
    using PitchDetector = dsp::PitchResult (*) (const float* frame, int count, double sampleRate, std::vector<float>& work,
                                                std::vector<float>& work2);
    /** detectPitch over 30 Hz and up: what every product's tuner runs unless it brings its own. */
    static dsp::PitchResult sharedDetector (const float* frame, int count, double sampleRate, std::vector<float>& work,
                                            std::vector<float>& work2);

    HeaderToolsFeed (dsp::TunerCapture& tuner, SpectrumCapture& spectrum, std::atomic<bool>& tunerMute,
                     PitchDetector detector = &sharedDetector);

    /** Adds tunerSetOpen, eqSpectrumSetOpen and tunerSetMute. */
    juce::WebBrowserComponent::Options bridge (juce::WebBrowserComponent::Options options);

    // The natives' bodies, callable without a web view.
    juce::var tunerSetOpen (const juce::Array<juce::var>& args);
    juce::var eqSpectrumSetOpen (const juce::Array<juce::var>& args);
    juce::var tunerSetMute (const juce::Array<juce::var>& args);
    /** {open, mute}. */
    juce::var tunerState() const;

    /** One tuner step of the editor timer: the "tuner" payload, or void while the tuner is closed. */
    juce::var analyseTuner();
    /** One spectrum step of the editor timer: the "eqSpectrum" payload, or void while it is closed. */
    juce::var analyseSpectrum();

    /** The editor is going: the audio thread stops feeding both rings. The mute stays. */
    void closeCaptures();

    dsp::TunerCapture& tuner;
    SpectrumCapture& spectrum;
    std::atomic<bool>& tunerMute;
    dsp::TunerAnalyser analyser;

    std::vector<float> window, frame, magnitudes;
    std::vector<std::complex<float>> bins;
    std::array<float, kBands> spectrumLevels;
    double tunerUpdatedAt = 0.0, spectrumUpdatedAt = 0.0;

    /** Milliseconds of the high-resolution counter; tests set their own. */
    std::function<double()> clock;

private:
    void restartAnalyser();
    void trackPitch (double dt);
    void fft() noexcept;

    PitchDetector detector;
    std::vector<std::complex<float>> twiddles;
    std::array<float, kBands> bandCentre {}, bandLow {}, bandHigh {}; // Hz
};
} // namespace vx::plugin
