/*
 * Assembles the options the web view is built from and keeps the rules that tie the window size to
 * the page's design size. buildOptions runs while WebEditor constructs its browser and passes one
 * options value through each bridge in turn; callbacks registered there capture this, so the core
 * must outlive the browser. Later the page calls reportContentSize, which sets the limits and
 * resizes the editor. That resize comes back through storeSize into services.face, which
 * initialSize reads when an editor opens. This code touches the face's size and theme fields under
 * face.lock.
 */
#include "shared/plugin/WebEditorCore.h"

#include "shared/plugin/HostNotices.h"
#include "shared/plugin/NativeArgs.h"
#include "shared/plugin/PresetBridge.h"
#include "shared/plugin/SinglePageBrowser.h"
#include "shared/plugin/ZipResourceProvider.h"

#include <cmath>

namespace vx::plugin
{
namespace
{
    // Halves go to the even neighbour under the default rounding mode: 100.5 gives 100 and 101.5
    // gives 102.
    int roundHalfEven (double v) { return (int) std::nearbyint (v); }

    // Wraps the bridge's two ends; its own reports use a result id no page call takes.
    constexpr const char* kEventProbeScript = R"(
(function () {
  var backend = window.__JUCE__ && window.__JUCE__.backend;
  if (!backend) return;
  var calls = {};
  var send = backend.emitEvent.bind(backend), receive = backend.emitByBackend.bind(backend);
  var report = function (entry) { send('__juce__invoke', { name: 'reportFaceEvent', params: [JSON.stringify(entry)], resultId: -1 }); };
  backend.emitEvent = function (id, object) {
    if (id === '__juce__invoke' && object && object.resultId >= 0) calls[object.resultId] = object;
    send(id, object);
  };
  backend.emitByBackend = function (id, text) {
    receive(id, text);
    var payload = JSON.parse(text);
    if (id === '__juce__complete') {
      var call = calls[payload.promiseId];
      if (!call) return;
      delete calls[payload.promiseId];
      report({ native: call.name, params: call.params, result: payload.result });
    } else if (id.indexOf('__juce__') !== 0) {
      report({ event: id, payload: payload });
    }
  };
})();
)";
} // namespace

juce::String knobValueText (const juce::AudioProcessorValueTreeState& parameters, const juce::Array<juce::var>& args,
                            const KnobReadout& readouts)
{
    const auto id = args.isEmpty() ? juce::String() : args[0].toString();
    if (id.isEmpty())
        return {};
    // The optional is tested, not the text, so a readout may answer with an empty string and the
    // parameter is then not asked.
    if (readouts)
        if (auto text = readouts (id))
            return *text;
    if (auto* parameter = parameters.getParameter (id))
        return parameter->getCurrentValueAsText();
    return {};
}

// The header tools need all three pointers, which are dereferenced here; a missing detector alone
// does not prevent them. The later initialisers read the members `services` and `product`, which
// are declared earlier, because productIn has already been moved from.
WebEditorCore::WebEditorCore (juce::AudioProcessorEditor& editorIn, WebEditorServices servicesIn, WebEditorProduct productIn)
    : editor (editorIn), services (servicesIn), product (std::move (productIn)),
      headerTools (services.tuner != nullptr && services.spectrum != nullptr && services.tunerMute != nullptr
                       ? std::make_unique<HeaderToolsFeed> (*services.tuner, *services.spectrum, *services.tunerMute,
                                                                            services.tunerDetector)
                       : nullptr),
      corner (editorIn), relays (services.processor), updates (product.slug, product.version)
{
}

WebEditorCore::Options WebEditorCore::buildOptions (const OptionsHook& productNatives)
{
    using Args = const juce::Array<juce::var>&;
    using Completion = juce::WebBrowserComponent::NativeFunctionCompletion;

    auto options = Options {}.withBackend (Options::Backend::webview2);
    options = hostNoticeBridge (editor, std::move (options), product.noticeId);
    options = corner.bridge (std::move (options));
    if (headerTools != nullptr)
        options = headerTools->bridge (std::move (options));
    options = options.withNativeIntegrationEnabled()
                  .withUserScript (kContextMenuScript)
                  .withNativeFunction ("reportContentSize", [this] (Args args, Completion done) { done (reportContentSize (args)); });
    // The hook receives everything registered so far and must return the options it extends, since
    // its result replaces them.
    if (productNatives)
        options = productNatives (std::move (options));

    // An empty origin becomes nullopt, so no extra origin is allowed to request the page's
    // resources.
    const auto origin = SinglePageBrowser::originOf (SinglePageBrowser::devServerAddress);
    options = options.withResourceProvider (ZipResourceProvider (product.faceZip, product.faceZipSize),
                                            origin.isEmpty() ? std::nullopt : std::optional<juce::String> (origin));
    options = relays.addOptions (std::move (options));
    options = presetBridge (std::move (options), services.presets, product.factoryFolder);

    {
        auto& face = services.face;
        // The lock covers just these reads. juce::SpinLock is not re-entrant, so keep this block
        // closed before other methods of the face are called.
        const juce::SpinLock::ScopedLockType lock (face.lock);
        if (face.faceTheme.isNotEmpty())
            options = options.withInitialisationData ("faceTheme", face.faceTheme);
        // Registered twice under one name: the page reads the flat pair [width, height].
        if (face.faceWidth > 0 && face.faceBaseWidth > 0 && face.faceBaseHeight > 0)
            options = options.withInitialisationData ("faceDesignSize", face.faceBaseWidth)
                          .withInitialisationData ("faceDesignSize", face.faceBaseHeight);
    }

    options = services.face.bridge (std::move (options));
    options = updates.bridge (std::move (options));

    // For the editor tests: the page writes where its card lies, one JSON line per layout.
    // Such a test may also drive the bridge from inside the page, whatever the page does, with a
    // script of its own that reports through the same native.
    if (const auto probe = juce::SystemStats::getEnvironmentVariable ("QUILLMERE_FACE_PROBE", {}); probe.isNotEmpty())
    {
        // `probe` is captured by value because the callback outlives this function. A call without
        // arguments appends a blank line, as juce::Array yields a default var for an index out of
        // range.
        options = options.withNativeFunction ("reportFaceGeometry", [probe] (Args args, Completion done)
                                              {
                                                  juce::File (probe).appendText (args[0].toString() + "\n");
                                                  done (true);
                                              });
        if (const auto script = juce::SystemStats::getEnvironmentVariable ("QUILLMERE_FACE_PROBE_SCRIPT", {}); script.isNotEmpty())
            options = options.withUserScript (juce::File (script).loadFileAsString());
    }

    // For the editor tests: what reaches the page's bridge, one JSON line each: every event
    // ({event, payload}) and every reply to a native the page called ({native, params, result}).
    if (const auto log = juce::SystemStats::getEnvironmentVariable ("QUILLMERE_FACE_EVENTS", {}); log.isNotEmpty())
        options = options.withNativeFunction ("reportFaceEvent", [log] (Args args, Completion done)
                                              {
                                                  // The page has already turned the entry into JSON
                                                  // text, so only the line break is added here.
                                                  juce::File (log).appendText (args[0].toString() + "\n");
                                                  done (true);
                                              })
                      .withUserScript (kEventProbeScript);
    return options;
}

juce::Point<int> WebEditorCore::initialSize() const
{
    auto& face = services.face;
    // Width and height are read under one lock, so the pair comes from the same storeSize call.
    // Width alone is tested because storeSize writes neither side unless both are positive.
    const juce::SpinLock::ScopedLockType lock (face.lock);
    if (face.faceWidth > 0)
        return { face.faceWidth, face.faceHeight };
    return { product.defaultWidth, product.defaultHeight };
}

// A 910 x 651 design with scales 0.6 and 2.0 gets limits of 546 x 391 to 1820 x 1302 and an aspect
// of about 1.398. The height must not be zero, which the clamping in reportContentSize ensures.
void WebEditorCore::setDesignSize (int width, int height)
{
    const double minScale = product.minScale, maxScale = product.maxScale;
    designWidth = width;
    designHeight = height;
    auto& constrainer = corner.constrainer;
    const int minW = std::max (roundHalfEven (minScale * designWidth), 0);
    const int minH = std::max (roundHalfEven (minScale * designHeight), 0);
    // Each maximum is raised to at least its minimum, so the constrainer is not handed reversed
    // limits.
    constrainer.setSizeLimits (minW, minH, std::max (roundHalfEven (maxScale * designWidth), minW),
                               std::max (roundHalfEven (maxScale * designHeight), minH));
    constrainer.setFixedAspectRatio (std::max ((double) designWidth / designHeight, 0.0));
}

juce::var WebEditorCore::reportContentSize (const juce::Array<juce::var>& args)
{
    // No card is larger than any screen: its limits then stay within int.
    constexpr int kLargestDesign = 1 << 16;
    // The lower bound of 100 also keeps the design size positive, which lets a designWidth below 1
    // mean that no report has come yet.
    const int w = juce::jlimit (100, kLargestDesign, nativeargs::toInt (args, 0));
    const int h = juce::jlimit (100, kLargestDesign, nativeargs::toInt (args, 1));
    const double minScale = product.minScale, maxScale = product.maxScale;

    auto& constrainer = corner.constrainer;
    // First report: the limits are set before the editor gets the constrainer and becomes
    // resizable. The false in setResizable leaves JUCE's own corner resizer off. The stored size
    // is applied further down.
    if (designWidth < 1)
    {
        setDesignSize (w, h);
        editor.setConstrainer (&constrainer);
        editor.setResizable (true, false);
    }
    else if (! product.designSizeFixed && (w != designWidth || h != designHeight))
    {
        // The page measured its card again (fonts or layout settled late): the window keeps
        // its scale and takes the card's new aspect, so nothing is cut off and no band is left.
        const double scale = juce::jlimit (minScale, maxScale, (double) editor.getWidth() / designWidth);
        // The scale had to be taken first, since this call replaces designWidth. A window 1092
        // wide on a 910 design has scale 1.2, so a new card of 920 x 700 makes it 1104 x 840.
        setDesignSize (w, h);
        editor.setSize (juce::jlimit (constrainer.getMinimumWidth(), constrainer.getMaximumWidth(), roundHalfEven (scale * w)),
                        juce::jlimit (constrainer.getMinimumHeight(), constrainer.getMaximumHeight(), roundHalfEven (scale * h)));
        return true;
    }

    // Reached by the first report, by a repeat of the same size, and by a differing one when the
    // product fixes its design size; w and h are then ignored. With no stored size the window
    // takes the design size itself.
    int width = designWidth, height = designHeight;
    {
        auto& face = services.face;
        const juce::SpinLock::ScopedLockType lock (face.lock);
        if (face.faceWidth > 0 && face.faceBaseWidth > 0)
        {
            // The stored size belongs to this very design, so it is used as it stands, held within
            // the limits. Going through a scale could shift it by a pixel.
            if (face.faceBaseWidth == designWidth && face.faceBaseHeight == designHeight)
            {
                width = juce::jlimit (constrainer.getMinimumWidth(), constrainer.getMaximumWidth(), face.faceWidth);
                height = juce::jlimit (constrainer.getMinimumHeight(), constrainer.getMaximumHeight(), face.faceHeight);
            }
            else
            {
                // Another design size: keep the scale, within the limits' range.
                const double scale = juce::jlimit (minScale, maxScale, (double) face.faceWidth / face.faceBaseWidth);
                // A stored width of 1365 on a base of 910 is scale 1.5, so a design of 800 x 600
                // opens at 1200 x 900. The scale is already clamped and the limits are rounded the
                // same way, so the result needs no second clamp.
                width = roundHalfEven (scale * designWidth);
                height = roundHalfEven (scale * designHeight);
            }
        }
    }

    // The lock must be released by now: setSize leads to WebEditor::resized and on to storeSize,
    // which takes the same lock and would spin forever.
    editor.setSize (width, height);
    return true;
}

void WebEditorCore::storeSize (int width, int height)
{
    // Before the first report there is no design size to store with the window size, and a size
    // without its base could not be rescaled later.
    if (designWidth <= 0 || designHeight <= 0 || width <= 0 || height <= 0)
        return;

    auto& face = services.face;
    const juce::SpinLock::ScopedLockType lock (face.lock);
    // The four fields change together under the lock, so a reader does not pair a new size with an
    // old base.
    face.faceWidth = width;
    face.faceHeight = height;
    face.faceBaseWidth = designWidth;
    face.faceBaseHeight = designHeight;
}

bool WebEditorCore::updatePresetSelection (bool browserShowing)
{
    auto& store = services.presets;
    // Runs before the selection is read, so the comparison below sees the reconciled state.
    store.reconcileSelection();

    const auto selected = store.selection();
    const int kind = (int) selected.kind;
    const auto& name = selected.name;
    const bool modified = store.modifiedParameter().isNotEmpty();

    const auto& shown = shownSelection;
    // Until something has been announced `seen` is false, so even a selection equal to the default
    // fields counts as a change.
    if (shown.seen && shown.kind == kind && shown.name == name && shown.modified == modified)
        return false;
    // Not on screen: nothing is stored, so the next tick compares again.
    if (! browserShowing)
        return false;

    // The change counts as announced from here on, so the caller must emit the event whenever this
    // returns true; the next tick will not repeat it.
    shownSelection = { true, kind, name, modified };
    return true;
}

void WebEditorCore::closeCaptures()
{
    // The feed is null for a product without header tools. Otherwise it only stops capturing here
    // and is destroyed later with the core.
    if (headerTools != nullptr)
        headerTools->closeCaptures();
}
} // namespace vx::plugin
