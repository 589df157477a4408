/*
 * Tests the parts behind the web editor without opening a browser: serving page files from a zip,
 * deciding which addresses may load, and the core that builds the browser options and sizes the
 * window. The zip tests build archives in memory and ask the provider for paths. The core tests
 * fill a processor's face record, construct an editor around the core, then call the native
 * functions held in the options as the page would. What they check is the state shared by the
 * editor, the core and the face record, so the record has to be filled before the editor is
 * constructed.
 */
#include "plugin/TestProcessor.h"

#include "shared/plugin/SinglePageBrowser.h"
#include "shared/plugin/WebEditorCore.h"
#include "shared/plugin/ZipResourceProvider.h"

#include <gtest/gtest.h>

using namespace vx;
using Options = juce::WebBrowserComponent::Options;

namespace
{
// Calls a native function the way the page would and returns its reply. The completion captures
// locals by reference, so the function has to reply before it returns; the count catches both a
// missing reply and a second one. An unregistered name makes at() throw, which fails the test.
juce::var callNative (const Options& options, const char* name, juce::Array<juce::var> args = {})
{
    juce::var reply;
    int replies = 0;
    options.getNativeFunctions().at (juce::Identifier (name)) (args, [&] (juce::var r)
                                                               {
                                                                   reply = r;
                                                                   ++replies;
                                                               });
    EXPECT_EQ (replies, 1) << name;
    return reply;
}

// Builds an archive in memory from name and text pairs. The builder takes ownership of each
// stream, and the streams keep their own copy of the text (the true argument), so nothing refers
// to the entries once this returns.
juce::MemoryBlock makeZip (const std::vector<std::pair<juce::String, juce::String>>& entries, int compression)
{
    juce::ZipFile::Builder builder;
    for (const auto& [name, text] : entries)
        // A date inside the zip format's range (from 1980): the writer shifts the year's offset.
        builder.addEntry (new juce::MemoryInputStream (text.toRawUTF8(), text.getNumBytesAsUTF8(), true), compression, name,
                          juce::Time (2026, 0, 1, 0, 0));
    juce::MemoryOutputStream out;
    builder.writeToStream (out, nullptr);
    return out.getMemoryBlock();
}

juce::String text (const juce::WebBrowserComponent::Resource& r)
{
    // The resource holds raw bytes with no terminating zero, so the length has to be passed along.
    return juce::String::fromUTF8 (reinterpret_cast<const char*> (r.data.data()), (int) r.data.size());
}

// The default size of 910 x 651 is what an editor opens at when the face record is empty. The
// sizing tests report the same numbers as the design size, which makes the scale 1 in the fresh
// case.
plugin::WebEditorProduct fixtureProduct()
{
    plugin::WebEditorProduct product;
    product.slug = "fixture";
    product.version = "1.0.0";
    product.defaultWidth = 910;
    product.defaultHeight = 651;
    return product;
}

/** A display-free editor around the core, as the web editor uses it. */
struct CoreEditor : juce::AudioProcessorEditor
{
    // Builds the options before the first setSize, so the initialisation data reflects the face
    // record as it was before construction. The three null pointers stand for the tuner, the
    // spectrum and the mute flag, and without them no tuner natives are registered.
    explicit CoreEditor (test::TestProcessor& p, const plugin::WebEditorCore::OptionsHook& hook = {})
        : juce::AudioProcessorEditor (p),
          core (*this, { p, p.parameters, p.store, p.face, nullptr, nullptr, nullptr }, fixtureProduct())
    {
        options = core.buildOptions (hook);
        const auto size = core.initialSize();
        // This already calls resized() and so core.storeSize(); the core is constructed by then
        // because it is a member set up in the initialiser list.
        setSize (size.x, size.y);
        setResizable (false, false);
    }

    // Each change of size reaches the face record through here, whether it comes from the host, a
    // test or the core itself. JUCE does not call resized() when the size stays the same, so an
    // unchanged size writes nothing.
    void resized() override { core.storeSize (getWidth(), getHeight()); }

    plugin::WebEditorCore core;
    // Declared after core so that it is destroyed first: the native functions in it act on the
    // core.
    Options options;
};

// Collects the values under one key in the order they were added, because a key may occur more
// than once. The design size, for example, is two entries under "faceDesignSize", width first and
// height second.
std::vector<juce::var> initData (const Options& options, const juce::String& name)
{
    std::vector<juce::var> values;
    for (const auto& [key, value] : options.getInitialisationData())
        if (key == name)
            values.push_back (value);
    return values;
}
} // namespace

TEST (ZipResourceProvider, PathsNamesAndTypes)
{
    const std::vector<std::pair<juce::String, juce::String>> entries = {
        { "index.html", "<p>page</p>" }, { "assets/app.css", "body{}" }, { "font.WOFF2", "w2" }, { "main.js", "js" },
        { "data.json", "{}" },           { "icon.svg", "<svg/>" },      { "a.png", "png" },     { "a.woff", "w1" },
        { "LICENSE", "l" },              { "assets/x.wasm", "bin" },
    };

    struct Case
    {
        const char* path;
        const char* body; // null: not found
        const char* mime;
    };
    // The lookup drops the query, then needs the whole entry name in its exact case: "/app.css"
    // does not find "assets/app.css" and "/Index.html" does not find "index.html". Only "/" is
    // mapped to another name. An extension without a known type still gets served, as an octet
    // stream.
    const Case cases[] = {
        { "/", "<p>page</p>", "text/html" },
        { "/index.html", "<p>page</p>", "text/html" },
        { "/index.html?x=1", "<p>page</p>", "text/html" },
        { "/Index.html", nullptr, nullptr },
        { "/assets/app.css", "body{}", "text/css" },
        { "/app.css", nullptr, nullptr },
        { "/font.WOFF2", "w2", "font/woff2" },
        { "/main.js?v=3&x", "js", "text/javascript" },
        { "/data.json", "{}", "application/json" },
        { "/icon.svg", "<svg/>", "image/svg+xml" },
        { "/a.png", "png", "image/png" },
        { "/a.woff", "w1", "font/woff" },
        { "/LICENSE", "l", "application/octet-stream" },
        { "/assets/x.wasm", "bin", "application/octet-stream" },
        { "main.js", nullptr, nullptr }, // no "/": the empty name
        { "/missing.js", nullptr, nullptr },
    };

    for (const int compression : { 0, 9 }) // stored and deflated entries
    {
        const auto zip = makeZip (entries, compression);
        const plugin::ZipResourceProvider provider (zip.getData(), zip.getSize());
        for (const auto& c : cases)
        {
            SCOPED_TRACE (juce::String (c.path) + " compression " + juce::String (compression));
            const auto r = provider (c.path);
            // A missing entry has to come back as an empty optional, not as a resource without
            // data.
            ASSERT_EQ (r.has_value(), c.body != nullptr);
            if (r)
            {
                EXPECT_EQ (text (*r), c.body);
                EXPECT_EQ (r->mimeType, c.mime);
            }
        }
    }

    // The name starts after the first slash and ends at the first question mark, so "x/" and
    // "?c?d" both fall away here.
    EXPECT_EQ (plugin::ZipResourceProvider::entryName ("x/a/b?c?d"), "a/b");
    EXPECT_EQ (plugin::ZipResourceProvider::entryName ("nothing"), "");
    EXPECT_EQ (plugin::ZipResourceProvider::mimeType ("html"), "text/html"); // no dot: the whole name
    // The extension is compared without regard to case, unlike the entry name itself.
    EXPECT_EQ (plugin::ZipResourceProvider::mimeType ("a.HTML"), "text/html");
}

TEST (ZipResourceProvider, ArchiveWithoutIndexServesTheNoFacePage)
{
    const auto zip = makeZip ({ { "main.js", "js" } }, 9);
    // Covers an archive that lacks only the index and one that is absent altogether. The loop
    // variable is a value, so each provider is also copied, and the copy has to serve pages like
    // the one it came from.
    for (const plugin::ZipResourceProvider provider : { plugin::ZipResourceProvider (zip.getData(), zip.getSize()),
                                                        plugin::ZipResourceProvider (nullptr, 0) })
    {
        const auto page = provider ("/");
        ASSERT_TRUE (page.has_value());
        EXPECT_EQ (page->mimeType, "text/html");
        const auto body = text (*page);
        // Pins the whole length of the page, so a change to wording the contains checks do not
        // cover is noticed too.
        EXPECT_EQ (body.length(), 343);
        EXPECT_TRUE (body.contains ("<b>This build of the plugin has no face.</b>"));
        EXPECT_TRUE (body.contains ("Its jsui/dist was empty when it was compiled."));
        EXPECT_TRUE (body.contains ("#171d20") && body.contains ("#b9d3d9") && body.contains ("14px/1.6"));
        EXPECT_TRUE (provider ("/index.html?x").has_value());
        EXPECT_FALSE (provider ("/other.html").has_value());
    }
    // A missing index replaces only the index; the archive's other entries are still served.
    EXPECT_TRUE (plugin::ZipResourceProvider (zip.getData(), zip.getSize()) ("/main.js").has_value());
}

TEST (ZipResourceProvider, UnreadableArchiveServesOnlyTheNoFacePage)
{
    // Starts with the letters a zip file starts with but has no directory behind them, so the
    // provider has to cope with a failed parse and not just with empty input.
    const juce::String junk = "PK this is no zip archive";
    const plugin::ZipResourceProvider provider (junk.toRawUTF8(), junk.getNumBytesAsUTF8());
    const auto page = provider ("/");
    ASSERT_TRUE (page.has_value());
    EXPECT_EQ (text (*page), plugin::ZipResourceProvider::kNoFacePage);
    EXPECT_FALSE (provider ("/main.js").has_value());
}

TEST (SinglePageBrowser, OnlyTheRootAndTheDevServerAreAllowed)
{
    const auto root = juce::WebBrowserComponent::getResourceProviderRoot();
    const juce::String dev = "http://127.0.0.1:5173/";
    struct Case
    {
        juce::String url, devServer;
        bool allowed;
    };
    // Only an exact match passes. A query, a fragment, a file name or other letter case after or
    // in the root is refused, and the development address without its final slash counts as a
    // different address.
    const Case cases[] = {
        { root, "", true },
        { root + "?x=1", "", false },
        { root + "#top", "", false },
        { root + "index.html", "", false },
        { root.toUpperCase(), "", false },
        { "", "", false }, // an empty development address admits nothing
        { dev, dev, true },
        { dev, "", false },
        { "http://127.0.0.1:5173", dev, false },
        { "https://example.com/", dev, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.url + " dev " + c.devServer);
        EXPECT_EQ (plugin::SinglePageBrowser::isAllowedPage (c.url, c.devServer), c.allowed);
    }

    // The origin ends before the first slash that follows the host, and an address with no path is
    // returned as it is.
    EXPECT_EQ (plugin::SinglePageBrowser::originOf ("http://127.0.0.1:5173/app/?q"), "http://127.0.0.1:5173");
    EXPECT_EQ (plugin::SinglePageBrowser::originOf ("http://localhost"), "http://localhost");
    EXPECT_EQ (plugin::SinglePageBrowser::originOf (""), "");
#if ! JUCE_DEBUG
    EXPECT_TRUE (plugin::SinglePageBrowser::devServerAddress.isEmpty()); // release builds admit no server
#endif
}

class WebEditorCoreTest : public test::UserDataTest
{
};

TEST_F (WebEditorCoreTest, OptionsCarryEveryNativeAndTheProductOnes)
{
    test::TestProcessor processor;
    bool hookRan = false;
    // The hook runs in the middle of buildOptions: the core's own sizing natives are already
    // registered and the preset ones are not yet. It has to return the extended options, because
    // withNativeFunction returns a new object and leaves its source unchanged.
    CoreEditor editor (processor, [&] (Options o)
                       {
                           hookRan = true;
                           // The product's natives come after reportContentSize.
                           EXPECT_EQ (o.getNativeFunctions().count ("reportContentSize"), 1u);
                           EXPECT_EQ (o.getNativeFunctions().count ("presetList"), 0u);
                           return o.withNativeFunction ("productHello", [] (auto&, auto done) { done ("hi"); });
                       });
    EXPECT_TRUE (hookRan);

    const auto& natives = editor.options.getNativeFunctions();
    // Names the page calls by string. Renaming one in C++ still compiles, and this list is what
    // notices it.
    for (const char* name : { "hostNoticeStatus", "hostNoticeShown", "hostNoticeDismiss", "cornerResizeStart",
                              "cornerResizeDrag", "cornerResizeEnd", "cornerResizeInset", "reportContentSize",
                              "productHello", "presetList", "presetLoad", "presetSave", "presetStep", "presetDelete",
                              "presetUpdateFactory", "presetDeleteFactory", "presetRandomize", "rememberFaceTheme",
                              "updateCheck", "updateSetAutomatic", "updateAnnounced", "updateStatus" })
        EXPECT_EQ (natives.count (name), 1u) << name;
    // No header tools were given: no tuner natives.
    EXPECT_EQ (natives.count ("tunerSetOpen"), 0u);
    EXPECT_EQ (callNative (editor.options, "productHello").toString(), "hi");

    EXPECT_TRUE (editor.options.getNativeIntegrationsEnabled());
    EXPECT_TRUE (editor.options.getUserScripts().contains (plugin::WebEditorCore::kContextMenuScript));
    ASSERT_TRUE (editor.options.getResourceProvider() != nullptr);
    EXPECT_TRUE (editor.options.getResourceProvider() ("/").has_value()); // the no-face page
#if ! JUCE_DEBUG
    EXPECT_FALSE (editor.options.getAllowedOrigin().has_value());
#endif

    // One relay per parameter, by kind.
    const auto names = [&] (const char* key)
    {
        // The relay names come out in the order they were registered, so the strings below check
        // the order within each kind as well as the names.
        juce::StringArray out;
        for (auto& v : initData (editor.options, key))
            out.add (v.toString());
        return out.joinIntoString (",");
    };
    EXPECT_EQ (names ("__juce__sliders"), "gain,freq,mix,eq.b1.gain,mod.level,mod.band.lo,art.tone");
    EXPECT_EQ (names ("__juce__toggles"), "on");
    EXPECT_EQ (names ("__juce__comboBoxes"), "mode");
}

TEST_F (WebEditorCoreTest, HeaderToolsJoinWhenTheProcessorHasCaptures)
{
    // The processor, both captures and the mute flag are declared before the editor and the core,
    // which are given pointers or references to them, so they are destroyed last.
    test::TestProcessor processor;
    dsp::TunerCapture tuner;
    plugin::SpectrumCapture spectrum;
    std::atomic<bool> mute { true };
    struct Editor : juce::AudioProcessorEditor
    {
        explicit Editor (juce::AudioProcessor& p) : juce::AudioProcessorEditor (p) {}
    } editor (processor);
    plugin::WebEditorCore core (editor, { processor, processor.parameters, processor.store, processor.face, &tuner, &spectrum, &mute },
                                fixtureProduct());
    // The natives exist only once the options are built; opening the tuner and the spectrum below
    // goes through them, as it would from the page.
    const auto options = core.buildOptions ({});
    ASSERT_NE (core.headerTools, nullptr);

    const auto state = callNative (options, "tunerSetOpen", { true });
    EXPECT_TRUE ((bool) state["open"]);
    // The reply reports the mute flag handed to the core, which started as true; opening the tuner
    // does not change it.
    EXPECT_TRUE ((bool) state["mute"]);
    EXPECT_TRUE ((bool) callNative (options, "eqSpectrumSetOpen", { true }));
    EXPECT_EQ (options.getNativeFunctions().count ("tunerSetMute"), 1u);

    // The editor's teardown stops both rings and leaves the mute alone.
    core.closeCaptures();
    EXPECT_FALSE (tuner.enabled.load());
    EXPECT_EQ (spectrum.enabled.load(), 0);
    EXPECT_TRUE (mute.load());
}

TEST_F (WebEditorCoreTest, InitialisationDataFollowsTheFaceRecord)
{
    struct Case
    {
        int width, baseWidth, baseHeight;
        juce::String theme;
        bool designSize, themeSent;
    };
    // The design size is sent only when the stored width and both base sizes are set: each of the
    // last three cases has one of them at 0. The theme depends on nothing but its own text, so it
    // is still sent in the second and fourth cases.
    const Case cases[] = {
        { 1200, 910, 651, "onyx", true, true },
        { 0, 910, 651, "onyx", false, true },
        { 1200, 0, 651, "", false, false },
        { 1200, 910, 0, "dark", false, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.width) + " " + c.theme);
        test::TestProcessor processor;
        processor.face.faceWidth = c.width;
        processor.face.faceHeight = 858;
        processor.face.faceBaseWidth = c.baseWidth;
        processor.face.faceBaseHeight = c.baseHeight;
        processor.face.faceTheme = c.theme;
        // The record is complete at this point; a value set later would not reach the
        // initialisation data, which is built in the constructor.
        CoreEditor editor (processor);

        const auto design = initData (editor.options, "faceDesignSize");
        ASSERT_EQ (design.size(), c.designSize ? 2u : 0u);
        if (c.designSize)
        {
            EXPECT_EQ ((int) design[0], c.baseWidth);
            EXPECT_EQ ((int) design[1], c.baseHeight);
        }
        const auto theme = initData (editor.options, "faceTheme");
        ASSERT_EQ (theme.size(), c.themeSent ? 1u : 0u);
        if (c.themeSent)
        {
            EXPECT_EQ (theme[0].toString(), c.theme);
        }
    }
}

TEST_F (WebEditorCoreTest, SizingFromTheFaceRecordAndTheReportedDesign)
{
    struct Case
    {
        const char* what;
        int faceW, faceH, baseW, baseH;
        juce::Array<juce::var> report;
        int openW, openH, afterW, afterH;
    };
    // The window opens at the stored size, and the report then sets the scale as stored width over
    // stored base width, held between 0.6 and 2. With 1200 stored for a base of 800 the scale is
    // 1.5, so a 910 x 651 design gives 1365 x 976 (976.5 before rounding). With 300 for a base of
    // 910 it is about 0.33, raised to 0.6, which gives 546 x 391. Reports under 100 a side, or
    // without arguments, count as 100.
    const Case cases[] = {
        { "fresh", 0, 0, 0, 0, { 910, 651 }, 910, 651, 910, 651 },
        { "same design", 1200, 858, 910, 651, { 910, 651 }, 1200, 858, 1200, 858 },
        { "other design rescales", 1200, 858, 800, 600, { 910, 651 }, 1200, 858, 1365, 976 },
        { "raised to the minimum", 300, 200, 910, 651, { 910, 651 }, 300, 200, 546, 391 },
        { "lowered to the maximum", 4000, 3000, 910, 651, { 910, 651 }, 4000, 3000, 1820, 1302 },
        { "scale held to 2", 4000, 3000, 800, 600, { 910, 651 }, 4000, 3000, 1820, 1302 },
        { "small report", 0, 0, 0, 0, { 50, 20 }, 910, 651, 100, 100 },
        { "no arguments", 0, 0, 0, 0, {}, 910, 651, 100, 100 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        test::TestProcessor processor;
        processor.face.faceWidth = c.faceW;
        processor.face.faceHeight = c.faceH;
        processor.face.faceBaseWidth = c.baseW;
        processor.face.faceBaseHeight = c.baseH;
        CoreEditor editor (processor);

        EXPECT_EQ (editor.getWidth(), c.openW);
        EXPECT_EQ (editor.getHeight(), c.openH);
        EXPECT_FALSE (editor.isResizable());
        // Nothing is stored before the design size is known.
        EXPECT_EQ (processor.face.faceWidth, c.faceW);

        // Until this first report the editor is not resizable and has no limits, since both depend
        // on the design size.
        EXPECT_TRUE ((bool) callNative (editor.options, "reportContentSize", c.report));
        EXPECT_TRUE (editor.isResizable());
        EXPECT_EQ (editor.getConstrainer(), &editor.core.corner.constrainer);
        EXPECT_EQ (editor.getWidth(), c.afterW);
        EXPECT_EQ (editor.getHeight(), c.afterH);

        // Every change of size goes back to the face record with the design size it belongs to.
        const bool changed = c.afterW != c.openW || c.afterH != c.openH;
        EXPECT_EQ (processor.face.faceWidth, changed ? c.afterW : c.faceW);
        EXPECT_EQ (processor.face.faceHeight, changed ? c.afterH : c.faceH);
        // The stored base is the core's design size, not the raw report: a report of 50 x 20 is
        // stored as 100 x 100.
        EXPECT_EQ (processor.face.faceBaseWidth, changed ? editor.core.designWidth : c.baseW);
        EXPECT_EQ (processor.face.faceBaseHeight, changed ? editor.core.designHeight : c.baseH);
    }
}

TEST_F (WebEditorCoreTest, FirstReportFixesLimitsALaterSizeMovesThemAndKeepsTheScale)
{
    test::TestProcessor processor;
    CoreEditor editor (processor);
    callNative (editor.options, "reportContentSize", { 910, 651 });

    // A reference, so the checks after each later report read the moved limits and not a copy of
    // the first ones.
    const auto& c = editor.core.corner.constrainer;
    EXPECT_EQ (c.getMinimumWidth(), 546);
    EXPECT_EQ (c.getMaximumWidth(), 1820);
    EXPECT_EQ (c.getMinimumHeight(), 391); // 0.6f x 651 = 390.6...
    EXPECT_EQ (c.getMaximumHeight(), 1302);
    EXPECT_DOUBLE_EQ (c.getFixedAspectRatio(), 910.0 / 651.0);

    // setSize does not go through the constrainer, so a size off the design's aspect is accepted
    // and stored. The scale taken from it later uses the width alone: 1000 / 910, not 700 / 651.
    editor.setSize (1000, 700); // a host resize
    EXPECT_EQ (processor.face.faceWidth, 1000);
    // The same size again only applies the stored size.
    callNative (editor.options, "reportContentSize", { 910, 651 });
    EXPECT_EQ (editor.getWidth(), 1000);
    EXPECT_EQ (editor.getHeight(), 700);

    // The page measured its card again: the design, limits and aspect follow it, and the
    // window keeps its scale (1000 / 910) at the card's aspect.
    callNative (editor.options, "reportContentSize", { 1000, 800 });
    EXPECT_EQ (editor.core.designWidth, 1000);
    EXPECT_EQ (editor.core.designHeight, 800);
    EXPECT_EQ (c.getMinimumWidth(), 600);
    EXPECT_EQ (c.getMaximumHeight(), 1600);
    EXPECT_DOUBLE_EQ (c.getFixedAspectRatio(), 1000.0 / 800.0);
    EXPECT_EQ (editor.getWidth(), 1099);  // 1098.9
    EXPECT_EQ (editor.getHeight(), 879);  // 879.1
    EXPECT_EQ (processor.face.faceWidth, 1099);
    EXPECT_EQ (processor.face.faceBaseWidth, 1000);
    EXPECT_EQ (processor.face.faceBaseHeight, 800);

    // A tiny report is still held to 100 x 100, and the scale to the limits.
    editor.setSize (2000, 1600);
    callNative (editor.options, "reportContentSize", { 50, 20 });
    EXPECT_EQ (editor.core.designWidth, 100);
    EXPECT_EQ (editor.core.designHeight, 100);
    EXPECT_EQ (editor.getWidth(), 200);
    EXPECT_EQ (editor.getHeight(), 200);
}

TEST_F (WebEditorCoreTest, SelectionIsAnnouncedOncePerChange)
{
    test::TestProcessor processor;
    CoreEditor editor (processor);
    auto& core = editor.core;
    auto& store = processor.store;

    // The first visible call reports a change even though nothing was loaded, so a newly opened
    // page gets the current selection.
    EXPECT_TRUE (core.updatePresetSelection (true)); // unseen at first
    EXPECT_FALSE (core.updatePresetSelection (true));

    ASSERT_TRUE (store.load (plugin::PresetStore::Kind::factory, "Bright"));
    EXPECT_TRUE (core.updatePresetSelection (true));
    EXPECT_FALSE (core.updatePresetSelection (true));
    EXPECT_EQ (core.shownSelection.name, "Bright");
    EXPECT_FALSE (core.shownSelection.modified);

    // Remembers the preset's own value. Setting it back has to clear the modified mark, which
    // shows that the mark follows the values and is not just set by the first edit.
    const auto gain = processor.plain ("gain");
    processor.setPlain ("gain", 0.2f);
    EXPECT_TRUE (core.updatePresetSelection (true));
    EXPECT_TRUE (core.shownSelection.modified);
    EXPECT_FALSE (core.updatePresetSelection (true));
    processor.setPlain ("gain", gain);
    EXPECT_TRUE (core.updatePresetSelection (true));
    EXPECT_FALSE (core.shownSelection.modified);

    // Hidden: nothing is announced or stored, and the first visible tick catches up.
    ASSERT_TRUE (store.load (plugin::PresetStore::Kind::factory, "Warm"));
    // A hidden call must leave shownSelection alone. If it stored "Warm" here, the visible call
    // below would see no difference and the page would go on showing "Bright".
    EXPECT_FALSE (core.updatePresetSelection (false));
    EXPECT_FALSE (core.updatePresetSelection (false));
    EXPECT_EQ (core.shownSelection.name, "Bright");
    EXPECT_TRUE (core.updatePresetSelection (true));
    EXPECT_EQ (core.shownSelection.name, "Warm");
    EXPECT_EQ (core.shownSelection.kind, (int) plugin::PresetStore::Kind::factory);
    EXPECT_FALSE (core.updatePresetSelection (true));
}
