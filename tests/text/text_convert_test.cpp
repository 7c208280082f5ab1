// SPDX-License-Identifier: GPL-3.0-or-later
// The window layer's text convention: bytes to QString and back, message boxes agreeing with
// the widgets, and the header lines an entry keeps for the viewer.
#include <QApplication>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <cstring>

#include "session/message_entry.h"
#include "win/message_box.h"
#include "win/text_convert.h"

// Checks that bytes turn into text as UTF-8 when they are valid as a whole and as Latin-1
// otherwise, and that text turns back into UTF-8 within a byte limit. The same reading is then
// checked in a real message box, and the last test covers the header lines taken from a server
// reply. Qt Test runs the conversion test once for each row of its data function; the tests share
// no state.
class TextConvertTest : public QObject
{
    Q_OBJECT

  private slots:
    void bytes_to_text_data();
    void bytes_to_text();
    void text_to_bytes_keeps_characters_whole();
    void message_boxes_read_bytes_as_widgets_do();
    void entry_keeps_the_viewer_fields();
};

void TextConvertTest::bytes_to_text_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");
    QTest::newRow("ASCII") << QByteArray("pop.example.net") << QString("pop.example.net");
    QTest::newRow("UTF-8") << QByteArray("Caf\xc3\xa9 \xe2\x82\xac") << QString::fromUtf8("Café €");
    QTest::newRow("Latin-1 of an older file") << QByteArray("Caf\xe9") << QString::fromUtf8("Café");
    // The first two bytes alone would be a UTF-8 "é", but the lone E9 at the end makes the whole
    // invalid, so C3 and A9 become "Ã" and "©".
    QTest::newRow("not UTF-8 as a whole: every byte Latin-1")
        << QByteArray("\xc3\xa9 \xe9") << QString::fromUtf8("Ã© é");
    // E2 82 are the first two of the euro sign's three bytes. The incomplete character is not
    // dropped: both bytes come out as Latin-1 characters.
    QTest::newRow("a character cut at the end")
        << QByteArray("ab\xe2\x82") << QString::fromLatin1("ab\xe2\x82");
    QTest::newRow("empty") << QByteArray("") << QString();
}

void TextConvertTest::bytes_to_text()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    QCOMPARE(TextFromBytes(bytes.constData()), text);
    QCOMPARE(TextFromBytes(bytes.constData(), bytes.size()), text);
    // Nothing is lost: the bytes come back, as UTF-8 or as Latin-1.
    const QString shown = TextFromBytes(bytes.constData());
    // Either way back is enough: the euro sign has no Latin-1 byte and returns only as UTF-8,
    // while a lone E9 would return as C3 A9 in UTF-8 and needs Latin-1.
    QVERIFY(BytesFromText(shown) == bytes || shown.toLatin1() == bytes);
    QCOMPARE(TextFromBytes(nullptr), QString());
}

void TextConvertTest::text_to_bytes_keeps_characters_whole()
{
    const QString text = QString::fromUtf8("ab€");
    QCOMPARE(BytesFromText(text), QByteArray("ab\xe2\x82\xac"));
    // The limit counts bytes: "ab€" takes 1 + 1 + 3 = 5 and just fits. At 4 the euro sign would be
    // split, so it is left out whole and 2 bytes remain.
    QCOMPARE(BytesFromText(text, 5), QByteArray("ab\xe2\x82\xac"));
    QCOMPARE(BytesFromText(text, 4), QByteArray("ab"));
    QCOMPARE(BytesFromText(text, 2), QByteArray("ab"));
    QCOMPARE(BytesFromText(text, 0), QByteArray());
}

// A box shows a text as every widget does (TextFromBytes), UTF-8 or an older file's Latin-1.
void TextConvertTest::message_boxes_read_bytes_as_widgets_do()
{
    for (const char *bytes : {"Konto \"Caf\xc3\xa9 \xe2\x82\xac\"", "Konto \"Caf\xe9\""}) {
        QString caption, text;
        // Queued before the box opens, since InfoMessage returns only once the box is closed: the
        // timer fires in the box's own event loop, reads it and accepts it.
        QTimer::singleShot(0, [&] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            QVERIFY(box != nullptr);
            caption = box->windowTitle();
            text = box->text();
            box->accept();
        });
        // The caption is UTF-8 in both rounds while the text changes encoding, so each has to be
        // converted on its own.
        InfoMessage("Caf\xc3\xa9", "%s", bytes);
        QCOMPARE(caption, QString::fromUtf8("Café"));
        QCOMPARE(text, TextFromBytes(bytes));
        QVERIFY(text.contains(QString::fromUtf8("Café")));
    }
}

void TextConvertTest::entry_keeps_the_viewer_fields()
{
    // The fields come in another order than the expected one, and Content-Type is folded over two
    // lines, which must be joined with a single space.
    const char reply[] = "Received: from x\r\n"
                         "Content-Type: multipart/alternative;\r\n boundary=\"b1\"\r\n"
                         "Subject: Hi\r\n"
                         "To: =?UTF-8?Q?Anna?= <anna@example.org>\r\n"
                         "Date: Mon, 1 Jan 2024 10:00:00 +0000\r\n"
                         "\r\n"
                         "--b1\r\n.\r\n";
    MessageEntry entry{};
    entry_fill_from_headers(&entry, reply, int32_t(strlen(reply)));
    // In VIEWER_FIELDS order, unfolded, as the server sent them; the fields that are absent
    // (Content-Transfer-Encoding) left out.
    QCOMPARE(QByteArray(entry.fields), QByteArray("To: =?UTF-8?Q?Anna?= <anna@example.org>\r\n"
                                                  "Date: Mon, 1 Jan 2024 10:00:00 +0000\r\n"
                                                  "Content-Type: multipart/alternative; "
                                                  "boundary=\"b1\"\r\n"));
    entry_release_texts(&entry);
    QVERIFY(entry.fields == nullptr);

    const char bare[] = "Subject: none of them\r\n\r\n.\r\n";
    // The released entry is filled again. With no field to keep, the pointer stays null and does
    // not become an empty string.
    entry_fill_from_headers(&entry, bare, int32_t(strlen(bare)));
    QVERIFY(entry.fields == nullptr);
    entry_release_texts(&entry);
}

QTEST_MAIN(TextConvertTest)
#include "text_convert_test.moc"
