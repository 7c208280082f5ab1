// SPDX-License-Identifier: GPL-3.0-or-later
// The translations: every catalogue in the repository complete and faithful to the English
// (the same placeholders, at most the one mnemonic), the built German catalogue shown through
// the window layer, and the guard that keeps a printf format from meeting a translation whose
// conversions differ.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTranslator>
#include <QXmlStreamReader>

#include <algorithm>

#include "win/translation.h"

namespace {

TEST(FormatConversions, ListsEachConversionWithItsLengthModifiers)
{
    const struct
    {
        const char *format, *conversions;
    } cases[] = {
        {"no conversions", ""},   {"%d messages", "d "},
        {"100%% of %s", "s "},    {"%-5ld and %.*s at %lu%%", "ld s lu "},
        {"cut at the end %", ""}, {"%3$s", "s "},
    };
    for (const auto &c : cases)
        EXPECT_EQ(FormatConversions(c.format), QByteArray(c.conversions)) << c.format;
}

// Placeholders of a text: Qt's %1..%99 and %n, and printf's conversions, in order for printf
// (arguments are taken in order) and sorted for Qt's (a translation may move them).
QStringList placeholders(const QString &text)
{
    QStringList found;
    static const QRegularExpression qt(QStringLiteral("%(\\d{1,2}|n)"));
    for (auto match = qt.globalMatch(text); match.hasNext();)
        found << match.next().captured(0);
    std::sort(found.begin(), found.end());
    QString printf_part = text;
    printf_part.remove(qt);
    found << QString::fromLatin1(FormatConversions(printf_part.toUtf8().constData()));
    return found;
}

// The mnemonics of a text ("&&" is a plain ampersand).
int mnemonics(const QString &text)
{
    return int(text.count(QLatin1Char('&')) - 2 * text.count(QLatin1String("&&")));
}

TEST(Catalogues, EveryTextIsTranslatedWithTheSamePlaceholders)
{
    const QDir folder(QStringLiteral(VARNOK_TS_FOLDER));
    const QStringList catalogues = folder.entryList({QStringLiteral("*.ts")}, QDir::Files);
    ASSERT_FALSE(catalogues.isEmpty());
    for (const QString &name : catalogues) {
        QFile file(folder.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
        QXmlStreamReader xml(&file);
        QString context, source;
        bool plural = false;
        int messages = 0;
        while (!xml.atEnd()) {
            if (xml.readNext() != QXmlStreamReader::StartElement)
                continue;
            if (xml.name() == QLatin1String("message")) {
                plural = xml.attributes().value(QLatin1String("numerus")) == QLatin1String("yes");
            } else if (xml.name() == QLatin1String("name")) {
                context = xml.readElementText();
            } else if (xml.name() == QLatin1String("source")) {
                source = xml.readElementText();
            } else if (xml.name() == QLatin1String("translation")) {
                const QString type = xml.attributes().value(QLatin1String("type")).toString();
                QStringList forms;
                if (!plural) {
                    forms << xml.readElementText();
                } else {
                    while (xml.readNextStartElement())
                        forms << xml.readElementText();
                }
                const std::string where = name.toStdString() + " " + context.toStdString() +
                                          ": \"" + source.toStdString() + "\"";
                messages++;
                EXPECT_NE(type, QLatin1String("unfinished")) << where << " is not translated";
                EXPECT_NE(type, QLatin1String("vanished")) << where << " is no longer used";
                for (const QString &form : forms) {
                    EXPECT_FALSE(form.isEmpty()) << where;
                    EXPECT_EQ(placeholders(form), placeholders(source)) << where;
                    EXPECT_EQ(mnemonics(form), mnemonics(source)) << where;
                }
            }
        }
        EXPECT_FALSE(xml.hasError())
            << name.toStdString() << ": " << xml.errorString().toStdString();
        EXPECT_GT(messages, 100) << name.toStdString();
    }
}

TEST(Catalogues, GermanIsShownThroughTheWindowLayer)
{
    int argc = 1;
    char name[] = "translation_test";
    char *argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    QTranslator german;
    ASSERT_TRUE(german.load(QStringLiteral(VARNOK_QM_FOLDER "/varnok-checker_de.qm")));
    QCoreApplication::installTranslator(&german);

    EXPECT_EQ(ShownText("Connecting to mail server"),
              QString::fromUtf8("Verbindung zum Mailserver wird hergestellt"));
    QByteArray keep;
    EXPECT_STREQ(ShownFormat("Delete the %d marked e-mails?", &keep),
                 "Die %d markierten E-Mails löschen?");
    // The list's dates keep their form; only the month's name is German.
    EXPECT_EQ(ShownListDate("5 Mar 1999 - 9:5:7", 3), QString::fromUtf8("5 Mär 1999 - 9:5:7"));
    EXPECT_EQ(ShownListDate("20 Dec 2021 - 23:59:0", 12), QStringLiteral("20 Dez 2021 - 23:59:0"));
    EXPECT_EQ(ShownListDate("5 Nov 2026 - 6:30:0", 11), QStringLiteral("5 Nov 2026 - 6:30:0"));
    EXPECT_EQ(ShownListDate("1 Jan 2000 - 0:0:0", 13), QStringLiteral("1 Jan 2000 - 0:0:0"));
    // Untranslated texts keep their bytes, even where they are no UTF-8.
    const char latin1[] = "Konto \"Caf\xe9\"";
    EXPECT_EQ(ShownBytes(latin1, &keep), latin1);
    EXPECT_EQ(ShownFormat(latin1, &keep), latin1);
    QCoreApplication::removeTranslator(&german);
}

} // namespace
