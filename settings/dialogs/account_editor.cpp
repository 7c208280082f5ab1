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
#include "win/text_convert.h"

namespace {

// Longest text an account field holds; its storage has room for one more byte.
constexpr size_t ACCOUNT_TEXT_LIMIT = TEXT_CAPACITY - 1;

// Typed texts are stored as UTF-8 (text_convert.h), cut before a character that would not fit.
void store_text(char *field, const QLineEdit *edit)
{
    const QByteArray text = BytesFromText(edit->text(), qsizetype(ACCOUNT_TEXT_LIMIT));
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
    editor->ui->EdDesc->setText(TextFromBytes(account->description));
    editor->ui->EdHost->setText(TextFromBytes(account->host));
    editor->ui->EdUser->setText(TextFromBytes(account->user_name));
    editor->ui->EdPass->setText(TextFromBytes(account->password));
    editor->HelpContext = help_context;
    editor->setWindowTitle(TextFromBytes(caption));
    CenterOnScreen(editor);
    if (editor->exec() != QDialog::Accepted)
        return 0;
    store_text(account->description, editor->ui->EdDesc);
    store_text(account->host, editor->ui->EdHost);
    store_text(account->user_name, editor->ui->EdUser);
    store_text(account->password, editor->ui->EdPass);
    return 1;
}
