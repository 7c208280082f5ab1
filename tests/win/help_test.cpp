// SPDX-License-Identifier: GPL-3.0-or-later
// The help viewer: which page each command opens, one window reused, and the not-found page.
#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextBrowser>
#include <QtTest>

#include <string>

#include "base/texts.h"
#include "win/exe_path.h"
#include "win/help.h"
#include "win/help_viewer.h"

// Drives the help viewer through ShowHelp and inspects the window that HelpViewerWindow hands
// back: its anchor, title, scroll position and link history. initTestCase copies the help file
// into a temporary folder and points the program path and the help path at it, and the other tests
// build on that state. The viewer stays open from one test to the next, so a test may find it
// scrolled to another topic; cleanupTestCase closes it. Scroll positions are checked with the QTRY
// macros, which keep processing events until the view has settled or time runs out.
class HelpTest : public QObject
{
    Q_OBJECT

  private slots:
    void initTestCase()
    {
        // Comes before the first text_of call below, which supplies the name the copy is given.
        texts_unscramble();
        QVERIFY(dir.isValid());
        // The help file as the build puts it beside the program.
        QVERIFY(QFile::copy(QStringLiteral(VARNOK_HELP_SOURCE),
                            dir.filePath(QString::fromLocal8Bit(text_of(TEXT_HELP_FILE_NAME)))));
        // No file called varnok is created: just the folder part counts, as the HelpPath check
        // below shows. The string is a member because MissingFileShowsNotFoundPage needs it to
        // come back to this folder.
        exe = (dir.filePath(QStringLiteral("varnok"))).toStdString();
        SetExePathOverride(exe.c_str());
        SetHelpPath(text_of(TEXT_HELP_FILE_NAME));
        QCOMPARE(QString::fromStdString(HelpPath()),
                 dir.filePath(QStringLiteral("VarnokChecker.html")));
    }

    void cleanupTestCase()
    {
        CloseHelpViewer();
        QVERIFY(HelpViewerWindow() == nullptr);
        SetExePathOverride(nullptr);
    }

    // Qt Test runs OpensAtThePage once per row, in this order. Commands 1 and 2 have named
    // anchors, the others use "context-" and their number. The contents page comes again at the
    // end, so the viewer must also find its way back from a later topic.
    void OpensAtThePage_data()
    {
        QTest::addColumn<int>("command");
        QTest::addColumn<QString>("anchor");
        QTest::addColumn<QString>("heading");
        QTest::newRow("contents") << 1 << "contents"
                                  << "Varnok Email Checker Help";
        QTest::newRow("help on help") << 2 << "helponhelp"
                                      << "How to use this help";
        QTest::newRow("main window") << 10 << "context-10"
                                     << "The main window";
        QTest::newRow("options") << 1300 << "context-1300"
                                 << "Options";
        QTest::newRow("about box") << 1401 << "context-1401"
                                   << "The About box";
        QTest::newRow("contents again") << 1 << "contents"
                                        << "Varnok Email Checker Help";
    }

    void OpensAtThePage()
    {
        QFETCH(int, command);
        QFETCH(QString, anchor);
        QFETCH(QString, heading);
        // Null if no viewer is open yet; otherwise the same window must be used again.
        THelpViewer *before = HelpViewerWindow();
        QCOMPARE(ShowHelp(nullptr, command), 1);
        THelpViewer *viewer = HelpViewerWindow();
        QVERIFY(viewer != nullptr);
        if (before != nullptr)
            QCOMPARE(viewer, before);
        QVERIFY(viewer->isVisible());
        QVERIFY(!viewer->isModal());
        QVERIFY(!viewer->ShowsNotFound());
        QCOMPARE(viewer->CurrentAnchor(), anchor);
        QCOMPARE(viewer->windowTitle(), QStringLiteral("Varnok Email Checker Help"));
        // The topic's heading is the first thing in view.
        QTRY_COMPARE(TopLine(viewer->Browser()), heading);
    }

    void TopicsAreDistinctPlaces()
    {
        QCOMPARE(ShowHelp(nullptr, 1300), 1);
        QTextBrowser *browser = HelpViewerWindow()->Browser();
        // The options topic must lie more than one viewport height down. Its offset then serves as
        // the mark that the About box has to pass.
        QTRY_VERIFY(browser->verticalScrollBar()->value() > browser->viewport()->height());
        int options = browser->verticalScrollBar()->value();
        QCOMPARE(ShowHelp(nullptr, 1401), 1);
        QTRY_VERIFY(browser->verticalScrollBar()->value() > options);
        QCOMPARE(ShowHelp(nullptr, 1), 1);
        // Back at the contents, the offset must be under a quarter of the viewport: below 100 for
        // a height of 400.
        QTRY_VERIFY(browser->verticalScrollBar()->value() < browser->viewport()->height() / 4);
    }

    void MissingFileShowsNotFoundPage()
    {
        QString missing = dir.filePath(QStringLiteral("missing/VarnokChecker.html"));
        std::string gone = dir.filePath(QStringLiteral("elsewhere/varnok")).toStdString();
        SetExePathOverride(gone.c_str());
        SetHelpPath("VarnokChecker.html");
        // The result is 1 here too, so it does not tell a missing file from a shown topic;
        // ShowsNotFound does.
        QCOMPARE(ShowHelp(nullptr, 10), 1);
        THelpViewer *viewer = HelpViewerWindow();
        QVERIFY(viewer->ShowsNotFound());
        QString text = viewer->Browser()->toPlainText();
        QVERIFY2(text.startsWith(QStringLiteral("Help file not found")), qPrintable(text));
        QVERIFY(text.contains(dir.filePath(QStringLiteral("elsewhere/VarnokChecker.html"))));

        // Once the file is there again, help works again in the same window.
        SetExePathOverride(exe.c_str());
        SetHelpPath("VarnokChecker.html");
        QCOMPARE(ShowHelp(nullptr, 1401), 1);
        QCOMPARE(HelpViewerWindow(), viewer);
        QVERIFY(!viewer->ShowsNotFound());
        QTRY_COMPARE(TopLine(viewer->Browser()), QStringLiteral("The About box"));
    }

    void LinksInsideTheFileWork()
    {
        QCOMPARE(ShowHelp(nullptr, 1), 1);
        QTextBrowser *browser = HelpViewerWindow()->Browser();
        // What a click on a link of the contents does.
        browser->setSource(QUrl(QStringLiteral("#context-1300")));
        QTRY_COMPARE(TopLine(browser), QStringLiteral("Options"));
        browser->setSource(QUrl(QStringLiteral("#helponhelp")));
        QTRY_COMPARE(TopLine(browser), QStringLiteral("How to use this help"));
        // The two links have added to the history, so the first step back leads from "How to use
        // this help" to "Options" and the second to the contents.
        QVERIFY(browser->isBackwardAvailable());
        browser->backward();
        QTRY_COMPARE(TopLine(browser), QStringLiteral("Options"));
        browser->backward();
        QTRY_COMPARE(TopLine(browser), QStringLiteral("Varnok Email Checker Help"));
    }

  private:
    // The text of the first block whose top is in view.
    static QString TopLine(QTextBrowser *browser)
    {
        // The scroll value is the document's y coordinate at the upper edge of the viewport, so it
        // can be compared with block positions directly.
        int top = browser->verticalScrollBar()->value();
        QAbstractTextDocumentLayout *layout = browser->document()->documentLayout();
        for (QTextBlock block = browser->document()->begin(); block.isValid();
             block = block.next()) {
            // One pixel of slack absorbs fractional block positions: a block at 499.5 still counts
            // when the scroll value is 500. Empty blocks are passed over, so spacing cannot hide a
            // heading.
            if (layout->blockBoundingRect(block).top() >= top - 1 && !block.text().isEmpty())
                return block.text();
        }
        return QString();
    }

    QTemporaryDir dir;
    std::string exe;
};

QTEST_MAIN(HelpTest)
#include "help_test.moc"
