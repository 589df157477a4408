/*
 * Lets running drum sequencers find one another through small JSON files in a shared folder. Each
 * Publisher is ticked with an id and a text; it writes a file named after the id when the text
 * changes and otherwise renews the file's time. list() takes that time as the sign of life and
 * parses the fresh files. linkText and drumsFromJson are the two ends of the format, so a change
 * to one needs the other. Numbers are clamped on reading, as the files come from other processes.
 */
#include "shared/plugin/DrumLink.h"

#include "shared/plugin/HostEnvironment.h"
#include "shared/plugin/PluginState.h"
#include "shared/plugin/SafeFile.h"
#include "shared/plugin/UserData.h"
#include "shared/seq/JsonText.h"

#include <algorithm>
#include <cmath>

namespace vx::plugin::drumlink
{
namespace
{
    bool isFiniteNumber (const juce::var& v)
    {
        return (v.isInt() || v.isInt64() || v.isDouble()) && std::isfinite ((double) v);
    }

    double numberOr (const juce::var& v, double fallback, double low, double high)
    {
        // The fallback stands in for anything that is not a finite number, text included: a rate
        // of 9 is held at 4, while "9" in quotes gives the default 0.25.
        return std::clamp (isFiniteNumber (v) ? (double) v : fallback, low, high);
    }

    void readRow (const juce::var& json, vx::seq::drums::Row& row)
    {
        // Clamped before truncating: a huge length from another process must not overflow.
        const double length = std::trunc (numberOr (json["length"], 16.0, -1.0, 1000.0));
        // The result lies in 1..64: -1 gives 1, 16.9 gives 16 and 200 gives 64. Both loops below
        // stop at this length, so surplus hits and velocities are ignored.
        row.length = length < 2.0 ? 1 : length > 64.0 ? 64 : (int) length;

        const auto on = json["on"].toString();
        for (int j = 0; j < std::min (on.length(), (int) row.length); ++j)
            row.on[j] = on[j] == 'x';

        if (const auto* v = json["velocity"].getArray())
            for (int j = 0; j < std::min (v->size(), (int) row.length); ++j)
                row.velocity[j] = (float) numberOr (v->getReference (j), 0.75, 0.0, 1.0);
    }
} // namespace

juce::File folder()
{
    return userDataRoot().getChildFile ("Link").getChildFile ("Drums");
}

bool drumsFromJson (const juce::String& text, Drums& out)
{
    const auto json = parseGuardedJson (text);
    if (json.getDynamicObject() == nullptr || ! json["id"].isString())
        return false;

    // Filled aside and copied at the end, so a refused text leaves out untouched.
    Drums d;
    d.id = json["id"].toString().substring (0, 64);
    d.name = json["name"].toString().substring (0, 80);
    d.rate = numberOr (json["rate"], 0.25, 0.0625, 4.0);
    d.swing = (float) numberOr (json["swing"], 0.0, 0.0, 1.0);
    if (const auto* rows = json["rows"].getArray())
        for (int r = 0; r < std::min (rows->size(), vx::seq::drums::kRowsPerPattern); ++r)
            readRow (rows->getReference (r), d.rows[r]);
    out = d;
    return true;
}

std::vector<Drums> list()
{
    std::vector<Drums> records;
    const auto dir = folder();
    if (! dir.isDirectory())
        return records;

    const auto now = environment::nowMs();
    // Hidden files are skipped: a file replaced through the framework passes through a hidden
    // temporary "<name>_temp<n>.json" beside it, which would list the same instance twice.
    for (const auto& file : dir.findChildFiles (juce::File::findFiles | juce::File::ignoreHiddenFiles, false, "*.json"))
    {
        // An entry that is not an existing file gets the clock itself as its age, far above an
        // hour, and so takes the delete branch.
        const bool readable = file.existsAsFile();
        const auto age = readable ? now - file.getLastModificationTime().toMilliseconds() : now;
        if (age > kStaleDeleteMs)
        {
            file.deleteFile();
            continue;
        }
        // Between five seconds and an hour a file is passed over but kept, so an instance that
        // stalled is listed again after its next refresh. The size is checked before the text is
        // loaded.
        if (age > kLiveMs || ! readable || file.getSize() > kMaxFileBytes)
            continue;

        Drums d;
        if (drumsFromJson (file.loadFileAsString(), d))
            records.push_back (std::move (d));
    }

    std::sort (records.begin(), records.end(), [] (const Drums& a, const Drums& b) { return a.name.compare (b.name) < 0; });
    return records;
}

bool isLinkId (const juce::String& id)
{
    return id.isNotEmpty() && id.length() <= 64 && id.containsOnly ("0123456789abcdefABCDEF");
}

juce::String linkText (const juce::String& id, const juce::String& trackName, double rateBeats, float swing,
                       const vx::seq::drums::DrumPattern& pattern, const std::uint8_t (&part)[vx::seq::drums::kRowsPerPattern])
{
    // Written straight, as the framework's one-line writer writes the object: the text is
    // made at every tick of the timer, changed or not.
    using namespace vx::seq::drums;
    // The file is ordered by voice while part maps a stored row to its voice, so the map is
    // inverted: a part starting 2, 0, 1 gives byVoice[2] = 0, byVoice[0] = 1 and byVoice[1] = 2.
    // Anything but a permutation would leave entries unset, so the rows then keep their stored
    // order.
    int byVoice[kRowsPerPattern];
    const bool permuted = isVoicePermutation (part);
    for (int i = 0; i < kRowsPerPattern; ++i)
        byVoice[permuted ? part[i] : i] = i;

    std::string out;
    out.reserve (8192);
    out += "{\"id\": ";
    out += vx::seq::oneLineJson (id).toStdString();
    out += ", \"name\": ";
    out += vx::seq::oneLineJson (trackName.isNotEmpty() ? trackName : "Tambrel " + id.substring (0, 4).toUpperCase()).toStdString();
    out += ", \"rate\": ";
    vx::seq::appendJsonDouble (out, rateBeats);
    out += ", \"swing\": ";
    vx::seq::appendJsonDouble (out, (double) swing);
    out += ", \"rows\": [";
    for (int v = 0; v < kRowsPerPattern; ++v)
    {
        const Row row = pattern.rows[byVoice[v]].lifted();
        const int length = std::clamp ((int) row.length, 1, kStepsPerRow);
        out += v > 0 ? ", {\"length\": " : "{\"length\": ";
        vx::seq::appendJsonInt (out, length);
        out += ", \"on\": \"";
        for (int s = 0; s < length; ++s)
            out += row.on[s] ? 'x' : '.';
        out += "\", \"velocity\": [";
        for (int s = 0; s < length; ++s)
        {
            if (s > 0)
                out += ", ";
            // Rounded to hundredths, so 0.7561 is written as 0.76 and a smaller change does not
            // alter the text, which would cause another write.
            vx::seq::appendJsonDouble (out, std::round ((double) row.velocity[s] * 100.0) / 100.0);
        }
        out += "]}";
    }
    out += "]}";
    return juce::String::fromUTF8 (out.data(), (int) out.size());
}

juce::File Publisher::temporaryFolder()
{
    return folder().getSiblingFile (".Drums-writing");
}

Publisher::~Publisher()
{
    withdraw();
}

void Publisher::withdraw()
{
    if (active && isLinkId (id))
        folder().getChildFile (id + ".json").deleteFile();
    lastText = {};
}

void Publisher::update (const juce::String& linkId, const std::function<juce::String()>& text, juce::int64 nowMs)
{
    if (! active)
        return;
    if (linkId != id)
    {
        // Must come before the new id is stored, since withdraw finds the file to delete by the
        // old one.
        withdraw();
        id = linkId;
    }
    if (! isLinkId (id))
        return;

    const auto published = text();
    const auto file = folder().getChildFile (id + ".json");
    if (published == lastText)
    {
        // Renewing once a second keeps the age well below the five seconds list() accepts: after a
        // write at 10000, unchanged ticks up to 10999 do nothing and one at 11000 sets the new
        // time.
        if (nowMs - lastWrite >= 1000)
        {
            const bool refreshed = nowMs != 0 && file.existsAsFile() && file.setLastModificationTime (juce::Time (nowMs));
            lastWrite = nowMs;
            // A file deleted from outside (or by a reader's cleanup after a suspend) would
            // otherwise stay away until the pattern changes.
            if (! refreshed)
                lastText = {};
        }
        return;
    }

    folder().createDirectory();
    temporaryFolder().createDirectory();
    const auto bytes = published.toStdString();
    WriteOptions options;
    options.temporaryFolder = temporaryFolder();
    options.sync = false; // rewritten within a second, and worth nothing once its writer is gone
    // lastText moves on only after a successful write, so a failed one is tried again at the next
    // tick.
    if (writeFileSafely (file, bytes.data(), bytes.size(), options).wasOk())
    {
        lastText = published;
        lastWrite = nowMs;
    }
}
} // namespace vx::plugin::drumlink
