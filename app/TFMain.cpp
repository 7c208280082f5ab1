// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/TFMain.h"

#include <QCloseEvent>
#include <QEvent>
#include <QHeaderView>
#include <QIcon>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QTimer>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/TAboutB1.h"
#include "app/account_passwords.h"
#include "app/message_table_model.h"
#include "app/password_prompt.h"
#include "app/rule_looks.h"
#include "app/settings_location.h"
#include "app/settings_store.h"
#include "app/window_state.h"
#include "base/item_list.h"
#include "base/texts.h"
#include "headers/display_text.h"
#include "headers/header_date.h"
#include "headers/header_fields.h"
#include "jobs/job_control.h"
#include "jobs/mailbox_jobs.h"
#include "jobs/progress_window.h"
#include "jobs/view_message.h"
#include "net/pop3_link.h"
#include "net/socket_layer.h"
#include "rules/rule_record.h"
#include "session/mailbox_state.h"
#include "session/message_entry.h"
#include "session/message_rules.h"
#include "settings/dialogs/options_dialog.h"
#include "settings/dialogs/rules_page.h"
#include "settings/settings.h"
#include "settings/settings_file.h"
#include "settings/settings_merge.h"
#include "win/browser.h"
#include "win/exe_path.h"
#include "win/help.h"
#include "win/list_view.h"
#include "win/message_box.h"
#include "win/text_convert.h"
#include "win/translation.h"

namespace {

// The message table starts with room for 10 entries and grows by 5.
constexpr int32_t MESSAGE_TABLE_CAPACITY = 10;
constexpr int32_t MESSAGE_TABLE_STEP = 5;

// Buttons and icon of the two questions (message_box.h).
constexpr uint16_t ASK_YES_NO_CANCEL = MB_YESNOCANCEL | MB_ICONQUESTION; // 0x23
constexpr uint16_t ASK_YES_NO = MB_YESNO | MB_ICONQUESTION;              // 0x24

// The name of the property that holds a menu item's help context.
constexpr const char HELP_CONTEXT_PROPERTY[] = "helpContext";

// The rendered sizes of every toolbar glyph (app/icons/glyphs.cmake).
constexpr int GLYPH_SIZES[] = {16, 24, 32, 48};

// A toolbar glyph with its own disabled form, in every rendered size: the icon picks the size
// that fits the button at the screen's scale.
QIcon glyph(const char *name)
{
    QIcon icon;
    for (int size : GLYPH_SIZES) {
        const QString folder = QStringLiteral(":/glyphs/%1/").arg(size);
        icon.addFile(folder + QLatin1String(name) + QLatin1String(".png"), QSize(size, size),
                     QIcon::Normal);
        icon.addFile(folder + QLatin1String(name) + QLatin1String("-disabled.png"),
                     QSize(size, size), QIcon::Disabled);
    }
    return icon;
}

// A stored or received text, shown literally (never read as a format), by the window layer's
// text convention.
QString literal_text(const char *text)
{
    return TextFromBytes(text);
}

} // namespace

TFMain::TFMain(QWidget *parent) : QMainWindow(parent)
{
    ui.setupUi(this);
    FormCreate();
}

TFMain::~TFMain()
{
    TearDownListLooks(ui.LVMsg);
    FormDestroy();
}

void TFMain::FormCreate()
{
    // The only place the program's texts are made readable; everything after reads them.
    texts_unscramble();
    FileContext.password_key = PASSWORD_KEY;
    display_init(); // main() has done so; the window is also built alone, in tests
    SetHelpPath(text_of(TEXT_HELP_FILE_NAME));
    SettingsPath = SettingsFilePath(text_of(TEXT_SETTINGS_FILE_NAME));
    Settings = settings_create();
    Passwords = new AccountPasswords(QStringLiteral("varnok-checker"));

    MessageRows = new MessageTableModel(this);
    SortedRows = new MessageSortProxy(MessageRows, this);
    ui.LVMsg->setModel(SortedRows);
    ui.LVMsg->header()->setSectionsMovable(false);
    SetUpListLooks(ui.LVMsg);
    SetFullRowSelect(ui.LVMsg);
    ui.LVMsg->installEventFilter(this);
    ui.LVMsg->header()->setSectionsClickable(true);
    connect(ui.LVMsg->header(), &QHeaderView::sectionClicked, this, &TFMain::LVMsgColumnClick);
    ui.CBAcc->setFocusPolicy(Qt::StrongFocus); // a wheel turn gives it no focus
    ui.CBAcc->installEventFilter(this);

    ui.BConnect->setIcon(glyph("connect"));
    ui.BClose->setIcon(glyph("close"));
    ui.BView->setIcon(glyph("view"));
    ui.BMark->setIcon(glyph("mark"));
    ui.BRemove->setIcon(glyph("remove"));

    StatusText = new QLabel(QStringLiteral("For Help Press F1"), ui.StatusBar1);
    StatusText->setObjectName(QStringLiteral("StatusText"));
    StatusText->setTextFormat(Qt::PlainText);
    // Permanent, so that no temporary message (a menu's status tip) can ever cover it.
    ui.StatusBar1->addPermanentWidget(StatusText, 1);
    CreateStateText();

    for (QAction *item : ui.MainMenu1->actions())
        SetMenuHelpContext(item, HELP_CONTEXT_MAIN_MENU);
    for (QMenu *menu : {ui.File, ui.Setup1, ui.Help1})
        menu->installEventFilter(this);

    connect(ui.Connect1, &QAction::triggered, this, &TFMain::Connect1Click);
    connect(ui.CloseConnection1, &QAction::triggered, this, &TFMain::CloseConnection1Click);
    connect(ui.ViewEmail1, &QAction::triggered, this, &TFMain::ViewEmail1Click);
    connect(ui.MarkUnmarkforDelete1, &QAction::triggered, this, &TFMain::MarkUnmarkforDelete1Click);
    connect(ui.RemoveEmail, &QAction::triggered, this, &TFMain::RemoveEmailClick);
    connect(ui.Exit1, &QAction::triggered, this, &TFMain::Exit1Click);
    connect(ui.Options1, &QAction::triggered, this, &TFMain::Options1Click);
    connect(ui.Contents1, &QAction::triggered, this, &TFMain::Contents1Click);
    connect(ui.HelponHelp1, &QAction::triggered, this, &TFMain::HelponHelp1Click);
    connect(ui.ProgramHomepage1, &QAction::triggered, this, &TFMain::ProgramHomepage1Click);
    connect(ui.Companyhomepage1, &QAction::triggered, this, &TFMain::Companyhomepage1Click);
    connect(ui.About1, &QAction::triggered, this, &TFMain::About1Click);
    connect(ui.BConnect, &QToolButton::clicked, this, &TFMain::BConnectClick);
    connect(ui.BClose, &QToolButton::clicked, this, &TFMain::BCloseClick);
    connect(ui.BView, &QToolButton::clicked, this, &TFMain::BViewClick);
    connect(ui.BMark, &QToolButton::clicked, this, &TFMain::BMarkClick);
    connect(ui.BRemove, &QToolButton::clicked, this, &TFMain::BRemoveClick);
    // activated, not currentIndexChanged: filling the combo from code must not connect.
    connect(ui.CBAcc, &QComboBox::activated, this, &TFMain::CBAccChange);
    connect(ui.LVMsg, &QTreeView::doubleClicked, this, &TFMain::LVMsgDblClick);
    ui.LVMsg->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(ui.LVMsg, &QWidget::customContextMenuRequested, this, [this](const QPoint &at) {
        const QModelIndex index = ui.LVMsg->indexAt(at);
        if (QMenu *menu =
                index.isValid() ? RowMenu(EntryOfListRow(ui.LVMsg, index.row())) : nullptr) {
            menu->setAttribute(Qt::WA_DeleteOnClose);
            menu->popup(ui.LVMsg->viewport()->mapToGlobal(at));
        }
    });

    SetDisconnectedState();
    UpdateTitle(ProgramTitle);
    Mailbox.Socket = -1;
    WinsockStatus = net_startup();
    Mailbox.Table = CreateMessageTable();
    MessageRows->SetTable(Mailbox.Table);
    Mailbox.Connected = false;

    // As the user left it, else centred at a size that shows every column whole.
    if (!RestoreWindowState(WindowStatePath(), this, ui.LVMsg))
        ApplyFirstStartLayout(this, ui.LVMsg);
}

ItemList *TFMain::CreateMessageTable()
{
    ItemList *table =
        list_create(MESSAGE_TABLE_CAPACITY, MESSAGE_TABLE_STEP, entry_free_hook, nullptr, nullptr);
    // Tests fill the table with a few messages: a mailbox holding more than the table takes
    // is otherwise thousands of messages.
    if (const char *limit = getenv("VARNOK_MESSAGE_TABLE_LIMIT"))
        list_set_limit(table, int32_t(strtol(limit, nullptr, 10)));
    return table;
}

void TFMain::FormDestroy()
{
    // A first activation still waiting in the queue must not run while the window goes: the
    // keyring's wait below runs the event loop, which would open its dialogs.
    FirstActivation = false;
    if (WinsockStatus == 0)
        net_cleanup();
    WinsockStatus = -1;
    if (Settings != nullptr) {
        // A failure is told: what was changed in this run did not reach the file.
        if (!ExitSaved)
            (void)WriteSettings();
        settings_destroy(Settings);
        Settings = nullptr;
    }
    delete Passwords;
    Passwords = nullptr;
    if (MessageRows != nullptr)
        MessageRows->SetTable(nullptr);
    list_destroy(Mailbox.Table);
    Mailbox.Table = nullptr;
}

void TFMain::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    ExitSaved = false; // shown again: what is changed now is saved at the next exit
    PostFormActivate();
}

void TFMain::changeEvent(QEvent *event)
{
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        PostFormActivate();
}

// The first-activation steps open modal dialogs: they run from the event loop, not from inside
// the show or activation event that asked for them.
void TFMain::PostFormActivate()
{
    if (!FirstActivation || ActivationPosted)
        return;
    ActivationPosted = true;
    QMetaObject::invokeMethod(this, &TFMain::FormActivate, Qt::QueuedConnection);
}

void TFMain::FormActivate()
{
    // The Options or About box opened below may activate the window again; that must not
    // repeat the steps.
    if (!FirstActivation || ActivationRunning)
        return;
    ActivationRunning = true;
    bool first_start = LoadSettingsAtStart(SettingsPath, Settings, &FileContext, &SettingsState);
    Passwords->load(Settings);
    if (first_start)
        Options1Click();
    FillAccountCombo();
    if (Settings->show_about_at_start != 0)
        About1Click();
    FirstActivation = false;
    ActivationRunning = false;
}

namespace {

// The index of the account whose mailbox is `host`, `port` and `user`, or -1.
int index_of_mailbox(const ::Settings *settings, const Account *mailbox)
{
    for (int32_t i = 0; i < list_count(settings->accounts); i++) {
        const auto *account = static_cast<const Account *>(list_get(settings->accounts, i));
        if (strcmp(account->host, mailbox->host) == 0 && account->port == mailbox->port &&
            strcmp(account->user_name, mailbox->user_name) == 0)
            return i;
    }
    return -1;
}

} // namespace

bool TFMain::WriteSettings()
{
    if (!SettingsMayBeSaved(SettingsPath, &SettingsState))
        return false;
    ::Settings *for_file = Passwords->prepare_for_file(Settings);
    SharedSaveResult result =
        SaveSettingsShared(SettingsPath, for_file, &FileContext, &SettingsState);
    settings_destroy(for_file);
    const bool saved = result.saved != SETTINGS_SAVE_FAILED;
    // After a merge the file names keyring entries this run does not know of: all stay.
    if (saved && result.merged == nullptr)
        Passwords->forget_unused();
    if (result.merged != nullptr)
        AdoptMergedSettings(result.merged);
    const std::string notice = SharedSaveNotice(SettingsPath, result);
    if (!notice.empty())
        ui.StatusBar1->showMessage(QString::fromLocal8Bit(notice.c_str()));
    settings_destroy(result.merged);
    free(result.damaged_copy);
    return saved;
}

void TFMain::AdoptMergedSettings(const ::Settings *merged)
{
    // The merge holds the file's form of each password: one this run has read from the keyring
    // is put back from the settings held until now.
    ::Settings *adopted = settings_clone(merged);
    const int32_t count = list_count(adopted->accounts);
    for (int32_t i = 0; i < count; i++) {
        auto *account = static_cast<Account *>(list_get(adopted->accounts, i));
        if (account->password_in_keyring == 0 || account->password[0] != '\0')
            continue;
        const int held = index_of_mailbox(Settings, account);
        auto *known =
            held >= 0 ? static_cast<const Account *>(list_get(Settings->accounts, held)) : nullptr;
        if (known != nullptr && known->password[0] != '\0')
            snprintf(account->password, TEXT_CAPACITY, "%s", known->password);
    }
    list_clear(Settings->accounts);
    for (int32_t i = 0; i < count; i++) {
        Account *copy = account_create(); // full-sized texts, as the editor expects
        account_assign(copy, static_cast<const Account *>(list_get(adopted->accounts, i)));
        (void)list_append(Settings->accounts, copy);
    }
    ItemList *accounts = Settings->accounts;
    ItemList *rules = Settings->rules;
    *Settings = *adopted;
    Settings->accounts = accounts;
    Settings->rules = rules; // the lists stay the window's own; the rules come over as copies
    settings_copy_rules(Settings, adopted);
    settings_destroy(adopted);
    FillAccountCombo();
}

void TFMain::UpdateTitle(const char *title)
{
    QString caption;
    if (Mailbox.Connected) {
        auto *account =
            static_cast<const Account *>(list_get(Settings->accounts, Settings->current_account));
        const QString host = literal_text(account ? account->host : "");
        const QString description = literal_text(account ? account->description : "");
        // The description tells apart two accounts on one server.
        caption =
            description.isEmpty()
                ? QStringLiteral("%1 - %2").arg(QString::fromLatin1(title), host)
                : QStringLiteral("%1 - %2 (%3)").arg(QString::fromLatin1(title), description, host);
    } else {
        caption = QStringLiteral("%1 - (Disconnected)").arg(QString::fromLatin1(title));
    }
    setWindowTitle(caption);
}

void TFMain::FillAccountCombo()
{
    ui.CBAcc->clear();
    int32_t count = list_count(Settings->accounts);
    for (int32_t i = 0; i < count; i++) {
        auto *account = static_cast<const Account *>(list_get(Settings->accounts, i));
        ui.CBAcc->addItem(literal_text(account->description));
    }
    if (count > 0)
        ui.CBAcc->setCurrentIndex(Settings->current_account);
}

void TFMain::SetMenuHelpContext(QAction *item, int context)
{
    item->setProperty(HELP_CONTEXT_PROPERTY, context);
    if (QMenu *menu = item->menu()) {
        for (QAction *child : menu->actions())
            SetMenuHelpContext(child, context);
    }
}

void TFMain::SetCommandsEnabled(bool connected)
{
    ui.Connect1->setEnabled(!connected);
    ui.BConnect->setEnabled(!connected);
    ui.CloseConnection1->setEnabled(connected);
    ui.BClose->setEnabled(connected);
    ui.ViewEmail1->setEnabled(connected);
    ui.BView->setEnabled(connected);
    ui.MarkUnmarkforDelete1->setEnabled(connected);
    ui.BMark->setEnabled(connected);
    ui.RemoveEmail->setEnabled(connected);
    ui.BRemove->setEnabled(connected);
}

void TFMain::SetConnectedState()
{
    SetCommandsEnabled(true);
}

void TFMain::SetDisconnectedState()
{
    SetCommandsEnabled(false);
}

bool TFMain::SessionOn(int index) const
{
    return Settings != nullptr && Mailbox.SessionOn(index, Settings->current_account);
}

bool TFMain::RefuseWhileBusy()
{
    if (!job_active())
        return false;
    ui.StatusBar1->showMessage(tr("Busy: wait until the current operation ends."), 5000);
    return true;
}

void TFMain::Options1Click()
{
    if (RefuseWhileBusy())
        return;
    // Selecting an account in the dialog is for editing it: the listed mailbox stays current.
    Account *listed = Mailbox.Connected ? account_clone(CurrentAccount()) : nullptr;
    {
        TFOptions dialog(this, Settings);
        dialog.ShowPasswordStorage(Passwords->keyring_available());
        if (listed != nullptr)
            dialog.RulesPage()->SetOpenMailbox(Mailbox.Table, listed);
        if (RunOptionsDialog(&dialog))
            (void)WriteSettings(); // written again at exit
    }
    if (listed != nullptr)
        JudgeListAgain(listed);
    if (listed != nullptr) {
        const int index = index_of_mailbox(Settings, listed);
        if (index >= 0)
            Settings->current_account = int16_t(index);
        else
            CloseConnection1Click(); // its account was removed or names another mailbox now
        account_destroy(listed);
    }
    FillAccountCombo();
}

void TFMain::About1Click()
{
    TAboutB1 box(this);
    box.setWindowTitle(ShownText(text_of(TEXT_ABOUT_CAPTION)));
    box.HelpContext = HELP_CONTEXT_ABOUT;
    box.ui.Id1->setText(ShownText(text_of(TEXT_ABOUT_TEXT)));
    box.exec();
}

QMenu *TFMain::RowMenu(const MessageEntry *entry)
{
    if (entry == nullptr)
        return nullptr;
    auto *menu = new QMenu(ui.LVMsg);
    QAction *always = menu->addAction(tr("Always mark mail from this sender"));
    always->setObjectName(QStringLiteral("AlwaysMarkSender1"));
    QAction *never = menu->addAction(tr("Never mark mail from this sender"));
    never->setObjectName(QStringLiteral("NeverMarkSender1"));
    connect(always, &QAction::triggered, this, [this, entry] { (void)AddSenderRule(entry, true); });
    connect(never, &QAction::triggered, this, [this, entry] { (void)AddSenderRule(entry, false); });
    return menu;
}

bool TFMain::AddSenderRule(const MessageEntry *entry, bool mark)
{
    const Account *account = CurrentAccount();
    if (entry == nullptr || entry->from == nullptr || account == nullptr || !Mailbox.Connected)
        return false;
    const std::vector<DisplayAddress> senders =
        display_address_parts(entry->from, strlen(entry->from));
    if (senders.empty() || senders[0].address.empty())
        return false;
    const std::string &address = senders[0].address;
    Rule rule;
    rule.name = (mark ? tr("Mark mail from %1") : tr("Never mark mail from %1"))
                    .arg(QString::fromStdString(address))
                    .toStdString();
    rule.actions = mark ? RULE_ACTION_MARK : RULE_ACTION_PROTECT;
    RuleCondition condition;
    condition.field = RULE_FROM_ADDRESS;
    condition.match = MATCH_IS;
    condition.pattern = address;
    rule.conditions.push_back(condition);
    const std::string record = rule_record_write(rule);
    StoredRule *stored = stored_rule_create(record.data(), uint16_t(record.size()));
    if (record.empty() || list_append(Settings->rules, stored) == -1) {
        stored_rule_free(stored);
        return false;
    }
    (void)WriteSettings();
    JudgeListAgain(account);
    return true;
}

void TFMain::JudgeListAgain(const Account *account)
{
    RuleSet rules;
    rules_from_settings(&rules, Settings);
    if (table_judge_again(Mailbox.Table, &rules, account) > 0) {
        RebuildList();
        UpdateStateText();
    }
}

void TFMain::RebuildList()
{
    MessageRows->Refresh();
    ResortMessageList(ui.LVMsg);
}

void TFMain::LVMsgColumnClick(int column)
{
    SortMessageList(ui.LVMsg, column);
}

void TFMain::AppendNewRows()
{
    MessageRows->ShowNewEntries();
}

void TFMain::Connect1Click()
{
    if (RefuseWhileBusy() || list_count(Settings->accounts) == 0 || WinsockStatus != 0)
        return;
    auto *account = static_cast<Account *>(list_get(Settings->accounts, Settings->current_account));
    if (account == nullptr)
        return;
    if (BackgroundCheckRunning && BackgroundCheckRunning(account)) {
        if (!WaitingForCheck) {
            WaitingForCheck = true;
            ui.StatusBar1->showMessage(
                tr("Waiting for the background check of this account to end."));
            ConnectOnceTheCheckEnded();
        }
        return;
    }
    Account *typed = nullptr; // this connection's password, when the keyring cannot give it
    if (AccountPasswords::password_missing(account) && !Passwords->reload(account)) {
        typed = PasswordForThisConnection(this, account);
        if (typed == nullptr)
            return;
    }
    list_clear(Mailbox.Table);
    MessageRows->Refresh();
    // The rows appear while the listing runs, batch by batch.
    job_set_rows_sink([](void *self) { static_cast<TFMain *>(self)->AppendNewRows(); }, this);
    NetError error{};
    Mailbox.Connecting = true;
    Mailbox.Socket =
        job_connect_and_list(typed != nullptr ? typed : account, Mailbox.Table, Settings, &error);
    Mailbox.Connecting = false;
    job_set_rows_sink(nullptr, nullptr);
    account_destroy(typed);
    Mailbox.Deleted = 0;
    if (Mailbox.Socket == -1) {
        // The job has told the user. A listing that ran out of memory has let its rows go.
        list_clear(Mailbox.Table);
        MessageRows->Refresh();
        return;
    }
    if (list_count(Mailbox.Table) == 0) {
        (void)job_close(Mailbox.Socket);
        Mailbox.Socket = -1;
        if (error.kind == NET_ERROR_NONE) // a listing that failed has said why
            InfoMessage(ProgramTitle, "%s", text_of(TEXT_NO_MESSAGES));
        return;
    }
    AppendNewRows();
    ResortMessageList(ui.LVMsg);
    SetConnectedState();
    Mailbox.Connected = true;
    UpdateTitle(ProgramTitle);
    // The keys that follow a listing are meant for the list: the first row is current, so
    // View, Insert and the arrows act on it at once, and the account box keeps no focus.
    ui.LVMsg->setFocus(Qt::OtherFocusReason);
    ui.LVMsg->selectionModel()->setCurrentIndex(SortedRows->index(0, 0),
                                                QItemSelectionModel::NoUpdate);
    UpdateStateText();
}

void TFMain::ConnectOnceTheCheckEnded()
{
    QTimer::singleShot(50, this, [this] {
        const Account *account = CurrentAccount();
        if (account != nullptr && BackgroundCheckRunning && BackgroundCheckRunning(account)) {
            ConnectOnceTheCheckEnded();
            return;
        }
        WaitingForCheck = false;
        ui.StatusBar1->clearMessage();
        if (!Mailbox.Connected)
            Connect1Click();
    });
}

void TFMain::CloseConnection1Click()
{
    CloseSession(true);
}

void TFMain::CloseSession(bool ask_about_marks)
{
    if (RefuseWhileBusy() || WinsockStatus != 0 || Mailbox.Socket == -1)
        return;
    // Nobody may be asked at the end of a desktop session: a dead session is only let go.
    if (!ask_about_marks && SessionGone()) {
        ForgetSession();
        return;
    }
    if (ask_about_marks && SessionDropped(nullptr, true))
        return;
    int32_t marked = count_marked(Mailbox.Table);
    const int32_t session = Mailbox.Socket;
    if (ask_about_marks && marked > 0 &&
        AskMessage(ASK_YES_NO, ProgramTitle, text_of(TEXT_CLOSE_QUESTION), int(marked)) == IDYES)
        DeleteMarkedMessages();
    if (Mailbox.Socket != session)
        return; // the session was lost while deleting; the user has been asked
    NetError error{};
    const bool quit_accepted = job_close(Mailbox.Socket, &error) == 1;
    ReportClose(&error, quit_accepted);
    Mailbox.Deleted = 0;
    Mailbox.Socket = -1;
    list_clear(Mailbox.Table);
    MessageRows->Refresh();
    SetDisconnectedState();
    Mailbox.Connected = false;
    UpdateTitle(ProgramTitle);
    UpdateStateText();
}

void TFMain::RemoveEmailClick()
{
    if (RefuseWhileBusy() || WinsockStatus != 0 || Mailbox.Socket == -1)
        return;
    if (SessionDropped(nullptr, false))
        return;
    int32_t marked = count_marked(Mailbox.Table);
    if (marked > 0) {
        if (AskMessage(ASK_YES_NO_CANCEL, ProgramTitle, text_of(TEXT_DELETE_QUESTION),
                       int(marked)) == IDYES)
            DeleteMarkedMessages();
    } else {
        InfoMessage(ProgramTitle, "%s", text_of(TEXT_NOTHING_MARKED));
    }
}

void TFMain::DeleteMarkedMessages()
{
    if (WinsockStatus != 0 || Mailbox.Socket == -1 || list_count(Mailbox.Table) == 0)
        return;
    NetError error{};
    const int32_t deleted = job_delete_marked(Mailbox.Socket, Mailbox.Table, &error);
    RebuildList(); // the list shows what is left
    ReportDeletion(&error, deleted);
}

void TFMain::CBAccChange()
{
    if (RefuseWhileBusy()) {
        FillAccountCombo(); // the box names the listed mailbox
        return;
    }
    int index = ui.CBAcc->currentIndex();
    if (index < 0 || index >= list_count(Settings->accounts) || index == Settings->current_account)
        return;
    if (Mailbox.Connected)
        CloseConnection1Click();
    Settings->current_account = int16_t(index);
    Connect1Click();
}

void TFMain::ToggleMark(const QModelIndex &row)
{
    const QModelIndex source = SortedRows->mapToSource(row);
    MessageEntry *entry = MessageRows->EntryAt(source.row());
    if (entry == nullptr)
        return;
    entry->mark = entry->mark == 0 ? 1 : 0;
    MessageRows->EntryChanged(source.row());
    UpdateStateText();
}

void TFMain::MarkUnmarkforDelete1Click()
{
    QItemSelectionModel *selection = ui.LVMsg->selectionModel();
    const QModelIndexList selected = selection->selectedRows();
    if (!selected.isEmpty()) {
        for (const QModelIndex &row : selected)
            ToggleMark(row);
    } else if (selection->currentIndex().isValid()) {
        ToggleMark(selection->currentIndex());
    }
}

void TFMain::LVMsgKeyDown(int key)
{
    if (key == Qt::Key_Delete) {
        MarkUnmarkforDelete1Click();
        RemoveEmailClick();
    } else if (key == Qt::Key_Insert) {
        QItemSelectionModel *selection = ui.LVMsg->selectionModel();
        const QModelIndex focused = selection->currentIndex();
        if (!focused.isValid())
            return;
        const int row = focused.row();
        ToggleMark(focused);
        selection->select(focused, QItemSelectionModel::Deselect | QItemSelectionModel::Rows);
        QModelIndex next = SortedRows->index(row + 1, 0);
        if (!next.isValid() || row + 1 >= list_count(Mailbox.Table))
            next = SortedRows->index(row, 0);
        selection->setCurrentIndex(next, QItemSelectionModel::NoUpdate);
        selection->select(next, QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
}

void TFMain::ViewEmail1Click()
{
    // Viewing sends nothing, but the user is told that the session is gone; the kept text is
    // shown all the same unless a new listing replaced the rows.
    if (Mailbox.Socket != -1 && SessionDropped(nullptr, false) && Mailbox.Socket == -1)
        return;
    const QModelIndex focused = ui.LVMsg->currentIndex();
    if (!focused.isValid())
        return;
    const MessageEntry *entry = EntryOfListRow(ui.LVMsg, focused.row());
    if (entry == nullptr)
        return;
    TFViewMsg viewer(this);
    show_message(&viewer, entry, RuleVerdictText(entry));
}

void TFMain::Exit1Click()
{
    close(); // closeEvent does the work
}

// Every way of closing the window ends here: Exit, the close box, Alt+F4. Without this, a
// window closed by its frame would drop the connection without QUIT, and the messages deleted
// with Remove would stay on the server.
void TFMain::closeEvent(QCloseEvent *event)
{
    if (job_active()) {
        // A job runs (the close came from the tray, the desktop or a signal): it is stopped
        // first, as Cancel does, and the window closes once it has ended.
        event->ignore();
        if (confirm_cancel(nullptr) != 0)
            job_when_idle(this, [this] { close(); });
        return;
    }
    if (WinsockStatus == 0 && Mailbox.Socket != -1)
        CloseConnection1Click(); // the close question when messages are marked, then QUIT
    MessageRows->Refresh();
    SaveAtExit();
    event->accept();
}

void TFMain::EndSession()
{
    // No one is there to answer the close question: the marks stay as they are, unanswered,
    // and the session ends with QUIT, which makes the deletions already sent take effect.
    CloseSession(false);
    SaveAtExit();
}

void TFMain::EndForSystem()
{
    if (Passwords != nullptr)
        Passwords->keep_keyring_as_is();
    EndSession();
}

void TFMain::SaveAtExit()
{
    // The close, the session's end, the application's quitting and the window's destruction
    // all come by at one exit: the first writes, the others find it done (and a failure is told
    // once).
    if (ExitSaved)
        return;
    ExitSaved = true;
    SaveState();
}

void TFMain::SaveState()
{
    if (Settings != nullptr)
        (void)WriteSettings();
    // Only while the window is up: a hidden window's frame is unknown, and its geometry would
    // come back shifted by the frame at the next start.
    if (isVisible())
        (void)SaveWindowState(WindowStatePath(), this, ui.LVMsg); // only the layout is at stake
}

void TFMain::Contents1Click()
{
    ShowHelp(this, HELP_COMMAND_CONTENTS);
}

void TFMain::HelponHelp1Click()
{
    ShowHelp(this, HELP_COMMAND_HELP_ON_HELP);
}

void TFMain::ProgramHomepage1Click()
{
    if (!LaunchBrowser(text_of(TEXT_PROGRAM_URL)))
        InfoMessage(text_of(TEXT_LINK_CAPTION), "%s", text_of(TEXT_PROGRAM_LINK_FAILED));
}

void TFMain::Companyhomepage1Click()
{
    if (!LaunchBrowser(text_of(TEXT_COMPANY_URL)))
        InfoMessage(text_of(TEXT_LINK_CAPTION), "%s", text_of(TEXT_COMPANY_LINK_FAILED));
}

void TFMain::BConnectClick()
{
    Connect1Click();
}

void TFMain::BCloseClick()
{
    CloseConnection1Click();
}

void TFMain::BViewClick()
{
    ViewEmail1Click();
}

void TFMain::BMarkClick()
{
    MarkUnmarkforDelete1Click();
}

void TFMain::BRemoveClick()
{
    RemoveEmailClick();
}

void TFMain::LVMsgDblClick()
{
    MarkUnmarkforDelete1Click();
}

bool TFMain::eventFilter(QObject *watched, QEvent *event)
{
    // The wheel over the account box switches the account (and closes the open session) only
    // when the user has put the focus there.
    if (watched == ui.CBAcc && event->type() == QEvent::Wheel && !ui.CBAcc->hasFocus()) {
        event->ignore();
        return true;
    }
    if (watched == ui.LVMsg && event->type() == QEvent::KeyPress) {
        LVMsgKeyDown(static_cast<QKeyEvent *>(event)->key());
        return false; // the list's own key handling follows
    }
    // F1 on an open menu: help on menu items, not the Index item's shortcut.
    if (auto *menu = qobject_cast<QMenu *>(watched)) {
        bool f1 =
            (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress) &&
            static_cast<QKeyEvent *>(event)->key() == Qt::Key_F1;
        if (f1) {
            if (event->type() == QEvent::KeyPress) {
                QAction *item = menu->activeAction() ? menu->activeAction() : menu->menuAction();
                bool ok = false;
                int context = item->property(HELP_CONTEXT_PROPERTY).toInt(&ok);
                ShowHelp(this, ok ? context : HELP_COMMAND_CONTENTS);
            }
            event->accept();
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}
