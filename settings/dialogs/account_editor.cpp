// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/dialogs/account_editor.h"

#include <QCoreApplication>

#include <QComboBox>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>

#include <iterator>
#include <utility>

#include "base/text_helpers.h"
#include "settings/dialogs/dialog_placement.h"
#include "settings/settings.h"
#include "ui_TFAEdit.h"
#include "win/help.h"
#include "win/text_convert.h"
#include "win/translation.h"

namespace {

// Longest text an account field holds; its storage has room for one more byte.
constexpr size_t ACCOUNT_TEXT_LIMIT = TEXT_CAPACITY - 1;

// Typed texts are stored as UTF-8 (text_convert.h); OK refuses one that would not fit.
void store_text(char *field, const QLineEdit *edit)
{
    // The text goes in as typed, spaces at either end included; only the password command and the
    // folder are trimmed before they are stored.
    const QByteArray text = BytesFromText(edit->text());
    copy_bounded(field, text.constData(), ACCOUNT_TEXT_LIMIT);
}

// A command text, cut to what its field holds at a character's end.
void store_command_text(char *field, const QString &text)
{
    const QByteArray bytes = BytesFromText(text, COMMAND_TEXT_SIZE - 1);
    copy_bounded(field, bytes.constData(), COMMAND_TEXT_SIZE - 1);
}

// Why a typed text cannot be kept ("" when it can): empty where `required`, or longer than
// its field holds.
QString text_problem(const QLineEdit *edit, bool required, const char *missing)
{
    // Trimming serves this test only: a field of nothing but blanks counts as empty and is
    // refused.
    if (required && edit->text().trimmed().isEmpty())
        return QCoreApplication::translate("FAEdit", missing);
    // The limit counts UTF-8 bytes, not characters: 100 letters "é" make 200 bytes and are
    // refused, while 199 plain ASCII letters fit.
    const qsizetype bytes = BytesFromText(edit->text()).size();
    if (bytes > qsizetype(ACCOUNT_TEXT_LIMIT))
        return QCoreApplication::translate("FAEdit", "Too long: %1 bytes, at most %2.")
            .arg(bytes)
            .arg(ACCOUNT_TEXT_LIMIT);
    return QString();
}

// A password command is kept whole or refused: a cut one would run something else.
QString command_problem(const QLineEdit *edit)
{
    // Measured after trimming because RunAccountEditor stores the trimmed command; blanks around
    // it must not cause a refusal.
    const qsizetype bytes = BytesFromText(edit->text().trimmed()).size();
    if (bytes > qsizetype(PASSWORD_COMMAND_SIZE - 1))
        return QCoreApplication::translate("FAEdit", "Too long: %1 bytes, at most %2.")
            .arg(bytes)
            .arg(PASSWORD_COMMAND_SIZE - 1);
    return QString();
}

constexpr int PORT_MIN = 1;
constexpr int PORT_MAX = 65535;

// The port each protocol and security mode is served on by default.
int default_port_of(int protocol, int security)
{
    // Only SECURITY_TLS has a port of its own. STARTTLS and no security share the plain one (110
    // for POP3, 143 for IMAP), so switching between those two leaves a default port as it is.
    if (protocol == PROTOCOL_IMAP)
        return security == SECURITY_TLS ? static_cast<uint16_t>(DEFAULT_IMAPS_PORT)
                                        : static_cast<uint16_t>(DEFAULT_IMAP_PORT);
    return security == SECURITY_TLS ? static_cast<uint16_t>(DEFAULT_POP3S_PORT)
                                    : static_cast<uint16_t>(DEFAULT_POP3_PORT);
}

// The entries of CbAuth, each with its AccountAuthMethod as the item's data.
struct AuthEntry
{
    const char *text;
    int method;
};

// The first entry is also the fallback: RunAccountEditor selects index 0 when the account's method
// is not in this list. The order is otherwise free, since methods are found by item data and not
// by position.
const AuthEntry AUTH_ENTRIES[] = {
    {"Automatic", AUTH_AUTOMATIC},
    {"SCRAM-SHA-256", AUTH_SCRAM_SHA_256},
    {"SCRAM-SHA-1", AUTH_SCRAM_SHA_1},
    {"CRAM-MD5", AUTH_CRAM_MD5},
    {"APOP", AUTH_APOP},
    {"USER/PASS", AUTH_USER_PASS},
    {"PLAIN", AUTH_PLAIN},
    {"LOGIN", AUTH_LOGIN},
    {"XOAUTH2 (access token)", AUTH_XOAUTH2},
    {"OAUTHBEARER (access token)", AUTH_OAUTHBEARER},
};

} // namespace

// The indexes follow the order in which the constructor adds the entries to CbSecurity, so that
// list, this function and IndexOfSecurity must change together. An index of -1, which a combo box
// reports when nothing is selected, gives SECURITY_NONE.
int SecurityOfIndex(int index)
{
    switch (index) {
    case 0:
        return SECURITY_TLS;
    case 1:
        return SECURITY_STARTTLS;
    default:
        return SECURITY_NONE;
    }
}

// A value that is neither TLS nor STARTTLS lands on the last entry, "None".
int IndexOfSecurity(int security)
{
    switch (security) {
    case SECURITY_TLS:
        return 0;
    case SECURITY_STARTTLS:
        return 1;
    default:
        return 2;
    }
}

TFAEdit::TFAEdit(QWidget *owner) : QDialog(owner), ui(new Ui::FAEdit)
{
    ui->setupUi(this);
    ui->CbSecurity->addItems({QStringLiteral("SSL/TLS"), QStringLiteral("STARTTLS"),
                              QCoreApplication::translate("FAEdit", "None")});
    // Connected after the entries are added: the first item added to an empty combo box becomes
    // current and emits this signal, which would run the handler before any account is shown.
    // CbProtocol below keeps the same order.
    connect(ui->CbSecurity, &QComboBox::currentIndexChanged, this, &TFAEdit::CbSecurityChange);
    ui->CbProtocol->addItems({QStringLiteral("POP3"), QStringLiteral("IMAP")});
    connect(ui->CbProtocol, &QComboBox::currentIndexChanged, this, &TFAEdit::CbProtocolChange);
    ui->CbImapDelete->addItems(
        {QStringLiteral("Move to the Trash folder"), QStringLiteral("Delete for good")});
    // The hint shows what an empty box means: RunAccountEditor stores this same folder name for
    // it.
    ui->EdFolder->setPlaceholderText(QString::fromLatin1(DEFAULT_IMAP_FOLDER));
    for (const AuthEntry &entry : AUTH_ENTRIES)
        ui->CbAuth->addItem(QString::fromLatin1(entry.text), entry.method);
    connect(ui->Button1, &QPushButton::clicked, this, &TFAEdit::Button1Click);
    // A reason goes once its field changes; OK judges the field again.
    for (auto [edit, reason] : {std::pair{ui->EdDesc, ui->ReasonDesc},
                                {ui->EdHost, ui->ReasonHost},
                                {ui->EdUser, ui->ReasonUser},
                                {ui->EdPass, ui->ReasonPass}})
        connect(edit, &QLineEdit::textChanged, reason, &QLabel::hide);
    // Kept out of the loop above because EdPort is a spin box, whose textChanged is a signal of
    // another class.
    connect(ui->EdPort, &QSpinBox::textChanged, ui->ReasonPort, &QLabel::hide);
    connect(ui->Button2, &QPushButton::clicked, this, &QDialog::reject);
    // A shortcut reacts anywhere in its parent's window by default, so F1 works whichever field
    // has the focus. The dialog owns it as its parent.
    auto *help_key = new QShortcut(QKeySequence(Qt::Key_F1), this);
    connect(help_key, &QShortcut::activated, this, &TFAEdit::HelpKeyPress);
    // Opens at the size its texts ask for; the form's own size may be smaller in a larger font.
    resize(size().expandedTo(sizeHint()));
}

TFAEdit::~TFAEdit()
{
    // The form object is no QWidget, so Qt does not delete it with the dialog. The widgets it
    // points to are the dialog's children and go later, in the base class destructor.
    delete ui;
}

// Runs on the user's choice only, as ShowSecurity blocks the signal. With POP3 shown, going from
// TLS to STARTTLS turns 995 into 110, while a port such as 8995 stays.
void TFAEdit::CbSecurityChange(int index)
{
    const int security = SecurityOfIndex(index);
    // A port still at the previous mode's default follows the mode; a port the user chose stays.
    if (ui->EdPort->value() == default_port_of(shown_protocol_, shown_security_))
        ui->EdPort->setValue(default_port_of(shown_protocol_, security));
    // Updated only after the port test, which needs the previous mode to know which default the
    // box could be holding.
    shown_security_ = security;
    ui->LabelPlain->setVisible(security == SECURITY_NONE);
}

void TFAEdit::CbProtocolChange(int index)
{
    const int protocol = index == 1 ? PROTOCOL_IMAP : PROTOCOL_POP3;
    // The same rule as for the security: with TLS, going from POP3 to IMAP turns 995 into 993. The
    // test reads the old shown_protocol_, so it must come before ShowProtocol replaces it.
    if (ui->EdPort->value() == default_port_of(shown_protocol_, shown_security_))
        ui->EdPort->setValue(default_port_of(protocol, shown_security_));
    ShowProtocol(protocol);
}

void TFAEdit::ShowProtocol(int protocol)
{
    shown_protocol_ = protocol;
    const bool imap = protocol == PROTOCOL_IMAP;
    {
        // Without the blocker a changed index would call CbProtocolChange, which calls back into
        // this method. The inner block ends the silence before the fields below are switched.
        const QSignalBlocker quiet(ui->CbProtocol);
        ui->CbProtocol->setCurrentIndex(imap ? 1 : 0);
    }
    // Pipelining is POP3's; the folder and the way of deleting are IMAP's.
    ui->CbPipelining->setEnabled(!imap);
    ui->EdFolder->setEnabled(imap);
    ui->CbImapDelete->setEnabled(imap);
}

void TFAEdit::ShowSecurity(int security)
{
    shown_security_ = security;
    // Keeps a stored value being shown from passing as a user's choice. CbSecurityChange therefore
    // does not run, which is why shown_security_ and the warning label are set here as well.
    const QSignalBlocker quiet(ui->CbSecurity);
    ui->CbSecurity->setCurrentIndex(IndexOfSecurity(security));
    ui->LabelPlain->setVisible(security == SECURITY_NONE);
}

bool TFAEdit::ShowProblems()
{
    // The text is looked at besides the number because value() returns some number even when the
    // user has emptied the box.
    const QString port_text = ui->EdPort->text().trimmed();
    const int port = ui->EdPort->value();
    const QString port_problem =
        port_text.isEmpty() || port < PORT_MIN || port > PORT_MAX
            ? QCoreApplication::translate("FAEdit", "The port must be %1 to %2.")
                  .arg(PORT_MIN)
                  .arg(PORT_MAX)
            : QString();
    // All fields are judged before anything is shown, so one press of OK brings up every reason
    // together. QT_TRANSLATE_NOOP only marks a message for the translators; text_problem does the
    // translating. The password may be empty, hence its missing message is unused.
    const std::pair<QWidget *, QString> checks[] = {
        {ui->EdDesc, text_problem(ui->EdDesc, true,
                                  QT_TRANSLATE_NOOP("FAEdit", "Give the account a description."))},
        {ui->EdHost, text_problem(ui->EdHost, true,
                                  QT_TRANSLATE_NOOP("FAEdit", "Give the server's host name."))},
        {ui->EdPort, port_problem},
        {ui->EdUser,
         text_problem(ui->EdUser, true, QT_TRANSLATE_NOOP("FAEdit", "Give the user name."))},
        {ui->EdPass, text_problem(ui->EdPass, false, "")},
        {ui->EdPassCmd, command_problem(ui->EdPassCmd)},
    };
    // Runs parallel to `checks`: the label at index i shows the reason of the check at index i. A
    // new check needs its label at the same place here, or reasons appear beside the wrong fields.
    QLabel *const reasons[] = {ui->ReasonDesc, ui->ReasonHost, ui->ReasonPort,
                               ui->ReasonUser, ui->ReasonPass, ui->ReasonPassCmd};
    // The first refused field in the order of `checks` gets the focus; it stays null when nothing
    // is refused, which is also the result.
    QWidget *first = nullptr;
    for (size_t i = 0; i < std::size(checks); i++) {
        reasons[i]->setText(checks[i].second);
        reasons[i]->setVisible(!checks[i].second.isEmpty());
        if (first == nullptr && !checks[i].second.isEmpty())
            first = checks[i].first;
    }
    if (first != nullptr)
        first->setFocus();
    return first == nullptr;
}

// accept() ends the exec() call in RunAccountEditor, which then stores the fields without judging
// them again. The checks must therefore pass first; after a refusal the dialog simply stays open.
void TFAEdit::Button1Click()
{
    if (ShowProblems())
        accept();
}

void TFAEdit::HelpKeyPress()
{
    if (HelpContext != 0)
        ShowHelp(this, HelpContext);
}

// Works in three stages: fill every widget from the account, run the dialog, then copy the widgets
// back. Since each field is filled and each reason hidden at the start, nothing from an earlier
// run of the same editor shows through.
int RunAccountEditor(TFAEdit *editor, Account *account, const char *caption, int help_context)
{
    editor->ui->EdDesc->setText(TextFromBytes(account->description));
    editor->ui->EdHost->setText(TextFromBytes(account->host));
    editor->ui->EdUser->setText(TextFromBytes(account->user_name));
    editor->ui->EdPass->setText(TextFromBytes(account->password));
    editor->ui->EdPassCmd->setText(TextFromBytes(account->password_command));
    // The stored port is 16 bits, read as unsigned; 0 (never a valid port) shows as 1.
    editor->ui->EdPort->setValue(static_cast<uint16_t>(account->port));
    // Neither this call nor ShowSecurity changes the port, so the stored number just put in the
    // box survives, whether or not it is a default.
    editor->ShowProtocol(account->protocol);
    editor->ShowSecurity(account->security);
    editor->ui->EdFolder->setText(TextFromBytes(account->imap_folder));
    editor->ui->CbImapDelete->setCurrentIndex(account->imap_delete == IMAP_DELETE_FOR_GOOD ? 1 : 0);
    const int auth_index = editor->ui->CbAuth->findData(int(account->auth_method));
    // findData gives -1 for a method the list does not have. The first entry is selected then, and
    // OK stores that entry's method in the account.
    editor->ui->CbAuth->setCurrentIndex(auth_index >= 0 ? auth_index : 0);
    editor->ui->CbPipelining->setChecked(account->pipelining != 0);
    editor->ui->EdCheckMinutes->setValue(account->check_minutes);
    editor->ui->EdNewMailCommand->setText(TextFromBytes(account->new_mail_command));
    editor->ui->EdMailProgram->setText(TextFromBytes(account->mail_program));
    editor->HelpContext = help_context;
    editor->setWindowTitle(ShownText(caption));
    for (QLabel *reason :
         {editor->ui->ReasonDesc, editor->ui->ReasonHost, editor->ui->ReasonPort,
          editor->ui->ReasonUser, editor->ui->ReasonPass, editor->ui->ReasonPassCmd})
        reason->hide();
    CenterOnScreen(editor);
    // Nothing above writes to the account, so leaving here on Cancel keeps it as it was.
    if (editor->exec() != QDialog::Accepted)
        return 0;
    // Compared before store_text overwrites the old host below; afterwards the two would match and
    // a changed host would go unnoticed. The comparison is exact, so a change of letter case
    // counts as another host.
    const bool same_host = editor->ui->EdHost->text() == TextFromBytes(account->host);
    store_text(account->description, editor->ui->EdDesc);
    store_text(account->host, editor->ui->EdHost);
    store_text(account->user_name, editor->ui->EdUser);
    store_text(account->password, editor->ui->EdPass);
    // ShowProblems has measured this same trimmed text, so the bounded print below does not
    // shorten it.
    const QByteArray command = BytesFromText(editor->ui->EdPassCmd->text().trimmed());
    snprintf(account->password_command, PASSWORD_COMMAND_SIZE, "%s", command.constData());
    // Held in a local so that it can be compared with the account's old mode before that is
    // replaced.
    const int security = SecurityOfIndex(editor->ui->CbSecurity->currentIndex());
    // A certificate is trusted for one server and one mode of connection.
    if (security != account->security || !same_host)
        account->trusted_fingerprint[0] = '\0';
    // The field is signed, so ports above 32767 are kept as negative numbers with the same 16
    // bits: 50000 is stored as -15536, and the cast to uint16_t at the start of this function
    // turns it back into 50000.
    account->port = static_cast<int16_t>(static_cast<uint16_t>(editor->ui->EdPort->value()));
    account->security = static_cast<uint8_t>(security);
    // Takes the method from the item's data, because the position in the list is not the method's
    // number.
    account->auth_method = static_cast<uint8_t>(editor->ui->CbAuth->currentData().toInt());
    account->pipelining = editor->ui->CbPipelining->isChecked() ? 1 : 0;
    account->check_minutes = editor->ui->EdCheckMinutes->value();
    // ShowProtocol keeps this member in step with the box, both when the account is shown and when
    // the user chooses.
    account->protocol = static_cast<uint8_t>(editor->shown_protocol_);
    // An empty folder is the inbox; a name too long for its field keeps the folder it had.
    const QByteArray folder = BytesFromText(editor->ui->EdFolder->text().trimmed());
    // The test is on the trimmed name, so a box of blanks means the inbox too.
    if (folder.isEmpty())
        copy_bounded(account->imap_folder, DEFAULT_IMAP_FOLDER, ACCOUNT_TEXT_LIMIT);
    else if (folder.size() <= qsizetype(ACCOUNT_TEXT_LIMIT))
        copy_bounded(account->imap_folder, folder.constData(), ACCOUNT_TEXT_LIMIT);
    account->imap_delete = editor->ui->CbImapDelete->currentIndex() == 1
                               ? static_cast<uint8_t>(IMAP_DELETE_FOR_GOOD)
                               : static_cast<uint8_t>(IMAP_DELETE_TO_TRASH);
    // Neither of these two texts has a reason label in ShowProblems; store_command_text bounds
    // them as they are stored.
    store_command_text(account->new_mail_command, editor->ui->EdNewMailCommand->text());
    store_command_text(account->mail_program, editor->ui->EdMailProgram->text());
    return 1;
}
