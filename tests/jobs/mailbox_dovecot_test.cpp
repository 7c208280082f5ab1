// SPDX-License-Identifier: GPL-3.0-or-later
// The mailbox jobs against a real Dovecot holding the corpus messages.
#include <QApplication>
#include <QTest>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/item_list.h"
#include "base/texts.h"
#include "jobs/mailbox_jobs.h"
#include "session/mailbox.h"
#include "session/message_entry.h"
#include "settings/settings.h"
#include "tests/jobs/job_test_support.h"
#include "tests/support/dovecot_server.h"

namespace {

// One mailbox message of the test data. The name is the file name without ".eml"; it selects a
// message in the field tests and labels failures in the listing test.
struct CorpusMessage
{
    std::string name;
    std::string bytes; // as the server holds it: every line ending in CR LF
};

// Adds a CR in front of every LF that has none, so files with either line ending come out alike:
// "a\nb\r\n" becomes "a\r\nb\r\n". A CR without an LF passes through unchanged.
std::string crlf(const std::string &bytes)
{
    std::string out;
    for (size_t i = 0; i < bytes.size(); i++) {
        // The test for index 0 has to come first: it keeps bytes[i - 1] from reading before the
        // start, and gives a leading LF its CR.
        if (bytes[i] == '\n' && (i == 0 || bytes[i - 1] != '\r'))
            out += '\r';
        out += bytes[i];
    }
    return out;
}

// Reads every .eml file of the corpus folder and returns them sorted by name. That order decides
// the message numbers, because the messages are added to the server in it.
std::vector<CorpusMessage> read_corpus()
{
    std::vector<CorpusMessage> messages;
    for (const auto &file : std::filesystem::directory_iterator(VARNOK_TEST_DATA "/corpus")) {
        if (file.path().extension() != ".eml")
            continue;
        // Binary mode keeps the stored bytes as they are, so crlf alone decides about line ends.
        std::ifstream in(file.path(), std::ios::binary);
        std::stringstream bytes;
        bytes << in.rdbuf();
        messages.push_back({file.path().stem().string(), crlf(bytes.str())});
    }
    // A directory iterator promises no order. Without the sort, an index in the corpus would still
    // match the table, but the numbers could differ from machine to machine.
    std::sort(messages.begin(), messages.end(),
              [](const CorpusMessage &a, const CorpusMessage &b) { return a.name < b.name; });
    return messages;
}

// What TOP with `lines` body lines brings after the header block, as the server sends it: the
// first lines of the body with their line ends, dot-stuffed, then the "." line.
std::string expected_body(const std::string &message, int lines)
{
    // The message must contain the blank line that ends the header. kept_whole checks this before
    // it calls here, and the listing test calls here after kept_whole has said yes.
    const size_t start = message.find("\r\n\r\n");
    std::string out;
    size_t pos = start + 4;
    // The loop stops at the end of the message too: five lines asked of a two-line body give those
    // two. With 0 lines the result is just the "." line.
    for (int i = 0; i < lines && pos < message.size(); i++) {
        size_t end = message.find("\r\n", pos);
        std::string line = message.substr(pos, end == std::string::npos ? end : end - pos);
        // A line starting with a dot gets a second one, as POP3 requires, so ".x" is expected as
        // "..x". A last line without a line end gets CR LF as well.
        out += (line.rfind('.', 0) == 0 ? "." : "") + line + "\r\n";
        pos = end == std::string::npos ? message.size() : end + 2;
    }
    return out + ".\r\n";
}

// Whether what TOP brings of this message fits the listing's buffer and holds no NUL byte:
// only then is the whole of it in the entry.
bool kept_whole(const std::string &message, int lines)
{
    const size_t start = message.find("\r\n\r\n");
    if (start == std::string::npos)
        return false;
    // The reply is rebuilt as header block, blank line and expected body, so its size includes the
    // added dots and the final "." line. One byte of the buffer stays reserved for the closing
    // NUL.
    const std::string reply = message.substr(0, start + 4) + expected_body(message, lines);
    return reply.size() <= size_t(TOP_BUFFER_SIZE - 1) && reply.find('\0') == std::string::npos;
}

// Tells whether the listing can have seen a field of this name: it searches the header block, cut
// where the buffer ends, and ignores case as mail headers do.
bool has_field_line(const std::string &message, const std::string &name)
{
    // Without a blank line find gives npos, the largest size_t, so min falls back to the buffer
    // limit.
    const size_t end = std::min(message.find("\r\n\r\n"), size_t(TOP_BUFFER_SIZE - 1));
    // The CR LF put in front lets the first header line match like the others. Searching for
    // "\r\nfrom:" also keeps "X-From:" from counting as From.
    const std::string header = "\r\n" + message.substr(0, end);
    std::string lower = header;
    std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
    std::string wanted = "\r\n" + name + ":";
    std::transform(wanted.begin(), wanted.end(), wanted.begin(), ::tolower);
    return lower.find(wanted) != std::string::npos;
}

// A std::string must not be built from a null pointer. A missing field becomes "(null)", which
// fails a comparison with a readable message.
std::string text_or_null(const char *text)
{
    return text ? text : "(null)";
}

// The index counts from 0 while message numbers start at 1. The cast relies on the table holding
// nothing but MessageEntry objects.
MessageEntry *entry_at(ItemList *table, int32_t index)
{
    return static_cast<MessageEntry *>(list_get(table, index));
}

} // namespace

// One server serves all cases, while settings, table and account are new for each. The user alice
// holds the corpus and is only read; deletions are tried on bob, so the corpus count stays valid
// whatever the order of the tests.
class MailboxDovecotTest : public QObject
{
    Q_OBJECT

  private slots:
    void initTestCase()
    {
        texts_unscramble();
        corpus_ = read_corpus();
        // A nearly empty corpus would let the listing comparisons pass while checking very little.
        QVERIFY(corpus_.size() >= 20);
        server_.add_user("alice", "secret");
        server_.add_user("bob", "hunter2");
        for (const CorpusMessage &message : corpus_)
            QVERIFY(server_.add_message("alice", message.bytes));
        // The number in each subject identifies a message even after a later session has numbered
        // the mailbox anew.
        for (int n = 1; n <= 5; n++)
            QVERIFY(server_.add_message("bob", "From: n" + std::to_string(n) +
                                                   "@x\nSubject: number " + std::to_string(n) +
                                                   "\n\nbody " + std::to_string(n) + "\n"));
        QVERIFY2(server_.start(), server_.error().c_str());
    }

    // Runs before every test function and every data row, so no entry or account change carries
    // over.
    void init()
    {
        settings_ = settings_create();
        table_ = list_create(10, 5, entry_free_hook, nullptr, nullptr);
        account_ = account_create();
        strcpy(account_->host, "127.0.0.1");
        // The cast keeps the low 16 bits: port 40000 is stored as -25536 and has to be read back
        // as unsigned.
        account_->port = static_cast<int16_t>(server_.port());
        strcpy(account_->user_name, "alice");
        strcpy(account_->password, "secret");
    }

    void cleanup()
    {
        list_destroy(table_);
        settings_destroy(settings_);
        account_destroy(account_);
    }

    // Every message is listed, the 44 KB header block and the ones after it included, with
    // LIST's size, its fields and the body lines TOP brought.
    void listing_matches_the_mailbox_data()
    {
        QTest::addColumn<int>("lines");
        QTest::newRow("headers only") << 0;
        QTest::newRow("five body lines") << 5;
    }

    void listing_matches_the_mailbox()
    {
        QFETCH(int, lines);
        settings_->lines_to_show = static_cast<int16_t>(lines);
        BoxRecorder boxes;
        const int socket = job_connect_and_list(account_, table_, settings_);
        QVERIFY2(socket >= 0, server_.log_text().c_str());
        // Closed before the checks, because a failing check returns from the function at once and
        // would leave the session open.
        job_close(socket);
        QVERIFY(boxes.boxes.empty());
        QCOMPARE(size_t(list_count(table_)), corpus_.size());
        for (size_t i = 0; i < corpus_.size(); i++) {
            const CorpusMessage &message = corpus_[i];
            const MessageEntry *entry = entry_at(table_, int32_t(i));
            const QByteArray what = QByteArray::fromStdString(message.name);
            // Message i + 1 is corpus item i, since the messages were added in corpus order.
            QVERIFY2(entry->number == int32_t(i + 1), what);
            // The server counts line ends as two bytes, which is why the corpus is converted with
            // crlf before it is compared.
            QVERIFY2(entry->size == int32_t(message.bytes.size()), what);
            QVERIFY2(entry->mark == 0, what);
            // Messages that are cut or hold a NUL skip the text comparison, but their From and
            // Subject are still checked below.
            if (kept_whole(message.bytes, lines))
                QVERIFY2(text_or_null(entry->text) == expected_body(message.bytes, lines),
                         what + ": " + text_or_null(entry->text).c_str());
            QVERIFY2((entry->from != nullptr) == has_field_line(message.bytes, "From"), what);
            QVERIFY2((entry->subject != nullptr) == has_field_line(message.bytes, "Subject"), what);
        }
    }

    // Known fields of a few messages, as the server sent them (nothing decoded).
    void fields_of_known_messages_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("subject");
        QTest::addColumn<QString>("date");
        QTest::newRow("plain") << "mail_test_14"
                               << "example@example.com"
                               << "Test"
                               << "24 4 2019 10:5:2";
        // The date parts are compared as plain numbers without leading zeros, so 12:00:00 reads
        // "12:0:0".
        QTest::newRow("address as display name") << "mail_test_19"
                                                 << "alice@example.com <bob@example.com>"
                                                 << "Test email with email address as display name"
                                                 << "1 1 2024 12:0:0";
        QTest::newRow("encoded words stay encoded") << "mail_test_12"
                                                    << "=?GB2312?B?1cXPyMn6?= <baoguan@hotmail.com>"
                                                    << "=?GB2312?B?tPq/qrj3tdjU9ta1y7C3osax?="
                                                    << "13 5 2018 12:32:22";
    }

    void fields_of_known_messages()
    {
        QFETCH(QString, name);
        QFETCH(QString, from);
        QFETCH(QString, subject);
        QFETCH(QString, date);
        BoxRecorder boxes;
        const int socket = job_connect_and_list(account_, table_, settings_);
        QVERIFY(socket >= 0);
        job_close(socket);
        const auto found = std::find_if(corpus_.begin(), corpus_.end(), [&](const auto &m) {
            return m.name == name.toStdString();
        });
        QVERIFY(found != corpus_.end());
        // The position in the sorted corpus is also the index in the table.
        const MessageEntry *entry = entry_at(table_, int32_t(found - corpus_.begin()));
        QVERIFY(entry);
        QCOMPARE(QString::fromStdString(text_or_null(entry->from)), from);
        QCOMPARE(QString::fromStdString(text_or_null(entry->subject)), subject);
        const HeaderDate &d = entry->date;
        QCOMPARE(QString("%1 %2 %3 %4:%5:%6")
                     .arg(d.day)
                     .arg(d.month)
                     .arg(d.year)
                     .arg(d.hour)
                     .arg(d.minute)
                     .arg(d.second),
                 date);
    }

    // Entries 2 and 4 of 5 deleted: 1, 3 and 5 stay at indexes 0 to 2 with their numbers,
    // and once the connection is closed the server no longer has the two.
    void deleted_messages_are_gone_after_close()
    {
        strcpy(account_->user_name, "bob");
        strcpy(account_->password, "hunter2");
        BoxRecorder boxes;
        int socket = job_connect_and_list(account_, table_, settings_);
        QVERIFY(socket >= 0);
        QCOMPARE(list_count(table_), 5);
        // Indexes 1 and 3 are messages 2 and 4.
        entry_at(table_, 1)->mark = 1;
        entry_at(table_, 3)->mark = 1;
        QCOMPARE(count_marked(table_), 2);
        QCOMPARE(job_delete_marked(socket, table_), 2);
        QCOMPARE(list_count(table_), 3);
        for (int32_t i = 0; i < 3; i++) {
            // The numbers belong to the running session and must not close up after a deletion: i
            // = 0, 1, 2 gives 1, 3, 5.
            QCOMPARE(entry_at(table_, i)->number, 2 * i + 1);
            QCOMPARE(text_or_null(entry_at(table_, i)->subject),
                     "number " + std::to_string(2 * i + 1));
        }
        // POP3 removes messages when the session ends with QUIT, so the count is taken after
        // job_close.
        job_close(socket);
        QCOMPARE(server_.message_count("bob"), 3);

        // The three remaining entries are dropped so that the next count comes from the second
        // listing alone.
        list_clear(table_);
        socket = job_connect_and_list(account_, table_, settings_);
        QVERIFY(socket >= 0);
        job_close(socket);
        QCOMPARE(list_count(table_), 3);
        // The new session numbers the mailbox from 1 again: index 1 is now message 2, whose
        // subject still says 3.
        QCOMPARE(text_or_null(entry_at(table_, 1)->subject), std::string("number 3"));
        QVERIFY(boxes.boxes.empty());
    }

  private:
    DovecotServer server_;
    std::vector<CorpusMessage> corpus_;
    // These three are made in init and destroyed in cleanup; the server and corpus above live as
    // long as the test object.
    Settings *settings_ = nullptr;
    ItemList *table_ = nullptr;
    Account *account_ = nullptr;
};

// Creates the application object and runs all the slots. The .moc include after it is needed
// because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(MailboxDovecotTest)
#include "mailbox_dovecot_test.moc"
