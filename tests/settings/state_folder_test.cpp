// SPDX-License-Identifier: GPL-3.0-or-later
// The state folder is the user's own: a state home that another user owns or that others may
// write is not used (the default below $HOME is), and no folder but the program's own is changed.
#include "settings/state_folder.h"

#include "temp_folder.h"

#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

mode_t mode_of(const std::string &path)
{
    struct stat info
    {
    };
    return stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

TEST(StateFolderTest, AFolderOthersControlIsNotUsed)
{
    TempFolder home;
    TempFolder state_home;
    ASSERT_TRUE(home.ok() && state_home.ok());
    const std::string fallback = home.path() + "/.local/state/varnok-checker";
    const std::string own = state_home.path() + "/varnok-checker";
    EXPECT_EQ(state_folder_for(state_home.path().c_str(), home.path().c_str()), own);

    // Writable by everyone: not used, and its bits stay as they are.
    ASSERT_EQ(chmod(state_home.path().c_str(), 0777), 0);
    EXPECT_EQ(state_folder_for(state_home.path().c_str(), home.path().c_str()), fallback);
    EXPECT_EQ(mode_of(state_home.path()), 0777u);
    ASSERT_EQ(chmod(state_home.path().c_str(), 0700), 0);

    // The program's own folder with loose bits is made private again.
    ASSERT_EQ(mkdir(own.c_str(), 0777), 0);
    ASSERT_EQ(chmod(own.c_str(), 0777), 0);
    EXPECT_EQ(state_folder_for(state_home.path().c_str(), home.path().c_str()), own);
    EXPECT_EQ(mode_of(own), 0700u);
    rmdir(own.c_str());

    // Another user's: not used, not changed.
    if (geteuid() == 0) {
        const passwd *nobody = getpwnam("nobody");
        ASSERT_NE(nobody, nullptr);
        ASSERT_EQ(chown(state_home.path().c_str(), nobody->pw_uid, nobody->pw_gid), 0);
        EXPECT_EQ(state_folder_for(state_home.path().c_str(), home.path().c_str()), fallback);
        ASSERT_EQ(chown(state_home.path().c_str(), 0, 0), 0);
    }
    EXPECT_EQ(state_folder_for("relative/state", home.path().c_str()), fallback);
    EXPECT_EQ(state_folder_for(nullptr, nullptr), "");
}

} // namespace
