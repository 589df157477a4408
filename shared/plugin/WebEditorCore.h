#pragma once

#include "shared/plugin/CornerResizer.h"
#include "shared/plugin/FaceState.h"
#include "shared/plugin/HeaderToolsFeed.h"
#include "shared/plugin/PresetStore.h"
#include "shared/plugin/RelaySet.h"
#include "shared/plugin/UpdateChecker.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include <functional>
#include <memory>
#include <optional>

namespace vx::plugin
{
/** Where a timer tick's events go: the browser, or a test's list. */
using EventSink = std::function<void (const juce::Identifier& name, const juce::var& payload)>;

/** A product's own formatKnobValue readouts: the text of an id it reads itself, nothing for
    any other. */
using KnobReadout = std::function<std::optional<juce::String> (const juce::String& id)>;

/** formatKnobValue(id): the product's readouts first, then the parameter's own text of its
    current value; "" for an unknown id or no argument. */
juce::String knobValueText (const juce::AudioProcessorValueTreeState& parameters, const juce::Array<juce::var>& args,
                            const KnobReadout& readouts);

/** What a product's editor is: the product's own answers to the shared editor. */
struct WebEditorProduct
{
    juce::String slug;                 // update feed product, e.g. "halden"
    juce::String version;              // the running version, for the update feed
    int defaultWidth = 0, defaultHeight = 0; // the size before any is stored, e.g. 910 x 651
    int timerIntervalMs = 22;          // 0: the editor runs no timer
    juce::Colour background { 0xff0f1315 }; // shown until the page covers it
    const char* noticeId = nullptr;    // host notice of this product; null: none
    const void* faceZip = nullptr;     // the zipped page, e.g. EmbeddedFace::jsui_zip
    size_t faceZipSize = 0;
    juce::File factoryFolder;          // where factory presets would be authored (off in builds)
    float minScale = 0.6f, maxScale = 2.0f; // resize limits around the design size; single precision, as the page's ratio was
    bool designSizeFixed = false;      // true: the first reported design size holds; later reports only re-apply the stored size
};

/** The processor's side of the editor. The header tools are optional: a product without
    tuner or spectrum leaves the three pointers null. */
struct WebEditorServices
{
    juce::AudioProcessor& processor;
    juce::AudioProcessorValueTreeState& parameters;
    PresetStore& presets;
    FaceState& face;
    dsp::TunerCapture* tuner = nullptr;
    SpectrumCapture* spectrum = nullptr;
    std::atomic<bool>* tunerMute = nullptr;
    /** The tuner's detector; null: the shared one. */
    HeaderToolsFeed::PitchDetector tunerDetector = nullptr;
};

/** Everything of a web editor but the web view itself: the relays and shared natives, the
    options the browser is built from, the face sizing rules and the timer's preset
    selection step. Kept apart from the browser so that the bridge can be driven without a
    display. Member order is the teardown order in reverse: the header tools outlive the
    relays, the relays outlive the update feed (and the editor's browser goes first). */
class WebEditorCore
{
public:
    using Options = juce::WebBrowserComponent::Options;
    /** Adds the product's own natives (and anything else it registers) to the options. */
    using OptionsHook = std::function<Options (Options)>;

    static constexpr const char* kContextMenuScript =
        "document.addEventListener('contextmenu', function (e) { e.preventDefault(); });";
    WebEditorCore (juce::AudioProcessorEditor& editor, WebEditorServices services, WebEditorProduct product);

    /** The browser options in their fixed order, with the product's natives after reportContentSize. */
    Options buildOptions (const OptionsHook& productNatives);
    /** Once the browser exists: one attachment per relay. */
    void attach() { relays.attach (services.parameters); }

    /** The stored face size, or the product's default. */
    juce::Point<int> initialSize() const;
    /** The page reports its design size: the first call fixes the limits and makes the
        editor host-resizable and applies the stored size; a later call with another size
        moves the design size, limits and aspect to it and keeps the window's scale (unless the
        product fixes its design size); one with the same size applies the stored size again. */
    juce::var reportContentSize (const juce::Array<juce::var>& args);
    /** The editor's resize handler: stores the size with the design size it belongs to. */
    void storeSize (int width, int height);

    /** The timer's selection step. True when "presetSelection" is due now (the browser is
        showing and the selection or its modified state differs from the one announced). */
    bool updatePresetSelection (bool browserShowing);

    /** The editor is going: the capture rings stop. */
    void closeCaptures();

    struct ShownSelection
    {
        bool seen = false;
        int kind = 0;
        juce::String name;
        bool modified = false;
    };

    juce::AudioProcessorEditor& editor;
    WebEditorServices services;
    const WebEditorProduct product;
    int designWidth = 0, designHeight = 0;

    std::unique_ptr<HeaderToolsFeed> headerTools;
    CornerResizer corner;
    RelaySet relays;
    UpdateFeed updates;
    ShownSelection shownSelection;

private:
    /** The design size with the product's limits and its aspect ratio. */
    void setDesignSize (int width, int height);

    JUCE_DECLARE_NON_COPYABLE (WebEditorCore)
};
} // namespace vx::plugin
