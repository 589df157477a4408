#include "shared/plugin/PluginState.h"

#include "shared/plugin/FaceState.h"
#include "shared/plugin/HostBypass.h"
#include "shared/plugin/PresetStore.h"

#include <cmath>
#include <cstring>

namespace vx::plugin
{
namespace
{
constexpr size_t npos = static_cast<size_t> (-1);

bool startsWithAt (const char* bytes, size_t count, size_t at, const char* literal)
{
    const auto n = std::strlen (literal);
    return at + n <= count && std::memcmp (bytes + at, literal, n) == 0;
}

size_t findFrom (const char* bytes, size_t count, size_t from, const char* literal)
{
    const auto n = std::strlen (literal);
    for (size_t i = from; i + n <= count; ++i)
        if (std::memcmp (bytes + i, literal, n) == 0)
            return i;
    return npos;
}

/** When a comment, CDATA section or processing instruction starts at `at`, the index
    just past its end (npos when it never ends); `at` itself when none starts there. */
size_t skipSkippedConstruct (const char* bytes, size_t count, size_t at, bool cdataAllowed)
{
    struct Construct
    {
        const char* open;
        const char* close;
    };
    static constexpr Construct constructs[] = { { "<!--", "-->" }, { "<![CDATA[", "]]>" }, { "<?", "?>" } };

    for (auto& c : constructs)
    {
        if ((! cdataAllowed && c.open[2] == '[') || ! startsWithAt (bytes, count, at, c.open))
            continue;
        const auto end = findFrom (bytes, count, at + std::strlen (c.open), c.close);
        return end == npos ? npos : end + std::strlen (c.close);
    }
    return at;
}

bool startsWithIgnoringCase (const char* bytes, size_t count, size_t at, const char* literal)
{
    const auto n = std::strlen (literal);
    if (at + n > count)
        return false;
    for (size_t k = 0; k < n; ++k)
        if (juce::CharacterFunctions::toLowerCase ((juce::juce_wchar) (unsigned char) bytes[at + k]) != (juce::juce_wchar) literal[k])
            return false;
    return true;
}

/** False when the "&" at `at` does not start a reference the parser reads safely. It takes
    every "&" in text, in a tag or in an attribute value for one: a name it does not know runs
    to the next ";" wherever that is, past quotes and tags, and is parsed again as elements
    when it starts with "<", out of the bounds of the text; a numeric one is read up to
    whatever stops its digits, which is then stepped over as if it were the ";" (the
    terminator, a quote, a "<"). So only the five named references and numeric ones of
    digits closed by ";", within the parser's own digit limits, of a character a text can
    hold, pass. */
bool isWellFormedReference (const char* bytes, size_t count, size_t at)
{
    for (auto* name : { "amp;", "quot;", "apos;", "lt;", "gt;" }) // the parser ignores case here
        if (startsWithIgnoringCase (bytes, count, at + 1, name))
            return true;

    if (! startsWithAt (bytes, count, at, "&#"))
        return false;

    auto j = at + 2;
    const bool hex = j < count && (bytes[j] == 'x' || bytes[j] == 'X');
    if (hex)
        ++j;

    const size_t maxDigits = hex ? 8 : 12;
    const auto first = j;
    juce::uint64 code = 0;
    for (; j < count && j - first < maxDigits; ++j)
    {
        const auto c = (juce::juce_wchar) (unsigned char) bytes[j];
        const int digit = hex ? juce::CharacterFunctions::getHexDigitValue (c) : (c >= '0' && c <= '9' ? (int) (c - '0') : -1);
        if (digit < 0)
            break;
        code = code * (hex ? 16 : 10) + (juce::uint64) digit;
    }

    const bool closed = j > first && j < count && bytes[j] == ';';
    const bool character = code > 0 && code <= 0x10ffff && (code < 0xd800 || code > 0xdfff);
    return closed && character;
}

bool containsIgnoringCase (const char* bytes, size_t begin, size_t end, const char* literal)
{
    const auto n = std::strlen (literal);
    for (size_t i = begin; i + n <= end; ++i)
    {
        size_t k = 0;
        while (k < n && juce::CharacterFunctions::toLowerCase ((juce::juce_wchar) (unsigned char) bytes[i + k])
                            == (juce::juce_wchar) literal[k])
            ++k;
        if (k == n)
            return true;
    }
    return false;
}

constexpr char kHostMagic[4] = { 0x56, 0x43, 0x32, 0x21 }; // "VC2!"

/** The bytes the text holds. getNumBytesAsUTF8 adds up what each decoded character would
    take, which on broken UTF-8 is not the stored length: scans bounded by it miss bytes
    that the parsers then read. */
size_t storedBytes (const juce::String& text)
{
    return std::strlen (text.toRawUTF8());
}

/** JUCE's parsers step over a multi-byte lead as many bytes as it announces, terminator or
    not, while their searches stop at a byte that does not continue it: on broken UTF-8 they
    read past the end of the text. So every lead must be followed by its continuation bytes,
    which JUCE's own check leaves out; it refuses overlong forms and surrogates, which
    would decode to other text when saved again. */
bool isValidUtf8 (const juce::String& text)
{
    const auto* bytes = reinterpret_cast<const unsigned char*> (text.toRawUTF8());
    const auto count = storedBytes (text);

    for (size_t i = 0; i < count;)
    {
        const auto lead = bytes[i++];
        if (lead < 0x80)
            continue;

        const int extra = lead >= 0xf8 ? -1 : lead >= 0xf0 ? 3 : lead >= 0xe0 ? 2 : lead >= 0xc0 ? 1 : -1;
        if (extra < 0 || count - i < (size_t) extra)
            return false;

        for (int k = 0; k < extra; ++k)
            if ((bytes[i++] & 0xc0) != 0x80)
                return false;
    }
    return juce::CharPointer_UTF8::isValidString (text.toRawUTF8(), (int) count);
}
} // namespace

juce::ValueTree copyVersionedState (juce::AudioProcessorValueTreeState& parameters)
{
    auto tree = parameters.copyState();
    if (tree.isValid())
        tree.setProperty ("stateVersion", 1, nullptr);
    return tree;
}

juce::ValueTree sanitisedState (juce::ValueTree tree, juce::AudioProcessorValueTreeState& parameters)
{
    static const juce::Identifier idKey ("id"), valueKey ("value");

    for (auto child : tree)
    {
        const auto id = child.getProperty (idKey).toString();
        if (id.isEmpty() || ! child.hasProperty (valueKey))
            continue;

        auto* parameter = parameters.getParameter (id);
        if (parameter == nullptr)
            continue;

        const double value = child.getProperty (valueKey);
        if (std::isfinite (value))
            continue;

        const double fallback = parameter->convertFrom0to1 (parameter->getDefaultValue());
        child.setProperty (valueKey, fallback, nullptr);
    }

    return tree;
}

bool xmlNestingWithin (const char* bytes, size_t count, int maximumDepth)
{
    if (bytes == nullptr || count < 2)
        return true;

    int depth = 0;
    bool rootStarted = false;
    size_t i = 0;

    while (i < count)
    {
        if (bytes[i] != '<')
        {
            if (bytes[i] == '&' && ! isWellFormedReference (bytes, count, i))
                return false;
            ++i;
            continue;
        }

        // Inside an element the parser reads only comments, CDATA and tags safely:
        // declarations belong before the root, and our documents never have one there.
        if (depth > 0 && startsWithAt (bytes, count, i, "<!") && ! startsWithAt (bytes, count, i, "<!--")
            && ! startsWithAt (bytes, count, i, "<![CDATA["))
            return false;

        if (const auto next = skipSkippedConstruct (bytes, count, i, true); next != i)
        {
            if (next == npos)
                return false;
            i = next;
            continue;
        }

        if (startsWithAt (bytes, count, i, "<!"))
        {
            // A declaration (DOCTYPE): the parser reads to the ">" that balances its "<"s,
            // ignoring quotes.
            int open = 1;
            size_t j = i + 2;
            for (; j < count && open > 0; ++j)
            {
                if (bytes[j] == '<')
                    ++open;
                else if (bytes[j] == '>')
                    --open;
            }
            if (open > 0)
                return false;

            // Entities declared there are expanded into elements by the parser, out of sight
            // of this scan, and may refer to themselves.
            if (containsIgnoringCase (bytes, i, j, "<!entity"))
                return false;

            i = j;
            continue;
        }

        if (startsWithAt (bytes, count, i, "</"))
        {
            // The parser skips an end tag to its first ">", quotes or not.
            const auto end = findFrom (bytes, count, i + 2, ">");
            if (end == npos)
                return false;
            // No writer puts an "&" here, and after a malformed tag the parser may be reading
            // these bytes as text or as a value.
            for (auto k = i + 2; k < end; ++k)
                if (bytes[k] == '&' && ! isWellFormedReference (bytes, count, k))
                    return false;
            if (depth > 0)
                --depth;
            i = end + 1;
            continue;
        }

        // A start tag.
        if (depth >= maximumDepth)
            return false;
        ++depth;

        // The parser loops for ever on a processing instruction followed by text inside an
        // element, and after a malformed tag it may take quoted bytes for text: so from the
        // root on, "<?" is refused wherever it stands. Ours only ever have one before it.
        if (! rootStarted)
        {
            rootStarted = true;
            if (findFrom (bytes, count, i, "<?") != npos)
                return false;
        }

        char quote = 0;
        size_t j = i + 1;
        bool closed = false;
        while (j < count)
        {
            const char c = bytes[j];

            if (quote != 0)
            {
                if (c == quote)
                    quote = 0;
                else if (c == '&' && ! isWellFormedReference (bytes, count, j))
                    return false;
                ++j;
                continue;
            }

            if (c == '"' || c == '\'')
            {
                quote = c;
                ++j;
                continue;
            }

            // After a malformed attribute the parser reads the rest of the tag as text.
            if (c == '&' && ! isWellFormedReference (bytes, count, j))
                return false;

            // Between attributes the parser skips comments and processing instructions.
            if (const auto next = skipSkippedConstruct (bytes, count, j, false); next != j)
            {
                if (next == npos)
                    return false;
                j = next;
                continue;
            }

            if (c == '>')
            {
                if (bytes[j - 1] == '/')
                    --depth;
                closed = true;
                break;
            }

            ++j;
        }

        if (! closed)
            return false;

        i = j + 1;
    }

    return true;
}

std::unique_ptr<juce::XmlElement> parseXmlText (const juce::String& text)
{
    const auto bytes = storedBytes (text);
    if (bytes > (size_t) kMaxTextBytes)
        return {};

    if (bytes > 0 && (! isValidUtf8 (text) || ! xmlNestingWithin (text.toRawUTF8(), bytes, kMaxNesting)))
        return {};

    return juce::XmlDocument (text).getDocumentElement();
}

bool jsonNestingWithin (const juce::String& text, int maximumDepth)
{
    // Bytes suffice: every structural character is ASCII and no byte of a multi-byte
    // UTF-8 sequence is below 0x80.
    const char* p = text.toRawUTF8();
    const auto count = storedBytes (text);

    int depth = 0;
    char quote = 0; // the parser also reads single-quoted strings
    bool escaped = false;

    for (size_t i = 0; i < count; ++i)
    {
        const char c = p[i];

        if (quote != 0)
        {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == quote)
                quote = 0;
            continue;
        }

        if (c == '"' || c == '\'')
        {
            quote = c;
        }
        else if (c == '[' || c == '{')
        {
            if (depth >= maximumDepth)
                return false;
            ++depth;
        }
        else if ((c == ']' || c == '}') && depth > 0)
        {
            --depth;
        }
    }

    return true;
}

juce::var parseGuardedJson (const juce::String& text)
{
    if (storedBytes (text) > (size_t) kMaxTextBytes || ! isValidUtf8 (text) || ! jsonNestingWithin (text, kMaxNesting))
        return {};

    return juce::JSON::parse (text);
}

juce::String sanitisePresetName (const juce::String& name)
{
    return name.removeCharacters ("/\\:*?\"<>|").trim();
}

//==============================================================================
void writeHostRecord (const juce::XmlElement& xml, juce::MemoryBlock& destData)
{
    const auto text = xml.toString (juce::XmlElement::TextFormat().singleLine());
    const auto length = storedBytes (text);

    destData.reset();
    destData.append (kHostMagic, 4);
    const juce::uint32 placeholder = 0;
    destData.append (&placeholder, 4);
    destData.append (text.toRawUTF8(), length);
    const char zero = 0;
    destData.append (&zero, 1);

    const auto storedLength = juce::ByteOrder::swapIfBigEndian ((juce::uint32) (destData.getSize() - 9));
    destData.copyFrom (&storedLength, 4, 4);
}

std::unique_ptr<juce::XmlElement> readHostRecord (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 0 || sizeInBytes > kMaxTextBytes)
        return {};

    if (sizeInBytes < 9)
        return {};

    const auto* bytes = static_cast<const char*> (data);
    if (std::memcmp (bytes, kHostMagic, 4) != 0)
        return {};

    const auto length = (juce::int32) juce::ByteOrder::littleEndianInt (bytes + 4);
    if (length <= 0)
        return {};

    // Only the text is scanned: the binary header's length bytes could open a "quote".
    const auto* text = bytes + 8;
    const auto available = std::min ((size_t) length, (size_t) sizeInBytes - 8);
    const auto textBytes = ::strnlen (text, available);

    return parseXmlText (juce::String::fromUTF8 (text, (int) textBytes));
}

std::unique_ptr<juce::XmlElement> hostStateXml (juce::AudioProcessorValueTreeState& parameters, PresetStore& store,
                                                FaceState& face, const HostBypass* bypass)
{
    auto xml = copyVersionedState (parameters).createXml();
    if (xml == nullptr)
        return nullptr;

    if (const auto selected = store.selection(); selected.name.isNotEmpty())
    {
        xml->setAttribute ("presetKind", selected.kind == PresetStore::Kind::user ? "user" : "factory");
        xml->setAttribute ("presetName", selected.name);
    }

    {
        const juce::SpinLock::ScopedLockType lock (face.lock);
        if (face.faceWidth > 0 && face.faceBaseWidth > 0)
        {
            xml->setAttribute ("faceWidth", face.faceWidth);
            xml->setAttribute ("faceHeight", face.faceHeight);
            xml->setAttribute ("faceBaseWidth", face.faceBaseWidth);
            xml->setAttribute ("faceBaseHeight", face.faceBaseHeight);
        }
        if (face.faceTheme.isNotEmpty())
            xml->setAttribute ("faceTheme", face.faceTheme);
    }

    if (bypass != nullptr && bypass->isOn())
        xml->setAttribute ("hostBypass", 1);
    return xml;
}

void saveHostState (juce::AudioProcessorValueTreeState& parameters, PresetStore& store, FaceState& face,
                    juce::MemoryBlock& destData, const HostBypass* bypass)
{
    if (auto xml = hostStateXml (parameters, store, face, bypass))
        writeHostRecord (*xml, destData);
}

void restorePresetSelection (juce::XmlElement& root, PresetStore& store)
{
    const auto kindText = root.getStringAttribute ("presetKind");
    const auto rawName = root.getStringAttribute ("presetName");
    root.removeAttribute ("presetKind");
    root.removeAttribute ("presetName");

    const auto presetName = sanitisePresetName (rawName.substring (0, 256));

    if (presetName.isNotEmpty() && kindText != "user")
    {
        // A factory name must be one this build has; a user name is not checked.
        const bool known = kindText == "factory" && store.getFactoryNames().contains (presetName, false);
        store.select (PresetStore::Kind::factory, known ? presetName : juce::String());
    }
    else
    {
        store.select (PresetStore::kindFromText (kindText), presetName);
    }
}

void restoreFaceRecord (juce::XmlElement& root, FaceState& face)
{
    auto takeSize = [&root] (const char* attribute)
    {
        const auto value = FaceState::acceptedSize (root.getIntAttribute (attribute, 0));
        root.removeAttribute (attribute);
        return value;
    };

    const int width = takeSize ("faceWidth");
    const int height = takeSize ("faceHeight");
    const int baseWidth = takeSize ("faceBaseWidth");
    const int baseHeight = takeSize ("faceBaseHeight");

    const bool hasTheme = root.hasAttribute ("faceTheme");
    const auto theme = root.getStringAttribute ("faceTheme");
    root.removeAttribute ("faceTheme");

    const juce::SpinLock::ScopedLockType lock (face.lock);
    if (width > 0 && height > 0 && baseWidth > 0 && baseHeight > 0)
    {
        face.faceWidth = width;
        face.faceHeight = height;
        face.faceBaseWidth = baseWidth;
        face.faceBaseHeight = baseHeight;
    }
    if (hasTheme && FaceState::isValidTheme (theme))
        face.faceTheme = theme;
}

bool restoreHostState (const void* data, int sizeInBytes, juce::AudioProcessorValueTreeState& parameters,
                       PresetStore& store, FaceState& face, HostBypass* bypass)
{
    auto xml = readHostRecord (data, sizeInBytes);
    return xml != nullptr && restoreHostXml (*xml, parameters, store, face, bypass);
}

bool restoreHostXml (juce::XmlElement& xml, juce::AudioProcessorValueTreeState& parameters, PresetStore& store,
                     FaceState& face, HostBypass* bypass)
{
    if (! xml.getTagName().equalsIgnoreCase (parameters.state.getType().toString()))
        return false;

    restorePresetSelection (xml, store);
    restoreFaceRecord (xml, face);
    const bool bypassed = xml.getIntAttribute ("hostBypass") == 1;
    xml.removeAttribute ("hostBypass");
    if (bypass != nullptr)
        bypass->parameter()->setValueNotifyingHost (bypassed ? 1.0f : 0.0f);

    auto tree = juce::ValueTree::fromXml (xml);
    store.applyTree (sanitisedState (tree, parameters));
    return true;
}
} // namespace vx::plugin
