// SPDX-License-Identifier: GPL-3.0-or-later
// Passwords in the desktop keyring, against a real gnome-keyring-daemon on a private session
// bus, inspected with secret-tool; and the same program with no keyring at all.
//
// One program, two runs: the normal run starts the session and the keyring before Qt touches
// the bus; with VARNOK_TEST_NO_KEYRING set, the bus address names nothing, as on a desktop
// without a Secret Service.
#include <QApplication>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/account_passwords.h"
#include "base/secure_memory.h"
#include "base/texts.h"
#include "net/transport.h"
#include "pop3/pop3.h"
#include "settings/settings.h"
#include "settings/settings_file.h"
#include "tests/settings/settings_fixture.h"
#include "tests/settings/temp_folder.h"
#include "tests/support/desktop_session.h"
#include "tests/support/dovecot_server.h"

namespace {

const char SERVICE[] = "varnok-checker-test";
const char SECRET_TOOL[] = "/usr/bin/secret-tool";
const char DBUS_MONITOR[] = "/usr/bin/dbus-monitor";
const char DBUS_SEND[] = "/usr/bin/dbus-send";

DesktopSession *session = nullptr;

// The password secret-tool finds under `key`, or "" when there is none.
std::string keyring_lookup(const std::string &key)
{
    std::string output;
    int status = session->run({SECRET_TOOL, "lookup", "server", SERVICE, "user", key}, "", &output);
    return status == 0 ? output : std::string();
}

// The label of the entry under `key` as secret-tool shows it, or "" when there is none.
std::string keyring_label(const std::string &key)
{
    std::string output;
    if (session->run({SECRET_TOOL, "search", "--all", "server", SERVICE, "user", key}, "",
                     &output) != 0)
        return std::string();
    const size_t start = output.find("label = ");
    if (start == std::string::npos)
        return std::string();
    const size_t end = output.find('\n', start);
    return output.substr(start + 8, end == std::string::npos ? end : end - start - 8);
}

Account *make_account(const char *description, const char *host, int port, const char *user,
                      const char *password)
{
    Account *account = account_create();
    snprintf(account->description, TEXT_CAPACITY, "%s", description);
    snprintf(account->host, TEXT_CAPACITY, "%s", host);
    account->port = int16_t(port);
    snprintf(account->user_name, TEXT_CAPACITY, "%s", user);
    snprintf(account->password, TEXT_CAPACITY, "%s", password);
    return account;
}

std::string file_bytes(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Writes a settings file as a program without the keyring did: the passwords in it.
void write_old_file(const std::string &path, const std::vector<Account *> &accounts)
{
    Settings *settings = settings_create();
    for (Account *account : accounts)
        list_append(settings->accounts, account);
    ASSERT_EQ(settings_save(path.c_str(), settings, program_context()), 1);
    settings_destroy(settings);
}

Settings *load_file(const std::string &path)
{
    Settings *settings = settings_create();
    EXPECT_EQ(settings_load(path.c_str(), settings, program_context()), 1);
    return settings;
}

// The method calls that reach the Secret Service while it runs, as dbus-monitor shows them.
class SecretServiceCalls
{
  public:
    explicit SecretServiceCalls(const std::string &folder) : log_(folder + "/monitor.log")
    {
        unlink(log_.c_str()); // a last monitor's lines must not pass for this one's
        pid_ = fork();
        if (pid_ == 0) {
            int fd = open(log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            if (fd < 0 || dup2(fd, 1) < 0)
                _exit(127);
            execl(DBUS_MONITOR, DBUS_MONITOR, "--session",
                  "type='method_call',destination='org.freedesktop.secrets'", nullptr);
            _exit(127);
        }
        // It is listening once the bus has told it that it became a monitor.
        for (int waited = 0; pid_ > 0 && waited < 10000 && !ready(); waited += 20)
            usleep(20000);
    }

    ~SecretServiceCalls()
    {
        stop();
    }

    [[nodiscard]] bool ready() const
    {
        return file_bytes(log_).find("member=NameLost") != std::string::npos;
    }

    // Stops the monitor and counts the calls of `member` it saw.
    int count(const std::string &member)
    {
        stop();
        const std::string text = file_bytes(log_);
        const std::string needle = "member=" + member + "\n";
        int n = 0;
        for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
            n++;
        return n;
    }

  private:
    void stop()
    {
        if (pid_ <= 0)
            return;
        usleep(200000); // the last calls' lines
        kill(pid_, SIGTERM);
        int status = 0;
        (void)waitpid(pid_, &status, 0);
        pid_ = -1;
    }

    std::string log_;
    pid_t pid_ = -1;
};

class KeyringTest : public testing::Test
{
  protected:
    void SetUp() override
    {
        if (session == nullptr)
            GTEST_SKIP() << "this run has no keyring";
        ASSERT_TRUE(folder_.ok());
        path_ = folder_.path() + "/VarnokChecker.cfg";
    }

    TempFolder folder_;
    std::string path_;
};

TEST_F(KeyringTest, StoresReadsAndRemovesThroughTheSecretService)
{
    PasswordKeyring keyring{QString::fromLatin1(SERVICE)};
    ASSERT_TRUE(keyring.available());
    const QByteArray password = QByteArray("s3cret \xE2\x82\xAC word");
    ASSERT_EQ(keyring.write(QStringLiteral("probe@host:1"), password), PasswordKeyring::KEYRING_OK);
    EXPECT_EQ(keyring_lookup("probe@host:1"), password.toStdString());
    QByteArray read;
    ASSERT_EQ(keyring.read(QStringLiteral("probe@host:1"), &read), PasswordKeyring::KEYRING_OK);
    EXPECT_EQ(read, password);
    EXPECT_EQ(keyring.remove(QStringLiteral("probe@host:1")), PasswordKeyring::KEYRING_OK);
    EXPECT_EQ(keyring.read(QStringLiteral("probe@host:1"), &read),
              PasswordKeyring::KEYRING_NOT_FOUND);
    EXPECT_EQ(keyring_lookup("probe@host:1"), "");
}

// An older file moves over: the passwords go to the keyring, the file keeps none, and the
// program started again logs in with what the keyring gives back.
TEST_F(KeyringTest, OldFileMovesIntoTheKeyringAndStillLogsIn)
{
    DovecotServer server;
    server.add_user("erin", "pop-pass-1");
    ASSERT_TRUE(server.start()) << server.error();
    write_old_file(path_, {make_account("Work", "127.0.0.1", server.port(), "erin", "pop-pass-1"),
                           make_account("Home", "mail.example", 995, "ha", "other-pass-2")});
    ASSERT_NE(file_bytes(path_).find("erin"), std::string::npos);

    {
        AccountPasswords passwords{QString::fromLatin1(SERVICE)};
        Settings *settings = load_file(path_);
        passwords.load(settings);
        ASSERT_TRUE(passwords.save(path_.c_str(), settings, program_context()));
        EXPECT_EQ(account_at(settings, 0)->password_in_keyring, 1);
        EXPECT_STREQ(account_at(settings, 0)->password, "pop-pass-1"); // still usable this run
        settings_destroy(settings);
    }
    EXPECT_EQ(keyring_lookup("erin@127.0.0.1:" + std::to_string(server.port())), "pop-pass-1");
    EXPECT_EQ(keyring_lookup("ha@mail.example:995"), "other-pass-2");

    // Read without the keyring, the file holds no password at all.
    Settings *bare = load_file(path_);
    ASSERT_EQ(list_count(bare->accounts), 2);
    for (int i = 0; i < 2; i++) {
        EXPECT_STREQ(account_at(bare, i)->password, "");
        EXPECT_EQ(account_at(bare, i)->password_in_keyring, 1);
    }
    settings_destroy(bare);

    // The next start reads them back, and the login works.
    AccountPasswords passwords{QString::fromLatin1(SERVICE)};
    Settings *settings = load_file(path_);
    passwords.load(settings);
    const Account *work = account_at(settings, 0);
    ASSERT_STREQ(work->password, "pop-pass-1");
    EXPECT_STREQ(account_at(settings, 1)->password, "other-pass-2");
    Pop3Link link{};
    link.attempts = 1;
    int socket =
        pop3_open(work->host, work->port, work->user_name, work->password, &POP3_PLAINTEXT, &link);
    EXPECT_GE(socket, 0) << server.log_text();
    if (socket >= 0) {
        EXPECT_EQ(pop3_quit(socket, &link), 1);
        net_close(socket);
    }
    settings_destroy(settings);
}

// A deleted account's entry goes; a renamed account keeps its own.
TEST_F(KeyringTest, DeletingRemovesTheEntryAndRenamingKeepsIt)
{
    write_old_file(path_, {make_account("A", "a.example", 110, "ann", "pass-a"),
                           make_account("B", "b.example", 110, "bob", "pass-b")});
    AccountPasswords passwords{QString::fromLatin1(SERVICE)};
    Settings *settings = load_file(path_);
    passwords.load(settings);
    ASSERT_TRUE(passwords.save(path_.c_str(), settings, program_context()));
    ASSERT_EQ(keyring_lookup("bob@b.example:110"), "pass-b");

    // As the Options dialog does it: the edited account replaces the old one.
    ASSERT_EQ(list_replace(settings->accounts, 0,
                           make_account("A, renamed", "a.example", 110, "ann", "pass-a")),
              1);
    auto *deleted = static_cast<Account *>(list_get(settings->accounts, 1));
    ASSERT_EQ(list_remove(settings->accounts, 1), 1);
    account_destroy(deleted);
    ASSERT_TRUE(passwords.save(path_.c_str(), settings, program_context()));
    settings_destroy(settings);

    EXPECT_EQ(keyring_lookup("bob@b.example:110"), "");
    EXPECT_EQ(keyring_lookup("ann@a.example:110"), "pass-a");
    AccountPasswords restarted{QString::fromLatin1(SERVICE)};
    Settings *again = load_file(path_);
    restarted.load(again);
    ASSERT_EQ(list_count(again->accounts), 1);
    EXPECT_STREQ(account_at(again, 0)->description, "A, renamed");
    EXPECT_STREQ(account_at(again, 0)->password, "pass-a");
    settings_destroy(again);
}

// Each entry is labelled with its account, not with the service name shared by all, so two
// accounts on one server are told apart in the keyring's own tools; a renamed account's
// entry follows, in this run and in the next.
TEST_F(KeyringTest, EntriesAreLabelledWithTheirAccount)
{
    write_old_file(path_, {make_account("Home", "127.0.0.1", 110, "ann", "pass-a"),
                           make_account("Work", "127.0.0.1", 110, "bob", "pass-b")});
    AccountPasswords passwords{QString::fromLatin1(SERVICE)};
    Settings *settings = load_file(path_);
    passwords.load(settings);
    ASSERT_TRUE(passwords.save(path_.c_str(), settings, program_context()));
    EXPECT_EQ(keyring_label("ann@127.0.0.1:110"), "Varnok Email Checker: Home (ann@127.0.0.1:110)");
    EXPECT_EQ(keyring_label("bob@127.0.0.1:110"), "Varnok Email Checker: Work (bob@127.0.0.1:110)");

    ASSERT_EQ(list_replace(settings->accounts, 0,
                           make_account("Home, renamed", "127.0.0.1", 110, "ann", "pass-a")),
              1);
    ASSERT_TRUE(passwords.save(path_.c_str(), settings, program_context()));
    settings_destroy(settings);
    EXPECT_EQ(keyring_label("ann@127.0.0.1:110"),
              "Varnok Email Checker: Home, renamed (ann@127.0.0.1:110)");

    // Renamed in another run, whose save writes no password.
    Settings *again = load_file(path_);
    AccountPasswords restarted{QString::fromLatin1(SERVICE)};
    restarted.load(again);
    ASSERT_EQ(
        list_replace(again->accounts, 1, make_account("Office", "127.0.0.1", 110, "bob", "pass-b")),
        1);
    ASSERT_TRUE(restarted.save(path_.c_str(), again, program_context()));
    settings_destroy(again);
    EXPECT_EQ(keyring_label("bob@127.0.0.1:110"),
              "Varnok Email Checker: Office (bob@127.0.0.1:110)");
}

// A password whose keyring entry is gone (or cannot be read) stays recorded as in the
// keyring: a save neither loses the record nor writes an empty password anywhere.
TEST_F(KeyringTest, UnreadablePasswordIsNeitherLostNorOverwritten)
{
    write_old_file(path_, {make_account("C", "c.example", 110, "cat", "pass-c")});
    {
        AccountPasswords passwords{QString::fromLatin1(SERVICE)};
        Settings *settings = load_file(path_);
        ASSERT_TRUE(passwords.save(path_.c_str(), settings, program_context()));
        settings_destroy(settings);
    }
    std::string ignored;
    ASSERT_EQ(session->run({SECRET_TOOL, "clear", "server", SERVICE, "user", "cat@c.example:110"},
                           "", &ignored),
              0);
    AccountPasswords passwords{QString::fromLatin1(SERVICE)};
    Settings *settings = load_file(path_);
    passwords.load(settings);
    EXPECT_TRUE(AccountPasswords::password_missing(account_at(settings, 0)));
    // With a password command nothing is missing: the command gives it at each sign-in.
    auto *first = static_cast<Account *>(list_get(settings->accounts, 0));
    snprintf(first->password_command, PASSWORD_COMMAND_SIZE, "pass show cat");
    EXPECT_FALSE(AccountPasswords::password_missing(first));
    first->password_command[0] = '\0';
    ASSERT_TRUE(passwords.save(path_.c_str(), settings, program_context()));
    settings_destroy(settings);
    Settings *again = load_file(path_);
    EXPECT_EQ(account_at(again, 0)->password_in_keyring, 1);
    settings_destroy(again);
    EXPECT_EQ(keyring_lookup("cat@c.example:110"), "");
}

// The exit of a signal or of the session's end writes nothing to the keyring: a password that
// is there stays there, one in the file stays in the file.
TEST_F(KeyringTest, ExitForTheSystemLeavesTheKeyringAlone)
{
    write_old_file(path_, {make_account("E", "e.example", 110, "eve", "pass-e")});
    {
        AccountPasswords passwords{QString::fromLatin1(SERVICE)};
        Settings *settings = load_file(path_);
        ASSERT_TRUE(passwords.save(path_.c_str(), settings, program_context()));
        settings_destroy(settings);
    }
    ASSERT_EQ(keyring_lookup("eve@e.example:110"), "pass-e");
    AccountPasswords passwords{QString::fromLatin1(SERVICE)};
    Settings *settings = load_file(path_);
    passwords.load(settings);
    ASSERT_STREQ(account_at(settings, 0)->password, "pass-e");
    list_append(settings->accounts, make_account("F", "f.example", 110, "fay", "pass-f"));
    SecretServiceCalls calls(folder_.path());
    ASSERT_TRUE(calls.ready());
    passwords.keep_keyring_as_is();
    ASSERT_TRUE(passwords.save(path_.c_str(), settings, program_context()));
    settings_destroy(settings);
    EXPECT_EQ(calls.count("CreateItem"), 0);
    EXPECT_EQ(calls.count("Delete"), 0);
    Settings *again = load_file(path_);
    EXPECT_EQ(account_at(again, 0)->password_in_keyring, 1);
    EXPECT_STREQ(account_at(again, 0)->password, "");
    EXPECT_EQ(account_at(again, 1)->password_in_keyring, 0);
    EXPECT_STREQ(account_at(again, 1)->password, "pass-f");
    settings_destroy(again);
    EXPECT_EQ(keyring_lookup("eve@e.example:110"), "pass-e");
    EXPECT_EQ(keyring_lookup("fay@f.example:110"), "");
}

// A keyring that answers but cannot store (its collection locked) is asked once: the save of
// fifty accounts costs what one refused write costs, and every password stays in the file.
// Locks the keyring for good, so it comes last.
TEST_F(KeyringTest, RefusingKeyringIsAskedOnce)
{
    std::string ignored;
    ASSERT_EQ(
        session->run({DBUS_SEND, "--session", "--print-reply", "--dest=org.freedesktop.secrets",
                      "/org/freedesktop/secrets", "org.freedesktop.Secret.Service.Lock",
                      "array:objpath:/org/freedesktop/secrets/collection/login"},
                     "", &ignored),
        0);
    auto save_accounts = [this](int count, int *writes_asked, long *elapsed_ms) {
        std::vector<Account *> accounts;
        for (int i = 0; i < count; i++) {
            const std::string user = "user" + std::to_string(i);
            accounts.push_back(make_account(user.c_str(), "locked.example", 110, user.c_str(),
                                            ("pass-" + user).c_str()));
        }
        write_old_file(path_, accounts);
        AccountPasswords passwords{QString::fromLatin1(SERVICE)};
        Settings *settings = load_file(path_);
        passwords.load(settings);
        SecretServiceCalls calls(folder_.path());
        ASSERT_TRUE(calls.ready());
        const auto start = std::chrono::steady_clock::now();
        ASSERT_TRUE(passwords.save(path_.c_str(), settings, program_context()));
        *elapsed_ms = long(std::chrono::duration_cast<std::chrono::milliseconds>(
                               std::chrono::steady_clock::now() - start)
                               .count());
        settings_destroy(settings);
        *writes_asked = calls.count("CreateItem");
        Settings *again = load_file(path_);
        for (int i = 0; i < count; i++) {
            EXPECT_EQ(account_at(again, i)->password_in_keyring, 0) << i;
            EXPECT_EQ(std::string(account_at(again, i)->password), "pass-user" + std::to_string(i));
        }
        settings_destroy(again);
    };
    int one_refusal = 0, fifty_accounts = 0;
    long one_ms = 0, fifty_ms = 0;
    save_accounts(1, &one_refusal, &one_ms);
    ASSERT_GT(one_refusal, 0) << "the write was not refused by the keyring";
    save_accounts(50, &fifty_accounts, &fifty_ms);
    EXPECT_EQ(fifty_accounts, one_refusal);
    // Generous for a loaded machine; each refused write took about 0.15 s.
    EXPECT_LT(fifty_ms, 4000) << "one refusal took " << one_ms << " ms";
}

// With no collection to store in, a run asks the Secret Service to make one at most once, however
// many accounts and saves come (each request can be a prompt on the user's screen), and the file
// keeps the passwords. Last of the keyring's tests: the login collection is gone afterwards.
TEST_F(KeyringTest, AMissingCollectionIsAskedForAtMostOncePerRun)
{
    std::string ignored;
    ASSERT_EQ(
        session->run({DBUS_SEND, "--session", "--print-reply", "--dest=org.freedesktop.secrets",
                      "/org/freedesktop/secrets/collection/login",
                      "org.freedesktop.Secret.Collection.Delete"},
                     "", &ignored),
        0);
    std::vector<Account *> accounts;
    for (int i = 0; i < 5; i++) {
        const std::string user = "user" + std::to_string(i);
        accounts.push_back(make_account(user.c_str(), "gone.example", 110, user.c_str(),
                                        ("pass-" + user).c_str()));
    }
    write_old_file(path_, accounts);
    SecretServiceCalls calls(folder_.path());
    ASSERT_TRUE(calls.ready());
    {
        AccountPasswords passwords{QString::fromLatin1(SERVICE)};
        Settings *settings = load_file(path_);
        passwords.load(settings);
        ASSERT_TRUE(passwords.save(path_.c_str(), settings, program_context()));
        ASSERT_TRUE(passwords.save(path_.c_str(), settings, program_context()));
        settings_destroy(settings);
    }
    const int asked = calls.count("CreateCollection");
    EXPECT_LE(asked, 1);
    Settings *again = load_file(path_);
    for (int i = 0; i < 5; i++)
        EXPECT_EQ(std::string(account_at(again, i)->password), "pass-user" + std::to_string(i));
    settings_destroy(again);
}

// No Secret Service: the file keeps the passwords, scrambled, exactly as before.
TEST(NoKeyring, TheFileKeepsThePasswords)
{
    if (session != nullptr)
        GTEST_SKIP() << "this run has a keyring";
    TempFolder folder;
    ASSERT_TRUE(folder.ok());
    std::string path = folder.path() + "/VarnokChecker.cfg";
    write_old_file(path, {make_account("D", "d.example", 110, "dan", "pass-d")});
    std::string before = file_bytes(path);

    AccountPasswords passwords{QString::fromLatin1(SERVICE)};
    EXPECT_FALSE(passwords.keyring_available());
    Settings *settings = load_file(path);
    passwords.load(settings);
    EXPECT_STREQ(account_at(settings, 0)->password, "pass-d");
    ASSERT_TRUE(passwords.save(path.c_str(), settings, program_context()));
    settings_destroy(settings);
    EXPECT_EQ(file_bytes(path), before);
}

TEST(CoreDumps, AreDisabled)
{
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        int ok = disable_core_dumps();
        rlimit limit{};
        getrlimit(RLIMIT_CORE, &limit);
        _exit(ok == 1 && limit.rlim_cur == 0 && prctl(PR_GET_DUMPABLE) == 0 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

} // namespace

int main(int argc, char **argv)
{
    testing::InitGoogleTest(&argc, argv);
    texts_unscramble();
    DesktopSession desktop;
    if (getenv("VARNOK_TEST_NO_KEYRING") != nullptr) {
        if (!desktop.start())
            return fprintf(stderr, "session: %s\n", desktop.error().c_str()), 1;
        // A bus with no Secret Service on it.
    } else {
        if (!desktop.start() || !desktop.start_keyring("keyring-test-password"))
            return fprintf(stderr, "session: %s\n", desktop.error().c_str()), 1;
        session = &desktop;
    }
    QApplication application(argc, argv);
    return RUN_ALL_TESTS();
}
