// SPDX-License-Identifier: GPL-3.0-or-later
// TFRuleEdit: the editor of one rule (name, switch, conditions, what it does).
//
// The conditions are listed; the one selected is edited in the fields under the list, each
// change taken at once. OK takes the rule only when it can work: a pattern that does not
// compile, a missing field name, a number that is not one are refused with the reason in the
// dialog, which stays open. Turning on "delete during background checks" asks once.
#pragma once

#include <QDialog>
#include <string>
#include <utility>
#include <vector>

#include "rules/rule.h"

namespace Ui {
class FRuleEdit;
}

class TFRuleEdit : public QDialog
{
    Q_OBJECT

  public:
    TFRuleEdit(QWidget *owner, const Rule &rule);
    ~TFRuleEdit() override;

    // The rule as edited (valid once the dialog ended with OK).
    [[nodiscard]] const Rule &EditedRule() const
    {
        return working;
    }

    // OK: takes the rule when rule_check passes, else shows why in LError.
    void accept() override;

    // The question asked when "delete during background checks" is turned on; tests answer it.
    // Returns true to keep it on.
    bool (*AskBackgroundDelete)(QWidget *owner) = nullptr;

    // Lists the accounts the rule may be limited to: each one's description and its name in a
    // rule (mail_check_state_name), ticked when the rule names it. Names the rule holds for
    // accounts no longer there are kept.
    void SetAccounts(const std::vector<std::pair<QString, std::string>> &accounts);

    // The reason shown for the last refusal, "" when none.
    [[nodiscard]] QString Refusal() const;

    // Selects condition `index` and shows it in the fields.
    void SelectCondition(int index);
    void BCondAddClick();
    void BCondRemoveClick();

  private:
    void FillConditionList();
    void ShowCondition();
    void TakeCondition();
    void ShowActions();
    void TakeActions();
    void TakeAccounts();
    void BackgroundToggled(bool on);
    void BColourClick();

    Rule working;
    std::vector<std::string> account_names; // of the rows of LVAccounts
    int selected = -1;
    bool showing = false; // the fields are being filled: their signals change nothing
    QString number_error;
    Ui::FRuleEdit *ui;
};

// A line that sums up a condition ("Subject contains "lottery"").
[[nodiscard]] QString ConditionText(const RuleCondition &condition);
// A line that sums up what a rule does ("marks, quiet").
[[nodiscard]] QString ActionsText(const Rule &rule);
