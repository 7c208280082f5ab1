// SPDX-License-Identifier: GPL-3.0-or-later
// Where the settings file goes: beside the program when its folder can be written or the file
// is already there, else in the user's configuration folder.
#include "app/settings_location.h"

#include "win/exe_path.h"

#include <cstdio>
#include <cstdlib>
#include <ftw.h>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A fresh folder for one test, removed with everything below it.
class TempFolder
{
  public:
    TempFolder()
    {
        char pattern[] = "/tmp/varnok-location-XXXXXX";
        if (mkdtemp(pattern) != nullptr)
            path_ = pattern;
    }
    ~TempFolder()
    {
        if (!path_.empty())
            (void)nftw(path_.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
    }
    const std::string &path() const
    {
        return path_;
    }

  private:
    static int remove_entry(const char *path, const struct stat *, int, struct FTW *)
    {
        (void)chmod(path, 0700);
        return remove(path);
    }
    std::string path_;
};

// A file system the table describes: which folder is writable, which file exists.
struct FakeFileSystem
{
    bool folder_writable;
    bool file_beside;
};

bool fake_writable(const char *, void *context)
{
    return static_cast<FakeFileSystem *>(context)->folder_writable;
}

bool fake_exists(const char *path, void *context)
{
    return static_cast<FakeFileSystem *>(context)->file_beside &&
           std::string(path) == "/opt/varnok/VarnokChecker.cfg";
}

struct LocationCase
{
    const char *name;
    bool folder_writable;
    bool file_beside;
    const char *config_home;
    const char *home;
    const char *expected;
};

const LocationCase LocationCases[] = {
    {"writable folder", true, false, "/home/ann/.cfg", "/home/ann",
     "/opt/varnok/VarnokChecker.cfg"},
    {"read-only folder, XDG_CONFIG_HOME set", false, false, "/home/ann/.cfg", "/home/ann",
     "/home/ann/.cfg/varnok-checker/VarnokChecker.cfg"},
    {"read-only folder, only HOME", false, false, nullptr, "/home/ann",
     "/home/ann/.config/varnok-checker/VarnokChecker.cfg"},
    {"read-only folder, empty XDG_CONFIG_HOME", false, false, "", "/home/ann",
     "/home/ann/.config/varnok-checker/VarnokChecker.cfg"},
    {"read-only folder, relative XDG_CONFIG_HOME ignored", false, false, "cfg", "/home/ann",
     "/home/ann/.config/varnok-checker/VarnokChecker.cfg"},
    {"read-only folder that holds a settings file", false, true, "/home/ann/.cfg", "/home/ann",
     "/opt/varnok/VarnokChecker.cfg"},
    {"read-only folder, no HOME and no XDG_CONFIG_HOME", false, false, nullptr, nullptr,
     "/opt/varnok/VarnokChecker.cfg"},
};

TEST(SettingsLocation, ChoosesBesideTheProgramOrTheUsersFolder)
{
    for (const LocationCase &c : LocationCases) {
        FakeFileSystem fs = {c.folder_writable, c.file_beside};
        SettingsLocationProbe probe = {fake_writable, fake_exists, &fs};
        EXPECT_EQ(
            choose_settings_path("/opt/varnok", "VarnokChecker.cfg", c.config_home, c.home, &probe),
            c.expected)
            << c.name;
    }
}

// The real file system: a writable folder keeps the file beside the program.
TEST(SettingsLocation, RealWritableFolderKeepsTheFileBeside)
{
    TempFolder dir;
    EXPECT_EQ(
        choose_settings_path(dir.path(), "X.cfg", "/nowhere", "/nowhere", real_settings_probe()),
        dir.path() + "/X.cfg");
}

// The real file system: a read-only folder sends the file to the configuration folder, unless
// one is already there. Root writes anywhere, so this case needs an ordinary user.
TEST(SettingsLocation, RealReadOnlyFolder)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "root ignores permission bits; the table above covers this case";
    TempFolder dir;
    std::string program = dir.path() + "/bin";
    ASSERT_EQ(mkdir(program.c_str(), 0500), 0);
    std::string config = dir.path() + "/config";
    EXPECT_EQ(
        choose_settings_path(program, "X.cfg", config.c_str(), "/nowhere", real_settings_probe()),
        config + "/varnok-checker/X.cfg");
    ASSERT_EQ(chmod(program.c_str(), 0700), 0);
    FILE *f = fopen((program + "/X.cfg").c_str(), "w");
    ASSERT_NE(f, nullptr);
    fclose(f);
    ASSERT_EQ(chmod(program.c_str(), 0500), 0);
    EXPECT_EQ(
        choose_settings_path(program, "X.cfg", config.c_str(), "/nowhere", real_settings_probe()),
        program + "/X.cfg");
    (void)chmod(program.c_str(), 0700);
}

// The program as installed in a folder the user cannot write: its settings path is in the
// user's configuration folder, which is made on the way.
TEST(SettingsLocation, ReadOnlyInstallUsesTheConfigurationFolder)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "root ignores permission bits; the table above covers this case";
    TempFolder dir;
    std::string program = dir.path() + "/bin";
    ASSERT_EQ(mkdir(program.c_str(), 0500), 0);
    std::string config = dir.path() + "/config";
    SetExePathOverride((program + "/varnok-checker").c_str());
    const char *old = getenv("XDG_CONFIG_HOME");
    std::string saved = old != nullptr ? old : "";
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    std::string path = SettingsFilePath("X.cfg");
    if (old != nullptr)
        setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
    else
        unsetenv("XDG_CONFIG_HOME");
    SetExePathOverride(nullptr);
    EXPECT_EQ(path, config + "/varnok-checker/X.cfg");
    struct stat st;
    ASSERT_EQ(stat((config + "/varnok-checker").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    (void)chmod(program.c_str(), 0700);
}

TEST(SettingsLocation, MakesEachMissingLevelPrivate)
{
    TempFolder dir;
    std::string path = dir.path() + "/config/varnok-checker/X.cfg";
    ASSERT_TRUE(make_settings_folder(path));
    for (const std::string &folder :
         {dir.path() + "/config", dir.path() + "/config/varnok-checker"}) {
        struct stat st;
        ASSERT_EQ(stat(folder.c_str(), &st), 0) << folder;
        EXPECT_TRUE(S_ISDIR(st.st_mode)) << folder;
        EXPECT_EQ(st.st_mode & 0777, 0700u) << folder;
    }
    EXPECT_TRUE(make_settings_folder(path)) << "an existing folder is fine";
}

} // namespace
