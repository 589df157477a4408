#include "shared/seq/JsonText.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace vx::seq
{
namespace
{
/** JUCE's own text for each value k / 1000 with |k| <= 1000, the values the unit and lift
    lanes hold: formatting them is nearly all of the writer's cost. */
class ThousandthTexts
{
public:
    static constexpr int range = 1000;

    ThousandthTexts()
    {
        for (int k = -range; k <= range; ++k)
        {
            offsets.push_back ((int) chars.size());
            chars += juce::JSON::toString (juce::var (k / 1000.0), true).toStdString();
        }
        offsets.push_back ((int) chars.size());
    }

    /** The text of k / 1000 for |k| <= range. */
    void appendThousandths (std::string& out, int k) const
    {
        const auto i = (std::size_t) (k + range);
        out.append (chars.data() + offsets[i], (std::size_t) (offsets[i + 1] - offsets[i]));
    }

    /** False unless the value is exactly one the table was made from. */
    bool append (std::string& out, double d) const
    {
        const double scaled = d * 1000.0;
        if (! (std::abs (scaled) <= (double) range))
            return false;
        const int k = (int) std::lround (scaled);
        const double exact = k / 1000.0;
        if (std::memcmp (&exact, &d, sizeof d) != 0) // tells -0.0 from 0.0
            return false;
        const auto i = (std::size_t) (k + range);
        out.append (chars.data() + offsets[i], (std::size_t) (offsets[i + 1] - offsets[i]));
        return true;
    }

private:
    std::string chars;
    std::vector<int> offsets;
};

const ThousandthTexts& thousandths()
{
    static const ThousandthTexts texts;
    return texts;
}

void appendJuce (std::string& out, const juce::var& v) { out += juce::JSON::toString (v, true).toStdString(); }

void appendString (std::string& out, const juce::String& text)
{
    const char* p = text.toRawUTF8();
    const auto bytes = std::strlen (p);
    for (std::size_t i = 0; i < bytes; ++i)
    {
        const auto c = (unsigned char) p[i];
        if (c < 0x20 || c >= 0x7f || c == '"' || c == '\\')
        {
            appendJuce (out, text); // escapes and non-ASCII exactly as JUCE writes them
            return;
        }
    }
    out += '"';
    out.append (p, bytes);
    out += '"';
}

template <typename Integer>
void appendInteger (std::string& out, Integer n)
{
    char buffer[24];
    const auto end = std::to_chars (buffer, buffer + sizeof buffer, n).ptr;
    out.append (buffer, (std::size_t) (end - buffer));
}

void appendCompact (std::string& out, const juce::var& v)
{
    // A var has one type, so the order only puts the song's common ones first.
    if (v.isBool())
    {
        if ((bool) v)
            out.append ("true", 4);
        else
            out.append ("false", 5);
    }
    else if (v.isDouble())
        appendJsonDouble (out, (double) v);
    else if (v.isInt())
        appendJsonInt (out, (int) v);
    else if (v.isString())
        appendString (out, v.toString());
    else if (v.isVoid())
        out.append ("null", 4);
    else if (v.isUndefined())
        out.append ("undefined", 9);
    else if (v.isInt64())
        appendInteger (out, (juce::int64) v);
    else if (const auto* a = v.getArray())
    {
        out += '[';
        for (int i = 0; i < a->size(); ++i)
        {
            if (i > 0)
                out.append (", ", 2);
            appendCompact (out, a->getReference (i));
        }
        out += ']';
    }
    else if (auto* o = v.getDynamicObject(); o != nullptr && typeid (*o) == typeid (juce::DynamicObject))
    {
        const auto& properties = o->getProperties();
        out += '{';
        for (int i = 0; i < properties.size(); ++i)
        {
            if (i > 0)
                out.append (", ", 2);
            appendString (out, properties.getName (i).toString());
            out.append (": ", 2);
            appendCompact (out, properties.getValueAt (i));
        }
        out += '}';
    }
    else
        appendJuce (out, v);
}

} // namespace

void appendJsonDouble (std::string& out, double value)
{
    if (! std::isfinite (value))
        out.append ("null", 4);
    else if (! thousandths().append (out, value))
        out += juce::JSON::toString (juce::var (value), true).toStdString();
}

void appendThreeDecimals (std::string& out, float value)
{
    // threeDecimals gives k / 1000 for k = this rounded value; -0 and values beyond the table
    // take the general way.
    const double k = std::round ((double) value * 1000.0);
    if (std::abs (k) <= 1000.0 && ! (k == 0.0 && std::signbit (k)))
        thousandths().appendThousandths (out, (int) k);
    else
        appendJsonDouble (out, threeDecimals (value));
}

void appendJsonInt (std::string& out, int value)
{
    appendInteger (out, value);
}


double threeDecimals (float value) noexcept
{
    return std::round ((double) value * 1000.0) / 1000.0;
}

int integerRule (double value) noexcept
{
    // Clamped in double first: a huge finite value would overflow the conversion, and every
    // value inside the bound rounds as before.
    return (int) std::nearbyint ((float) std::clamp (value, -1.0e9, 1.0e9));
}

juce::String oneLineJson (const juce::var& json)
{
    std::string out;
    out.reserve (65536);
    appendCompact (out, json);
    return juce::String::fromUTF8 (out.data(), (int) out.size());
}
} // namespace vx::seq
