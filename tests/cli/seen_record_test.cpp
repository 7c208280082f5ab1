// SPDX-License-Identifier: GPL-3.0-or-later
// varnok-list --new against a real Dovecot when the record of seen messages is damaged, when
// two runs with --mark-seen overlap while mail arrives, and for an IMAP folder, whose record
// the background check and varnok-list share.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "base/texts.h"
#include "net/pop3_link.h"
#include "session/mail_check.h"
#include "settings/record_file.h"
#include "settings/seen_state.h"
#include "settings/settings.h"
#include "settings/settings_file.h"
#include "tests/cli/cli_run.h"
#include "tests/settings/temp_folder.h"
#include "tests/support/dovecot_server.h"

namespace {

std::string message(const std::string &subject)
{
    return ::message("Ann <ann@example.org>", subject, "Mon, 14 Dec 2026 09:30:00 +0100");
}

void write_file(const std::string &path, const std::string &bytes)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// The subjects of a TSV listing (the sixth field of each line).
std::vector<std::string> subjects_of(const std::string &tsv)
{
    std::vector<std::string> subjects;
    for (const std::string &line : split(tsv, '\n')) {
        std::vector<std::string> fields = split(line, '\t');
        subjects.push_back(fields.size() == 6 ? fields[5] : "(bad line) " + line);
    }
    return subjects;
}

class SeenRecordTest : public testing::Test
{
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder_.ok());
        texts_unscramble();
        server_.add_user("erin", "pw-erin-77");
        for (const char *subject : {"old-1", "old-2", "old-3"})
            server_.add_message("erin", message(subject));
        ASSERT_TRUE(server_.start()) << server_.error();
        settings_path_ = folder_.path() + "/VarnokChecker.cfg";
        Settings *settings = settings_create();
        list_append(settings->accounts, make_account("Work", server_.port(), "erin", "pw-erin-77"));
        const RecordContext context{PASSWORD_KEY};
        ASSERT_EQ(settings_save(settings_path_.c_str(), settings, &context), 1);
        settings_destroy(settings);
        record_ = folder_.path() + "/state/varnok-checker/" +
                  seen_state_file_name("127.0.0.1", uint16_t(server_.port()), "erin");
    }

    struct Started
    {
        pid_t pid;
        int out_fd;
        int err_fd;
    };

    Started start(std::vector<std::string> args) const
    {
        args.insert(args.begin(), {"--settings", settings_path_, "--format", "tsv"});
        Started child{-1, -1, -1};
        child.pid = VarnokList(folder_.path()).start(args, &child.out_fd, &child.err_fd);
        return child;
    }

    ProgramRun list(const std::vector<std::string> &args) const
    {
        Started child = start(args);
        return child.pid < 0 ? ProgramRun{} : finish(child.pid, child.out_fd, child.err_fd);
    }

    TempFolder folder_;
    DovecotServer server_;
    std::string settings_path_;
    std::string record_;
};

TEST_F(SeenRecordTest, DamagedRecordIsToldAndIsANewBaseline)
{
    ProgramRun first = list({"--new", "--mark-seen"});
    ASSERT_EQ(first.status, 0) << first.err;
    const std::string good = file_bytes(record_);
    ASSERT_EQ(good.rfind("varnok-seen 1\nuidl 3\n", 0), 0u) << good;

    const struct
    {
        const char *name;
        std::string bytes;
    } cases[] = {
        {"cut", good.substr(0, good.size() - 5)},
        {"empty", ""},
        {"oversized", "varnok-seen 1\nuidl 3\n" + std::string(9 << 20, 'x')},
        {"garbage", "\x7f\x45LF\x02\x01\x01 not a record at all\n"},
        {"wrong magic", "varnok-seen 9" + good.substr(13)},
    };
    for (const auto &c : cases) {
        write_file(record_, c.bytes);
        ProgramRun run = list({"--new"});
        EXPECT_EQ(run.status, 1) << c.name << ": " << run.err;
        EXPECT_EQ(run.out, "") << c.name << ": old mail reported as new";
        EXPECT_NE(run.err.find(record_), std::string::npos) << c.name << ": " << run.err;
        EXPECT_NE(run.err.find("damaged"), std::string::npos) << c.name << ": " << run.err;
        EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << c.name << ": one line\n" << run.err;
    }

    // --mark-seen puts a whole record in its place; after it only fresh mail is new.
    ProgramRun baseline = list({"--new", "--mark-seen"});
    EXPECT_EQ(baseline.status, 1) << baseline.err;
    EXPECT_EQ(baseline.out, "");
    EXPECT_EQ(file_bytes(record_), good);
    ASSERT_TRUE(server_.add_message("erin", message("fresh")));
    ProgramRun fresh = list({"--new"});
    EXPECT_EQ(fresh.status, 0) << fresh.err;
    EXPECT_EQ(subjects_of(fresh.out), std::vector<std::string>{"fresh"});
    EXPECT_EQ(fresh.err, "");
}

// The IMAP folder's record holds UIDVALIDITY and UIDs: what one run or a background check
// recorded is not new to the next, a record of another numbering or a damaged one is a new
// baseline, and nothing is marked as read on the server.
TEST_F(SeenRecordTest, ImapFolderTellsNewMailByItsUids)
{
    Settings *settings = settings_create();
    Account *imap = make_account("Imap", server_.imap_port(), "erin", "pw-erin-77");
    imap->protocol = PROTOCOL_IMAP;
    list_append(settings->accounts, imap);
    settings_path_ = folder_.path() + "/Imap.cfg";
    const RecordContext context{PASSWORD_KEY};
    ASSERT_EQ(settings_save(settings_path_.c_str(), settings, &context), 1);
    record_ = folder_.path() + "/state/varnok-checker/" +
              seen_state_file_name("127.0.0.1", uint16_t(server_.imap_port()), "erin");
    auto count_new = [&]() { return list({"--count", "--new"}); };

    // No record yet: everything is new, and nothing is written without --mark-seen.
    ProgramRun first = list({"--new"});
    ASSERT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(subjects_of(first.out), (std::vector<std::string>{"old-1", "old-2", "old-3"}));
    EXPECT_EQ(file_bytes(record_), "");
    ProgramRun marked = list({"--new", "--mark-seen"});
    ASSERT_EQ(marked.status, 0) << marked.err;
    EXPECT_EQ(subjects_of(marked.out).size(), 3u) << marked.out;
    ProgramRun none = count_new();
    EXPECT_EQ(none.status, 1) << none.err;
    EXPECT_EQ(none.out, "0\n");

    ASSERT_TRUE(server_.add_message("erin", message("fresh-1")));
    ProgramRun fresh = list({"--new"});
    EXPECT_EQ(fresh.status, 0) << fresh.err;
    EXPECT_EQ(subjects_of(fresh.out), std::vector<std::string>{"fresh-1"});
    EXPECT_EQ(count_new().out, "1\n");
    EXPECT_EQ(count_new().out, "1\n") << "--new alone changed the record";

    // The background check records the folder as varnok-list does: after it nothing is new.
    MailCheckOptions options{folder_.path() + "/state/varnok-checker", true, 10000, nullptr,
                             nullptr};
    Pop3Link link{};
    link.attempts = 1;
    link.connect_timeout_ms = link.server_timeout_ms = 10000;
    MailCheckResult result{};
    ASSERT_EQ(mail_check(imap, &options, &link, &result), MAIL_CHECK_OK) << link.error.detail;
    EXPECT_EQ(result.new_count, 1);
    EXPECT_EQ(count_new().out, "0\n");
    ASSERT_TRUE(server_.add_message("erin", message("fresh-2")));
    EXPECT_EQ(subjects_of(list({"--new"}).out), std::vector<std::string>{"fresh-2"});
    settings_destroy(settings);

    // A record of another numbering names other messages; a damaged one can be trusted with
    // nothing. Either is told on one line and nothing is new until --mark-seen replaces it.
    const struct
    {
        const char *name;
        std::string bytes;
        const char *told;
    } cases[] = {
        {"renumbered", "varnok-seen 1\nuidl 2\n1.1\n1.2\nend\n", "renumbered"},
        {"damaged", "varnok-seen 9\nnot a record\n", "damaged"},
    };
    for (const auto &c : cases) {
        write_file(record_, c.bytes);
        ProgramRun run = list({"--new"});
        EXPECT_EQ(run.status, 1) << c.name << ": " << run.err;
        EXPECT_EQ(run.out, "") << c.name << ": old mail reported as new";
        EXPECT_NE(run.err.find(c.told), std::string::npos) << c.name << ": " << run.err;
        EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << c.name << ": one line\n" << run.err;
        ProgramRun baseline = list({"--new", "--mark-seen"});
        EXPECT_EQ(baseline.out, "") << c.name;
        ASSERT_TRUE(server_.add_message("erin", message(std::string("after-") + c.name)));
        ProgramRun after = list({"--new"});
        EXPECT_EQ(subjects_of(after.out), std::vector<std::string>{std::string("after-") + c.name})
            << c.name << ": " << after.err;
    }
    for (const std::string &name : server_.message_files("erin"))
        EXPECT_EQ(name.find(":2,S"), std::string::npos) << name << " was marked as read";
}

TEST_F(SeenRecordTest, OverlappingRunsReportEachMessageOnce)
{
    // Unlocked, the runs overlap between read and write in a few rounds of thirty only.
    constexpr int ROUNDS = 30;
    std::map<std::string, int> reported;
    std::vector<std::string> delivered = {"old-1", "old-2", "old-3"};
    auto deliver = [&](int round, int i) {
        std::string subject = "r" + std::to_string(round) + "-" + std::to_string(i);
        ASSERT_TRUE(server_.add_message("erin", message(subject)));
        delivered.push_back(subject);
    };
    for (int round = 0; round < ROUNDS; round++) {
        if (round > 0) {
            deliver(round, 0);
            deliver(round, 1);
        }
        Started a = start({"--new", "--mark-seen"});
        Started b = start({"--new", "--mark-seen"});
        ASSERT_GT(a.pid, 0);
        ASSERT_GT(b.pid, 0);
        deliver(round, 2); // while they run
        for (const Started &child : {a, b}) {
            ProgramRun run = finish(child.pid, child.out_fd, child.err_fd);
            ASSERT_TRUE(run.status == 0 || run.status == 1) << run.status << " " << run.err;
            for (const std::string &subject : subjects_of(run.out))
                reported[subject]++;
        }
    }
    ProgramRun last = list({"--new", "--mark-seen"});
    ASSERT_TRUE(last.status == 0 || last.status == 1) << last.err;
    for (const std::string &subject : subjects_of(last.out))
        reported[subject]++;

    for (const std::string &subject : delivered)
        EXPECT_EQ(reported[subject], 1) << subject;
    EXPECT_EQ(reported.size(), delivered.size());
}

} // namespace
