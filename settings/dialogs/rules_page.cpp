// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/dialogs/rules_page.h"

#include <QFontMetrics>
#include <QPushButton>
#include <QTreeWidget>

#include "rules/rule_record.h"
#include "rules/rule_set.h"
#include "session/mail_check.h"
#include "session/message_rules.h"
#include "settings/dialogs/rule_editor.h"
#include "settings/settings.h"
#include "ui_TFRules.h"
#include "win/text_convert.h"

namespace {

// Shows the stored rules as rows of a tree and turns the page's buttons and check boxes into
// immediate changes of settings->rules. Row number, entry number in the decoded RuleSet and
// position in settings->rules are used as one and the same index, so the rows must be refilled
// after the list changes its order or length. Edits decode the list afresh, change a copy of one
// rule, and put a newly encoded record in the list. The flag filling is raised while code writes
// to rows, so that those writes are not taken for the user's clicks.
RuleSet rules_of(const Settings *settings)
{
    RuleSet rules;
    rules_from_settings(&rules, settings);
    return rules;
}

// Runs the modal editor and assigns to *rule only when it is accepted; after a cancel the caller's
// rule is unchanged and false is returned.
bool run_editor(QWidget *owner, Rule *rule, const Settings *settings)
{
    TFRuleEdit editor(owner, *rule);
    std::vector<std::pair<QString, std::string>> accounts;
    for (int32_t i = 0; i < list_count(settings->accounts); i++) {
        const auto *account = static_cast<const Account *>(list_get(settings->accounts, i));
        accounts.emplace_back(TextFromBytes(account->description), mail_check_state_name(account));
    }
    editor.SetAccounts(accounts);
    if (editor.exec() != QDialog::Accepted)
        return false;
    *rule = editor.EditedRule();
    return true;
}

// Encodes the rule into a new record that the caller owns until a list accepts it; when the list
// refuses it, the caller must free it.
StoredRule *stored_of(const Rule &rule)
{
    const std::string record = rule_record_write(rule);
    return stored_rule_create(record.data(), uint16_t(record.size()));
}

} // namespace

TFRulesPage::TFRulesPage(QWidget *parent, Settings *settings_in)
    : QWidget(parent), settings(settings_in), ui(new Ui::FRules)
{
    ui->setupUi(this);
    // Room for a rule's name, what it does and its count side by side, in any font.
    const QFontMetrics metrics = ui->LVRules->fontMetrics();
    ui->LVRules->setMinimumSize(metrics.averageCharWidth() * 60, metrics.height() * 9);
    connect(ui->BRuleAdd, &QPushButton::clicked, this, &TFRulesPage::BRuleAddClick);
    connect(ui->BRuleEdit, &QPushButton::clicked, this, &TFRulesPage::BRuleEditClick);
    connect(ui->BRuleRemove, &QPushButton::clicked, this, &TFRulesPage::BRuleRemoveClick);
    connect(ui->BRuleUp, &QPushButton::clicked, this, &TFRulesPage::BRuleUpClick);
    connect(ui->BRuleDown, &QPushButton::clicked, this, &TFRulesPage::BRuleDownClick);
    connect(ui->BRuleTest, &QPushButton::clicked, this, &TFRulesPage::BRuleTestClick);
    // Qt emits itemChanged for text changes as well as for the check box, hence the test of
    // filling before the change counts as a switch.
    connect(ui->LVRules, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem *row, int) {
        if (!filling)
            RuleSwitched(ui->LVRules->indexOfTopLevelItem(row), row->checkState(0) == Qt::Checked);
    });
    // The slot takes no arguments, so Qt drops the clicked item and column; the edit goes by the
    // current row.
    connect(ui->LVRules, &QTreeWidget::itemDoubleClicked, this, &TFRulesPage::BRuleEditClick);
    ui->LVRules->setColumnWidth(0, 170);
    ui->LVRules->setColumnWidth(1, 110);
    FillRuleList();
    SetOpenMailbox(nullptr, nullptr);
}

TFRulesPage::~TFRulesPage()
{
    delete ui;
}

// Only the pointers are kept, so both objects must stay alive until another call here replaces
// them.
void TFRulesPage::SetOpenMailbox(const ItemList *table, const Account *account)
{
    open_table = table;
    open_account = account;
    ui->BRuleTest->setEnabled(table != nullptr && account != nullptr);
}

void TFRulesPage::FillRuleList()
{
    // Read before clear(), which deletes the rows and the current item with them.
    const int keep = SelectedRule();
    filling = true;
    ui->LVRules->clear();
    const RuleSet rules = rules_of(settings);
    for (const RuleEntry &entry : rules.entries()) {
        auto *row = new QTreeWidgetItem(ui->LVRules);
        // An unreadable rule still gets a row, which keeps the row numbers in step with the list.
        // It never gets a check state, so it shows no check box.
        if (!entry.readable) {
            row->setText(0, tr("Unreadable rule"));
            row->setText(1, tr("nothing: %1").arg(QString::fromStdString(entry.reason)));
            row->setToolTip(0, tr("This rule was written by another version or is damaged. It "
                                  "is kept as it is and does nothing."));
            continue;
        }
        row->setFlags(row->flags() | Qt::ItemIsUserCheckable);
        row->setCheckState(0, entry.rule.enabled ? Qt::Checked : Qt::Unchecked);
        row->setText(0, QString::fromStdString(entry.rule.name));
        row->setText(1, ActionsText(entry.rule));
        QStringList conditions;
        for (const RuleCondition &c : entry.rule.conditions)
            conditions << ConditionText(c);
        row->setToolTip(0, conditions.join(entry.rule.match_all ? tr("\nand ") : tr("\nor ")));
    }
    filling = false;
    const int count = ui->LVRules->topLevelItemCount();
    ui->BRuleEdit->setEnabled(count > 0);
    ui->BRuleRemove->setEnabled(count > 0);
    ui->BRuleUp->setEnabled(count > 1);
    ui->BRuleDown->setEnabled(count > 1);
    // After the last of three rows is removed, keep is 2 and count is 2, so row 1 is selected;
    // with no earlier selection it is row 0.
    if (count > 0)
        SelectRule(keep < 0 ? 0 : std::min(keep, count - 1));
}

int TFRulesPage::SelectedRule() const
{
    QTreeWidgetItem *row = ui->LVRules->currentItem();
    return row != nullptr ? ui->LVRules->indexOfTopLevelItem(row) : -1;
}

// An index outside the list finds no row and leaves the selection alone.
void TFRulesPage::SelectRule(int index)
{
    if (QTreeWidgetItem *row = ui->LVRules->topLevelItem(index)) {
        ui->LVRules->setCurrentItem(row);
        row->setSelected(true);
    }
}

void TFRulesPage::BRuleAddClick()
{
    Rule rule;
    rule.name = tr("New rule").toStdString();
    RuleCondition condition;
    condition.field = RULE_FROM_ADDRESS;
    rule.conditions.push_back(condition);
    if (!(RunEditor != nullptr ? RunEditor(this, &rule) : run_editor(this, &rule, settings)))
        return;
    // The new rule goes right below the selected one: with row 1 of four selected it lands at 2,
    // with nothing selected at the end, 4.
    const int at = SelectedRule() < 0 ? list_count(settings->rules) : SelectedRule() + 1;
    StoredRule *stored = stored_of(rule);
    if (list_insert(settings->rules, at, stored) < 0) {
        stored_rule_free(stored);
        return;
    }
    FillRuleList();
    SelectRule(at);
}

void TFRulesPage::BRuleEditClick()
{
    const int index = SelectedRule();
    const RuleSet rules = rules_of(settings);
    // Edit stays enabled on an unreadable row, so the refusal has to happen here.
    if (index < 0 || size_t(index) >= rules.entries().size() || !rules.entries()[index].readable)
        return; // an unreadable rule is kept as it is
    Rule rule = rules.entries()[size_t(index)].rule;
    if (!(RunEditor != nullptr ? RunEditor(this, &rule) : run_editor(this, &rule, settings)))
        return;
    StoredRule *stored = stored_of(rule);
    if (list_replace(settings->rules, index, stored) != 1)
        stored_rule_free(stored);
    FillRuleList();
    SelectRule(index);
}

void TFRulesPage::BRuleRemoveClick()
{
    const int index = SelectedRule();
    if (index < 0)
        return;
    // Fetched first because list_remove reports only success; the record is freed once the list
    // has let go of it.
    void *item = list_get(settings->rules, index);
    if (list_remove(settings->rules, index) == 1)
        stored_rule_free(item);
    FillRuleList();
}

// The stored record itself is moved without being decoded, so an unreadable rule keeps its bytes.
// The target counts positions after the removal: moving A in A, B, C from 0 to 1 leaves B, C, then
// gives B, A, C. Up on the first row and Down on the last fall outside the range and do nothing.
void TFRulesPage::MoveRule(int from, int to)
{
    if (from < 0 || to < 0 || to >= list_count(settings->rules))
        return;
    void *item = list_get(settings->rules, from);
    if (list_remove(settings->rules, from) != 1)
        return;
    (void)list_insert(settings->rules, to, item);
    FillRuleList();
    SelectRule(to);
}

void TFRulesPage::BRuleUpClick()
{
    MoveRule(SelectedRule(), SelectedRule() - 1);
}

// With no selection this passes -1 and 0, and MoveRule stops at the negative source.
void TFRulesPage::BRuleDownClick()
{
    MoveRule(SelectedRule(), SelectedRule() + 1);
}

void TFRulesPage::RuleSwitched(int index, bool on)
{
    const RuleSet rules = rules_of(settings);
    if (index < 0 || size_t(index) >= rules.entries().size() || !rules.entries()[index].readable)
        return;
    Rule rule = rules.entries()[size_t(index)].rule;
    rule.enabled = on;
    StoredRule *stored = stored_of(rule);
    if (list_replace(settings->rules, index, stored) != 1)
        stored_rule_free(stored);
    // Only this row's text is renewed: a refill would delete the row while its itemChanged signal
    // is still being handled. Without the flag, setText could lead back into RuleSwitched.
    filling = true;
    ui->LVRules->topLevelItem(index)->setText(1, ActionsText(rule));
    filling = false;
}

void TFRulesPage::BRuleTestClick()
{
    if (open_table == nullptr || open_account == nullptr)
        return;
    const RuleSet rules = rules_of(settings);
    filling = true;
    for (size_t i = 0; i < rules.entries().size(); i++) {
        QTreeWidgetItem *row = ui->LVRules->topLevelItem(int(i));
        if (row == nullptr)
            continue;
        // Counts are a snapshot, such as 3 of 20; the next FillRuleList builds new rows with this
        // column empty.
        const int32_t count = table_count_matches(open_table, &rules, i, open_account);
        row->setText(2, rules.entries()[i].readable
                            ? tr("%1 of %2").arg(count).arg(list_count(open_table))
                            : QString());
    }
    filling = false;
}
