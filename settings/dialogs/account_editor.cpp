#include "settings/dialogs/account_editor.h"

#include <QKeySequence>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>

#include "pop3/text_helpers.h"
#include "settings/dialogs/dialog_placement.h"
#include "settings/settings.h"
#include "ui_TFAEdit.h"
#include "win/help.h"

namespace {

// Longest text an account field holds; its storage has room for one more byte.
constexpr size_t ACCOUNT_TEXT_LIMIT = TEXT_CAPACITY - 1;

// Account texts are 8-bit, one byte per character, as the main window shows them; a
// character outside Latin-1 is stored as "?".
void store_text(char *field, const QLineEdit *edit)
{
    const QByteArray text = edit->text().toLatin1();
    copy_bounded(field, text.constData(), ACCOUNT_TEXT_LIMIT);
}

} // namespace

TFAEdit::TFAEdit(QWidget *owner) : QDialog(owner), ui(new Ui::FAEdit)
{
    ui->setupUi(this);
    connect(ui->Button1, &QPushButton::clicked, this, &QDialog::accept);
    connect(ui->Button2, &QPushButton::clicked, this, &QDialog::reject);
    auto *help_key = new QShortcut(QKeySequence(Qt::Key_F1), this);
    connect(help_key, &QShortcut::activated, this, &TFAEdit::HelpKeyPress);
}

TFAEdit::~TFAEdit()
{
    delete ui;
}

void TFAEdit::HelpKeyPress()
{
    if (HelpContext != 0)
        ShowHelp(this, HelpContext);
}

int RunAccountEditor(TFAEdit *editor, Account *account, const char *caption, int help_context)
{
    editor->ui->EdDesc->setText(QString::fromLatin1(account->description));
    editor->ui->EdHost->setText(QString::fromLatin1(account->host));
    editor->ui->EdUser->setText(QString::fromLatin1(account->user_name));
    editor->ui->EdPass->setText(QString::fromLatin1(account->password));
    editor->HelpContext = help_context;
    editor->setWindowTitle(QString::fromLatin1(caption));
    CenterOnScreen(editor);
    if (editor->exec() != QDialog::Accepted)
        return 0;
    store_text(account->description, editor->ui->EdDesc);
    store_text(account->host, editor->ui->EdHost);
    store_text(account->user_name, editor->ui->EdUser);
    store_text(account->password, editor->ui->EdPass);
    return 1;
}
