/*
 * Fills a small file system of its own and checks that writing presets and JSON either completes
 * or leaves what was there before. The fixture mounts a tmpfs and points QUILLMERE_USER_DATA at
 * it, so the preset store of a processor built afterwards works inside it. A case saves a preset
 * while there is room, changes the parameters, takes the space away with a filler file, then saves
 * again and compares files, messages and selection. The last test needs no mount: it tries file
 * names at the length limit and a target that cannot be replaced.
 */
#include "plugin/LayoutHost.h"

#include "shared/plugin/HostEnvironment.h"
#include "shared/plugin/PresetBridge.h"
#include "shared/plugin/SafeFile.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

using namespace vx;

namespace
{
/** Enough parameters for a preset of about 10 KiB, as the multi-effect's are. */
juce::AudioProcessorValueTreeState::ParameterLayout wideLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout l;
    for (int i = 0; i < 280; ++i)
    {
        // The padding keeps ids equally long and in numeric order: 7 gives "param.007" and the
        // last one is "param.279", which the full-disk test reads back.
        const auto id = "param." + juce::String (i).paddedLeft ('0', 3);
        l.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { id, 1 }, id, juce::NormalisableRange<float> (0.0f, 1.0f), 0.5f));
    }
    return l;
}

struct WideProcessor : test::LayoutHost
{
    // The base is built first, because the store works on the parameters it holds. The empty last
    // argument leaves out the embedded presets that the other test processors pass.
    WideProcessor() : LayoutHost (wideLayout(), "Wide"), store (parameters, "Quillmere Wide", {}) {}

    // The value is normalised, 0 to 1. It equals the plain value here because wideLayout() gives
    // its parameters that same range.
    void setAll (float value)
    {
        for (auto* p : getParameters())
            p->setValueNotifyingHost (value);
    }

    plugin::PresetStore store;
};

/** The user data folder on a small tmpfs of its own, so that a test can fill it. Mounting
    needs the right to (root, as in CI); without it the tests are skipped. */
class FullDiskTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // createTempFile() picks an unused name but creates nothing, and mount needs an existing
        // directory.
        mountPoint = juce::File::createTempFile ("quillmere-disk");
        mountPoint.createDirectory();
        if (::mount ("tmpfs", path(), "tmpfs", MS_NOSUID | MS_NODEV, "size=256k") != 0)
        {
            // The text is taken before the clean-up, whose own system calls may overwrite errno.
            const auto why = std::strerror (errno);
            mountPoint.deleteRecursively();
            GTEST_SKIP() << "cannot mount a tmpfs here (" << why << "): the full-disk cases need root";
        }
        // TearDown() runs after a skipped SetUp() too, so this flag tells it whether there is a
        // mount and an environment variable to undo.
        mounted = true;
        // Copied into a String at once, since the setenv that follows may invalidate the pointer
        // getenv returned.
        previous = std::getenv ("QUILLMERE_USER_DATA");
        ::setenv ("QUILLMERE_USER_DATA", path(), 1);
    }

    void TearDown() override
    {
        if (! mounted)
            return;
        ::setenv ("QUILLMERE_USER_DATA", previous.toRawUTF8(), 1);
        ::umount2 (path(), MNT_DETACH);
        // Deleted after the unmount: a directory that still has a file system mounted on it cannot
        // be removed.
        mountPoint.deleteRecursively();
    }

    const char* path() const { return mountPoint.getFullPathName().toRawUTF8(); }

    // Counts what an unprivileged process may use: 2 available blocks of 4096 bytes give 8192. A
    // failed statvfs gives -1, which no real amount can equal.
    static juce::int64 freeBytes (const juce::File& f)
    {
        struct statvfs s {};
        return ::statvfs (f.getFullPathName().toRawUTF8(), &s) == 0 ? (juce::int64) s.f_bavail * (juce::int64) s.f_frsize : -1;
    }

    /** Takes all but `bytes` of the free space with a file beside the product folders. */
    void leaveFree (juce::int64 bytes)
    {
        const auto filler = mountPoint.getChildFile ("filler");
        const int fd = ::open (filler.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE (fd, 0);
        // posix_fallocate reserves real blocks, where merely setting the length would leave a
        // sparse file and the space still free. It rejects a length of 0, hence the check, and
        // returns its error code instead of setting errno.
        const auto size = freeBytes (mountPoint) - bytes;
        const int allocated = size > 0 ? ::posix_fallocate (fd, 0, (off_t) size) : 0;
        ::close (fd);
        // Checked after the close, because a failing ASSERT returns from here and would leave the
        // descriptor open.
        ASSERT_EQ (allocated, 0);
        // Space is handed out in whole blocks, so an exact match needs a multiple of the block
        // size, as 0, 4096 and 8192 are with 4 KiB blocks.
        ASSERT_EQ (freeBytes (mountPoint), bytes);
    }

    // Removes the filler as well, so that the next case starts with the whole file system free.
    // The mount point itself stays.
    void empty()
    {
        for (auto& f : mountPoint.findChildFiles (juce::File::findFilesAndDirectories, false))
            f.deleteRecursively();
    }

    juce::File mountPoint;
    bool mounted = false;
    juce::String previous;
};

// A file that cannot be read gives an empty block.
juce::MemoryBlock bytesOf (const juce::File& f)
{
    juce::MemoryBlock m;
    f.loadFileAsData (m);
    return m;
}

juce::StringArray namesIn (const juce::File& folder)
{
    juce::StringArray names; // hidden ones too: the temporary files are
    for (auto& f : folder.findChildFiles (juce::File::findFilesAndDirectories, false))
        names.add (f.getFileName());
    // Directory order is not defined, so the names are sorted. The sort is case sensitive:
    // "Quillmere Wide" comes before "filler".
    names.sort (false);
    return names;
}
} // namespace

// A short write used to go unseen: the truncated temporary file replaced a good preset and
// the save answered ok.
TEST_F (FullDiskTest, PresetSaveNeverCostsAPresetAndReportsAFullDisk)
{
    struct Case
    {
        const char* what;
        juce::int64 free; // -1: as much as the file system has
        bool saves;
    };
    // The preset is over 10000 bytes and the JSON text 10242 with its quotes, so with 4096 or 8192
    // bytes free a write can begin but not finish, unlike the case with no room at all.
    const Case cases[] = {
        { "no space", 0, false },
        { "4 KiB free", 4096, false },
        { "8 KiB free", 8192, false },
        { "ample space", -1, true },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        empty();
        WideProcessor p;
        const auto folder = p.store.userDirectory();
        ASSERT_TRUE (folder.createDirectory());

        p.setAll (0.25f);
        ASSERT_TRUE ((bool) plugin::presetbridge::save (p.store, { "user", "Old" })["ok"]);
        const auto old = folder.getChildFile ("Old.xml");
        const auto oldBytes = bytesOf (old);
        // Holds up the premise of the table: a preset of 8192 bytes or less could fit in the 8 KiB
        // case.
        ASSERT_GT (oldBytes.getSize(), 10000u);
        const auto cache = mountPoint.getChildFile ("updates.json");
        ASSERT_TRUE (plugin::writeJsonFile (cache, "old"));

        // New values make a completed overwrite visible, as the bytes of "Old" must then differ
        // from those kept above.
        p.setAll (0.75f);
        if (c.free >= 0)
            leaveFree (c.free);

        const auto sentence = "Could not write to " + folder.getFullPathName();
        const auto over = plugin::presetbridge::save (p.store, { "user", "Old" });
        // Runs on the same full disk as the overwrite. If that one left a temporary file behind,
        // the folder listing below would show it.
        const auto fresh = plugin::presetbridge::save (p.store, { "user", "New" });
        const auto jsonWritten = plugin::writeJsonFile (cache, juce::String::repeatedString ("x", 10240));

        EXPECT_EQ ((bool) over["ok"], c.saves) << over["error"].toString();
        EXPECT_EQ ((bool) fresh["ok"], c.saves) << fresh["error"].toString();
        EXPECT_EQ (jsonWritten, c.saves);
        if (c.saves)
        {
            EXPECT_EQ (fresh["currentName"].toString(), "New");
            EXPECT_EQ (namesIn (folder), juce::StringArray ({ "New.xml", "Old.xml" }));
            // Both were saved from the same values, so equal bytes also show that the preset's
            // name is not part of its file.
            EXPECT_EQ (bytesOf (old), bytesOf (folder.getChildFile ("New.xml")));
            EXPECT_NE (bytesOf (old), oldBytes);
            // Moves the parameters away first, so that 0.75 can only come from the file.
            // "param.279" is the last one, near the end of what was written.
            p.setAll (0.0f);
            EXPECT_TRUE (p.store.load (plugin::PresetStore::Kind::user, "Old"));
            EXPECT_FLOAT_EQ (p.plain ("param.279"), 0.75f);
            continue;
        }

        EXPECT_EQ (over["error"].toString(), sentence);
        EXPECT_EQ (fresh["error"].toString(), sentence);
        EXPECT_TRUE (bytesOf (old) == oldBytes);
        EXPECT_EQ (namesIn (folder), juce::StringArray ({ "Old.xml" })); // no temporary file left
        // A failed save does not move the selection: it stays on "Old", chosen by the first save.
        EXPECT_EQ (fresh["currentName"].toString(), "Old");
        EXPECT_EQ (p.store.selection().name, "Old");
        EXPECT_FALSE (fresh["user"].getArray()->contains ("New"));
        EXPECT_EQ (cache.loadFileAsString(), "\"old\"");
        // The JSON file's folder is listed too, since its temporary file would be left there
        // rather than among the presets.
        EXPECT_EQ (namesIn (mountPoint), juce::StringArray ({ "Quillmere Wide", "filler", "updates.json" }));
    }
}

TEST (SafeFile, NamesAtTheLimitWriteAndAFailedRenameLeavesNothing)
{
    const auto folder = juce::File::createTempFile ("quillmere-write");
    ASSERT_TRUE (folder.createDirectory());
    const char bytes[] = "content";

    // The temporary file's name must fit where the target's just does.
    const auto longest = folder.getChildFile (juce::String::repeatedString ("n", 251) + ".xml");
    // 251 letters and ".xml" make 255, the usual limit for a name, so a temporary name made by
    // adding to the target's would be refused.
    EXPECT_TRUE (plugin::writeFileSafely (longest, bytes, sizeof (bytes)).wasOk());
    EXPECT_EQ (longest.getSize(), (juce::int64) sizeof (bytes));

    const auto taken = folder.getChildFile ("Taken.xml");
    // create() makes the parent as well, so "Taken.xml" becomes a directory with a file in it,
    // which a rename cannot replace with a file.
    ASSERT_TRUE (taken.getChildFile ("inside").create().wasOk());
    const auto result = plugin::writeFileSafely (taken, bytes, sizeof (bytes));
    EXPECT_EQ (result.getErrorMessage(), "Could not write to " + folder.getFullPathName());
    EXPECT_TRUE (taken.isDirectory());
    EXPECT_EQ (namesIn (folder), juce::StringArray ("Taken.xml", longest.getFileName()));
    folder.deleteRecursively();
}
