// SPDX-License-Identifier: GPL-3.0-or-later
// The whole program ended by SIGTERM while the desktop keyring cannot store anything: its
// collection locked, or gone. The exit asks the keyring nothing, so it ends within a few
// seconds however many accounts there are, and the settings file it writes keeps every
// password.
//
// Each case has a session bus and a gnome-keyring-daemon of its own; the program runs
// offscreen.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "base/texts.h"
#include "settings/settings.h"
#include "settings/settings_file.h"
#include "tests/settings/temp_folder.h"
#include "tests/support/child_spawn.h"
#include "tests/support/desktop_session.h"

namespace {

const char DBUS_SEND[] = "/usr/bin/dbus-send";
const char LOGIN_COLLECTION[] = "/org/freedesktop/secrets/collection/login";
// Generous for a loaded two-core machine: a keyring round trip per account would take far
// longer with 200 accounts.
constexpr int EXIT_BOUND_MS = 8000;
constexpr int START_WAIT_MS = 30000;

std::vector<std::string> this_environment()
{
    std::vector<std::string> env;
    for (char **each = environ; *each != nullptr; each++)
        env.emplace_back(*each);
    env.emplace_back("QT_QPA_PLATFORM=offscreen");
    return env;
}

struct ExitCase
{
    const char *collection; // "locked" or "missing"
    int accounts;
};

class SigtermKeyringTest : public ::testing::TestWithParam<ExitCase>
{
  protected:
    void SetUp() override
    {
        texts_unscramble();
        ASSERT_TRUE(folder_.ok());
        ASSERT_TRUE(session_.start() && session_.start_keyring("sigterm-test-password"))
            << session_.error();
        const bool locked = std::string(GetParam().collection) == "locked";
        std::string ignored;
        const std::vector<std::string> call =
            locked ? std::vector<std::string>{DBUS_SEND,
                                              "--session",
                                              "--print-reply",
                                              "--dest=org.freedesktop.secrets",
                                              "/org/freedesktop/secrets",
                                              "org.freedesktop.Secret.Service.Lock",
                                              std::string("array:objpath:") + LOGIN_COLLECTION}
                   : std::vector<std::string>{
                         DBUS_SEND,        "--session",
                         "--print-reply",  "--dest=org.freedesktop.secrets",
                         LOGIN_COLLECTION, "org.freedesktop.Secret.Collection.Delete"};
        ASSERT_EQ(session_.run(call, "", &ignored), 0);
        program_ = folder_.file("varnok-checker");
        std::filesystem::copy_file(VARNOK_PROGRAM, program_);
        path_ = folder_.file(text_of(TEXT_SETTINGS_FILE_NAME));
    }

    // Whether a program listens in the session's runtime folder.
    static bool listening()
    {
        std::error_code error;
        for (const auto &entry :
             std::filesystem::directory_iterator(getenv("XDG_RUNTIME_DIR"), error)) {
            const std::string name = entry.path().filename().string();
            if (name.rfind("varnok-checker-", 0) == 0 && name.size() > 7 &&
                name.compare(name.size() - 7, 7, ".socket") == 0)
                return true;
        }
        return false;
    }

    void TearDown() override
    {
        end_process(pid_);
    }

    void write_settings(int count)
    {
        Settings *settings = settings_create();
        settings->show_about_at_start = 0;
        for (int i = 0; i < count; i++) {
            Account *account = account_create();
            snprintf(account->description, TEXT_CAPACITY, "Account %d", i);
            snprintf(account->host, TEXT_CAPACITY, "127.0.0.1");
            snprintf(account->user_name, TEXT_CAPACITY, "user%d", i);
            snprintf(account->password, TEXT_CAPACITY, "pass%d", i);
            ASSERT_GE(list_append(settings->accounts, account), 0);
        }
        const RecordContext context{PASSWORD_KEY};
        ASSERT_EQ(settings_save(path_.c_str(), settings, &context), SETTINGS_SAVED);
        settings_destroy(settings);
    }

    DesktopSession session_;
    TempFolder folder_;
    std::string program_, path_;
    pid_t pid_ = -1;
};

TEST_P(SigtermKeyringTest, EndsSoonAndKeepsThePasswords)
{
    const int count = GetParam().accounts;
    write_settings(count);
    const std::vector<std::string> env = this_environment();
    pid_ = spawn_program({program_}, env, folder_.file("program.log"));
    ASSERT_GT(pid_, 0);
    // Once it listens for later starts (its socket is in the runtime folder), a second start is
    // answered when the first one's event loop runs, after its settings were read: then the
    // program is up.
    const auto up_by = std::chrono::steady_clock::now() + std::chrono::milliseconds(START_WAIT_MS);
    while (!listening() && std::chrono::steady_clock::now() < up_by)
        usleep(50000);
    ASSERT_TRUE(listening()) << "the program did not come up";
    int handed = -1;
    run_tool({program_}, env, START_WAIT_MS, &handed);
    ASSERT_EQ(handed, 0) << "the program did not come up";

    // What the exit writes is then all there is.
    ASSERT_EQ(unlink(path_.c_str()), 0);
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(kill(pid_, SIGTERM), 0);
    const int status = wait_program(pid_, EXIT_BOUND_MS);
    const long elapsed = long(std::chrono::duration_cast<std::chrono::milliseconds>(
                                  std::chrono::steady_clock::now() - start)
                                  .count());
    ASSERT_NE(status, -1) << "still running " << EXIT_BOUND_MS << " ms after SIGTERM";
    pid_ = -1;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_LT(elapsed, EXIT_BOUND_MS);

    Settings *written = settings_create();
    const RecordContext context{PASSWORD_KEY};
    ASSERT_EQ(settings_load(path_.c_str(), written, &context), SETTINGS_LOADED);
    ASSERT_EQ(list_count(written->accounts), count);
    for (int i = 0; i < count; i++) {
        auto *account = static_cast<const Account *>(list_get(written->accounts, i));
        EXPECT_EQ(std::string(account->password), "pass" + std::to_string(i)) << i;
        EXPECT_EQ(account->password_in_keyring, 0) << i;
    }
    settings_destroy(written);
}

INSTANTIATE_TEST_SUITE_P(Collections, SigtermKeyringTest,
                         ::testing::Values(ExitCase{"locked", 1}, ExitCase{"locked", 200},
                                           ExitCase{"missing", 1}, ExitCase{"missing", 200}),
                         [](const ::testing::TestParamInfo<ExitCase> &info) {
                             return std::string(info.param.collection) + "_" +
                                    std::to_string(info.param.accounts);
                         });

} // namespace
