// SPDX-License-Identifier: GPL-3.0-or-later
// varnok-list with the hostile mailbox on a real Dovecot: in the table and TSV no sender's
// control character, override or invalid byte reaches the terminal, JSON carries the senders
// and subjects as shown (and the account's description escaped, as it stands), and waybar's
// tooltip is valid Pango markup that shows the text as it is.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/texts.h"
#include "settings/record_file.h"
#include "settings/settings.h"
#include "settings/settings_file.h"
#include "tests/hostile/hostile_mail.h"
#include "tests/settings/temp_folder.h"
#include "tests/support/child_spawn.h"
#include "tests/support/dovecot_server.h"

namespace {

// Loads one Dovecot server with the hostile table, runs varnok-list against it in each output
// format and compares what comes out with the texts the table expects. The server is shared by the
// whole suite, while each test writes its own folder and settings file naming that server's port.
// Table and TSV output are checked as they stand; JSON and waybar output first go through python3,
// which hands the decoded values back as hex. Rows are matched to table entries by index, so
// messages must be listed in the order they were added.
constexpr int RUN_TIMEOUT_MS = 30000;

// An account description in the settings file that would act on a terminal and on markup.
const char DESCRIPTION[] = "Hostile <i>& \x1b[31m";
// Only the ESC byte changes, into the three bytes of U+FFFD; the "[31m" after it is printable and
// stays.
const char DESCRIPTION_SHOWN[] = "Hostile <i>& \xEF\xBF\xBD[31m";

// An empty part between two separators is kept, but nothing follows a final separator: "a\n\nb\n"
// gives "a", "" and "b". Empty text gives no parts.
std::vector<std::string> split(const std::string &text, char separator)
{
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(text);
    while (std::getline(in, part, separator))
        parts.push_back(part);
    return parts;
}

// Takes two digits per byte, so "efbfbd" gives three bytes; an odd last digit is ignored.
std::string from_hex(const std::string &hex)
{
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
}

// Runs a python3 program over the file holding `input`; its output lines, or none when it
// failed (the input was no JSON, or no markup).
std::vector<std::string> python_lines(const std::string &program, const std::string &input,
                                      const std::string &folder)
{
    const std::string path = folder + "/input.txt";
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before python3 opens it.
    std::ofstream(path, std::ios::binary) << input;
    int status = -1;
    std::string out =
        run_tool({"/usr/bin/python3", "-c", program, path}, {"PATH=/usr/bin:/bin"}, 10000, &status);
    // A python exception ends in a non-zero status and so in no lines, which the callers' size
    // checks then report.
    return status == 0 ? split(out, '\n') : std::vector<std::string>{};
}

class HostileCli : public testing::Test
{
  protected:
    static void SetUpTestSuite()
    {
        texts_unscramble();
        server_ = new DovecotServer;
        server_->add_user("erin", "pw-erin-77");
        for (const HostileMail &mail : hostile_mails())
            ASSERT_TRUE(server_->add_message("erin", hostile_message(mail)));
        ASSERT_TRUE(server_->start()) << server_->error();
    }
    static void TearDownTestSuite()
    {
        delete server_;
        server_ = nullptr;
    }

    void SetUp() override
    {
        ASSERT_TRUE(folder_.ok());
        path_ = folder_.path() + "/VarnokChecker.cfg";
        Settings *settings = settings_create();
        Account *account = account_create();
        snprintf(account->description, TEXT_CAPACITY, "%s", DESCRIPTION);
        snprintf(account->host, TEXT_CAPACITY, "127.0.0.1");
        // The cast keeps the 16 bits but not the sign: port 40000 becomes -25536.
        account->port = int16_t(server_->port());
        snprintf(account->user_name, TEXT_CAPACITY, "erin");
        snprintf(account->password, TEXT_CAPACITY, "pw-erin-77");
        ASSERT_GE(list_append(settings->accounts, account), 0);
        const RecordContext context{PASSWORD_KEY};
        ASSERT_EQ(settings_save(path_.c_str(), settings, &context), 1);
        settings_destroy(settings);
    }

    std::string list(const std::vector<std::string> &args) const
    {
        const std::string home = folder_.path();
        std::vector<std::string> argv = {VARNOK_LIST_PROGRAM, "--settings", path_};
        argv.insert(argv.end(), args.begin(), args.end());
        int status = -1;
        // Home, config and state all point into the test's own folder, and the bus address names a
        // socket path that nothing here creates.
        std::string out =
            run_tool(argv,
                     {"HOME=" + home, "XDG_CONFIG_HOME=" + home + "/config",
                      "XDG_STATE_HOME=" + home + "/state", "PATH=/usr/local/bin:/usr/bin:/bin",
                      "DBUS_SESSION_BUS_ADDRESS=unix:path=" + home + "/no-bus"},
                     RUN_TIMEOUT_MS, &status);
        // EXPECT, because ASSERT cannot be used in a function that returns a value. The message
        // reads args[0], so args must not be empty.
        EXPECT_EQ(status, 0) << "varnok-list " << args[0];
        return out;
    }

    static DovecotServer *server_;
    TempFolder folder_;
    std::string path_;
};

DovecotServer *HostileCli::server_ = nullptr;

TEST_F(HostileCli, TableAndTsvShowNothingThatActsOnTheTerminal)
{
    const std::vector<HostileMail> &mails = hostile_mails();
    const std::string table = list({"--format", "table"});
    EXPECT_EQ(acting_character(table), "") << table;
    std::vector<std::string> lines = split(table, '\n');
    // One header line plus one line for each message; a line break let through from a subject
    // would raise the count.
    ASSERT_EQ(lines.size(), mails.size() + 1) << table;
    for (size_t i = 0; i < mails.size(); i++) {
        const std::string &line = lines[i + 1];
        const std::string &subject = mails[i].subject_shown;
        // The subject must end its line, uncut and unpadded. The size test comes first because the
        // subtraction is unsigned and would wrap on a line shorter than the subject.
        EXPECT_TRUE(line.size() >= subject.size() &&
                    line.compare(line.size() - subject.size(), subject.size(), subject) == 0)
            << mails[i].name << ": " << line;
    }

    const std::string tsv = list({"--format", "tsv"});
    // TAB is allowed here only because it separates the fields; the field count below catches one
    // that came from a message.
    EXPECT_EQ(acting_character(tsv, true), "") << tsv;
    std::vector<std::string> rows = split(tsv, '\n');
    ASSERT_EQ(rows.size(), mails.size()) << tsv;
    for (size_t i = 0; i < mails.size(); i++) {
        std::vector<std::string> fields = split(rows[i], '\t');
        // ASSERT, since fields[5] is read below. A TAB inside a sender would make seven fields.
        ASSERT_EQ(fields.size(), 6u) << mails[i].name << ": " << rows[i];
        EXPECT_EQ(fields[0], DESCRIPTION_SHOWN);
        EXPECT_EQ(fields[4], mails[i].from_shown) << mails[i].name;
        EXPECT_EQ(fields[5], mails[i].subject_shown) << mails[i].name;
    }
}

TEST_F(HostileCli, JsonCarriesTheShownText)
{
    const std::vector<HostileMail> &mails = hostile_mails();
    const std::string json = list({"--format", "json"});
    // Hex holds no space or line break, so the three values can be split apart whatever they
    // contain. Python's parser also refuses a raw control character inside a JSON string.
    std::vector<std::string> parsed =
        python_lines("import json, sys\n"
                     "for m in json.load(open(sys.argv[1], encoding='utf-8')):\n"
                     "    print(m['account'].encode().hex(), m['from'].encode().hex(),\n"
                     "          m['subject'].encode().hex())\n",
                     json, folder_.path());
    ASSERT_EQ(parsed.size(), mails.size()) << json;
    for (size_t i = 0; i < mails.size(); i++) {
        std::vector<std::string> hex = split(parsed[i], ' ');
        ASSERT_EQ(hex.size(), 3u);
        EXPECT_EQ(from_hex(hex[0]), DESCRIPTION); // JSON escapes, a reader decides
        EXPECT_EQ(from_hex(hex[1]), mails[i].from_shown) << mails[i].name;
        EXPECT_EQ(from_hex(hex[2]), mails[i].subject_shown) << mails[i].name;
    }
}

// Waybar reads "text" and "tooltip" as Pango markup: they must parse as markup (XML text) and
// show the senders and subjects as they are.
TEST_F(HostileCli, WaybarTooltipIsMarkupThatShowsTheText)
{
    const std::string bar = list({"--waybar"});
    // XML needs a single root, hence the added markup element. itertext() drops tags and decodes
    // entities: "&lt;b&gt;" comes back as "<b>", while an unescaped tag would vanish and fail the
    // searches below.
    std::vector<std::string> shown = python_lines(
        "import json, sys, xml.etree.ElementTree as ET\n"
        "bar = json.load(open(sys.argv[1], encoding='utf-8'))\n"
        "for key in ('text', 'tooltip'):\n"
        "    text = ''.join(ET.fromstring('<markup>' + bar[key] + '</markup>').itertext())\n"
        "    print(text.encode().hex())\n",
        bar, folder_.path());
    ASSERT_EQ(shown.size(), 2u) << "not JSON, or not markup: " << bar;
    EXPECT_EQ(from_hex(shown[0]), std::to_string(hostile_mails().size()));
    const std::string tooltip = from_hex(shown[1]);
    EXPECT_EQ(acting_character(tooltip), "") << tooltip;
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(tooltip.rfind(std::string(DESCRIPTION_SHOWN) + ": ", 0), 0u) << tooltip;
    // These two are picked by position: the markup and image entries must stay first and second in
    // the table.
    const HostileMail &markup = hostile_mails()[0];
    const HostileMail &image = hostile_mails()[1];
    EXPECT_NE(tooltip.find("  " + markup.from_shown + " \xE2\x80\x94 "), std::string::npos)
        << tooltip;
    EXPECT_NE(tooltip.find(image.from_shown + " \xE2\x80\x94 " + image.subject_shown + "\n"),
              std::string::npos)
        << tooltip;
}

} // namespace
