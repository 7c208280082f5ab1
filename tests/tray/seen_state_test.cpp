// SPDX-License-Identifier: GPL-3.0-or-later
// The seen-state file: where it lives, what it holds, and that damage reads as no state.
#include "settings/seen_state.h"

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Exercises the seen-state functions on real files: the folder and file name they choose, the
// exact bytes and permission bits they write, how a load tells good, missing and damaged records
// apart, and who gets the lock. Each test works in a temporary folder that TearDown removes, and
// damaged records are written with write_file, past the program's own save. The environment and
// the umask belong to the whole process, so the tests that change them set them again before they
// end.
class SeenStateTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/seen-state-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override
    {
        fs::remove_all(dir_);
    }

    std::string read_file(const std::string &path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    void write_file(const std::string &path, const std::string &bytes)
    {
        std::ofstream(path, std::ios::binary) << bytes;
    }

    std::string dir_;
};

TEST_F(SeenStateTest, FolderFollowsXdgStateHome)
{
    const char *old_state = getenv("XDG_STATE_HOME");
    // Copied at once, because setenv may overwrite or move the text that getenv points to.
    // Afterwards old_state only tells whether the variable was set.
    std::string saved_state = old_state ? old_state : "";
    std::string saved_home = getenv("HOME") ? getenv("HOME") : "";
    setenv("XDG_STATE_HOME", "/srv/state", 1);
    EXPECT_EQ(seen_state_folder(), "/srv/state/varnok-checker");
    // A relative XDG_STATE_HOME is ignored, as the XDG rules say.
    setenv("XDG_STATE_HOME", "relative", 1);
    setenv("HOME", "/home/ann", 1);
    EXPECT_EQ(seen_state_folder(), "/home/ann/.local/state/varnok-checker");
    unsetenv("XDG_STATE_HOME");
    EXPECT_EQ(seen_state_folder(), "/home/ann/.local/state/varnok-checker");
    setenv("HOME", saved_home.c_str(), 1);
    // No else is needed: the variable is already unset at this point.
    if (old_state)
        setenv("XDG_STATE_HOME", saved_state.c_str(), 1);
}

// The window's rule holds for the seen records too: a state home others may write is passed
// over for the default below HOME, and a program folder of ours with loose bits is made
// private again; with the default unsafe as well there is no folder at all.
TEST_F(SeenStateTest, AFolderOthersMayWriteIsNotUsed)
{
    const char *old_state = getenv("XDG_STATE_HOME");
    std::string saved_state = old_state ? old_state : "";
    std::string saved_home = getenv("HOME") ? getenv("HOME") : "";
    const std::string open = dir_ + "/open";
    const std::string home = dir_ + "/home";
    fs::create_directories(open);
    fs::create_directories(home + "/.local/state/varnok-checker");
    // chmod sets exactly these bits, whereas a mode given when creating a folder would first be
    // cut by the umask.
    ASSERT_EQ(chmod(open.c_str(), 0777), 0);
    ASSERT_EQ(chmod((home + "/.local/state/varnok-checker").c_str(), 0770), 0);
    setenv("XDG_STATE_HOME", open.c_str(), 1);
    setenv("HOME", home.c_str(), 1);
    // The first choice is open to everyone and is passed over. The default is taken although its
    // last folder had group access, since that one can be repaired.
    EXPECT_EQ(seen_state_folder(), home + "/.local/state/varnok-checker");
    struct stat info
    {
    };
    ASSERT_EQ(stat((home + "/.local/state/varnok-checker").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    // Now the parent of the program's folder is open to everyone. Unlike the program's folder it
    // is not repaired, and with both choices gone the answer is an empty string.
    ASSERT_EQ(chmod((home + "/.local/state").c_str(), 0777), 0);
    EXPECT_EQ(seen_state_folder(), "");
    setenv("HOME", saved_home.c_str(), 1);
    if (old_state)
        setenv("XDG_STATE_HOME", saved_state.c_str(), 1);
    else
        unsetenv("XDG_STATE_HOME");
}

TEST_F(SeenStateTest, FileNameIsStablePerMailbox)
{
    const std::string name = seen_state_file_name("mail.example.test", 995, "ann");
    // Case does not matter in the host, but it does in the user name, as "Ann" below shows.
    EXPECT_EQ(name, seen_state_file_name("Mail.Example.TEST", 995, "ann"));
    // Only the length is compared, 8 + 16 + 5 = 29 characters; the digits in the sample are
    // arbitrary.
    EXPECT_EQ(name.size(), std::string("account-0123456789abcdef.seen").size());
    EXPECT_NE(name, seen_state_file_name("mail.example.test", 110, "ann"));
    EXPECT_NE(name, seen_state_file_name("mail.example.test", 995, "Ann"));
    // Parts are kept apart: moving a character from one to the next is another mailbox.
    EXPECT_NE(seen_state_file_name("ab", 1, "c"), seen_state_file_name("a", 1, "bc"));
    // Simply joined, both would read "h11u" and two mailboxes would share one record.
    EXPECT_NE(seen_state_file_name("h", 11, "u"), seen_state_file_name("h", 1, "1u"));
}

TEST_F(SeenStateTest, RoundTripsAndWritesPrivately)
{
    const std::string path = dir_ + "/deep/er/account.seen";
    SeenState state{SEEN_BY_UIDL, 0, {"zeta", "alpha", "mid", "alpha"}};
    // Sorts the ids, drops the second "alpha" and sets count from 0 to the 3 that remain.
    seen_state_normalise(&state);
    EXPECT_EQ(state.count, 3);
    // With no mask to help, the 0600 and 0700 below have to come from the save itself.
    umask(0);
    ASSERT_EQ(seen_state_save(path.c_str(), &state), 1);
    umask(022);
    struct stat info
    {
    };
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(stat((dir_ + "/deep").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_EQ(read_file(path), "varnok-seen 1\nuidl 3\nalpha\nmid\nzeta\nend\n");

    SeenState loaded;
    ASSERT_EQ(seen_state_load(path.c_str(), &loaded), 1);
    EXPECT_EQ(loaded.mode, SEEN_BY_UIDL);
    EXPECT_EQ(loaded.ids, state.ids);
    EXPECT_TRUE(seen_state_has(&loaded, "mid"));
    // "mi" is only the beginning of a stored id; a match must be on the whole id.
    EXPECT_FALSE(seen_state_has(&loaded, "mi"));

    SeenState counted{SEEN_BY_COUNT, 42, {}};
    ASSERT_EQ(seen_state_save(path.c_str(), &counted), 1);
    // `loaded` still holds three ids from the load before. They have to be gone afterwards, or a
    // count record would carry ids of another state.
    ASSERT_EQ(seen_state_load(path.c_str(), &loaded), 1);
    EXPECT_EQ(loaded.mode, SEEN_BY_COUNT);
    EXPECT_EQ(loaded.count, 42);
    EXPECT_TRUE(loaded.ids.empty());
    // Nothing but the file itself is left in the folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_ + "/deep/er"), {}), 1);
}

TEST_F(SeenStateTest, DamageIsToldApartFromNoState)
{
    const std::string path = dir_ + "/account.seen";
    const std::string good = "varnok-seen 1\nuidl 2\nid-one\nid-two\nend\n";
    SeenState loaded;
    EXPECT_EQ(seen_state_load((dir_ + "/missing").c_str(), &loaded), SEEN_LOAD_MISSING);
    // Every cut of a good file is damage, however much of it is left.
    for (size_t cut = 0; cut < good.size(); cut++) {
        // The first cut is an empty file, which is damage and not a missing record; the last one
        // lacks nothing but the final line break.
        write_file(path, good.substr(0, cut));
        EXPECT_EQ(seen_state_load(path.c_str(), &loaded), SEEN_LOAD_DAMAGED) << cut;
        // Ids read before the damage was noticed must not reach the caller.
        EXPECT_TRUE(loaded.ids.empty());
    }
    // In order: an unknown version, fewer ids than promised, a space in an id, an empty id, an id
    // of 71 characters where POP3 allows 70, a number too large, a negative one, no number, an
    // unknown kind, bytes after the end, a NUL inside an id, and a megabyte of line breaks. The
    // NUL case gives its length, 30, because the string would otherwise stop at the NUL.
    const std::string damaged[] = {
        "varnok-seen 2\nuidl 0\nend\n",
        "varnok-seen 1\nuidl 3\nid-one\nid-two\nend\n",
        "varnok-seen 1\nuidl 1\nid one\nend\n",
        "varnok-seen 1\nuidl 1\n\nend\n",
        "varnok-seen 1\nuidl 1\n" + std::string(71, 'x') + "\nend\n",
        "varnok-seen 1\nuidl 99999999999\nend\n",
        "varnok-seen 1\nuidl -1\nend\n",
        "varnok-seen 1\ncount x\nend\n",
        "varnok-seen 1\nother 1\nend\n",
        good + "trailing",
        std::string("varnok-seen 1\nuidl 1\nab\0c\nend\n", 30),
        std::string(1 << 20, '\n'),
    };
    for (const std::string &bytes : damaged) {
        write_file(path, bytes);
        EXPECT_EQ(seen_state_load(path.c_str(), &loaded), SEEN_LOAD_DAMAGED) << bytes.substr(0, 60);
    }
    write_file(path, good);
    EXPECT_EQ(seen_state_load(path.c_str(), &loaded), SEEN_LOAD_READ);
    // A record that cannot be read is not "no record" either.
    ASSERT_EQ(mkdir((dir_ + "/folder.seen").c_str(), 0700), 0);
    EXPECT_EQ(seen_state_load((dir_ + "/folder.seen").c_str(), &loaded), SEEN_LOAD_DAMAGED);
}

TEST_F(SeenStateTest, LockIsHeldByOneAtATime)
{
    const std::string path = dir_ + "/new/folder/account.seen";
    int first = -1, second = -1;
    ASSERT_EQ(seen_state_lock(path.c_str(), 0, nullptr, nullptr, &first), SEEN_LOCK_HELD);
    // Both calls come from one process, so the lock has to belong to the open file. fcntl's
    // classic record locks are held per process and would let this second call through.
    EXPECT_EQ(seen_state_lock(path.c_str(), 100, nullptr, nullptr, &second), SEEN_LOCK_BUSY);
    EXPECT_EQ(second, -1);
    int asked = 0;
    // Returns 0 for the first two questions and 1 from the third on, counting in `asked`. The
    // exact 3 below shows that it is not asked again after saying stop.
    auto stop_at_third = [](void *context) { return int(++*static_cast<int *>(context) >= 3); };
    EXPECT_EQ(seen_state_lock(path.c_str(), 60000, stop_at_third, &asked, &second), SEEN_LOCK_BUSY)
        << "a stop must end the wait";
    EXPECT_EQ(asked, 3);
    seen_state_unlock(first);
    ASSERT_EQ(seen_state_lock(path.c_str(), 0, nullptr, nullptr, &second), SEEN_LOCK_HELD);
    seen_state_unlock(second);
    struct stat info
    {
    };
    // The lock file is still there after both unlocks: releasing the lock does not remove it.
    ASSERT_EQ(stat(seen_state_lock_path(path.c_str()).c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // A link planted at the lock file's name is not followed.
    const std::string planted = dir_ + "/planted.seen";
    const std::string victim = dir_ + "/victim";
    write_file(victim, "keep");
    ASSERT_EQ(symlink(victim.c_str(), seen_state_lock_path(planted.c_str()).c_str()), 0);
    // The answer is failed and not busy, since waiting would not make the link go away.
    EXPECT_EQ(seen_state_lock(planted.c_str(), 0, nullptr, nullptr, &first), SEEN_LOCK_FAILED);
}

TEST_F(SeenStateTest, FailedSaveKeepsTheOldFile)
{
    // Root is not bound by the permission bits, so the save below would succeed.
    if (geteuid() == 0)
        GTEST_SKIP() << "root writes into read-only folders";
    const std::string path = dir_ + "/account.seen";
    SeenState state{SEEN_BY_COUNT, 1, {}};
    ASSERT_EQ(seen_state_save(path.c_str(), &state), 1);
    const std::string before = read_file(path);
    // Nothing can be created in the folder now, but the old file itself stays writable. That the
    // save fails shows that it needs a new file there and does not write over the old one in
    // place.
    chmod(dir_.c_str(), 0500);
    state.count = 2;
    EXPECT_EQ(seen_state_save(path.c_str(), &state), 0);
    // Write permission has to come back before TearDown, which could not empty the folder without
    // it.
    chmod(dir_.c_str(), 0700);
    EXPECT_EQ(read_file(path), before);
    // One entry, the record itself: the failed save left no half-written file beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), {}), 1);
}

} // namespace
