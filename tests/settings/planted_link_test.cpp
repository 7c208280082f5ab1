// SPDX-License-Identifier: GPL-3.0-or-later
// Files the program writes outside the settings file, with a symbolic link planted at their
// names by someone else: the save replaces the link with a file of its own and leaves what the
// link led to as it was. Also that the window-state text reads back through QSettings.
#include <QHeaderView>
#include <QMainWindow>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "app/autostart.h"
#include "app/ini_text.h"
#include "app/window_state.h"
#include "base/small_file.h"

namespace {

// Text QSettings reads without complaint, so that a save through the link would go ahead.
constexpr char VICTIM_TEXT[] = "[notes]\nkept=the victim's own\n";

std::string file_text(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

bool is_regular_file(const std::string &path)
{
    struct stat info
    {
    };
    return lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

} // namespace

class PlantedLinkTest : public QObject
{
    Q_OBJECT

  private slots:
    void init();
    void WindowStateReplacesTheLink();
    void AutostartReplacesTheLink_data();
    void AutostartReplacesTheLink();
    void ByteArraysReadBack_data();
    void ByteArraysReadBack();

  private:
    // A file of the "victim" outside the program's folders, and a link to it at `at`.
    std::string PlantLink(const std::string &at, const std::string &victim_text);

    QTemporaryDir home_;
    std::string victim_;
};

void PlantedLinkTest::init()
{
    QVERIFY(home_.isValid());
    const std::string home = home_.path().toStdString();
    qputenv("HOME", home_.path().toUtf8());
    qputenv("XDG_STATE_HOME", (home_.path() + "/state").toUtf8());
    qputenv("XDG_CONFIG_HOME", (home_.path() + "/config").toUtf8());
    victim_ = home + "/victim.txt";
}

std::string PlantedLinkTest::PlantLink(const std::string &at, const std::string &victim_text)
{
    std::ofstream(victim_, std::ios::binary | std::ios::trunc) << victim_text;
    const std::string folder = at.substr(0, at.rfind('/'));
    if (!small_file_make_folders(folder.c_str()))
        return "";
    unlink(at.c_str());
    if (symlink(victim_.c_str(), at.c_str()) != 0)
        return "";
    return at;
}

void PlantedLinkTest::WindowStateReplacesTheLink()
{
    const QString path = WindowStatePath();
    QVERIFY(!path.isEmpty());
    QVERIFY(!PlantLink(path.toStdString(), VICTIM_TEXT).empty());

    QMainWindow window;
    QTreeWidget list(&window);
    list.setColumnCount(5);
    list.header()->resizeSection(1, 177);
    window.setCentralWidget(&list);
    window.resize(640, 300);
    QVERIFY(SaveWindowState(path, &window, &list));
    QCOMPARE(file_text(victim_), std::string(VICTIM_TEXT));
    QVERIFY(is_regular_file(path.toStdString()));
    struct stat info
    {
    };
    QCOMPARE(stat(path.toLocal8Bit().constData(), &info), 0);
    QCOMPARE(int(info.st_mode & 0777), 0600);

    // What was saved reads back as before: by QSettings, and into a fresh window.
    QSettings state(path, QSettings::IniFormat);
    QCOMPARE(state.value(QStringLiteral("main/geometry")).toByteArray(), window.saveGeometry());
    QCOMPARE(state.value(QStringLiteral("main/columns")).toByteArray(), list.header()->saveState());
    QMainWindow again;
    QTreeWidget again_list(&again);
    again_list.setColumnCount(5);
    QVERIFY(RestoreWindowState(path, &again, &again_list));
    QCOMPARE(again_list.header()->sectionSize(1), 177);
}

void PlantedLinkTest::AutostartReplacesTheLink_data()
{
    QTest::addColumn<bool>("victim_holds_the_entry");
    QTest::newRow("link to another text") << false;
    // The same text through a link is still not the program's own file.
    QTest::newRow("link to the entry's own text") << true;
}

void PlantedLinkTest::AutostartReplacesTheLink()
{
    QFETCH(bool, victim_holds_the_entry);
    const std::string program = "/usr/bin/varnok-checker";
    const std::string entry = autostart_entry_text(program);
    const std::string victim_text = victim_holds_the_entry ? entry : std::string(VICTIM_TEXT);
    const std::string path = autostart_entry_path();
    QVERIFY(!PlantLink(path, victim_text).empty());
    QVERIFY(autostart_apply(true, program));
    QCOMPARE(file_text(victim_), victim_text);
    QVERIFY(is_regular_file(path));
    QCOMPARE(file_text(path), entry);
}

void PlantedLinkTest::ByteArraysReadBack_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QByteArray every_byte;
    for (int i = 0; i < 256; i++)
        every_byte += char(i);
    QTest::newRow("every byte") << every_byte;
    QTest::newRow("hex digits after escapes") << QByteArray("\x01"
                                                            "a\x7f"
                                                            "F\0"
                                                            "9",
                                                            6);
    QTest::newRow("list and key separators") << QByteArray("a,b;c=d");
    QTest::newRow("quote and backslash") << QByteArray("\"\\\\x41\"");
    QTest::newRow("spaces at the ends") << QByteArray("  inner  ");
    QTest::newRow("empty") << QByteArray();
}

void PlantedLinkTest::ByteArraysReadBack()
{
    QFETCH(QByteArray, bytes);
    const QString path = home_.path() + "/read-back.ini";
    const QByteArray text = "[main]\n" + IniByteArrayLine("value", bytes);
    std::ofstream(path.toStdString(), std::ios::binary | std::ios::trunc) << text.toStdString();
    QSettings read(path, QSettings::IniFormat);
    QCOMPARE(read.value(QStringLiteral("main/value")).toByteArray(), bytes);
}

QTEST_MAIN(PlantedLinkTest)
#include "planted_link_test.moc"
