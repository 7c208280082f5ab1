// SPDX-License-Identifier: GPL-3.0-or-later
// Renders the Options dialog (both pages) and the account editor to PNG files, for the
// pictures in docs/. Run it on a real display (for example under xvfb-run, platform xcb):
//   render_option_dialogs <output folder>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QPixmap>
#include <QSpinBox>
#include <QTabWidget>
#include <QThread>
#include <QTimer>
#include <QTreeWidget>

#include <cstdio>
#include <cstring>

#include "base/item_list.h"
#include "base/texts.h"
#include "settings/dialogs/account_editor.h"
#include "settings/dialogs/options_dialog.h"
#include "settings/settings.h"

namespace {

void add_account(Settings *settings, const char *description, const char *host)
{
    Account *account = account_create();
    std::snprintf(account->description, TEXT_CAPACITY, "%s", description);
    std::snprintf(account->host, TEXT_CAPACITY, "%s", host);
    std::snprintf(account->user_name, TEXT_CAPACITY, "%s", "jsmith");
    std::snprintf(account->password, TEXT_CAPACITY, "%s", "secret");
    if (list_append(settings->accounts, account) < 0)
        account_destroy(account);
}

bool save(QWidget *window, const QString &path)
{
    window->show();
    window->activateWindow();
    // Let the window system map and paint the window before it is grabbed.
    for (int i = 0; i < 20; i++) {
        QApplication::processEvents();
        QThread::msleep(10);
    }
    const bool saved = window->grab().save(path, "PNG");
    std::fprintf(saved ? stdout : stderr, "%s %s\n", saved ? "wrote" : "could not write",
                 qPrintable(path));
    return saved;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
        return 2;
    }
    texts_unscramble();
    const QDir out(QString::fromLocal8Bit(argv[1]));
    Settings *settings = settings_create();
    add_account(settings, "Home mailbox", "pop.example.net");
    add_account(settings, "Work", "mail.example.com");
    add_account(settings, "Mailing lists", "127.0.0.1");
    settings->lines_to_show = 20;

    bool ok = true;
    {
        TFOptions options(nullptr, settings);
        // What RunOptionsDialog shows for these settings.
        options.findChild<QLineEdit *>("EdLines")->setText("20");
        options.findChild<QCheckBox *>("CBAbout")->setChecked(settings->show_about_at_start != 0);
        options.findChild<QSpinBox *>("EdServerTimeout")
            ->setValue(settings->server_timeout_seconds);
        QTreeWidget *list = options.findChild<QTreeWidget *>("LVAcc");
        list->topLevelItem(1)->setSelected(true);
        ok = save(&options, out.filePath("options-accounts.png")) && ok;
        // Without a desktop keyring the Accounts page says where the passwords stay.
        options.ShowPasswordStorage(false);
        ok = save(&options, out.filePath("options-no-keyring.png")) && ok;
        options.findChild<QTabWidget *>("PageControl1")->setCurrentIndex(1);
        ok = save(&options, out.filePath("options-general.png")) && ok;
    }
    {
        TFAEdit editor(nullptr);
        editor.setWindowTitle(QString::fromLocal8Bit(text_of(TEXT_EDIT_ACCOUNT_CAPTION)));
        editor.findChild<QLineEdit *>("EdDesc")->setText("Home mailbox");
        editor.findChild<QLineEdit *>("EdHost")->setText("pop.example.net");
        editor.findChild<QLineEdit *>("EdUser")->setText("jsmith");
        editor.findChild<QLineEdit *>("EdPass")->setText("secret");
        // Through None, so that the editor hears of the change and hides its plaintext warning.
        auto *security = editor.findChild<QComboBox *>("CbSecurity");
        security->setCurrentIndex(IndexOfSecurity(SECURITY_NONE));
        security->setCurrentIndex(IndexOfSecurity(SECURITY_TLS));
        editor.findChild<QSpinBox *>("EdPort")->setValue(995);
        editor.findChild<QCheckBox *>("CbPipelining")->setChecked(true);
        editor.findChild<QSpinBox *>("EdCheckMinutes")->setValue(10);
        ok = save(&editor, out.filePath("account-editor.png")) && ok;
        // The same account with no security: the editor warns about the password.
        editor.findChild<QComboBox *>("CbSecurity")
            ->setCurrentIndex(IndexOfSecurity(SECURITY_NONE));
        ok = save(&editor, out.filePath("account-editor-plaintext.png")) && ok;
        // A Gmail account signing in with an access token from a token helper.
        editor.findChild<QLineEdit *>("EdDesc")->setText("Gmail");
        editor.findChild<QLineEdit *>("EdHost")->setText("pop.gmail.com");
        editor.findChild<QLineEdit *>("EdUser")->setText("jsmith@gmail.com");
        editor.findChild<QLineEdit *>("EdPass")->clear();
        editor.findChild<QComboBox *>("CbSecurity")->setCurrentIndex(IndexOfSecurity(SECURITY_TLS));
        editor.findChild<QLineEdit *>("EdPassCmd")->setText("oauth2-token-helper --account gmail");
        editor.findChild<QLineEdit *>("EdPassCmd")->setCursorPosition(0);
        auto *auth = editor.findChild<QComboBox *>("CbAuth");
        auth->setCurrentIndex(auth->findData(int(AUTH_XOAUTH2)));
        ok = save(&editor, out.filePath("account-editor-token.png")) && ok;
        // An IMAP account: the port follows the protocol to 993, the IMAP fields come alive.
        editor.findChild<QLineEdit *>("EdDesc")->setText("Home mailbox");
        editor.findChild<QLineEdit *>("EdUser")->setText("jsmith");
        editor.findChild<QLineEdit *>("EdPass")->setText("secret");
        editor.findChild<QLineEdit *>("EdPassCmd")->clear();
        auth->setCurrentIndex(auth->findData(int(AUTH_AUTOMATIC)));
        editor.findChild<QComboBox *>("CbSecurity")->setCurrentIndex(IndexOfSecurity(SECURITY_TLS));
        editor.findChild<QLineEdit *>("EdHost")->setText("imap.example.net");
        editor.findChild<QComboBox *>("CbProtocol")->setCurrentIndex(1);
        editor.findChild<QLineEdit *>("EdFolder")->setText("INBOX");
        ok = save(&editor, out.filePath("account-editor-imap.png")) && ok;
    }
    settings_destroy(settings);
    return ok ? 0 : 1;
}
