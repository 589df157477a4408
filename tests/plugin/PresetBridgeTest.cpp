/*
 * Drives the natives that presetBridge registers on a browser options object and compares their
 * replies with the store, the live parameters and the files in the user folder. SetUp builds the
 * options around the processor's store, and call() then looks up a native by name, passes it the
 * arguments and hands back its reply. The replies carry the preset list and the selection; load,
 * save and delete add "ok", with an "error" sentence on failure. A file written behind the store's
 * back has to be picked up by a presetList call before stepping or deleting can count on it.
 */
#include "plugin/TestProcessor.h"

#include "shared/plugin/PresetBridge.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <unistd.h>

using namespace vx;
using Kind = plugin::PresetStore::Kind;

namespace
{
class PresetBridgeTest : public test::ProcessorTest
{
protected:
    void SetUp() override
    {
        // The base SetUp has to run first, because the next line already uses the processor.
        test::ProcessorTest::SetUp();
        options = plugin::presetBridge (juce::WebBrowserComponent::Options {}, processor->store, {});
    }

    /** Calls a native as the page would and insists on exactly one reply. */
    juce::var call (const char* name, juce::Array<juce::var> args = {})
    {
        const auto& natives = options.getNativeFunctions();
        auto it = natives.find (juce::Identifier (name));
        if (it == natives.end())
        {
            ADD_FAILURE() << "no native " << name;
            return {};
        }
        int replies = 0;
        juce::var reply;
        // The callback captures locals by reference, so the native must reply before it returns. A
        // reply sent later would not be counted here and would write to variables that are gone.
        it->second (args, [&] (juce::var r)
                    {
                        ++replies;
                        reply = r;
                    });
        EXPECT_EQ (replies, 1) << name;
        return reply;
    }

    juce::WebBrowserComponent::Options options;
};

// Keeps the keys in the order the object holds them, so a comparison with a fixed list checks
// order as well as names. Anything that is not an object gives an empty list.
juce::StringArray keysOf (const juce::var& v)
{
    juce::StringArray keys;
    if (auto* o = v.getDynamicObject())
        for (auto& p : o->getProperties())
            keys.add (p.name.toString());
    return keys;
}
} // namespace

TEST_F (PresetBridgeTest, RegistersTheEightNatives)
{
    juce::StringArray names;
    for (auto& [id, fn] : options.getNativeFunctions())
        names.add (id.toString());
    // Sorted so that the comparison does not depend on the order in which the container hands out
    // the natives.
    names.sort (false);
    EXPECT_EQ (names, juce::StringArray ({ "presetDelete", "presetDeleteFactory", "presetList", "presetLoad", "presetRandomize",
                                           "presetSave", "presetStep", "presetUpdateFactory" }));
}

TEST_F (PresetBridgeTest, ListPayloadShape)
{
    writeUserPreset (userPresets(), "Mine.xml", "<PARAM id=\"gain\" value=\"0.3\"/>");
    const auto list = call ("presetList"); // rescans: the new file shows
    EXPECT_EQ (keysOf (list), juce::StringArray ({ "factory", "user", "currentKind", "currentName", "modified", "canAuthor" }));
    // Broken counts among the four: the list shows factory presets by name, even one that cannot
    // be loaded.
    EXPECT_EQ (list["factory"].size(), 4);
    EXPECT_EQ (list["user"][0].toString(), "Mine");
    // The default sound equals Init, so reconciling selects it.
    EXPECT_EQ (list["currentKind"].toString(), "factory");
    EXPECT_EQ (list["currentName"].toString(), "Init");
    EXPECT_FALSE ((bool) list["modified"]);
    EXPECT_FALSE ((bool) list["canAuthor"]);
}

TEST_F (PresetBridgeTest, FailureSentences)
{
    struct Case
    {
        const char* native;
        juce::Array<juce::var> args;
        const char* error;
    };
    // Missing arguments must get a sentence too, just like wrong ones. "User" with a capital
    // counts as the factory kind, which has no "Warm Copy". The name made only of forbidden
    // characters and spaces has nothing left after cleaning, so it is refused as empty.
    const Case cases[] = {
        { "presetLoad", { "factory" }, "That preset is no longer there." },
        { "presetLoad", { "factory", "Nope" }, "That preset is no longer there." },
        { "presetLoad", { "User", "Warm Copy" }, "That preset is no longer there." },
        { "presetSave", { "user" }, "No preset name." },
        { "presetSave", { "factory", "Good Name" }, "This build cannot write factory presets." },
        { "presetSave", { "user", " /\\:*?\"<>| " }, "Give the preset a name." },
        { "presetDelete", {}, "Could not delete that preset." },
        { "presetDelete", { "Nobody" }, "Could not delete that preset." },
        { "presetUpdateFactory", {}, "This build cannot write factory presets." },
        { "presetDeleteFactory", { "Init" }, "This build cannot delete factory presets." },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.native) + " " + c.error);
        const auto reply = call (c.native, c.args);
        EXPECT_FALSE ((bool) reply["ok"]);
        EXPECT_EQ (reply["error"].toString(), c.error);
        // A failure still carries the list, so the page can redraw from any of these replies.
        EXPECT_TRUE (reply.hasProperty ("factory"));
    }
    // The refused factory save must not end up in the user folder instead.
    EXPECT_FALSE (userPresets().getChildFile ("Good Name.xml").exists());
}

TEST_F (PresetBridgeTest, LoadKindTextIsCaseSensitive)
{
    // "User" is not the user kind: it looks for a factory preset of that name.
    EXPECT_TRUE ((bool) call ("presetLoad", { "User", "Warm" })["ok"]);
    EXPECT_EQ (store().selection().kind, Kind::factory);
    EXPECT_FLOAT_EQ (processor->plain ("gain"), 0.25f);
}

TEST_F (PresetBridgeTest, SaveWritesSelectsAndReplaces)
{
    processor->setPlain ("gain", 0.33f);
    // The outer spaces and the colon are removed, so the file, the selection and the list all say
    // "FreshTake".
    auto reply = call ("presetSave", { "user", " Fresh:Take " });
    ASSERT_TRUE ((bool) reply["ok"]) << reply["error"].toString();
    EXPECT_EQ (reply["currentKind"].toString(), "user");
    EXPECT_EQ (reply["currentName"].toString(), "FreshTake");
    EXPECT_FALSE ((bool) reply["modified"]);
    EXPECT_EQ (reply["user"][0].toString(), "FreshTake");

    const auto file = userPresets().getChildFile ("FreshTake.xml");
    const auto text = file.loadFileAsString();
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n<PARAMETERS"));
    EXPECT_FALSE (text.contains ("\r"));
    // The selection is not part of the sound, so its kind must not leak into the saved file.
    EXPECT_FALSE (text.contains ("presetKind"));

    processor->setPlain ("gain", 0.66f);
    EXPECT_TRUE ((bool) call ("presetList")["modified"]);
    reply = call ("presetSave", { "user", "FreshTake" });
    EXPECT_TRUE ((bool) reply["ok"]);
    EXPECT_FALSE ((bool) reply["modified"]);
    EXPECT_EQ (reply["user"].size(), 1);

    // Moves gain off the saved 0.66 first; otherwise the load could do nothing and the check below
    // would still pass.
    processor->setPlain ("gain", 0.1f);
    ASSERT_TRUE ((bool) call ("presetLoad", { "user", "FreshTake" })["ok"]);
    EXPECT_NEAR (processor->plain ("gain"), 0.66f, 1e-6);
    // Nothing but the preset is left in the folder.
    EXPECT_EQ (userPresets().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);
}

TEST_F (PresetBridgeTest, UnwritableFolderNamesTheFolder)
{
    struct Case
    {
        const char* what;
        // Returns false if the folder can still be written to, in which case the test is skipped.
        std::function<bool (const juce::File&)> breakFolder;
        std::function<void (const juce::File&)> mend;
    };
    const Case cases[] = {
        { "folder gone", [] (const juce::File& f) { return f.deleteRecursively(); }, [] (const juce::File&) {} },
        { "folder read-only",
          [] (const juce::File& f)
          {
              f.setReadOnly (true);
              // root writes through permissions; the immutable flag stops it.
              if (::geteuid() == 0 && std::system (("chattr +i '" + f.getFullPathName() + "' 2>/dev/null").toRawUTF8()) != 0)
                  return false;
              // Tries a real write, since setting the permission does not prove that it holds for
              // this user or file system.
              return ! f.getChildFile ("probe").create().wasOk();
          },
          [] (const juce::File& f)
          {
              // The immutable flag goes first: while it is set, the permissions cannot be changed
              // back.
              if (::geteuid() == 0)
                  std::system (("chattr -i '" + f.getFullPathName() + "' 2>/dev/null").toRawUTF8());
              f.setReadOnly (false);
          } },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto dir = userPresets();
        dir.createDirectory();
        if (! c.breakFolder (dir))
        {
            c.mend (dir);
            // Skipping leaves the whole test at once, so the folder is mended before this line.
            GTEST_SKIP() << "cannot make a folder unwritable here";
        }
        const auto reply = call ("presetSave", { "user", "Blocked" });
        // Mended before the checks, so that a failed one does not leave a locked folder behind.
        c.mend (dir);
        EXPECT_FALSE ((bool) reply["ok"]);
        EXPECT_EQ (reply["error"].toString(), "Could not write to " + dir.getFullPathName());
        EXPECT_FALSE (dir.getChildFile ("Blocked.xml").exists());
        // Looks for any leftover, such as a partly written file under another name.
        EXPECT_EQ (dir.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 0);
    }
}

TEST_F (PresetBridgeTest, StepWrapsBothWays)
{
    writeUserPreset (userPresets(), "Mine.xml", "<PARAM id=\"gain\" value=\"0.3\"/>");
    // Rescans, so that Mine is in the stepping order.
    call ("presetList");
    // Stepping order: Bright, Broken, Init, Warm, Mine.
    struct Case
    {
        const char* what;
        Kind fromKind;
        juce::String from;
        juce::var delta;
        juce::String expected;
    };
    // With the order numbered 0 to 4, Init is 2: a delta of -12 gives -10, which wraps to 0,
    // Bright. With no listed selection the size of the delta does not matter: forward lands on the
    // first preset and back on the last, so 2 gives Bright and not Broken. In the last case a
    // match by name alone would find the factory Warm at 3 and step back to Init.
    const Case cases[] = {
        { "forward", Kind::factory, "Init", 1, "Warm" },
        { "no argument means 1", Kind::factory, "Warm", {}, "Mine" },
        { "back from the first wraps to the last", Kind::factory, "Bright", -1, "Mine" },
        { "forward from the last wraps to the first", Kind::user, "Mine", 1, "Bright" },
        { "delta 0 reloads", Kind::factory, "Warm", 0, "Warm" },
        { "large negative delta", Kind::factory, "Init", -12, "Bright" },
        { "nothing selected, back", Kind::factory, "", -1, "Mine" },
        { "nothing selected, forward", Kind::factory, "", 2, "Bright" },
        { "selection no longer listed", Kind::user, "Gone", 1, "Bright" },
        { "same name, other kind", Kind::user, "Warm", -1, "Mine" },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Sets the selection without loading anything, which is why a name that is not in the list
        // can be the starting point.
        store().select (c.fromKind, c.from);
        juce::Array<juce::var> args;
        if (! c.delta.isVoid())
            args.add (c.delta);
        const auto reply = call ("presetStep", args);
        EXPECT_FALSE (reply.hasProperty ("ok"));
        EXPECT_EQ (store().selection().name, c.expected);
    }

    // Landing on an unreadable preset is silent and keeps the selection.
    ASSERT_TRUE (store().load (Kind::factory, "Bright"));
    // One step on from Bright is Broken, whose root tag the store does not accept.
    const auto reply = call ("presetStep", { 1 });
    EXPECT_EQ (store().selection().name, "Bright");
    EXPECT_FALSE (reply.hasProperty ("ok"));
}

TEST_F (PresetBridgeTest, DeleteClearsOnlyTheSelectedName)
{
    writeUserPreset (userPresets(), "One.xml", "<PARAM id=\"gain\" value=\"0.3\"/>");
    writeUserPreset (userPresets(), "Two.xml", "<PARAM id=\"gain\" value=\"0.4\"/>");
    call ("presetList");

    ASSERT_TRUE ((bool) call ("presetLoad", { "user", "One" })["ok"]);
    EXPECT_TRUE ((bool) call ("presetDelete", { "Two" })["ok"]);
    EXPECT_EQ (store().selection().name, "One");

    store().modifiedParameter(); // takes the snapshot, so that it is not stale
    const auto reply = call ("presetDelete", { "One" });
    EXPECT_TRUE ((bool) reply["ok"]);
    EXPECT_EQ (reply["user"].size(), 0);
    EXPECT_FALSE (userPresets().getChildFile ("One.xml").exists());
    // The name is cleared under the lock; the reply then reconciles from the live sound.
    EXPECT_EQ (store().selection().kind, Kind::user);
    // The live gain is still the 0.3 that One set, but its file is gone and must not be matched
    // again. The kind staying user shows that no factory preset was matched either.
    EXPECT_NE (store().selection().name, "One");
}

TEST_F (PresetBridgeTest, RandomizeLeavesProtectedParametersAlone)
{
    store().fixedOnRandomize = { { "art.tone", 0.0f } };
    // Normalised values taken once before the first run. They are compared exactly below, so even
    // a tiny change to one of these parameters fails.
    const auto before = [&]
    {
        std::map<juce::String, float> v;
        for (auto* id : { "on", "mode", "eq.b1.gain", "mod.level", "mod.band.lo" })
            v[id] = processor->parameters.getParameter (id)->getValue();
        return v;
    }();

    std::vector<float> gains;
    for (int i = 0; i < 3; ++i)
    {
        const auto reply = call ("presetRandomize");
        EXPECT_TRUE (reply.hasProperty ("currentName"));
        EXPECT_FALSE (reply.hasProperty ("ok"));
        for (auto& [id, value] : before)
            EXPECT_EQ (processor->parameters.getParameter (id)->getValue(), value) << id;
        EXPECT_FLOAT_EQ (processor->plain ("art.tone"), 0.0f);
        const auto g = processor->parameters.getParameter ("gain")->getValue();
        // The draw for gain is held below 0.8 of its range, not spread over all of it.
        EXPECT_LT (g, 0.8f);
        EXPECT_GE (g, 0.0f);
        gains.push_back (g);
    }
    // Two equal draws in a row are tolerated; only three identical gains fail.
    EXPECT_TRUE (gains[0] != gains[1] || gains[1] != gains[2]);
}

TEST_F (PresetBridgeTest, RandomizeOverridesReachAnyKind)
{
    // Both ids are among those the plain randomize leaves alone in the test above, yet an override
    // reaches them. The values are in the parameter's own units, not 0 to 1.
    store().randomizeOverrides = [] (juce::Random&) { return std::map<juce::String, float> { { "mode", 2.0f }, { "mod.level", -6.0f } }; };
    call ("presetRandomize");
    EXPECT_EQ (processor->plain ("mode"), 2.0f);
    EXPECT_FLOAT_EQ (processor->plain ("mod.level"), -6.0f);
}
