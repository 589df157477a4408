/*
 * Parses a JSON object in one recursive pass over a byte copy of the text into a flat node table,
 * then answers lookups from that table. parseObject resets the state and starts parseValue, which
 * calls itself for children and uses parseString and parseNumber; they share the cursor at, and a
 * false from one of them ends the whole parse. The table means something only after parseObject
 * returned true, since a refused text can leave part of itself behind. Values point into nodes, so
 * the next parseObject on the same reader ends their use.
 */
#include "shared/seq/FlatJson.h"

#include <charconv>
#include <cstring>

namespace vx::seq
{
namespace
{
    // The guards on every outside text: at most 64 levels of arrays and objects, 32 MiB.
    constexpr int kDeepest = 64;
    constexpr std::size_t kLargest = 33554432;

    bool isDigit (char c) noexcept { return c >= '0' && c <= '9'; }
} // namespace

void FlatJson::skipSpace() noexcept
{
    // 9 to 13 is tab, line feed, vertical tab, form feed and carriage return; parseNumber accepts
    // the same set after a number.
    while (at < bytes.size() && (bytes[at] == ' ' || (bytes[at] >= 9 && bytes[at] <= 13)))
        ++at;
}

bool FlatJson::parseObject (const juce::String& text)
{
    // The copy stays for as long as the table does, because member names are kept as offsets into
    // it.
    bytes = text.toStdString();
    at = 0;
    if (bytes.size() > kLargest)
        return false;
    // clear keeps the vectors' capacity, so a reader that is used again rarely has to allocate.
    nodes.clear();
    kids.clear();
    scratch.clear();
    for (const char c : bytes)
        if ((unsigned char) c >= 0x80)
            return false;
    // About as many values as a song text holds, so a fresh table grows once.
    nodes.reserve (bytes.size() / 5 + 16);
    kids.reserve (bytes.size() / 5 + 16);
    skipSpace();
    int index = 0;
    // An array or a bare value at the top is refused. The root object becomes node 0, which root()
    // relies on.
    if (! peek ('{') || ! parseValue (0, index))
        return false;
    // The framework's parser ignores what follows, but the guards scan it too.
    skipSpace();
    return at == bytes.size();
}

// Expects the cursor on the opening quote and leaves it after the closing one. The result is a
// slice of bytes, not a copy: for "ab" at offset 0, start is 1, length 2 and the cursor ends at 4.
bool FlatJson::parseString (int& start, int& length)
{
    ++at; // the opening quote
    start = (int) at;
    while (at < bytes.size() && bytes[at] != '"')
    {
        // Escapes, control characters: the framework reads them its own way.
        if (bytes[at] == '\\' || (unsigned char) bytes[at] < 0x20)
            return false;
        ++at;
    }
    if (at >= bytes.size())
        return false;
    length = (int) at - start;
    ++at;
    return true;
}

// Checks the number's form first, then converts in one of three ways: whole numbers through long
// long, short decimals by one division, the rest by from_chars over the full text.
bool FlatJson::parseNumber (double& value)
{
    const std::size_t begin = at;
    const bool negative = peek ('-');
    if (negative)
        ++at;
    int digits = 0;
    const std::size_t integerStart = at;
    while (at < bytes.size() && isDigit (bytes[at]))
    {
        ++at;
        ++digits;
    }
    // 0 and 0.5 pass, 07 does not. The test for no digits comes first, so bytes[integerStart] is
    // read only when a digit stands there.
    if (digits == 0 || (bytes[integerStart] == '0' && digits > 1))
        return false;
    bool plain = true;
    if (peek ('.'))
    {
        plain = false;
        ++at;
        int fraction = 0;
        while (at < bytes.size() && isDigit (bytes[at]))
        {
            ++at;
            ++fraction;
        }
        if (fraction == 0)
            return false;
        // Leading zeros count as well: 0.125 has 4 digits.
        digits += fraction;
    }
    int exponent = 0;
    if (peek ('e') || peek ('E'))
    {
        plain = false;
        ++at;
        const bool down = peek ('-');
        if (down || peek ('+'))
            ++at;
        int exponentDigits = 0;
        while (at < bytes.size() && isDigit (bytes[at]))
        {
            // Digits after the third are counted but not added, so a long exponent cannot overflow
            // the int before the check below refuses it.
            if (++exponentDigits <= 3)
                exponent = exponent * 10 + (bytes[at] - '0');
            ++at;
        }
        if (exponentDigits == 0 || exponentDigits > 3 || exponent > 300)
            return false;
    }
    // Up to 17 digits and a modest exponent the framework rounds as a correctly rounded read
    // does; longer numbers it shortens first, huge exponents it takes as 0 or infinite.
    if (digits > (plain ? 18 : 17))
        return false;
    // A number must end at a separator, a closing bracket, space or the end of the text, so 12abc
    // is refused here.
    if (at < bytes.size() && ! (bytes[at] == ',' || bytes[at] == ']' || bytes[at] == '}' || bytes[at] == ' '
                                || (bytes[at] >= 9 && bytes[at] <= 13)))
        return false;

    if (plain)
    {
        // An integer as the framework keeps it: exact, and -0 is 0.
        long long n = 0;
        // The result needs no check: the text is known to be 1 to 18 digits, which fits a long
        // long.
        std::from_chars (bytes.data() + integerStart, bytes.data() + at, n);
        value = (double) (negative ? -n : n);
        return true;
    }
    if (exponent == 0 && digits <= 15)
    {
        // Digits below 2^53 over an exact power of ten: one division, so correctly rounded,
        // as a full read is (the lanes' 3-decimal values all come this way).
        static constexpr double kPowers[] { 1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15 };
        // 0.125 gives m = 125 and fraction = 3, so 125 / 1000. At least one of the 15 digits
        // stands before the point, so fraction is at most 14 and stays inside kPowers.
        long long m = 0;
        int fraction = 0;
        bool point = false;
        for (std::size_t i = integerStart; i < at && bytes[i] != 'e' && bytes[i] != 'E'; ++i)
        {
            if (bytes[i] == '.')
                point = true;
            else
            {
                m = m * 10 + (bytes[i] - '0');
                fraction += point ? 1 : 0;
            }
        }
        value = (double) m / kPowers[fraction];
        // Unlike the whole number -0, -0.0 keeps its sign here.
        value = negative ? -value : value;
        return true;
    }
    // Starts at begin so that the sign is read too. A value beyond double's range, such as
    // 12345678901e300, comes back as an error and refuses the text, which keeps the table's
    // numbers finite.
    const auto read = std::from_chars (bytes.data() + begin, bytes.data() + at, value);
    return read.ec == std::errc() && read.ptr == bytes.data() + at;
}

// Reads one value at the cursor and gives its node's index; the caller checks what follows it.
bool FlatJson::parseValue (int depth, int& index)
{
    skipSpace();
    if (at >= bytes.size())
        return false;
    // The node is taken before its children are read. Their nodes can make the vector grow and
    // move, so this one is reached by index and no reference is held across the recursion.
    index = (int) nodes.size();
    nodes.emplace_back();
    const char c = bytes[at];

    if (c == '{' || c == '[')
    {
        // The root is at depth 0, so 64 nested containers pass and the 65th is refused.
        if (depth >= kDeepest)
            return false; // deeper than the guards let any text be
        const bool isObject = c == '{';
        nodes[(size_t) index].type = isObject ? objectType : arrayType;
        // scratch is one stack for all open containers; the entries from mark on belong to this
        // one.
        const auto mark = scratch.size();
        ++at;
        skipSpace();
        if (peek (isObject ? '}' : ']'))
            ++at;
        else
            for (;;)
            {
                int keyStart = 0, keyLength = 0;
                if (isObject)
                {
                    skipSpace();
                    if (! peek ('"') || ! parseString (keyStart, keyLength) || keyLength == 0)
                        return false;
                    skipSpace();
                    if (! peek (':'))
                        return false;
                    ++at;
                }
                int child = 0;
                if (! parseValue (depth + 1, child))
                    return false;
                // The name is stored on the child, not the parent; array elements get 0, 0.
                nodes[(size_t) child].keyStart = keyStart;
                nodes[(size_t) child].keyLength = keyLength;
                scratch.push_back (child);
                skipSpace();
                if (peek (','))
                {
                    ++at;
                    skipSpace();
                    if (peek (isObject ? '}' : ']'))
                        return false; // a trailing comma
                    continue;
                }
                if (! peek (isObject ? '}' : ']'))
                    return false;
                ++at;
                break;
            }
        // Children must lie side by side in kids, but nested containers close first, hence the
        // detour through scratch. For {"a":[1,2],"b":3} the array closes with kids 2, 3 (first 0,
        // count 2), then the root appends 1, 4 (first 2, count 2).
        auto& node = nodes[(size_t) index];
        node.first = (int) kids.size();
        node.count = (int) (scratch.size() - mark);
        kids.insert (kids.end(), scratch.begin() + (std::ptrdiff_t) mark, scratch.end());
        scratch.resize (mark);
        return true;
    }
    if (c == '"')
    {
        int start = 0, length = 0;
        // The text is checked but its position is dropped: a string node can be told apart by
        // type, yet Value gives no access to its content.
        nodes[(size_t) index].type = stringType;
        return parseString (start, length);
    }
    if (c == '-' || isDigit (c))
    {
        double value = 0.0;
        if (! parseNumber (value))
            return false;
        nodes[(size_t) index].type = numberType;
        nodes[(size_t) index].value = value;
        return true;
    }
    // Does not look at what follows the word: truex passes here and is refused by the enclosing
    // container, which finds neither a comma nor its closing bracket.
    const auto literal = [&] (const char* word, std::size_t length, Type type, double value) {
        if (bytes.compare (at, length, word) != 0)
            return false;
        at += length;
        nodes[(size_t) index].type = type;
        nodes[(size_t) index].value = value;
        return true;
    };
    if (c == 't')
        return literal ("true", 4, booleanType, 1.0);
    if (c == 'f')
        return literal ("false", 5, booleanType, 0.0);
    if (c == 'n')
        return literal ("null", 4, nullType, 0.0);
    return false;
}

FlatJson::Value FlatJson::root() const noexcept
{
    Value v;
    v.doc = this;
    v.node = nodes.empty() ? nullptr : &nodes.front();
    return v;
}

// A wrong type or an index out of range gives a void Value, so lookups can be chained without a
// test at each step.
FlatJson::Value FlatJson::Value::operator[] (int index) const noexcept
{
    Value v;
    v.doc = doc;
    if (isArray() && index >= 0 && index < node->count)
        v.node = &doc->nodes[(size_t) doc->kids[(size_t) (node->first + index)]];
    return v;
}

FlatJson::Value FlatJson::Value::operator[] (const char* key) const noexcept
{
    Value v;
    v.doc = doc;
    if (! isObject())
        return v;
    const auto length = std::strlen (key);
    // A linear scan without a break, so that the last duplicate wins: {"a":1,"a":2} gives 2 for a.
    for (int i = 0; i < node->count; ++i)
    {
        const auto& child = doc->nodes[(size_t) doc->kids[(size_t) (node->first + i)]];
        if ((size_t) child.keyLength == length && doc->bytes.compare ((size_t) child.keyStart, length, key) == 0)
            v.node = &child;
    }
    return v;
}
} // namespace vx::seq
