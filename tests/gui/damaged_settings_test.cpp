// SPDX-License-Identifier: GPL-3.0-or-later
// A damaged settings file at start-up, through the real main window: the user is told once, at
// the first activation, how many accounts could be read and where the copy of the file is; the
// program goes on with what it read; at exit the settings are written and the copy stays.
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <cstdio>
#include <dirent.h>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "app/TFMain.h"
#include "base/item_list.h"
#include "base/texts.h"
#include "settings/settings.h"
#include "settings/settings_file.h"
#include "win/exe_path.h"
#include "win/message_box.h"

namespace {

constexpr int WAIT_MS = 15000;

std::vector<std::string> Boxes;

int AnswerBox(uint16_t, const char *, const char *text, void *)
{
    Boxes.push_back(text);
    return IDOK;
}

std::string read_bytes(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_bytes(const std::string &path, const std::string &bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The names in `folder` that begin with `prefix`.
std::vector<std::string> names_with(const std::string &folder, const std::string &prefix)
{
    std::vector<std::string> names;
    if (DIR *dir = opendir(folder.c_str())) {
        while (dirent *entry = readdir(dir))
            if (std::string(entry->d_name).rfind(prefix, 0) == 0)
                names.push_back(entry->d_name);
        closedir(dir);
    }
    return names;
}

} // namespace

class DamagedSettingsTest : public QObject
{
    Q_OBJECT

  private slots:
    void initTestCase();
    void init();
    void cleanup();

    void ACutFileIsCopiedToldAndKept();
    void AForeignFileIsCopiedBeforeTheOptionsOpen();

  private:
    std::string SettingsFile() const;
    // The bytes of a file with two accounts, "First" and "Second", as the program writes it.
    std::string TwoAccounts();
    // Starts the window and waits until its first activation has told the user.
    void Start();

    std::unique_ptr<QTemporaryDir> folder_;
    std::unique_ptr<TFMain> window_;
    QTimer closer_; // rejects every modal dialog the start-up opens
    QStringList dialogs_;
};

void DamagedSettingsTest::initTestCase()
{
    texts_unscramble();
    closer_.setInterval(20);
    connect(&closer_, &QTimer::timeout, this, [this] {
        if (QWidget *modal = QApplication::activeModalWidget()) {
            if (auto *dialog = qobject_cast<QDialog *>(modal); dialog && dialog->isVisible()) {
                dialogs_ << dialog->objectName();
                dialog->reject();
            }
        }
    });
}

void DamagedSettingsTest::init()
{
    Boxes.clear();
    dialogs_.clear();
    SetMessageBoxAnswer(AnswerBox, nullptr);
    folder_ = std::make_unique<QTemporaryDir>();
    QVERIFY(folder_->isValid());
    std::string exe = folder_->path().toStdString() + "/varnok-checker";
    SetExePathOverride(exe.c_str());
    closer_.start();
}

void DamagedSettingsTest::cleanup()
{
    closer_.stop();
    window_.reset();
    SetMessageBoxAnswer(nullptr, nullptr);
    SetExePathOverride(nullptr);
    folder_.reset();
}

std::string DamagedSettingsTest::SettingsFile() const
{
    return folder_->path().toStdString() + "/" + text_of(TEXT_SETTINGS_FILE_NAME);
}

std::string DamagedSettingsTest::TwoAccounts()
{
    Settings *settings = settings_create();
    for (const char *name : {"First", "Second"}) {
        Account *account = account_create();
        snprintf(account->description, TEXT_CAPACITY, "%s", name);
        snprintf(account->host, TEXT_CAPACITY, "%s", "127.0.0.1");
        list_append(settings->accounts, account);
    }
    settings->show_about_at_start = 0;
    const RecordContext context{PASSWORD_KEY};
    const std::string scratch = SettingsFile() + ".scratch";
    if (settings_save(scratch.c_str(), settings, &context) != SETTINGS_SAVED)
        qWarning("the scratch file could not be written");
    settings_destroy(settings);
    std::string bytes = read_bytes(scratch);
    remove(scratch.c_str());
    return bytes;
}

void DamagedSettingsTest::Start()
{
    window_ = std::make_unique<TFMain>();
    window_->show();
    QTRY_VERIFY_WITH_TIMEOUT(!Boxes.empty(), WAIT_MS);
    QTest::qWait(100); // whatever follows the box has opened by now
}

void DamagedSettingsTest::ACutFileIsCopiedToldAndKept()
{
    const std::string whole = TwoAccounts();
    // Cut inside the second account: "First" is whole, "Second" is not.
    const std::string cut = whole.substr(0, whole.find("Second") + 3);
    write_bytes(SettingsFile(), cut);
    Start();

    QCOMPARE(Boxes.size(), size_t(1));
    const std::vector<std::string> copies = names_with(
        folder_->path().toStdString(), std::string(text_of(TEXT_SETTINGS_FILE_NAME)) + ".damaged-");
    QCOMPARE(copies.size(), size_t(1));
    const std::string copy = folder_->path().toStdString() + "/" + copies[0];
    QVERIFY2(Boxes[0].find("1 account") != std::string::npos, Boxes[0].c_str());
    QVERIFY2(Boxes[0].find(copy) != std::string::npos, Boxes[0].c_str());
    // No Options dialog: an account was read. The About flag lay past the damage and keeps its
    // default.
    QTRY_COMPARE_WITH_TIMEOUT(dialogs_, QStringList({"AboutB1"}), WAIT_MS);
    QCOMPARE(window_->ui.CBAcc->count(), 1);
    QCOMPARE(window_->ui.CBAcc->itemText(0), QStringLiteral("First"));

    window_.reset(); // the program ends and writes what it has
    QCOMPARE(Boxes.size(), size_t(1));
    QCOMPARE(read_bytes(copy), cut);
    Settings *saved = settings_create();
    const RecordContext context{PASSWORD_KEY};
    QCOMPARE(settings_load(SettingsFile().c_str(), saved, &context), SETTINGS_LOADED);
    QCOMPARE(list_count(saved->accounts), 1);
    settings_destroy(saved);
}

void DamagedSettingsTest::AForeignFileIsCopiedBeforeTheOptionsOpen()
{
    std::string foreign = TwoAccounts();
    foreign[1] = 'X'; // another signature: nothing is read
    write_bytes(SettingsFile(), foreign);
    Start();

    QCOMPARE(Boxes.size(), size_t(1));
    QVERIFY2(Boxes[0].find("0 account") != std::string::npos, Boxes[0].c_str());
    // The box comes first; then the Options dialog opens, as for a first start, and the About
    // box its flag asks for.
    QTRY_COMPARE_WITH_TIMEOUT(dialogs_, QStringList({"FOptions", "AboutB1"}), WAIT_MS);
    window_.reset();
    const std::vector<std::string> copies = names_with(
        folder_->path().toStdString(), std::string(text_of(TEXT_SETTINGS_FILE_NAME)) + ".damaged-");
    QCOMPARE(copies.size(), size_t(1));
    QCOMPARE(read_bytes(folder_->path().toStdString() + "/" + copies[0]), foreign);
}

QTEST_MAIN(DamagedSettingsTest)
#include "damaged_settings_test.moc"
