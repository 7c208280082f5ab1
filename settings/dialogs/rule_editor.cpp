// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/dialogs/rule_editor.h"

#include <QColorDialog>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <algorithm>

#include "rules/rule_record.h"
#include "rules/rule_set.h"
#include "ui_TFRuleEdit.h"

namespace {

// Edits a private copy of a rule in a dialog and sums up conditions and actions as text. Edits in
// the condition, action and account widgets go through the Take methods into `working`, and the
// Show, Fill and Select methods carry `working` back to the widgets. `showing` is set while code
// fills widgets, so the signals this causes are not taken for user edits. `selected` links the
// fields to one entry of `working.conditions`, so a change to that vector must be followed by
// FillConditionList and then SelectCondition. Name, switch and match mode are read only in accept,
// which decides whether the dialog may close.
struct Choice
{
    // Kept as the item data of the combo boxes, so a condition is matched to its entry by value
    // and the tables can be reordered freely.
    uint8_t value;
    const char *label;
};

constexpr Choice FIELDS[] = {
    {RULE_FROM_ADDRESS, "From: address"},
    {RULE_FROM_DOMAIN, "From: domain"},
    {RULE_FROM_NAME, "From: name"},
    {RULE_TO, "To"},
    {RULE_CC, "Cc"},
    {RULE_SUBJECT, "Subject"},
    {RULE_HEADER, "Header field"},
    {RULE_SIZE_OVER, "Size over (bytes)"},
    {RULE_SIZE_UNDER, "Size under (bytes)"},
    {RULE_SPAM_FLAG, "Spam filter: X-Spam-Flag YES"},
    {RULE_SPAM_STATUS, "Spam filter: X-Spam-Status Yes"},
    {RULE_SPAM_SCORE, "Spam filter: score at least"},
    {RULE_AUTH_FAILED, "Authentication failed (dkim, spf, dmarc)"},
};

constexpr Choice MATCHES[] = {
    {MATCH_CONTAINS, "contains"},         {MATCH_IS, "is"},
    {MATCH_STARTS_WITH, "starts with"},   {MATCH_ENDS_WITH, "ends with"},
    {MATCH_WILDCARD, "matches wildcard"}, {MATCH_REGEX, "matches regular expression"},
};

// A value with no entry in the table gives "?", so a rule holding an unknown field or match can
// still be listed.
QString label_of(const Choice *choices, size_t count, uint8_t value)
{
    for (size_t i = 0; i < count; i++) {
        if (choices[i].value == value)
            return QCoreApplication::translate("TFRuleEdit", choices[i].label);
    }
    return QStringLiteral("?");
}

bool takes_name(uint8_t field)
{
    return field == RULE_HEADER || field == RULE_SPAM_SCORE || field == RULE_AUTH_FAILED;
}

bool takes_number(uint8_t field)
{
    return field == RULE_SIZE_OVER || field == RULE_SIZE_UNDER || field == RULE_SPAM_SCORE;
}

// A spam score is held in hundredths: 550 gives "5.50". The sign is written separately because the
// whole part alone would lose it: -5 has whole 0 and part 5, padded to two digits, and gives
// "-0.05".
QString number_text(const RuleCondition &condition)
{
    if (condition.field != RULE_SPAM_SCORE)
        return QString::number(condition.number);
    const int64_t n = condition.number;
    const int64_t whole = (n < 0 ? -n : n) / 100, part = (n < 0 ? -n : n) % 100;
    return QStringLiteral("%1%2.%3")
        .arg(n < 0 ? "-" : "")
        .arg(whole)
        .arg(part, 2, 10, QLatin1Char('0'));
}

// Closing the box without an answer counts as a refusal, since only Yes returns true.
bool ask_background_delete(QWidget *owner)
{
    return QMessageBox::question(
               owner, QCoreApplication::translate("TFRuleEdit", "Delete during background checks"),
               QCoreApplication::translate(
                   "TFRuleEdit",
                   "Messages this rule marks will be deleted on the server by the background "
                   "checks, without being listed first. A protected message is never deleted, "
                   "and every deletion is written to the deletion log.\n\nTurn this on?")) ==
           QMessageBox::Yes;
}

} // namespace

QString ConditionText(const RuleCondition &condition)
{
    const QString field = label_of(FIELDS, std::size(FIELDS), condition.field);
    QString text;
    // The name slot is filled for a header field only; for the others it is empty and leaves two
    // spaces, which the replace joins into one. All four texts go into a single arg call, so a
    // "%1" inside a name or pattern is not taken for a placeholder.
    if (rule_field_has_pattern(condition.field)) {
        text = QStringLiteral("%1 %2 %3 \"%4\"")
                   .arg(field,
                        condition.field == RULE_HEADER ? QString::fromStdString(condition.name)
                                                       : QString(),
                        label_of(MATCHES, std::size(MATCHES), condition.match),
                        QString::fromStdString(condition.pattern))
                   .replace(QStringLiteral("  "), QStringLiteral(" "));
        if (condition.case_sensitive)
            text += QCoreApplication::translate("TFRuleEdit", " (case)");
    } else if (takes_number(condition.field)) {
        // A score of 550 with the name X-Spam-Score reads "Spam filter: score at least 5.00
        // (X-Spam-Score)" with 5.50 in place of 5.00, as number_text turns hundredths into
        // decimals.
        text = field + " " + number_text(condition);
        if (condition.field == RULE_SPAM_SCORE)
            text += " (" + QString::fromStdString(condition.name) + ")";
    } else if (condition.field == RULE_AUTH_FAILED) {
        text = field + ": " + QString::fromStdString(condition.name);
    } else {
        text = field;
    }
    return condition.negate ? QCoreApplication::translate("TFRuleEdit", "not: ") + text : text;
}

QString ActionsText(const Rule &rule)
{
    // The parts follow the order of these tests, not of the bits: a rule that protects and is
    // quiet gives "protects, quiet", and one without actions gives an empty text.
    QStringList parts;
    if (rule.actions & RULE_ACTION_PROTECT)
        parts << QCoreApplication::translate("TFRuleEdit", "protects");
    if (rule.actions & RULE_ACTION_MARK)
        parts << (rule.delete_in_background
                      ? QCoreApplication::translate("TFRuleEdit", "marks, deletes in background")
                      : QCoreApplication::translate("TFRuleEdit", "marks"));
    if (rule.actions & RULE_ACTION_HIGHLIGHT)
        parts << QCoreApplication::translate("TFRuleEdit", "highlights");
    if (rule.actions & RULE_ACTION_QUIET)
        parts << QCoreApplication::translate("TFRuleEdit", "quiet");
    return parts.join(QStringLiteral(", "));
}

// The rule is copied into `working`, so cancelling leaves the caller's rule as it was.
TFRuleEdit::TFRuleEdit(QWidget *owner, const Rule &rule)
    : QDialog(owner), AskBackgroundDelete(ask_background_delete), working(rule),
      ui(new Ui::FRuleEdit)
{
    ui->setupUi(this);
    // The combo boxes need their items before a condition is shown, because ShowCondition finds
    // the entry to select by its item data.
    for (const Choice &c : FIELDS)
        ui->CBField->addItem(tr(c.label), int(c.value));
    for (const Choice &c : MATCHES)
        ui->CBMatch->addItem(tr(c.label), int(c.value));
    ui->EdName->setText(QString::fromStdString(working.name));
    ui->CBEnabled->setChecked(working.enabled);
    // Index 0 stands for "all conditions must match" and 1 for the other mode; accept reads it
    // back the same way.
    ui->CBMatchAll->setCurrentIndex(working.match_all ? 0 : 1);
    ShowActions();
    FillConditionList();
    SelectCondition(working.conditions.empty() ? -1 : 0);

    connect(ui->Buttons, &QDialogButtonBox::accepted, this, &TFRuleEdit::accept);
    connect(ui->Buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(ui->BCondAdd, &QPushButton::clicked, this, &TFRuleEdit::BCondAddClick);
    connect(ui->BCondRemove, &QPushButton::clicked, this, &TFRuleEdit::BCondRemoveClick);
    connect(ui->BColour, &QPushButton::clicked, this, &TFRuleEdit::BColourClick);
    // The guard keeps list rebuilds and SelectCondition's own setCurrentItem from selecting again
    // from inside the signal.
    connect(ui->LVConds, &QTreeWidget::currentItemChanged, this, [this] {
        if (!showing)
            SelectCondition(ui->LVConds->indexOfTopLevelItem(ui->LVConds->currentItem()));
    });
    auto take = [this] { TakeCondition(); };
    connect(ui->CBField, &QComboBox::currentIndexChanged, this, take);
    connect(ui->CBMatch, &QComboBox::currentIndexChanged, this, take);
    connect(ui->EdFieldName, &QLineEdit::textChanged, this, take);
    connect(ui->EdPattern, &QLineEdit::textChanged, this, take);
    connect(ui->EdNumber, &QLineEdit::textChanged, this, take);
    connect(ui->CBCase, &QCheckBox::toggled, this, take);
    connect(ui->CBNegate, &QCheckBox::toggled, this, take);
    for (QCheckBox *box : {ui->CBMark, ui->CBProtect, ui->CBHighlight, ui->CBQuiet})
        connect(box, &QCheckBox::toggled, this, [this] { TakeActions(); });
    connect(ui->CBBackground, &QCheckBox::toggled, this, &TFRuleEdit::BackgroundToggled);
    connect(ui->LVAccounts, &QListWidget::itemChanged, this, [this] { TakeAccounts(); });
}

TFRuleEdit::~TFRuleEdit()
{
    delete ui;
}

QString TFRuleEdit::Refusal() const
{
    return ui->LError->text();
}

// Rebuilds the rows in the order of `working.conditions`, so a row's index is also its condition's
// index. `selected` is left alone and may be out of date until the caller runs SelectCondition.
void TFRuleEdit::FillConditionList()
{
    showing = true;
    ui->LVConds->clear();
    for (const RuleCondition &condition : working.conditions)
        new QTreeWidgetItem(ui->LVConds, QStringList{ConditionText(condition)});
    showing = false;
}

void TFRuleEdit::SelectCondition(int index)
{
    // An index outside the list, including -1, becomes -1, which means no condition is selected
    // and disables the fields.
    selected = index >= 0 && size_t(index) < working.conditions.size() ? index : -1;
    showing = true;
    if (selected >= 0)
        ui->LVConds->setCurrentItem(ui->LVConds->topLevelItem(selected));
    showing = false;
    ShowCondition();
}

void TFRuleEdit::ShowCondition()
{
    // Without this, the first field set below would trigger TakeCondition, which would copy the
    // texts still shown for the previous condition into this one.
    showing = true;
    const bool any = selected >= 0;
    ui->GBCondition->setEnabled(true);
    for (QWidget *w :
         std::initializer_list<QWidget *>{ui->CBField, ui->CBMatch, ui->EdFieldName, ui->EdPattern,
                                          ui->EdNumber, ui->CBCase, ui->CBNegate, ui->BCondRemove})
        w->setEnabled(any);
    // The loop above enabled everything; these lines then switch off the inputs that the
    // condition's field does not use.
    if (any) {
        const RuleCondition &c = working.conditions[size_t(selected)];
        ui->CBField->setCurrentIndex(ui->CBField->findData(int(c.field)));
        ui->CBMatch->setCurrentIndex(ui->CBMatch->findData(int(c.match)));
        ui->EdFieldName->setText(QString::fromStdString(c.name));
        ui->EdPattern->setText(QString::fromStdString(c.pattern));
        ui->EdNumber->setText(number_text(c));
        ui->CBCase->setChecked(c.case_sensitive);
        ui->CBNegate->setChecked(c.negate);
        ui->EdFieldName->setEnabled(takes_name(c.field));
        ui->EdNumber->setEnabled(takes_number(c.field));
        const bool pattern = rule_field_has_pattern(c.field);
        ui->CBMatch->setEnabled(pattern);
        ui->EdPattern->setEnabled(pattern || c.field == RULE_AUTH_FAILED);
        ui->CBCase->setEnabled(pattern);
    }
    showing = false;
}

void TFRuleEdit::TakeCondition()
{
    if (showing || selected < 0)
        return;
    RuleCondition &c = working.conditions[size_t(selected)];
    const uint8_t field = uint8_t(ui->CBField->currentData().toInt());
    // Compared before `c.field` is overwritten, as the default names and the refill at the end
    // depend on it.
    const bool field_changed = field != c.field;
    c.field = field;
    c.match = uint8_t(ui->CBMatch->currentData().toInt());
    // The name loses its outer spaces, but the pattern below keeps them, since they can be part of
    // what it matches.
    c.name = ui->EdFieldName->text().trimmed().toStdString();
    c.pattern = ui->EdPattern->text().toStdString();
    c.case_sensitive = ui->CBCase->isChecked();
    c.negate = ui->CBNegate->isChecked();
    number_error.clear();
    if (takes_number(c.field)) {
        const std::string text = ui->EdNumber->text().trimmed().toStdString();
        int64_t value = 0;
        bool ok = false;
        // Scores are parsed into the hundredths that number_text expects, while sizes must be
        // whole numbers of 0 or more: "-1" parses but is turned down, and an empty text fails to
        // parse.
        if (c.field == RULE_SPAM_SCORE) {
            ok = rule_score_hundredths(text, &value);
        } else {
            const qlonglong n = QString::fromStdString(text).toLongLong(&ok);
            ok = ok && n >= 0;
            value = n;
        }
        // A bad text leaves the last good number in place, so only `number_error` tells accept
        // about it. The message counts conditions from 1.
        if (ok)
            c.number = value;
        else
            number_error = tr("Condition %1: \"%2\" is not a number.")
                               .arg(selected + 1)
                               .arg(QString::fromStdString(text));
    }
    // Default names are filled in only when the field has just changed, so a user can still clear
    // the name afterwards.
    if (field_changed && c.field == RULE_SPAM_SCORE && c.name.empty())
        c.name = "X-Spam-Score";
    if (field_changed && c.field == RULE_AUTH_FAILED && c.name.empty())
        c.name = "dkim";
    if (QTreeWidgetItem *row = ui->LVConds->topLevelItem(selected))
        row->setText(0, ConditionText(c));
    // Refilling at every keystroke would rewrite the text being typed, turning a score of "5" into
    // "5.00" at once.
    if (field_changed)
        ShowCondition();
}

void TFRuleEdit::ShowActions()
{
    showing = true;
    ui->CBMark->setChecked(working.actions & RULE_ACTION_MARK);
    ui->CBProtect->setChecked(working.actions & RULE_ACTION_PROTECT);
    ui->CBHighlight->setChecked(working.actions & RULE_ACTION_HIGHLIGHT);
    ui->CBQuiet->setChecked(working.actions & RULE_ACTION_QUIET);
    ui->CBBackground->setChecked(working.delete_in_background);
    // Background deletion acts on marked messages, so its box can be used only while the rule
    // marks.
    ui->CBBackground->setEnabled(working.actions & RULE_ACTION_MARK);
    const QColor colour(QRgb(working.colour));
    ui->BColour->setStyleSheet(QStringLiteral("background-color: %1").arg(colour.name()));
    showing = false;
}

void TFRuleEdit::TakeActions()
{
    if (showing)
        return;
    uint8_t actions = 0;
    if (ui->CBMark->isChecked())
        actions |= RULE_ACTION_MARK;
    if (ui->CBProtect->isChecked())
        actions |= RULE_ACTION_PROTECT;
    if (ui->CBHighlight->isChecked())
        actions |= RULE_ACTION_HIGHLIGHT;
    if (ui->CBQuiet->isChecked())
        actions |= RULE_ACTION_QUIET;
    working.actions = actions;
    // Keeps the rule that `delete_in_background` is never left on by an edit that takes the mark
    // away; ShowActions then clears and disables its box.
    if (!(actions & RULE_ACTION_MARK))
        working.delete_in_background = false;
    ShowActions();
}

void TFRuleEdit::BackgroundToggled(bool on)
{
    if (showing)
        return;
    // The question comes before the flag is stored. On a refusal the box is unticked under
    // `showing`, so that this does not run the handler again, and `working` stays unchanged.
    if (on && !working.delete_in_background && AskBackgroundDelete != nullptr &&
        !AskBackgroundDelete(this)) {
        showing = true;
        ui->CBBackground->setChecked(false);
        showing = false;
        return;
    }
    working.delete_in_background = on;
}

void TFRuleEdit::BColourClick()
{
    const QColor chosen = QColorDialog::getColor(QColor(QRgb(working.colour)), this);
    // A cancelled colour dialog returns an invalid colour, and the old one stays.
    if (!chosen.isValid())
        return;
    // Drops the alpha byte, leaving red, green and blue in the low 24 bits.
    working.colour = uint32_t(chosen.rgb()) & 0xffffff;
    ShowActions();
}

void TFRuleEdit::BCondAddClick()
{
    RuleCondition condition;
    condition.field = RULE_FROM_ADDRESS;
    working.conditions.push_back(condition);
    FillConditionList();
    SelectCondition(int(working.conditions.size()) - 1);
    ui->EdPattern->setFocus();
}

void TFRuleEdit::BCondRemoveClick()
{
    if (selected < 0)
        return;
    working.conditions.erase(working.conditions.begin() + selected);
    FillConditionList();
    // The next condition moves up into the freed index. Removing the last of three gives min(2, 1)
    // = 1, and removing the only one gives min(0, -1) = -1, no selection.
    SelectCondition(std::min(selected, int(working.conditions.size()) - 1));
}

void TFRuleEdit::SetAccounts(const std::vector<std::pair<QString, std::string>> &accounts)
{
    // Setting a check state signals a change before the row's name is in `account_names`;
    // TakeAccounts would then index past its end.
    showing = true;
    ui->LVAccounts->clear();
    account_names.clear();
    for (const auto &[description, name] : accounts) {
        auto *row = new QListWidgetItem(description, ui->LVAccounts);
        row->setFlags(row->flags() | Qt::ItemIsUserCheckable);
        const bool named = std::find(working.accounts.begin(), working.accounts.end(), name) !=
                           working.accounts.end();
        row->setCheckState(named ? Qt::Checked : Qt::Unchecked);
        // One name per row in the same order, which TakeAccounts relies on to get from a row to
        // its name.
        account_names.push_back(name);
    }
    showing = false;
}

void TFRuleEdit::TakeAccounts()
{
    if (showing)
        return;
    std::vector<std::string> kept;
    // Names of accounts that are not listed stay as they were.
    for (const std::string &name : working.accounts) {
        if (std::find(account_names.begin(), account_names.end(), name) == account_names.end())
            kept.push_back(name);
    }
    // Ticked rows follow the unlisted names: with "gone" unlisted and only "b" ticked among rows
    // "a" and "b", the result is "gone", "b".
    for (int i = 0; i < ui->LVAccounts->count(); i++) {
        if (ui->LVAccounts->item(i)->checkState() == Qt::Checked)
            kept.push_back(account_names[size_t(i)]);
    }
    working.accounts = kept;
}

void TFRuleEdit::accept()
{
    working.name = ui->EdName->text().trimmed().toStdString();
    working.enabled = ui->CBEnabled->isChecked();
    working.match_all = ui->CBMatchAll->currentIndex() == 0;
    std::string why;
    QString refusal;
    // The first failing test gives the reason. `number_error` must be looked at apart from
    // rule_check, which sees only the last good number in `working`.
    if (working.name.empty())
        refusal = tr("The rule needs a name.");
    else if (working.conditions.empty())
        refusal = tr("The rule needs a condition.");
    else if (!number_error.isEmpty())
        refusal = number_error;
    else if (!rule_check(working, &why))
        refusal = QString::fromStdString(why);
    if (!refusal.isEmpty()) {
        ui->LError->setText(refusal);
        // Returning without QDialog::accept keeps the dialog open, with the edits still in
        // `working`.
        return;
    }
    ui->LError->clear();
    QDialog::accept();
}
