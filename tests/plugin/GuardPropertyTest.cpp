// Random documents built from the tokens that matter to the parsers: whatever the nesting
// scans let through must never be deeper than 64 once parsed.

#include "shared/plugin/PluginState.h"

#include <gtest/gtest.h>

namespace
{
int depthOf (const juce::XmlElement& e)
{
    int deepest = 0;
    for (auto* child : e.getChildIterator())
        deepest = std::max (deepest, depthOf (*child));
    return 1 + deepest;
}

int depthOf (const juce::var& v)
{
    int deepest = 0;
    if (auto* array = v.getArray())
        for (auto& item : *array)
            deepest = std::max (deepest, depthOf (item));
    else if (auto* object = v.getDynamicObject())
        for (auto& property : object->getProperties())
            deepest = std::max (deepest, depthOf (property.value));
    else
        return 0;
    return 1 + deepest;
}

/** A spine of depth nested elements, each wrapped in the opener and closer of one
    level, with a random token from the list dropped in at every level now and then. */
juce::String spine (juce::Random& random, int depth, const juce::StringArray& opener, const juce::StringArray& closer,
                    const juce::StringArray& tokens, bool tokensWhenClosing = true)
{
    juce::String open, close;
    for (int level = 0; level < depth; ++level)
    {
        const int kind = random.nextInt (opener.size());
        open << opener[kind];
        if (random.nextInt (4) == 0)
            open << tokens[random.nextInt (tokens.size())];
        close = closer[kind] + close;
        if (tokensWhenClosing && random.nextInt (6) == 0)
            close = tokens[random.nextInt (tokens.size())] + close;
    }
    return open + close;
}
} // namespace

TEST (GuardProperties, XmlThatPassesTheScanParsesAtMost64Deep)
{
    const juce::StringArray tokens { "<!--", "-->", "<!-- ' -->", "<![CDATA[", "]]>", "<![CDATA[ \" ]]>", "<?", "?>", "<?pi?>",
                                     "\"", "'", "<!DOCTYPE a>", ">", "/>", "<e/>", "&lt;", "&#60;", "</", "<", "text" };
    const juce::StringArray opener { "<a>", "<b x='1'>", "<c y=\"<\">", "<d z='>'>" };
    const juce::StringArray closer { "</a>", "</b>", "</c>", "</d>" };
    juce::Random random (20261229);
    int passed = 0, deepParsed = 0;
    for (int i = 0; i < 20000; ++i)
    {
        const auto text = spine (random, 50 + random.nextInt (20), opener, closer, tokens);
        if (! vx::plugin::xmlNestingWithin (text.toRawUTF8(), text.getNumBytesAsUTF8(), 64))
            continue;
        ++passed;
        if (auto xml = juce::XmlDocument (text).getDocumentElement())
        {
            const int depth = depthOf (*xml);
            deepParsed = std::max (deepParsed, depth);
            ASSERT_LE (depth, 64) << text;
        }
    }
    // The generator must come near the limit for the property to mean anything.
    EXPECT_GT (passed, 300);
    EXPECT_GE (deepParsed, 56);
}

TEST (GuardProperties, JsonThatPassesTheScanParsesAtMost64Deep)
{
    // Values that hide brackets in strings of either quote, each followed by a comma.
    const juce::StringArray tokens { "\"]\",", "'[',", "\"\\\"[\",", "'\"',", "\"'\",", "'\\'[',", "1,", "\"[[[\"," };
    const juce::StringArray opener { "[", "[1,", "[\"x\"," };
    const juce::StringArray closer { "]", "]", "]" };
    juce::Random random (4242);
    int passed = 0, deepParsed = 0;
    for (int i = 0; i < 20000; ++i)
    {
        const auto text = spine (random, 50 + random.nextInt (20), opener, closer, tokens, false);
        if (! vx::plugin::jsonNestingWithin (text, 64))
            continue;
        ++passed;
        const int depth = depthOf (juce::JSON::parse (text));
        deepParsed = std::max (deepParsed, depth);
        ASSERT_LE (depth, 64) << text;
    }
    EXPECT_GT (passed, 1000);
    EXPECT_GE (deepParsed, 60);
}
