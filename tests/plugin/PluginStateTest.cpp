/*
 * Exercises the way saved state returns to the plugin: text must pass checks on size, nesting,
 * UTF-8 and character references before it is parsed and applied to parameters, preset selection
 * and face record. The guard tests call the checks directly with strings from the helpers below.
 * The record tests send whole binary blocks through saveHostState and restoreHostState and read
 * the values back from a TestProcessor. Refused records are also checked for side effects, since
 * values held beforehand must still stand.
 */
#include "plugin/TestProcessor.h"

#include "shared/plugin/PluginState.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace vx;
using plugin::PresetStore;

namespace
{
juce::String repeat (const juce::String& s, int n)
{
    return juce::String::repeatedString (s, n);
}

// The depth is the number of levels made here; a surrounding element such as PARAMETERS adds one
// more.
juce::String nested (int depth, const juce::String& prefix = {})
{
    return prefix + repeat ("<e>", depth) + repeat ("</e>", depth);
}

// Runs the scan without the parser, so the tables can hold text that is not a whole document. The
// length is in bytes, not characters.
bool xmlScanPasses (const juce::String& text)
{
    return plugin::xmlNestingWithin (text.toRawUTF8(), text.getNumBytesAsUTF8(), plugin::kMaxNesting);
}

// Uses the plain juce parser, not the guarded one, so it can also wrap text that the guards
// refuse, such as 65 levels. Text that does not parse gives an empty block, which is refused for
// being empty; broken text needs rawRecord instead.
juce::MemoryBlock wrap (const juce::String& text)
{
    juce::MemoryBlock block;
    auto xml = juce::parseXML (text);
    if (xml != nullptr)
        plugin::writeHostRecord (*xml, block);
    return block;
}

/** A hand-made wrapper around arbitrary text (it need not be XML). */
juce::MemoryBlock rawRecord (const juce::String& text, juce::int32 storedLength, size_t padTo = 0)
{
    // Four magic bytes, four length bytes, the text and a zero byte: n bytes of text make a block
    // of n + 9. The stored length is written as given and need not match the text.
    juce::MemoryBlock block;
    block.append ("VC2!", 4);
    block.append (&storedLength, 4);
    block.append (text.toRawUTF8(), text.getNumBytesAsUTF8());
    block.append ("", 1);
    if (padTo > block.getSize())
        block.setSize (padTo, true);
    return block;
}

// The attributes are pasted straight after stateVersion, so they must begin with a blank. The
// default child sets gain to 0.75, away from its default of 0.5, which makes a restore visible.
juce::String paramsXml (const juce::String& attributes = {}, const juce::String& children = "<PARAM id=\"gain\" value=\"0.75\"/>")
{
    return "<PARAMETERS stateVersion=\"1\"" + attributes + ">" + children + "</PARAMETERS>";
}
} // namespace

//==============================================================================
TEST (XmlGuard, NestingScanCases)
{
    struct Case
    {
        const char* what;
        juce::String text;
        bool passes;
    };

    // Many rows sit right at the limit: one outer element around nested (63) makes 64 levels and
    // passes, around nested (64) it makes 65 and fails. In the stray quote rows, a scan that took
    // the quote for the start of a string would skip the elements behind it and wrongly pass.
    const Case cases[] = {
        { "64 nested elements", nested (64), true },
        { "65 nested elements", nested (65), false },
        { "siblings never add up", repeat ("<e/>", 500) + repeat ("<e></e>", 500), true },
        { "declaration and comments cost nothing", nested (64, "<?xml version=\"1.0\"?><!-- c -->"), true },
        { "a single byte is not scanned", "<", true },
        { "quoted brackets in attributes", "<a b=\"<<<<\" c='>>'>" + nested (63) + "</a>", true },
        { "self-closing tags after quoted slash", "<a b=\"/\">" + repeat ("<e x='/'/>", 100) + nested (63) + "</a>", true },
        // Each of these hid the elements behind it from a scan that honours quotes everywhere.
        { "quote in a comment", "<!-- \" -->" + nested (65), false },
        { "quote in CDATA", "<a><![CDATA[ ' ]]>" + nested (64) + "</a>", false },
        { "quote in a processing instruction", "<?pi \" ?>" + nested (65), false },
        { "quote in an end tag", "<a></a '>" + nested (65), false },
        { "quote in a comment inside a start tag", "<a <!-- \" --> >" + nested (64) + "</a>", false },
        { "quote in a doctype", "<!DOCTYPE x \" >" + nested (65), false },
        { "doctype without entities is skipped", "<!DOCTYPE PARAMETERS>" + nested (64), true },
        { "entities may hide nesting", "<!DOCTYPE r [<!ENTITY a \"<x/>\">]><r>&a;</r>", false },
        { "unterminated comment", "<a><!-- open", false },
        { "unterminated CDATA", "<a><![CDATA[ open", false },
        { "unterminated processing instruction", "<?xml version=\"1.0\"", false },
        { "unterminated start tag", "<a b=\"open>", false },
        // The parser never returns from a processing instruction followed by text in an element.
        { "processing instruction inside an element", "<a><?pi?>text</a>", false },
        { "processing instruction between attributes", "<a <?pi?> b='1'/>", false },
        { "declaration inside an element", "<b x=''><a><!<a><?>?>;</a></b>", false },
        { "processing instruction in a malformed tag", "<a><b\"<?\"?>x</b></a>", false },
        // The parser steps over whatever ends an unclosed numeric reference: the terminator,
        // a quote or the "<" of an end tag.
        { "text ends inside a hex character reference", "<ab><f/>#x=\"1&#xb6", false },
        { "text ends inside a decimal character reference", "<a>&#12", false },
        { "unclosed reference before an end tag", "<a>&#x</a>", false },
        { "unclosed reference before a closing quote", "<a b=\"&#x\"/>", false },
        { "closed character references", "<a b=\"&#x4E;\">&#x4e;&#12;&amp;</a>", true },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EXPECT_EQ (xmlScanPasses (c.text), c.passes);
        if (! c.passes)
        {
            // Passing rows are not parsed here, as some are no documents: siblings without a root,
            // or a single bracket.
            EXPECT_EQ (plugin::parseXmlText (c.text), nullptr);
        }
    }
}

TEST (XmlGuard, ParseRefusesOversizeAndDeepText)
{
    EXPECT_NE (plugin::parseXmlText (nested (64)), nullptr);
    EXPECT_EQ (plugin::parseXmlText (nested (65)), nullptr);
    // The two tags add 7 bytes to kMaxTextBytes blanks, so size alone refuses this flat text.
    EXPECT_EQ (plugin::parseXmlText ("<a>" + repeat (" ", plugin::kMaxTextBytes) + "</a>"), nullptr);
    EXPECT_EQ (plugin::parseXmlText ("not xml"), nullptr);
    // Deep enough to exhaust the parser's recursion had it got through.
    EXPECT_EQ (plugin::parseXmlText ("<!-- ' -->" + nested (200000)), nullptr);
}

// Lead bytes with no continuation once drove the parsers past the end of the text.
TEST (XmlGuard, BrokenUtf8IsRefused)
{
    // 0xCD announces a two-byte character, so forty in a row never complete one.
    const std::string leads (40, '\xcd');
    const auto bytes = [] (const std::string& s) { return juce::String::fromUTF8 (s.data(), (int) s.size()); };

    EXPECT_EQ (plugin::parseXmlText (bytes ("<a></" + leads + ">")), nullptr);
    EXPECT_EQ (plugin::parseXmlText (bytes ("<?xml version=\"1.0\" encoding=\"UTF" + std::string (40, '\xff') + "\"?><a/>")), nullptr);
    EXPECT_TRUE (plugin::parseGuardedJson (bytes ("[\"" + leads + "\"]")).isVoid());

    const std::string text = "<PARAMETERS stateVersion=\"1\"><PARAM id=\"gain\" value=\"0.75\"/></PARAMETERS" + leads + ">";
    juce::MemoryBlock record;
    // Built from std::string, so the broken bytes go in without passing through a juce::String as
    // in rawRecord. Both the length and the append count the closing zero.
    const auto length = (juce::int32) text.size() + 1;
    record.append ("VC2!", 4);
    record.append (&length, 4);
    record.append (text.data(), text.size() + 1);
    test::TestProcessor p;
    EXPECT_FALSE (plugin::restoreHostState (record.getData(), (int) record.getSize(), p.parameters, p.store, p.face));
    EXPECT_FLOAT_EQ (p.plain ("gain"), 0.5f);

    // Overlong forms decode to fewer bytes than they take, and to other text once saved.
    std::string overlong;
    // C1 B9 carries the bits 00001 and 111001, together 0x79, the letter y, which UTF-8 has to
    // write as one byte. A thousand pairs take 2000 bytes but decode to 1000 characters, so a
    // length measured on one form does not fit the other.
    for (int i = 0; i < 1000; ++i)
        overlong += "\xc1\xb9";
    EXPECT_EQ (plugin::parseXmlText (bytes ("<r>" + overlong + nested (70).toStdString() + "</r>")), nullptr);
    EXPECT_TRUE (plugin::parseGuardedJson (bytes ("[\"" + overlong + "\"," + std::string (70, '[') + std::string (70, ']') + "]")).isVoid());

    // Valid multi-byte text still parses.
    const auto accented = plugin::parseXmlText (juce::String::fromUTF8 ("<a n=\"caf\xc3\xa9\"/>"));
    ASSERT_NE (accented, nullptr);
    EXPECT_EQ (accented->getStringAttribute ("n"), juce::String::fromUTF8 ("caf\xc3\xa9"));
}

TEST (JsonGuard, NestingScanCases)
{
    struct Case
    {
        const char* what;
        juce::String text;
        bool passes;
    };

    // Square and curly brackets share one depth: 32 pairs reach 64. In the row with a double quote
    // inside single quotes, the outer bracket and the 64 behind the string make 65; a scan that
    // knew only double quotes would think a string had opened and miss them.
    const Case cases[] = {
        { "64 nested arrays", repeat ("[", 64) + repeat ("]", 64), true },
        { "65 nested arrays", repeat ("[", 65) + repeat ("]", 65), false },
        { "objects and arrays count alike", repeat ("{\"a\":[", 32) + "1" + repeat ("]}", 32), true },
        { "brackets inside strings", "[\"" + repeat ("[", 100) + "\"]", true },
        { "after an escaped quote", "[\"\\\"" + repeat ("{", 100) + "\"]", true },
        { "closing brackets at the top level", repeat ("]", 10) + repeat ("[", 64), true },
        { "empty text", "", true },
        // The parser reads single-quoted strings too: a double quote inside one opens nothing.
        { "double quote inside a single-quoted string", "['\"'," + repeat ("[", 64) + repeat ("]", 64) + "]", false },
        { "brackets inside a single-quoted string", "['" + repeat ("[", 100) + "']", true },
        { "escaped single quote", "['\\'" + repeat ("[", 100) + "']", true },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EXPECT_EQ (plugin::jsonNestingWithin (c.text, 64), c.passes);
    }

    // The single-quoted case really is nested for the parser.
    const auto tricky = "['\"'," + repeat ("[", 3) + repeat ("]", 3) + "]";
    // Element 1 is three arrays deep, so two further steps reach the innermost, empty one. Finding
    // an array there proves that the parser sees the brackets behind the lone double quote.
    EXPECT_EQ (juce::JSON::parse (tricky)[1][0][0].isArray(), true);
}

TEST (JsonGuard, GuardedReadGivesVoidWhenRefused)
{
    EXPECT_EQ ((int) plugin::parseGuardedJson ("{\"a\": 3}")["a"], 3);
    EXPECT_TRUE (plugin::parseGuardedJson (repeat ("[", 65) + repeat ("]", 65)).isVoid());
    EXPECT_TRUE (plugin::parseGuardedJson ("[\"" + repeat ("x", plugin::kMaxTextBytes) + "\"]").isVoid());
}

TEST (PresetNames, SanitisingRemovesNineCharactersThenTrims)
{
    EXPECT_EQ (plugin::sanitisePresetName ("  My/Pre*set  "), "MyPreset");
    EXPECT_EQ (plugin::sanitisePresetName ("a\\b:c*d?e\"f<g>h|i"), "abcdefghi");
    // Removal leaves two blanks and trimming leaves nothing, so a name that was not empty can
    // become empty.
    EXPECT_EQ (plugin::sanitisePresetName (" /:* "), "");
}

//==============================================================================
class HostRecordTest : public test::UserDataTest
{
};

TEST_F (HostRecordTest, SaveWritesTheFrameworkBinaryLayout)
{
    test::TestProcessor p;
    p.setPlain ("gain", 0.25f);
    juce::MemoryBlock block;
    plugin::saveHostState (p.parameters, p.store, p.face, block);

    const auto* bytes = static_cast<const char*> (block.getData());
    // Eight header bytes and the closing zero make 9; the subtractions below rely on a larger
    // block.
    ASSERT_GT (block.getSize(), 9u);
    EXPECT_EQ (juce::String (bytes, 4), "VC2!");
    // The stored length leaves out the closing zero: a block of 209 bytes stores 200, low byte
    // first.
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (bytes + 4), (juce::uint32) (block.getSize() - 9));
    EXPECT_EQ (bytes[block.getSize() - 1], 0);

    const auto text = juce::String::fromUTF8 (bytes + 8, (int) block.getSize() - 9);
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"));
    EXPECT_TRUE (text.contains ("<PARAMETERS stateVersion=\"1\">"));
    EXPECT_FALSE (text.containsAnyOf ("\r\n"));
    // No selection and no face record yet: none of their attributes.
    for (auto* attribute : { "presetKind", "presetName", "faceWidth", "faceTheme" })
        EXPECT_FALSE (text.contains (attribute)) << attribute;
}

TEST_F (HostRecordTest, RoundTripCarriesValuesSelectionAndFace)
{
    test::TestProcessor a;
    // The preset supplies gain, and mix is changed by hand afterwards. The record therefore has to
    // carry the live values and not just the preset name: the second processor must show both 0.9
    // and 12.3.
    ASSERT_TRUE (a.store.load (PresetStore::Kind::factory, "Bright"));
    a.setPlain ("mix", 12.3f);
    {
        // The scope ends before saveHostState is called, because a juce::SpinLock is not
        // re-entrant: a thread that takes it twice waits for itself forever.
        const juce::SpinLock::ScopedLockType lock (a.face.lock);
        a.face.faceWidth = 900;
        a.face.faceHeight = 600;
        a.face.faceBaseWidth = 1200;
        a.face.faceBaseHeight = 800;
        a.face.faceTheme = "light";
    }
    juce::MemoryBlock block;
    plugin::saveHostState (a.parameters, a.store, a.face, block);

    test::TestProcessor b;
    ASSERT_TRUE (plugin::restoreHostState (block.getData(), (int) block.getSize(), b.parameters, b.store, b.face));
    EXPECT_FLOAT_EQ (b.plain ("gain"), 0.9f);
    EXPECT_NEAR (b.plain ("mix"), 12.3f, 1e-4);
    EXPECT_EQ (b.plain ("mode"), 2.0f);
    EXPECT_EQ (b.store.selection().kind, PresetStore::Kind::factory);
    EXPECT_EQ (b.store.selection().name, "Bright");
    EXPECT_EQ (b.face.faceWidth, 900);
    EXPECT_EQ (b.face.faceBaseHeight, 800);
    EXPECT_EQ (b.face.faceTheme, "light");
    // Host-only attributes never reach the parameter tree.
    EXPECT_FALSE (b.parameters.state.hasProperty ("presetKind"));
    EXPECT_FALSE (b.parameters.state.hasProperty ("faceWidth"));

    // Saving again with faceBaseWidth 0 leaves the sizes out.
    b.face.faceBaseWidth = 0;
    // The block still holds the first record, so the save has to replace it; an appended record
    // would leave the old faceWidth in the text read below.
    plugin::saveHostState (b.parameters, b.store, b.face, block);
    const auto text = juce::String::fromUTF8 (static_cast<const char*> (block.getData()) + 8, (int) block.getSize() - 9);
    EXPECT_FALSE (text.contains ("faceWidth"));
    EXPECT_TRUE (text.contains ("presetKind=\"factory\""));
}

TEST_F (HostRecordTest, RestoreIntoTheSameInstanceReportsExactlyTheRestoredValues)
{
    // Hosts write in-between normalised values to switches and choices too.
    juce::Random random (2024);
    // Values fall between 0.05 and 0.95, away from the ends of the range, and the fixed seed makes
    // a failure repeatable.
    auto offGrid = [&random] (juce::AudioProcessor& p)
    {
        for (auto* parameter : p.getParameters())
            parameter->setValueNotifyingHost (0.05f + 0.9f * random.nextFloat());
    };

    test::TestProcessor same;
    for (int round = 0; round < 6; ++round)
    {
        SCOPED_TRACE (round);
        test::TestProcessor source;
        offGrid (source);
        juce::MemoryBlock block;
        plugin::saveHostState (source.parameters, source.store, source.face, block);

        // Puts other in-between values into the long-lived instance before it is restored. The
        // processor called once is new in each round and takes the same record, so it shows what
        // the record alone gives. A leftover 0.7 on a switch that should read 1 would be off by
        // 0.3 and fail.
        offGrid (same);
        ASSERT_TRUE (plugin::restoreHostState (block.getData(), (int) block.getSize(), same.parameters, same.store, same.face));
        test::TestProcessor once;
        ASSERT_TRUE (plugin::restoreHostState (block.getData(), (int) block.getSize(), once.parameters, once.store, once.face));
        const auto& restored = same.getParameters();
        const auto& expected = once.getParameters();
        ASSERT_EQ (restored.size(), expected.size());
        for (int i = 0; i < restored.size(); ++i)
            EXPECT_NEAR (restored[i]->getValue(), expected[i]->getValue(), 1.0e-6f) << restored[i]->getName (64);
    }
}

TEST_F (HostRecordTest, RefusedRecordsChangeNothing)
{
    const auto good = paramsXml();
    const auto goodRecord = wrap (good);
    auto withLength = [] (juce::MemoryBlock b, juce::int32 length)
    {
        // Overwrites bytes 4 to 7, the stored length. The block comes by value, so goodRecord
        // stays intact for the other rows.
        b.copyFrom (&length, 4, 4);
        return b;
    };
    auto withMagic = [] (juce::MemoryBlock b)
    {
        b[0] = 'X';
        return b;
    };

    // Length bytes that read as "<\"" would open a tag and a quote in the header and hide
    // every element of the text from a scan that started at byte 0.
    const juce::int32 quoteOpening = 0x223C;
    // PARAMETERS and 70 levels make 71. Blanks then fill the text up to 0x223C = 8764 bytes, so
    // the stored length is true and the nesting is the reason left for refusal. In little-endian
    // order the length is stored as 3C 22 00 00, and the first two bytes are the bracket and the
    // quote.
    auto deepText = paramsXml ({}, nested (70));
    deepText += repeat (" ", quoteOpening - (int) deepText.getNumBytesAsUTF8());

    struct Case
    {
        const char* what;
        juce::MemoryBlock block;
    };
    // PARAMETERS around nested (64) makes the 65 levels. The 8-byte row is the magic, the bytes 1
    // 0 0 and the literal's own closing zero: a stored length of 1 with no text behind it. In the
    // last row the text is good and only the padding makes the block too big.
    const Case cases[] = {
        { "empty block", {} },
        { "plain XML without the wrapper", juce::MemoryBlock (good.toRawUTF8(), good.getNumBytesAsUTF8()) },
        { "wrong magic", withMagic (goodRecord) },
        { "stored length 0", withLength (goodRecord, 0) },
        { "negative stored length", withLength (goodRecord, -5) },
        { "shorter than a header", juce::MemoryBlock ("VC2!\1\0\0", 8) },
        { "65 nested elements", wrap (paramsXml ({}, nested (64))) },
        { "foreign root", wrap ("<OTHER><PARAM id=\"gain\" value=\"0.75\"/></OTHER>") },
        { "deep text behind quote-like length bytes", rawRecord (deepText, quoteOpening) },
        { "one byte over 32 MiB", rawRecord (good, (juce::int32) good.getNumBytesAsUTF8(), (size_t) plugin::kMaxTextBytes + 1) },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        test::TestProcessor p;
        // Sets a selection and a theme that no record here carries, so a restore that applied
        // something before refusing would show.
        p.store.select (PresetStore::Kind::user, "Mine");
        p.face.faceTheme = "onyx";
        EXPECT_FALSE (plugin::restoreHostState (c.block.getData(), (int) c.block.getSize(), p.parameters, p.store, p.face));
        EXPECT_FLOAT_EQ (p.plain ("gain"), 0.5f);
        EXPECT_EQ (p.store.selection().name, "Mine");
        EXPECT_EQ (p.face.faceTheme, "onyx");
    }

    test::TestProcessor p;
    EXPECT_FALSE (plugin::restoreHostState (nullptr, 100, p.parameters, p.store, p.face));
}

TEST_F (HostRecordTest, AcceptedRecordEdges)
{
    struct Case
    {
        const char* what;
        juce::MemoryBlock block;
    };
    const auto good = paramsXml();
    // The size limit covers the whole block, padding included, and PARAMETERS with nested (63)
    // makes exactly 64 levels. A stored length of 1 << 30 points far past the end and still
    // restores, so the real block size has to bound what is read.
    const Case cases[] = {
        { "exactly 32 MiB", rawRecord (good, (juce::int32) good.getNumBytesAsUTF8(), (size_t) plugin::kMaxTextBytes) },
        { "64 nested elements", wrap (paramsXml ({}, "<PARAM id=\"gain\" value=\"0.75\"/>" + nested (63))) },
        { "lower-case root", wrap ("<parameters><PARAM id=\"gain\" value=\"0.75\"/></parameters>") },
        { "stored length past the end", rawRecord (good, 1 << 30) },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        test::TestProcessor p;
        EXPECT_TRUE (plugin::restoreHostState (c.block.getData(), (int) c.block.getSize(), p.parameters, p.store, p.face));
        EXPECT_FLOAT_EQ (p.plain ("gain"), 0.75f);
    }
}

TEST_F (HostRecordTest, PresetSelectionRules)
{
    struct Case
    {
        const char* what;
        juce::String attributes;
        PresetStore::Kind kind;
        juce::String name;
    };

    // Cut to 256 first, so the y's are gone before "/*" is removed and the blank trimmed.
    const auto longName = " " + repeat ("x", 253) + "/*" + repeat ("y", 44);
    // A user name is kept even when no such file exists, while a factory name must match exactly:
    // Warm is kept, warm is dropped. An unknown kind becomes factory with no name. In the last row
    // 1 + 253 + 2 = 256 characters come before the first y; removing the two signs before the cut
    // would let two y's through.
    const Case cases[] = {
        { "user name with no file", " presetKind=\"user\" presetName=\"Gone\"", PresetStore::Kind::user, "Gone" },
        { "known factory name", " presetKind=\"factory\" presetName=\"Warm\"", PresetStore::Kind::factory, "Warm" },
        { "factory name of another case", " presetKind=\"factory\" presetName=\"warm\"", PresetStore::Kind::factory, "" },
        { "unknown factory name", " presetKind=\"factory\" presetName=\"Nope\"", PresetStore::Kind::factory, "" },
        { "unknown kind", " presetKind=\"other\" presetName=\"Warm\"", PresetStore::Kind::factory, "" },
        { "no preset attributes", "", PresetStore::Kind::factory, "" },
        { "user kind without a name", " presetKind=\"user\"", PresetStore::Kind::user, "" },
        { "sanitised name", " presetKind=\"user\" presetName=\"  My/Pre*set \"", PresetStore::Kind::user, "MyPreset" },
        { "300 characters", " presetKind=\"user\" presetName=\"" + longName + "\"", PresetStore::Kind::user, repeat ("x", 253) },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        test::TestProcessor p;
        p.store.select (PresetStore::Kind::user, "Before");
        p.store.modifiedParameter(); // takes the snapshot, so that it is not stale
        // Without this, a snapshot that was stale all along would satisfy the check after the
        // restore.
        ASSERT_FALSE (p.store.isSnapshotStale());
        const auto block = wrap (paramsXml (c.attributes));
        ASSERT_TRUE (plugin::restoreHostState (block.getData(), (int) block.getSize(), p.parameters, p.store, p.face));
        EXPECT_EQ (p.store.selection().kind, c.kind);
        EXPECT_EQ (p.store.selection().name, c.name);
        EXPECT_TRUE (p.store.isSnapshotStale());
    }
}

TEST_F (HostRecordTest, FaceRecordRules)
{
    struct Case
    {
        const char* what;
        juce::String attributes;
        int width, baseWidth;
        juce::String theme;
    };

    // Only the width varies and the other three sizes stay valid, so a row that keeps 960 shows
    // one bad size dropping the rest too.
    const auto sizes = [] (int w) { return " faceWidth=\"" + juce::String (w) + "\" faceHeight=\"500\" faceBaseWidth=\"1000\" faceBaseHeight=\"700\""; };
    // Sizes and theme are judged apart: the 16384 row changes the sizes and keeps the theme, the
    // 24-character row does the reverse. Whatever is missing or refused leaves the face as it was.
    const Case cases[] = {
        { "all valid", sizes (800) + " faceTheme=\"light\"", 800, 1000, "light" },
        { "largest size", sizes (16384), 16384, 1000, "onyx" },
        { "one size too small", sizes (49), 640, 960, "onyx" },
        { "non-numeric size", " faceWidth=\"wide\" faceHeight=\"500\" faceBaseWidth=\"1000\" faceBaseHeight=\"700\"", 640, 960, "onyx" },
        { "theme with a capital", " faceTheme=\"Light\"", 640, 960, "onyx" },
        { "theme of 25 characters", " faceTheme=\"" + repeat ("a", 25) + "\"", 640, 960, "onyx" },
        { "theme of 24 characters", " faceTheme=\"" + repeat ("a", 23) + "-\"", 640, 960, repeat ("a", 23) + "-" },
        { "empty theme", " faceTheme=\"\"", 640, 960, "onyx" },
        { "no face attributes", "", 640, 960, "onyx" },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        test::TestProcessor p;
        // None of these starting values occurs in a record above, so a kept field cannot be taken
        // for a restored one.
        p.face.faceWidth = 640;
        p.face.faceHeight = 480;
        p.face.faceBaseWidth = 960;
        p.face.faceBaseHeight = 720;
        p.face.faceTheme = "onyx";
        const auto block = wrap (paramsXml (c.attributes));
        ASSERT_TRUE (plugin::restoreHostState (block.getData(), (int) block.getSize(), p.parameters, p.store, p.face));
        EXPECT_EQ (p.face.faceWidth, c.width);
        EXPECT_EQ (p.face.faceBaseWidth, c.baseWidth);
        EXPECT_EQ (p.face.faceTheme, c.theme);
    }
}

TEST_F (HostRecordTest, NonFiniteAndMissingValuesTakeDefaults)
{
    test::TestProcessor p;
    // Moves the four parameters off their defaults first; otherwise a value that was merely
    // ignored would look like one reset to its default.
    for (auto* id : { "gain", "freq", "mix", "art.tone" })
        p.setPlain (id, p.parameters.getParameter (id)->convertFrom0to1 (0.9f));

    // The art.tone entry has no value at all, and stranger names no parameter, so it must not
    // disturb the others.
    const auto block = wrap (paramsXml ({}, "<PARAM id=\"gain\" value=\"nan\"/>"
                                            "<PARAM id=\"freq\" value=\"inf\"/>"
                                            "<PARAM id=\"mix\" value=\"-inf\"/>"
                                            "<PARAM id=\"art.tone\"/>"
                                            "<PARAM id=\"stranger\" value=\"nan\"/>"));
    ASSERT_TRUE (plugin::restoreHostState (block.getData(), (int) block.getSize(), p.parameters, p.store, p.face));
    EXPECT_FLOAT_EQ (p.plain ("gain"), 0.5f);
    EXPECT_NEAR (p.plain ("freq"), 1000.0f, 0.01f);
    EXPECT_FLOAT_EQ (p.plain ("mix"), 50.0f);
    EXPECT_FLOAT_EQ (p.plain ("art.tone"), 0.3f);
}

TEST_F (HostRecordTest, SanitisedStateTouchesOnlyNonFiniteKnownValues)
{
    test::TestProcessor p;
    juce::ValueTree tree ("PARAMETERS");
    auto add = [&tree] (const char* id, juce::var value)
    {
        juce::ValueTree child ("PARAM");
        child.setProperty ("id", id, nullptr);
        if (! value.isVoid())
            child.setProperty ("value", value, nullptr);
        tree.appendChild (child, nullptr);
    };
    add ("gain", std::numeric_limits<double>::quiet_NaN());
    add ("mix", 12.5);
    add ("freq", {});
    add ("stranger", std::numeric_limits<double>::infinity());

    // The result is not used: a ValueTree refers to shared data, so the change shows in the tree
    // passed in.
    plugin::sanitisedState (tree, p.parameters);
    EXPECT_DOUBLE_EQ ((double) tree.getChild (0)["value"], 0.5);
    EXPECT_DOUBLE_EQ ((double) tree.getChild (1)["value"], 12.5);
    // A missing value stays missing here. The default that art.tone gets in the full restore above
    // therefore comes from another step.
    EXPECT_FALSE (tree.getChild (2).hasProperty ("value"));
    // An unknown id has no parameter to take a default from, so its infinity is left alone.
    EXPECT_TRUE (std::isinf ((double) tree.getChild (3)["value"]));
}

TEST_F (HostRecordTest, CopyVersionedStateHoldsCurrentValues)
{
    test::TestProcessor p;
    p.setPlain ("gain", 0.125f);
    const auto tree = plugin::copyVersionedState (p.parameters);
    EXPECT_EQ ((int) tree["stateVersion"], 1);
    EXPECT_EQ (tree.getType().toString(), "PARAMETERS");
    EXPECT_DOUBLE_EQ ((double) tree.getChildWithProperty ("id", "gain")["value"], 0.125);
    // A copy, not the live tree.
    EXPECT_FALSE (p.parameters.state.hasProperty ("stateVersion"));
}

// The parser takes any "&" for a reference; a malformed one made it read past the text
// (an unknown name running on to a later ";" is even parsed again as elements).
TEST_F (HostRecordTest, CharacterReferencesThroughEveryReader)
{
    struct Case
    {
        const char* what;
        juce::String reference;
        bool accepted;
    };
    // Leading zeros count as digits: the 12-digit decimal and 8-digit hex rows both mean A and
    // pass, while 13 and 9 digits are refused. Decimal 1114111 is 0x10FFFF, the last character,
    // and 0x110000 is one past it.
    const Case cases[] = {
        { "the five named references", "&amp;&lt;&gt;&quot;&apos;", true },
        { "named references in any case", "&AMP;&Lt;&gT;", true },
        { "decimal references as the writer makes them", "&#233;&#10;&#1;&#1114111;", true },
        { "hex references", "&#x4E;&#X4e;&#x10FFFF;", true },
        { "12 decimal and 8 hex digits", "&#000000000065;&#x00000041;", true },
        { "empty hex reference", "&#x;", false },
        { "empty decimal reference", "&#;", false },
        { "letter in a decimal reference", "&#12a;", false },
        { "letter in a hex reference", "&#xG1;", false },
        { "unterminated decimal reference", "&#65", false },
        { "unterminated hex reference", "&#x41", false },
        { "13 decimal digits", "&#1234567890123;", false },
        { "9 hex digits", "&#x123456789;", false },
        { "no character", "&#0;", false },
        { "surrogate", "&#xD800;", false },
        { "beyond the last character", "&#x110000;", false },
        { "unterminated named reference", "&amp", false },
        { "unknown named reference", "&nbsp;", false },
        { "bare ampersand", "Rock & Roll", false },
        { "reference running over elements", "&<i><O&#x;", false },
    };

    // Sends a document through one reader into a new processor and returns whether it was
    // accepted. The check inside demands that gain reads 0.75 exactly when the reader reports
    // success, so a refusal that had already set the value fails as well.
    auto reads = [] (const juce::String& doc, const char* reader)
    {
        SCOPED_TRACE (reader);
        test::TestProcessor p;
        if (juce::String (reader) == "host record")
        {
            const auto record = rawRecord (doc, (juce::int32) doc.getNumBytesAsUTF8() + 1);
            const bool restored = plugin::restoreHostState (record.getData(), (int) record.getSize(), p.parameters, p.store, p.face);
            EXPECT_EQ (restored, p.plain ("gain") == 0.75f);
            return restored;
        }
        // Each call overwrites the same file. A failed write is reported here and not mistaken for
        // a refused preset.
        EXPECT_TRUE (p.store.userDirectory().getChildFile ("Refs.xml").replaceWithText (doc));
        const bool loaded = p.store.load (PresetStore::Kind::user, "Refs");
        EXPECT_EQ (loaded, p.plain ("gain") == 0.75f);
        return loaded;
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // The reference sits in a separate note attribute, so an accepted one leaves the gain
        // value untouched.
        const auto inAttribute = paramsXml ({}, "<PARAM id=\"gain\" value=\"0.75\" note=\"" + c.reference + "\"/>");
        const auto inText = paramsXml ({}, "<PARAM id=\"gain\" value=\"0.75\"/>" + c.reference);
        EXPECT_EQ (plugin::parseXmlText (inAttribute) != nullptr, c.accepted);
        EXPECT_EQ (plugin::parseXmlText (inText) != nullptr, c.accepted);
        EXPECT_EQ (reads (inAttribute, "host record"), c.accepted);
        EXPECT_EQ (reads (inAttribute, "user preset"), c.accepted);

        // A state tree has no text, and a reference between attributes is no XML: only
        // refusal is asked of the readers there.
        if (! c.accepted)
        {
            const auto inTag = paramsXml ({}, "<PARAM id=\"gain\" value=\"0.75\" " + c.reference + "/>");
            EXPECT_EQ (plugin::parseXmlText (inTag), nullptr);
            for (auto& doc : { inText, inTag })
                for (auto* reader : { "host record", "user preset" })
                    EXPECT_FALSE (reads (doc, reader));
        }
    }

    // The document the fuzzer found, whole.
    const juce::String found ("<a>&<i><O&#x;>");
    // Two opening brackets lie between the first ampersand and the next semicolon, so reading on
    // to that semicolon would swallow markup as a reference name.
    EXPECT_EQ (plugin::parseXmlText (found), nullptr);
    EXPECT_FALSE (reads (found, "host record"));
    EXPECT_FALSE (reads (found, "user preset"));

    // Whatever the writer escapes reads back as it was.
    const auto odd = juce::String::fromUTF8 ("A&B <C> \"D\" 'E' caf\xc3\xa9\t\r\n\x01 \xe2\x9c\x93 \xf0\x9d\x84\x9e ;&amp;");
    // The string mixes markup characters, control characters and characters of 2, 3 and 4 bytes.
    // It ends in a literal &amp; whose ampersand must be escaped again, or it would read back as a
    // bare one.
    juce::XmlElement written ("PARAMETERS");
    written.setAttribute ("note", odd);
    written.addTextElement (odd.removeCharacters ("\r")); // text keeps no CR of a CR LF
    const auto read = plugin::parseXmlText (written.toString());
    ASSERT_NE (read, nullptr);
    EXPECT_EQ (read->getStringAttribute ("note"), odd);
    EXPECT_EQ (read->getAllSubText(), odd.removeCharacters ("\r"));
}
