// SPDX-License-Identifier: GPL-3.0-or-later
// Marks that follow their message to a new listing by its unique id: the UIDL text read into
// the table, the carrying rule, and what the user is told of it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/item_list.h"
#include "session/mailbox_state.h"
#include "session/mailbox_uids.h"
#include "session/message_entry.h"

namespace {

// One message of a listing: all are look-alikes (same size, From and Subject) unless told.
struct Message
{
    int32_t number;
    const char *uid; // "" for none
    uint8_t mark;
    const char *subject = "cron report";
};

ItemList *listing_of(const std::vector<Message> &messages)
{
    ItemList *table = list_create(10, 5, entry_free_hook, nullptr, nullptr);
    for (const Message &m : messages) {
        auto *e = static_cast<MessageEntry *>(calloc(1, sizeof(MessageEntry)));
        e->number = m.number;
        e->size = 500;
        e->from = strdup("cron@example.test");
        e->subject = strdup(m.subject);
        e->mark = m.mark;
        snprintf(e->uid, sizeof e->uid, "%s", m.uid);
        EXPECT_NE(list_append(table, e), -1);
    }
    return table;
}

MessageEntry *entry_at(ItemList *table, int32_t index)
{
    return static_cast<MessageEntry *>(list_get(table, index));
}

// The numbers of the entries marked 1.
std::vector<int32_t> marked(ItemList *table)
{
    std::vector<int32_t> numbers;
    for (int32_t i = 0; i < list_count(table); i++)
        if (entry_at(table, i)->mark == 1)
            numbers.push_back(entry_at(table, i)->number);
    return numbers;
}

struct CarryCase
{
    const char *name;
    std::vector<Message> before;
    std::vector<Message> after;
    std::vector<int32_t> marked_after;
    CarriedMarks expected;
};

TEST(CarryMarks, FollowTheUniqueIdOrAreLeft)
{
    const CarryCase cases[] = {
        // Message 1 was deleted elsewhere and one arrived: every number moved down.
        {"same ids, new numbers",
         {{1, "u1", 0}, {2, "u2", 1}, {3, "u3", 0}, {4, "u4", 1}},
         {{1, "u2", 0}, {2, "u3", 0}, {3, "u4", 0}, {4, "u5", 0}},
         {1, 3},
         {2, 0, false}},
        // The old rule (number, size, From, Subject) moved the mark to the Wednesday report.
        {"look-alikes keep apart by id",
         {{1, "a", 0}, {2, "tue", 1}, {3, "wed", 0}, {4, "b", 0}},
         {{1, "tue", 0}, {2, "wed", 0}, {3, "b", 0}, {4, "new", 0}},
         {1},
         {1, 0, false}},
        {"a marked message is gone",
         {{1, "u1", 1}, {2, "u2", 1}, {3, "u3", 1}},
         {{1, "u1", 0}, {2, "u3", 0}},
         {1, 2},
         {2, 1, false}},
        {"every message is gone", {{1, "u1", 1}, {2, "u2", 1}}, {}, {}, {0, 2, false}},
        // Servers keep the order, but a search that starts past the last match still wraps.
        {"order turned round",
         {{1, "x", 1}, {2, "y", 1}},
         {{1, "y", 0}, {2, "x", 0}},
         {1, 2},
         {2, 0, false}},
        {"no ids in the new listing",
         {{1, "u1", 1}, {2, "u2", 0}},
         {{1, "", 0}, {2, "", 0}},
         {},
         {0, 1, true}},
        {"no ids in the old listing",
         {{1, "", 1}, {2, "", 1}},
         {{1, "u1", 0}, {2, "u2", 0}},
         {},
         {0, 2, true}},
        {"nothing marked", {{1, "u1", 0}}, {{1, "u1", 0}}, {}, {0, 0, false}},
    };
    for (const CarryCase &c : cases) {
        SCOPED_TRACE(c.name);
        ItemList *before = listing_of(c.before);
        ItemList *after = listing_of(c.after);
        const CarriedMarks marks = mailbox_carry_marks(before, after);
        EXPECT_EQ(marks.carried, c.expected.carried);
        EXPECT_EQ(marks.left, c.expected.left);
        EXPECT_EQ(marks.no_ids, c.expected.no_ids);
        EXPECT_EQ(marked(after), c.marked_after);
        list_destroy(before);
        list_destroy(after);
    }
}

TEST(CarryMarks, NoteSaysWhatCameOfThem)
{
    struct
    {
        const char *name;
        CarriedMarks marks;
        const char *note;
    } cases[] = {
        {"none set", {0, 0, false}, ""},
        {"one carried", {1, 0, false}, "1 mark was carried over to the new listing."},
        {"some carried, some gone",
         {3, 2, false},
         "3 marks were carried over to the new listing. 2 marks could not be carried over: "
         "those messages are no longer on the server."},
        {"one gone",
         {0, 1, false},
         "1 mark could not be carried over: that message is no longer on the server."},
        {"no ids",
         {0, 2, true},
         "The server gives no unique message ids, so the marks could not be carried over."},
    };
    for (const auto &c : cases) {
        char note[2 * MAILBOX_STATE_TEXT_SIZE];
        mailbox_carry_note(&c.marks, note, sizeof note);
        EXPECT_STREQ(note, c.note) << c.name;
    }
}

// The UIDL text as the listing reads it, and the ids it gives a table of messages 1 to 3.
TEST(ListingUids, ReplyTextFillsEveryEntryOrNone)
{
    struct
    {
        const char *name;
        std::string text;
        int parsed; // mailbox_parse_uidl_text's result
        std::vector<std::string> ids;
    } cases[] = {
        {"whole listing", "1 a\r\n2 b\r\n3 c\r\n.\r\n", 1, {"a", "b", "c"}},
        {"blanks around the id", "1  a \r\n2 b\r\n3 c\r\n.\r\n", 1, {"a", "b", "c"}},
        {"cut inside the last line", "1 a\r\n2 b\r\n3 c", 1, {"", "", ""}},
        {"cut after the lines the table needs", "1 a\r\n2 b\r\n3 c\r\n4 d", 1, {"a", "b", "c"}},
        {"a message not named", "1 a\r\n3 c\r\n.\r\n", 1, {"", "", ""}},
        {"numbers not ascending", "2 b\r\n1 a\r\n3 c\r\n.\r\n", 0, {"", "", ""}},
        {"number above the count", "1 a\r\n2 b\r\n9 c\r\n.\r\n", 0, {"", "", ""}},
        {"id with a control byte", "1 a\r\n2 b\x01\r\n3 c\r\n.\r\n", 0, {"", "", ""}},
        {"id of 71 characters",
         "1 a\r\n2 " + std::string(71, 'x') + "\r\n3 c\r\n.\r\n",
         0,
         {"", "", ""}},
        {"empty listing", ".\r\n", 1, {"", "", ""}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        MailboxUids uids{{1, "stale"}};
        const long count = 4;
        EXPECT_EQ(mailbox_parse_uidl_text(c.text.data(), c.text.size(), count, 1, &uids), c.parsed);
        ItemList *table = listing_of({{1, "old", 0}, {2, "old", 0}, {3, "old", 0}});
        const bool filled = c.ids[0][0] != '\0';
        EXPECT_EQ(mailbox_fill_uids(table, &uids), filled ? 1 : 0);
        for (int32_t i = 0; i < 3; i++)
            EXPECT_EQ(std::string(entry_at(table, i)->uid), c.ids[size_t(i)]) << "entry " << i;
        list_destroy(table);
    }
}

// The ids below the first listed number are checked, not kept: a mailbox larger than the
// table keeps only the newest.
TEST(ListingUids, IdsBelowTheFirstNumberAreCheckedNotKept)
{
    const std::string text = "1 a\r\n2 b\r\n3 c\r\n.\r\n";
    MailboxUids uids;
    ASSERT_EQ(mailbox_parse_uidl_text(text.data(), text.size(), 3, 3, &uids), 1);
    ASSERT_EQ(uids.size(), 1u);
    EXPECT_EQ(uids[0].number, 3);
    EXPECT_STREQ(uids[0].uid, "c");
    const std::string garbled = "1 a\x01\r\n2 b\r\n3 c\r\n.\r\n";
    EXPECT_EQ(mailbox_parse_uidl_text(garbled.data(), garbled.size(), 3, 3, &uids), 0);
    EXPECT_TRUE(uids.empty());
}

// The longest id fits its entry; the text bound grows with the mailbox, far past the table.
TEST(ListingUids, LongestIdAndTextBound)
{
    const std::string id(POP3_UID_MAX, '~');
    const std::string text = "1 " + id + "\r\n.\r\n";
    MailboxUids uids;
    ASSERT_EQ(mailbox_parse_uidl_text(text.data(), text.size(), 1, 1, &uids), 1);
    ItemList *table = listing_of({{1, "", 0}});
    ASSERT_EQ(mailbox_fill_uids(table, &uids), 1);
    EXPECT_EQ(std::string(entry_at(table, 0)->uid), id);
    list_destroy(table);

    EXPECT_EQ(mailbox_uidl_text_limit(0), 3u);
    EXPECT_EQ(mailbox_uidl_text_limit(2), 2 * UIDL_LINE_BOUND + 3);
    EXPECT_EQ(mailbox_uidl_text_limit(100000), 100000 * UIDL_LINE_BOUND + 3);
    EXPECT_EQ(mailbox_uidl_text_limit(10000000), size_t(UIDL_MESSAGES_MAX) * UIDL_LINE_BOUND + 3);
    const std::string longest_line = std::to_string(UIDL_MESSAGES_MAX) + " " + id + "\r\n";
    EXPECT_LE(longest_line.size(), UIDL_LINE_BOUND);
}

} // namespace
