// SPDX-License-Identifier: GPL-3.0-or-later
// varnok-list as scripts and status bars run it: the built program, with a settings file of the
// test's own, against a real Dovecot (and the scripted server where a listing must stall).
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "base/texts.h"
#include "settings/record_file.h"
#include "settings/settings.h"
#include "settings/settings_file.h"
#include "tests/cli/cli_run.h"
#include "tests/settings/temp_folder.h"
#include "tests/support/dovecot_server.h"
#include "tests/support/script_server.h"

namespace {

// Runs the built varnok-list as a child process and checks its exit status and what it prints.
// Each CliTest has its own folder, a Dovecot server with two messages for erin and none for fred,
// and a settings file with a working account, an empty one and one with a wrong password. The
// server starts before the accounts are made, since they hold its port. CliSignals uses the
// scripted server instead, because it must interrupt the program while a reply is outstanding.
class CliTest : public testing::Test
{
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder_.ok());
        // PASSWORD_KEY, used below to save the settings, comes from this table and has to be
        // readable by then.
        texts_unscramble();
        path_ = folder_.path() + "/VarnokChecker.cfg";
        server_.add_user("erin", "pw-erin-77");
        server_.add_user("fred", "pw-fred-88");
        server_.add_message("erin", message("=?UTF-8?Q?J=C3=B6rg_M=C3=BCller?= <joerg@example.de>",
                                            "=?UTF-8?B?R3LDvMOfZQ==?= from the team",
                                            "Mon, 14 Dec 2026 09:30:00 +0100"));
        server_.add_message("erin", message("Ann <ann@example.org>", "Second\ttabbed \"quoted\"",
                                            "Tue, 15 Dec 2026 10:00:05 +0000"));
        ASSERT_TRUE(server_.start()) << server_.error();
        Settings *settings = settings_create();
        list_append(settings->accounts, make_account("Work", server_.port(), "erin", "pw-erin-77"));
        list_append(settings->accounts,
                    make_account("Empty", server_.port(), "fred", "pw-fred-88"));
        // The user exists but has another password, so this account reaches the server and fails
        // at log-in.
        list_append(settings->accounts, make_account("Wrong", server_.port(), "erin", "not-it-99"));
        const RecordContext context{PASSWORD_KEY};
        ASSERT_EQ(settings_save(path_.c_str(), settings, &context), 1);
        settings_destroy(settings);
    }

    // Puts the settings path first, so the tests name only the options and accounts they are
    // about.
    ProgramRun list(std::vector<std::string> args) const
    {
        args.insert(args.begin(), {"--settings", path_});
        return VarnokList(folder_.path()).run(args);
    }

    TempFolder folder_;
    std::string path_;
    DovecotServer server_;
};

TEST_F(CliTest, EveryFormatReadsBack)
{
    ProgramRun tsv = list({"--format", "tsv", "Work"});
    ASSERT_EQ(tsv.status, 0) << tsv.err;
    std::vector<std::string> rows = split(tsv.out, '\n');
    ASSERT_EQ(rows.size(), 2u) << tsv.out;
    // The size is taken from the row itself, so this pins the other five fields and leaves the
    // size open.
    EXPECT_EQ(
        split(rows[0], '\t'),
        (std::vector<std::string>{"Work", "1", split(rows[0], '\t')[2], "2026-12-14T09:30:00+01:00",
                                  "Jörg Müller <joerg@example.de>", "Grüße from the team"}));
    EXPECT_EQ(split(rows[1], '\t').size(), 6u) << "a tab in a subject must not split the record";
    // TSV turns the subject's tab into a space, while JSON below keeps it as an escape.
    EXPECT_EQ(split(rows[1], '\t')[5], "Second tabbed \"quoted\"");

    ProgramRun json = list({"--format", "json", "Work"});
    ASSERT_EQ(json.status, 0) << json.err;
    std::string parsed = parse_json(json.out, folder_.path());
    // parse_json gives an empty string when Python cannot read the text, so this is the check that
    // the output is valid JSON.
    ASSERT_NE(parsed, "") << json.out;
    EXPECT_NE(parsed.find("\"from\": \"Jörg Müller <joerg@example.de>\""), std::string::npos);
    EXPECT_NE(parsed.find("\"subject\": \"Second\\ttabbed \\\"quoted\\\"\""), std::string::npos)
        << parsed;
    EXPECT_NE(parsed.find("\"number\": 2"), std::string::npos);

    ProgramRun table = list({"--format", "table", "Work"});
    ASSERT_EQ(table.status, 0) << table.err;
    std::vector<std::string> lines = split(table.out, '\n');
    // One line of column titles and one for each message; with a single account there is no line
    // with its name.
    ASSERT_EQ(lines.size(), 3u) << table.out;
    EXPECT_EQ(lines[0].rfind("#", 0), lines[0].find('#'));
    EXPECT_NE(lines[1].find("Grüße from the team"), std::string::npos);
    // The From column starts at the same character in every row.
    EXPECT_EQ(lines[1].find("Jörg"), lines[2].find("Ann <"));

    // --all takes in the account "Wrong", so one run shows both the counts and a failure.
    ProgramRun waybar = list({"--waybar", "--all"});
    std::string bar = parse_json(waybar.out, folder_.path());
    ASSERT_NE(bar, "") << waybar.out;
    EXPECT_NE(bar.find("\"class\": \"error\""), std::string::npos) << bar; // "Wrong" fails
    // Its reason, on one line: what failed, the command and the server's words.
    EXPECT_NE(bar.find("The server refused the log-in. Check the user name and password"),
              std::string::npos)
        << bar;
    // The failed command is quoted with its argument masked, so the password does not reach the
    // status bar.
    EXPECT_NE(bar.find("(Last command: PASS xxxx; Server reply: -ERR"), std::string::npos) << bar;
    // Two from Work and none from Empty; the failed account adds nothing to the total but still
    // sets the class.
    EXPECT_NE(bar.find("\"text\": \"2\""), std::string::npos) << bar;
    EXPECT_NE(bar.find("Work: 2"), std::string::npos) << bar;
}

// TSV and JSON give dates in ISO 8601 in the sender's offset, JSON the local time beside it
// (the runs' TZ is three hours east); no date, or one that cannot be read, is empty or null.
TEST_F(CliTest, DatesAreIsoWithTheSendersOffset)
{
    // Written out by hand, because message() puts a Date line into every mail.
    ASSERT_TRUE(server_.add_message("erin", "From: Ann <ann@example.org>\r\nSubject: undated\r\n"
                                            "\r\nNo date at all.\r\n"));
    ASSERT_TRUE(server_.add_message(
        "erin", message("Ann <ann@example.org>", "unreadable", "sometime next week")));
    ASSERT_TRUE(server_.add_message(
        "erin", message("Ann <ann@example.org>", "west", "Thu, 31 Dec 2026 22:15:00 -0500")));
    ProgramRun tsv = list({"--format", "tsv", "Work"});
    ASSERT_EQ(tsv.status, 0) << tsv.err;
    std::vector<std::string> dates;
    // at() throws if a row has too few fields, where plain indexing would read past the end. The
    // two empty dates survive split because other fields follow them.
    for (const std::string &row : split(tsv.out, '\n'))
        dates.push_back(split(row, '\t').at(3));
    EXPECT_EQ(dates,
              (std::vector<std::string>{"2026-12-14T09:30:00+01:00", "2026-12-15T10:00:05+00:00",
                                        "", "", "2026-12-31T22:15:00-05:00"}));

    ProgramRun json = list({"--format", "json", "Work"});
    ASSERT_EQ(json.status, 0) << json.err;
    ASSERT_NE(parse_json(json.out, folder_.path()), "") << json.out;
    // Worked through: 09:30 at +01:00 is 08:30 UTC and so 11:30 at +03:00, while 22:15 at -05:00
    // is 03:15 UTC on the next day and so 06:15 on 1 January 2027. The raw output is searched,
    // because parse_json sorts the keys and would put "from" between the two dates.
    for (const char *expected :
         {"\"date\": \"2026-12-14T09:30:00+01:00\", \"local_date\": \"2026-12-14T11:30:00+03:00\"",
          "\"date\": null, \"local_date\": null, \"from\": \"Ann <ann@example.org>\", "
          "\"subject\": \"undated\"",
          "\"date\": null, \"local_date\": null, \"from\": \"Ann <ann@example.org>\", "
          "\"subject\": \"unreadable\"",
          "\"date\": \"2026-12-31T22:15:00-05:00\", \"local_date\": \"2027-01-01T06:15:00+03:00\""})
        EXPECT_NE(json.out.find(expected), std::string::npos) << expected << "\n" << json.out;
}

TEST_F(CliTest, NewMailBeforeAndAfterADelivery)
{
    // Lists first and records afterwards: the two messages still appear in this run, although it
    // also marks them as seen.
    ProgramRun first = list({"--new", "--mark-seen", "--format", "tsv", "Work"});
    ASSERT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(split(first.out, '\n').size(), 2u) << "no record yet: everything waiting is new";

    ProgramRun none = list({"--new", "--format", "tsv", "Work"});
    // Nothing new is status 1 with no output, which a script can tell from an error, status 2.
    EXPECT_EQ(none.status, 1) << none.err;
    EXPECT_EQ(none.out, "");

    ASSERT_TRUE(server_.add_message(
        "erin", message("Carl <carl@example.org>", "Fresh", "Wed, 16 Dec 2026 08:00:00 +0000")));
    for (int round = 0; round < 2; round++) { // without --mark-seen the record stays
        ProgramRun fresh = list({"--new", "--format", "tsv", "Work"});
        ASSERT_EQ(fresh.status, 0) << fresh.err;
        std::vector<std::string> rows = split(fresh.out, '\n');
        ASSERT_EQ(rows.size(), 1u) << fresh.out;
        EXPECT_EQ(split(rows[0], '\t')[5], "Fresh");
    }
    // --count follows the same record as the listing: 1 for the new message, not 3 for the whole
    // mailbox.
    ProgramRun counted = list({"--new", "--count", "Work"});
    EXPECT_EQ(counted.status, 0);
    EXPECT_EQ(counted.out, "1\n");
}

TEST_F(CliTest, CountExitStatuses)
{
    ProgramRun some = list({"--count", "Work"});
    EXPECT_EQ(some.status, 0) << some.err;
    EXPECT_EQ(some.out, "2\n");
    ProgramRun empty = list({"--count", "Empty"});
    EXPECT_EQ(empty.status, 1) << empty.err;
    EXPECT_EQ(empty.out, "0\n");
    // With more than one account each count gets its account's name, and a single account with
    // mail is enough for status 0.
    ProgramRun both = list({"--count", "Work", "Empty"});
    EXPECT_EQ(both.status, 0);
    EXPECT_EQ(both.out, "Work: 2\nEmpty: 0\n");
}

TEST_F(CliTest, ErrorsAreClearAndNeverShowThePassword)
{
    ProgramRun wrong = list({"Wrong"});
    EXPECT_EQ(wrong.status, 2);
    EXPECT_NE(wrong.err, "");
    // Both streams are searched together, so the password may show up in neither.
    EXPECT_EQ((wrong.out + wrong.err).find("not-it-99"), std::string::npos) << wrong.err;

    ProgramRun unknown = list({"Nowhere"});
    EXPECT_EQ(unknown.status, 2);
    EXPECT_NE(unknown.err.find("\"Nowhere\""), std::string::npos) << unknown.err;

    // A damaged file is said to be damaged and left exactly as it was.
    std::string bytes = file_bytes(path_);
    // Flips one bit of the fourth byte and leaves the length alone, so the program has to notice
    // the damage from the contents. The file stays damaged, so the runs that need it come before
    // this.
    bytes[3] ^= 0x20;
    std::ofstream(path_, std::ios::binary | std::ios::trunc) << bytes;
    ProgramRun damaged = list({"Work"});
    EXPECT_EQ(damaged.status, 2);
    EXPECT_NE(damaged.err.find("damaged"), std::string::npos) << damaged.err;
    // Compared with the damaged bytes, not the original ones: the program may neither repair nor
    // replace the file.
    EXPECT_EQ(file_bytes(path_), bytes);

    // Calls the program directly, because `list` would add the path of the existing file.
    ProgramRun missing =
        VarnokList(folder_.path()).run({"--settings", folder_.path() + "/none.cfg"});
    EXPECT_EQ(missing.status, 2);
    EXPECT_NE(missing.err.find("no settings file"), std::string::npos) << missing.err;
}

TEST_F(CliTest, ListsAnImapFolderAsItListsThePop3Mailbox)
{
    // Both accounts lead to the same mailbox of erin, one on the server's IMAP port, so any
    // difference between the listings comes from the protocol. They go into a file of their own,
    // and the one from SetUp stays untouched.
    Settings *settings = settings_create();
    list_append(settings->accounts, make_account("Pop", server_.port(), "erin", "pw-erin-77"));
    Account *imap = make_account("Imap", server_.imap_port(), "erin", "pw-erin-77");
    imap->protocol = PROTOCOL_IMAP;
    list_append(settings->accounts, imap);
    const std::string path = folder_.path() + "/Both.cfg";
    const RecordContext context{PASSWORD_KEY};
    ASSERT_EQ(settings_save(path.c_str(), settings, &context), 1);
    settings_destroy(settings);
    const VarnokList program(folder_.path());

    ProgramRun by_imap = program.run({"--settings", path, "--format", "tsv", "Imap"});
    ProgramRun by_pop3 = program.run({"--settings", path, "--format", "tsv", "Pop"});
    ASSERT_EQ(by_imap.status, 0) << by_imap.err;
    ASSERT_EQ(by_pop3.status, 0) << by_pop3.err;
    std::vector<std::string> imap_rows = split(by_imap.out, '\n');
    std::vector<std::string> pop3_rows = split(by_pop3.out, '\n');
    ASSERT_EQ(imap_rows.size(), 2u) << by_imap.out;
    ASSERT_EQ(imap_rows.size(), pop3_rows.size());
    for (size_t i = 0; i < imap_rows.size(); i++) {
        std::vector<std::string> a = split(imap_rows[i], '\t');
        std::vector<std::string> b = split(pop3_rows[i], '\t');
        ASSERT_EQ(a.size(), b.size());
        // Blanked in both rows, as the names differ by design; number, size, date, sender and
        // subject must agree.
        a[0] = b[0] = ""; // the account's name
        EXPECT_EQ(a, b);
    }
    // In a Maildir file name, S after ":2," is the Seen flag. An IMAP fetch of a message's
    // contents can set it, so this checks that listing leaves the mail unread.
    for (const std::string &name : server_.message_files("erin"))
        EXPECT_EQ(name.find(":2,S"), std::string::npos) << name;

    ProgramRun counted = program.run({"--settings", path, "--count", "Imap"});
    EXPECT_EQ(counted.out, "2\n") << counted.err;
}

// Ctrl+C in the middle of a listing ends the program at once, and the session gets its QUIT.
TEST(CliSignals, InterruptSendsQuit)
{
    TempFolder folder;
    ASSERT_TRUE(folder.ok());
    texts_unscramble();
    ScriptServer server;
    // CAPA is refused, and the next three replies answer USER, PASS and STAT. STAT reports three
    // messages, so the client goes on to list them and gets stuck at the first.
    server.send("+OK ready\r\n")
        .expect_line() // CAPA
        .send("-ERR not here\r\n")
        .expect_line()
        .send("+OK\r\n")
        .expect_line()
        .send("+OK\r\n")
        .expect_line()
        .send("+OK 3 300\r\n")
        .expect_line() // LIST 1, left unanswered
        .silent(10000);
    ASSERT_TRUE(server.start());
    std::string path = folder.path() + "/VarnokChecker.cfg";
    Settings *settings = settings_create();
    list_append(settings->accounts, make_account("Stalls", server.port(), "u", "p"));
    const RecordContext context{PASSWORD_KEY};
    ASSERT_EQ(settings_save(path.c_str(), settings, &context), 1);
    settings_destroy(settings);

    int out_fd = -1, err_fd = -1;
    // Uses start and finish separately, since run returns only after the program has ended and the
    // signal needs its pid before that.
    pid_t pid = VarnokList(folder.path()).start({"--settings", path}, &out_fd, &err_fd);
    ASSERT_GT(pid, 0);
    bool listing = false;
    // The signal must not be sent before LIST has reached the server, or it would interrupt the
    // log-in and not the listing. The wait ends after about 10 seconds.
    for (int waited = 0; !listing && waited < 10000; waited += 20) {
        for (const std::string &line : server.lines())
            listing = listing || line.rfind("LIST", 0) == 0;
        // With no descriptors to watch, poll is just a sleep of 20 ms.
        if (!listing)
            poll(nullptr, 0, 20);
    }
    ASSERT_TRUE(listing);
    kill(pid, SIGINT);
    ProgramRun run = finish(pid, out_fd, err_fd);
    // SIGINT is 2, so 130 is expected. The program has to exit by itself with that number: if the
    // signal killed it, finish would leave the status at -1.
    EXPECT_EQ(run.status, 128 + SIGINT) << run.err;
    bool quit = false;
    // The server may read the line only after the program has ended, so QUIT is looked for over up
    // to about 5 seconds and not just once.
    for (int waited = 0; !quit && waited < 5000; waited += 20) {
        for (const std::string &line : server.lines())
            quit = quit || line == "QUIT\r\n";
        if (!quit)
            poll(nullptr, 0, 20);
    }
    EXPECT_TRUE(quit);
}

} // namespace
