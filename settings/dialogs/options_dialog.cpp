// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/dialogs/options_dialog.h"

#include <QCheckBox>
#include <QKeySequence>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QTreeWidget>
#include <algorithm>

#include "base/item_list.h"
#include "base/texts.h"
#include "settings/dialogs/account_editor.h"
#include "settings/dialogs/dialog_numbers.h"
#include "settings/dialogs/dialog_placement.h"
#include "settings/dialogs/rules_page.h"
#include "settings/settings.h"
#include "ui_TFOptions.h"
#include "win/help.h"
#include "win/list_view.h"
#include "win/text_convert.h"

namespace {

QString description_of(const Account *account)
{
    return TextFromBytes(account->description);
}

Account *account_at(const Settings *settings, int index)
{
    return static_cast<Account *>(list_get(settings->accounts, index));
}

// Edit and Delete have nothing to act on while the list is empty.
void enable_account_buttons(Ui::FOptions *ui, const Settings *settings)
{
    const bool any = list_count(settings->accounts) > 0;
    ui->BEdit->setEnabled(any);
    ui->BDelete->setEnabled(any);
}

} // namespace

TFOptions::TFOptions(QWidget *owner, Settings *settings_in)
    : QDialog(owner), settings(settings_in), ui(new Ui::FOptions)
{
    ui->setupUi(this);
    Rules = new TFRulesPage(ui->PageControl1, settings);
    Rules->setObjectName(QStringLiteral("TabRules"));
    ui->PageControl1->addTab(Rules, tr("Rules"));
    // Room for five digits in the dialog's font, whatever its size.
    ui->EdLines->setFixedWidth(
        ui->EdLines->fontMetrics().horizontalAdvance(QStringLiteral("00000")) +
        2 * ui->EdLines->fontMetrics().height());
    connect(ui->BOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(ui->BCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(ui->BAdd, &QPushButton::clicked, this, &TFOptions::BAddClick);
    connect(ui->BEdit, &QPushButton::clicked, this, &TFOptions::BEditClick);
    connect(ui->BDelete, &QPushButton::clicked, this, &TFOptions::BDeleteClick);
    connect(ui->UpDown2, &UpDownControl::Click, this, &TFOptions::UpDown1Click);
    auto *help_key = new QShortcut(QKeySequence(Qt::Key_F1), this);
    connect(help_key, &QShortcut::activated, this, &TFOptions::HelpKeyPress);
    FormCreate();
    // Opens at the size its texts ask for; the form's own size may be smaller in a larger font.
    resize(size().expandedTo(sizeHint()));
}

TFOptions::~TFOptions()
{
    delete ui;
}

void TFOptions::FormCreate()
{
    SetFullRowSelect(ui->LVAcc);
    FillAccountList();
}

void TFOptions::FillAccountList()
{
    ui->LVAcc->clear();
    const int count = list_count(settings->accounts);
    for (int i = 0; i < count; i++) {
        auto *row = new QTreeWidgetItem(ui->LVAcc);
        row->setText(0, description_of(account_at(settings, i)));
    }
    enable_account_buttons(ui, settings);
}

void TFOptions::ShowPasswordStorage(bool in_keyring)
{
    if (in_keyring || ui->LPasswordStorage->isVisibleTo(this))
        return;
    ui->LPasswordStorage->setVisible(true);
    // A tab page passes on no height for its width: the note keeps the lines it needs at the
    // width the dialog opens with (its frame and the page's margins taken off), and the
    // dialog grows by them.
    const int dialog_width = std::max(width(), sizeHint().width());
    const int note_width = dialog_width - (sizeHint().width() - ui->GroupBox1->sizeHint().width());
    ui->LPasswordStorage->setMinimumHeight(ui->LPasswordStorage->heightForWidth(note_width));
    resize(size().expandedTo(sizeHint()));
}

bool TFOptions::HasSelectedAccount() const
{
    return !ui->LVAcc->selectedItems().isEmpty();
}

int TFOptions::SelectedAccountIndex() const
{
    const QList<QTreeWidgetItem *> selected = ui->LVAcc->selectedItems();
    if (selected.isEmpty())
        return 0;
    const int index = ui->LVAcc->indexOfTopLevelItem(selected.first());
    return index < 0 ? 0 : index;
}

void TFOptions::SelectRow(int index)
{
    QTreeWidgetItem *row = ui->LVAcc->topLevelItem(index);
    if (row == nullptr)
        return;
    ui->LVAcc->setCurrentItem(row);
    row->setSelected(true);
    ui->LVAcc->setFocus();
}

void TFOptions::BAddClick()
{
    settings->current_account = static_cast<int16_t>(SelectedAccountIndex());
    auto *editor = new TFAEdit(this);
    editor->setWindowModality(Qt::WindowModal); // help stays usable
    Account *working = account_create();
    // A new account starts secured; one loaded from an older file keeps what it had.
    working->security = SECURITY_TLS;
    working->port = DEFAULT_POP3S_PORT;
    if (RunAccountEditor(editor, working, text_of(TEXT_ADD_ACCOUNT_CAPTION),
                         HELP_CONTEXT_OPTIONS) == 1) {
        Account *added = account_clone(working);
        const bool was_empty = list_count(settings->accounts) == 0;
        const int at = was_empty ? settings->current_account : settings->current_account + 1;
        if (list_insert(settings->accounts, at, added) < 0) {
            // A full list keeps what it has; the new account was never taken in.
            account_destroy(added);
        } else {
            auto *row = new QTreeWidgetItem();
            row->setText(0, description_of(added));
            if (was_empty) {
                ui->LVAcc->addTopLevelItem(row);
            } else {
                settings->current_account = static_cast<int16_t>(at);
                ui->LVAcc->insertTopLevelItem(at, row);
            }
            SelectRow(ui->LVAcc->indexOfTopLevelItem(row));
            enable_account_buttons(ui, settings);
        }
    }
    account_destroy(working);
    delete editor;
}

void TFOptions::BEditClick()
{
    settings->current_account = static_cast<int16_t>(SelectedAccountIndex());
    const int index = settings->current_account;
    if (list_count(settings->accounts) == 0 || index >= list_count(settings->accounts))
        return;
    Account *working = account_create();
    account_assign(working, account_at(settings, index));
    auto *editor = new TFAEdit(this);
    editor->setWindowModality(Qt::WindowModal); // help stays usable
    if (RunAccountEditor(editor, working, text_of(TEXT_EDIT_ACCOUNT_CAPTION),
                         HELP_CONTEXT_OPTIONS) == 1) {
        Account *edited = account_clone(working);
        if (list_replace(settings->accounts, index, edited) == 1) {
            ui->LVAcc->topLevelItem(index)->setText(0, description_of(edited));
            SelectRow(index);
        } else {
            account_destroy(edited);
        }
    }
    delete editor;
    account_destroy(working);
}

void TFOptions::BDeleteClick()
{
    // Without a selected row there is nothing the user asked to delete; acting on the first
    // account would lose it on a stray click, since the dialog opens with no row selected.
    if (!HasSelectedAccount())
        return;
    settings->current_account = static_cast<int16_t>(SelectedAccountIndex());
    const int index = settings->current_account;
    if (list_count(settings->accounts) == 0 || index >= list_count(settings->accounts))
        return;
    Account *removed = account_at(settings, index);
    if (list_remove(settings->accounts, index) != 1)
        return;
    account_destroy(removed);
    delete ui->LVAcc->takeTopLevelItem(index);
    const int count = list_count(settings->accounts);
    settings->current_account = static_cast<int16_t>(ClampIndex(index, count));
    if (count > 0)
        SelectRow(settings->current_account);
    enable_account_buttons(ui, settings);
}

void TFOptions::UpDown1Click(UpDownButton Button)
{
    // The arrows step the stored value, not the typed text, which the next click replaces.
    if (Button == UpDownButton::Up)
        settings->lines_to_show = static_cast<int16_t>(settings->lines_to_show + 1);
    else
        settings->lines_to_show = static_cast<int16_t>(settings->lines_to_show - 1);
    ui->EdLines->setText(QString::number(settings->lines_to_show));
}

void TFOptions::HelpKeyPress()
{
    if (HelpContext == 0)
        return;
    ShowHelp(this, ui->PageControl1->currentWidget() == Rules ? HELP_CONTEXT_RULES : HelpContext);
}

bool RunOptionsDialog(TFOptions *dialog)
{
    Settings *settings = dialog->settings;
    dialog->ui->UpDown2->SetPosition(settings->lines_to_show);
    dialog->HelpContext = HELP_CONTEXT_OPTIONS;
    dialog->ui->EdLines->setText(QString::number(settings->lines_to_show));
    dialog->ui->CBAbout->setChecked(settings->show_about_at_start != 0);
    dialog->ui->EdServerTimeout->setValue(settings->server_timeout_seconds);
    dialog->ui->CBCloseToTray->setChecked(settings->close_to_tray != 0);
    dialog->ui->CBStartHidden->setChecked(settings->start_hidden != 0);
    dialog->ui->CBStartAtLogin->setChecked(settings->start_at_login != 0);
    dialog->ui->CBNotificationSound->setChecked(settings->notification_sound != 0);
    CenterOnScreen(dialog);
    // Modal to its owner only, so that the help window it opens takes input meanwhile.
    dialog->setWindowModality(Qt::WindowModal);
    if (dialog->exec() != QDialog::Accepted)
        return false;
    const QByteArray lines = dialog->ui->EdLines->text().toLatin1();
    // The field is 16 bits wide: a number outside its range keeps only its low 16 bits.
    settings->lines_to_show = static_cast<int16_t>(TextToInt(lines.constData()));
    settings->show_about_at_start = dialog->ui->CBAbout->isChecked() ? 1 : 0;
    settings->server_timeout_seconds = dialog->ui->EdServerTimeout->value();
    settings->close_to_tray = dialog->ui->CBCloseToTray->isChecked() ? 1 : 0;
    settings->start_hidden = dialog->ui->CBStartHidden->isChecked() ? 1 : 0;
    settings->start_at_login = dialog->ui->CBStartAtLogin->isChecked() ? 1 : 0;
    settings->notification_sound = dialog->ui->CBNotificationSound->isChecked() ? 1 : 0;
    return true;
}
