// SPDX-License-Identifier: GPL-3.0-or-later
// Every dialog fits its contents and the screen at a larger font and at twice the scale, under
// Xvfb with openbox (gui_dialog_fit does the looking; see dialog_fit.cpp). The pictures stay in
// the build tree (dialog-pictures/<size>/) to be looked at.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/x_session.h"

namespace fs = std::filesystem;

namespace {

// Runs the VARNOK_DIALOG_FIT program once per parameter pair, on a desktop started for that test,
// and judges it by its exit status and printed report. The first half of a pair names the picture
// folder, the second is the setting to apply. The desktop and the program share home_, so it is
// deleted only after the desktop stops.
class DialogFitTest : public ::testing::TestWithParam<std::pair<const char *, const char *>>
{
  protected:
    void SetUp() override
    {
        // A writable array, because mkdtemp replaces the X's in place.
        char pattern[] = "/tmp/varnok-fit-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        home_ = pattern;
        ASSERT_TRUE(desktop_.start(home_)) << desktop_.error();
    }

    void TearDown() override
    {
        desktop_.stop();
        // With an error code, a failed removal does not throw out of TearDown.
        std::error_code ignored;
        fs::remove_all(home_, ignored);
    }

    XSession desktop_;
    std::string home_;
};

TEST_P(DialogFitTest, EveryDialogFitsItsTextsAndTheScreen)
{
    const auto [size, setting] = GetParam();
    const std::string out = std::string(VARNOK_PICTURES) + "/" + size;
    fs::create_directories(out);
    std::vector<std::string> env = {
        "PATH=/usr/bin:/bin",  "DISPLAY=" + desktop_.display(),
        "HOME=" + home_,       "XDG_RUNTIME_DIR=" + home_,
        "QT_QPA_PLATFORM=xcb", "DBUS_SESSION_BUS_ADDRESS=unix:path=" + home_ + "/no-bus"};
    std::vector<std::string> argv = {VARNOK_DIALOG_FIT, out};
    // Matches only at the start: "QT_SCALE_FACTOR=2" joins the environment, "15" becomes the font
    // size argument.
    if (std::string(setting).rfind("QT_", 0) == 0)
        env.push_back(setting);
    else
        argv.push_back(setting);
    int status = -1;
    const std::string report = run_tool(argv, env, 120000, &status);
    EXPECT_EQ(status, 0) << report;
    // The program skips help without failing when no viewer window exists, so status 0 alone does
    // not prove it was shown.
    EXPECT_NE(report.find("wrote " + out + "/help.png"), std::string::npos) << report;
}

INSTANTIATE_TEST_SUITE_P(Sizes, DialogFitTest,
                         ::testing::Values(std::pair{"font-15pt", "15"},
                                           std::pair{"scale-2", "QT_SCALE_FACTOR=2"}),
                         [](const auto &info) {
                             std::string name = info.param.first;
                             // GoogleTest refuses dashes in parameter names: "font-15pt" becomes
                             // "font_15pt".
                             for (char &c : name)
                                 if (c == '-')
                                     c = '_';
                             return name;
                         });

} // namespace
