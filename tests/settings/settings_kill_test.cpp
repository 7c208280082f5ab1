// SPDX-License-Identifier: GPL-3.0-or-later
// A save that a kill cannot lose: a helper saves two sets of settings by turns and is killed at
// a random moment, again and again, in the rename path and in the write in place; after each
// kill the start-up tidying must leave the old or the new file whole and no temporary file. A
// disk that refuses the sync fails the save and leaves the old file.
#include "app/settings_store.h"
#include "base/small_file.h"
#include "settings/settings_file.h"

#include "save_loop_settings.h"
#include "temp_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <random>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Kills of each path: every one lands inside some save, as the helper does nothing else.
constexpr int KILLS_PER_PATH = 60;

// The most a kill waits after the helper's first save, in microseconds.
constexpr int MAX_KILL_DELAY_US = 4000;

// How long the helper may take to report its first save on a loaded machine.
constexpr int READY_TIMEOUT_MS = 20000;

std::string file_of(int which)
{
    TempFolder scratch;
    const std::string path = scratch.file("set.cfg");
    Settings *settings = make_loop_settings(which);
    EXPECT_EQ(settings_save(path.c_str(), settings, loop_context()), SETTINGS_SAVED);
    settings_destroy(settings);
    return read_bytes(path);
}

// Starts the helper with its standard output on a pipe, waits for "ready", then kills it at a
// random moment of its saves. False when it never got ready.
bool run_and_kill(const std::string &path, const std::string &recovery, const char *mode,
                  int delay_us)
{
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0)
        return false;
    pid_t child = fork();
    if (child == 0) {
        dup2(out[1], 1);
        execl(SAVE_LOOP_PATH, SAVE_LOOP_PATH, path.c_str(), recovery.c_str(), mode, nullptr);
        _exit(127);
    }
    close(out[1]);
    pollfd ready{out[0], POLLIN, 0};
    char line[8] = {};
    const bool started =
        child > 0 && poll(&ready, 1, READY_TIMEOUT_MS) == 1 && read(out[0], line, sizeof line) > 0;
    close(out[0]);
    if (child > 0) {
        if (started)
            usleep(useconds_t(delay_us));
        kill(child, SIGKILL);
        int status = 0;
        waitpid(child, &status, 0);
    }
    return started;
}

class SettingsKillTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.ok());
        ASSERT_TRUE(state.ok());
        path = folder.file("VarnokChecker.cfg");
        recovery = state.file("settings-in-place.recovery");
        old_file = file_of(0);
        new_file = file_of(1);
        write_bytes(path, old_file);
    }
    void TearDown() override
    {
        small_file_set_sync_hook(nullptr, nullptr);
        settings_save_take_folders_as_closed(0);
    }

    TempFolder folder;
    TempFolder state;
    std::string path;
    std::string recovery;
    std::string old_file;
    std::string new_file;
};

TEST_F(SettingsKillTest, AKilledSaveLeavesTheOldOrTheNewFileWhole)
{
    struct Case
    {
        const char *name;
        const char *mode;
        bool read_only_folder; // a real folder the user may not write (binds no root)
    } cases[] = {
        {"rename", "rename", false},
        {"in place", "in-place", false},
        {"in place, read-only folder", "rename", true},
    };
    std::mt19937 random(20261221);
    for (const Case &c : cases) {
        if (c.read_only_folder && geteuid() == 0)
            continue; // root writes in any folder: the seam of the case above stands for it
        write_bytes(path, old_file);
        if (c.read_only_folder) {
            ASSERT_EQ(chmod(folder.path().c_str(), 0500), 0);
        }
        int olds = 0;
        int news = 0;
        for (int kill = 0; kill < KILLS_PER_PATH; kill++) {
            const int delay = int(random() % MAX_KILL_DELAY_US);
            ASSERT_TRUE(run_and_kill(path, recovery, c.mode, delay)) << c.name;
            TidySettingsAtStart(path, recovery);
            const std::string found = read_bytes(path);
            ASSERT_TRUE(found == old_file || found == new_file)
                << c.name << ", kill " << kill << " after " << delay << " us: " << found.size()
                << " bytes, neither file whole";
            (found == old_file ? olds : news)++;
            ASSERT_EQ(folder.entries(), std::vector<std::string>{"VarnokChecker.cfg"})
                << c.name << ", kill " << kill;
            ASSERT_EQ(state.entries(), std::vector<std::string>{}) << c.name << ", kill " << kill;
        }
        chmod(folder.path().c_str(), 0700);
        // Both outcomes came up: the kills landed at different moments of the saves.
        EXPECT_GT(olds, 0) << c.name;
        EXPECT_GT(news, 0) << c.name;
        RecordProperty(std::string(c.name) + " old/new",
                       std::to_string(olds) + "/" + std::to_string(news));
    }
}

TEST_F(SettingsKillTest, OnlyTheSavesOwnLeftoversAreRemoved)
{
    // A dead writer's files (pid 2^22 + 1 is above Linux's largest pid) go; a live one's,
    // other names and links stay.
    const std::string dead = path + ".tmp-4194305-0-12345";
    const std::string live = path + ".tmp-" + std::to_string(getpid()) + "-1-2";
    const std::vector<std::string> kept = {
        "VarnokChecker.cfg",
        "VarnokChecker.cfg.tmp-4194305-0",        // one number short
        "VarnokChecker.cfg.tmp-4194305-0-1-2",    // one number more
        "VarnokChecker.cfg.tmp-4194305-0-1x",     // not a number
        "VarnokChecker.cfg.tmp-4194305-0-99.bak", // something after
        "VarnokChecker.cfg.new-4194305",          // the other writer's infix
        "Other.cfg.tmp-4194305-0-1",              // another file's
        "VarnokChecker.cfg.tmp-4194306-0-1",      // a link, however named
    };
    for (const std::string &name : kept)
        if (name != "VarnokChecker.cfg" && name != kept.back())
            write_bytes(folder.file(name), "x");
    ASSERT_EQ(symlink("/etc/hostname", folder.file(kept.back()).c_str()), 0);
    write_bytes(dead, "scrambled passwords");
    write_bytes(live, "a save running now");
    const std::string dead_recovery_temp = recovery + ".new-4194305";
    write_bytes(dead_recovery_temp, "old bytes");

    TidySettingsAtStart(path, recovery);
    std::vector<std::string> expected = kept;
    expected.push_back(live.substr(live.rfind('/') + 1));
    std::sort(expected.begin(), expected.end());
    std::vector<std::string> found = folder.entries();
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, expected);
    EXPECT_EQ(state.entries(), std::vector<std::string>{});
}

int refuse_sync(int, void *)
{
    errno = EIO;
    return -1;
}

TEST_F(SettingsKillTest, ARefusedSyncFailsTheSaveAndKeepsTheOldFile)
{
    Settings *settings = make_loop_settings(1);
    for (int in_place = 0; in_place <= 1; in_place++) {
        write_bytes(path, old_file);
        settings_save_take_folders_as_closed(in_place);
        small_file_set_sync_hook(refuse_sync, nullptr);
        errno = 0;
        EXPECT_EQ(
            settings_save_recoverable(path.c_str(), recovery.c_str(), settings, loop_context()),
            SETTINGS_SAVE_FAILED)
            << "in place " << in_place;
        EXPECT_EQ(errno, EIO) << "in place " << in_place;
        small_file_set_sync_hook(nullptr, nullptr);
        // The old bytes: at once, or (in place, where the write-back could not be synced
        // either) from the recovery copy at the next start.
        TidySettingsAtStart(path, recovery);
        EXPECT_EQ(read_bytes(path), old_file) << "in place " << in_place;
        EXPECT_EQ(folder.entries(), std::vector<std::string>{"VarnokChecker.cfg"});
        EXPECT_EQ(state.entries(), std::vector<std::string>{});
    }
    settings_destroy(settings);
}

} // namespace
