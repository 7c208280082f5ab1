// SPDX-License-Identifier: GPL-3.0-or-later
// TFOptions: the Options dialog, with the POP3 accounts on its "Accounts" page, the number
// of message lines, the About-at-start flag and the tray switches on its "General" page, and the
// rules on its "Rules" page (which, like the Accounts page, changes the Settings at once).
//
// The two pages behave differently. Every Add, Edit and Delete on the Accounts page goes
// straight into the Settings (accounts and current_account) and stays there even when the
// dialog is cancelled. The General page's edit box and check boxes reach the Settings only when
// the dialog ends with OK; its arrows step lines_to_show itself at each click.
//
// The dialog uses the Settings it is given and never frees it; the Settings must outlive it.
// Its form, its Settings and its help topic stay inside: tests drive it through the handlers
// below and reach its widgets by their component names, as a user reaches them by sight.
#pragma once

#include <QDialog>

#include "settings/dialogs/up_down.h"

struct Settings;
class TFRulesPage;

namespace Ui {
class FOptions;
}

class TFOptions : public QDialog
{
    Q_OBJECT

  public:
    // Builds the form and runs FormCreate. `owner` may be null.
    TFOptions(QWidget *owner, Settings *settings);
    ~TFOptions() override;

    // Prepares the account list and fills it; no row is selected.
    void FormCreate();
    // Opens the editor for a new account; on OK the account goes in right after the selected
    // row (after the first when none is selected), or as the first when the list is empty.
    void BAddClick();
    // Opens the editor on the selected account (the first when none is selected); on OK the
    // edited account replaces it. An empty list does nothing.
    void BEditClick();
    // Deletes the selected account at once. With no row selected, or an empty list, nothing
    // happens.
    void BDeleteClick();
    // Steps lines_to_show by one in the arrow's direction and shows it in EdLines.
    void UpDown1Click(UpDownButton Button);

    // Says on the Accounts page, when `in_keyring` is false, that the passwords are only
    // scrambled in the settings file; the dialog grows by the notice's height.
    void ShowPasswordStorage(bool in_keyring);

    // The Rules page (settings/dialogs/rules_page.h), the dialog's third page.
    [[nodiscard]] TFRulesPage *RulesPage() const
    {
        return Rules;
    }

    // The index of the selected row of LVAcc, or 0 when no row is selected.
    [[nodiscard]] int SelectedAccountIndex() const;
    // Empties LVAcc and adds one row per account, in order, showing its description.
    void FillAccountList();

  private:
    friend bool RunOptionsDialog(TFOptions *dialog);

    // The help topic F1 opens inside the dialog; 0 opens none.
    int HelpContext = 0;
    Settings *const settings;
    Ui::FOptions *ui; // Panel1, BOk, BCancel, PageControl1, LVAcc, BAdd, BEdit, BDelete, ...
    TFRulesPage *Rules;

    [[nodiscard]] bool HasSelectedAccount() const;
    void SelectRow(int index);
    void HelpKeyPress();
};

// Shows the General page's values from the dialog's Settings, gives the dialog help context
// 1300 and runs it modally. Returns true when the user closed it with OK, after the General
// page's values have been stored (lines_to_show keeps the low 16 bits of the number EdLines
// begins with, 0 when it begins with none); false otherwise, with the General page dropped.
[[nodiscard]] bool RunOptionsDialog(TFOptions *dialog);
