// SPDX-License-Identifier: GPL-3.0-or-later
// TFRulesPage: the Rules page of the Options dialog.
//
// Lists the rules in the order they are checked, each with its switch (the row's check box)
// and what it does. Add, Edit, Remove, Up and Down change the Settings' rules at once, as the
// Accounts page changes the accounts. A rule that cannot be read from the settings file is
// listed as unreadable with the reason: it can be moved or removed, never edited, and it is
// written back as it was. "Test on the open mailbox" shows for each rule how many of the
// listed messages it matches.
#pragma once

#include <QWidget>

#include "base/item_list.h"
#include "rules/rule.h"

struct Account;
struct Settings;

namespace Ui {
class FRules;
}

class TFRulesPage : public QWidget
{
    Q_OBJECT

  public:
    TFRulesPage(QWidget *parent, Settings *settings);
    ~TFRulesPage() override;

    // The mailbox the Test button judges (null: none is open; the button is off).
    void SetOpenMailbox(const ItemList *table, const Account *account);

    void FillRuleList();
    void BRuleAddClick();
    void BRuleEditClick();
    void BRuleRemoveClick();
    void BRuleUpClick();
    void BRuleDownClick();
    void BRuleTestClick();

    // Tests: stands in for the editor the page opens (TFRuleEdit, modal, with the accounts to
    // choose from). Returns true with `*rule` set when the rule is to be taken; null: the editor.
    bool (*RunEditor)(QWidget *owner, Rule *rule) = nullptr;

    [[nodiscard]] int SelectedRule() const;
    void SelectRule(int index);

  private:
    void RuleSwitched(int index, bool on);
    void MoveRule(int from, int to);

    Settings *const settings;
    const ItemList *open_table = nullptr;
    const Account *open_account = nullptr;
    bool filling = false;
    Ui::FRules *ui;
};
