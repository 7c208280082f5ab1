// SPDX-License-Identifier: GPL-3.0-or-later
// varnok-list: lists what waits on the accounts' POP3 and IMAP servers, for scripts, cron jobs and
// status bars, with the window program's settings, keyring and connection code. It never deletes
// and never writes the settings file; the seen-state changes only with --mark-seen.
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QStringList>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "app/account_passwords.h"
#include "app/cli/list_output.h"
#include "app/cli/list_session.h"
#include "app/settings_location.h"
#include "base/alloc.h"
#include "base/secure_memory.h"
#include "base/texts.h"
#include "headers/display_text.h"
#include "headers/visible_text.h"
#include "net/socket_layer.h"
#include "settings/record_file.h"
#include "settings/settings.h"
#include "settings/settings_file.h"

namespace {

// Exit statuses.
constexpr int EXIT_LISTED = 0;
// Given only with --new or --count, when nothing at all was counted and no error took precedence,
// so that a script can branch on the status alone.
constexpr int EXIT_NOTHING_NEW = 1;
// Covers bad usage, unreadable settings, an unknown account, a network layer that did not start,
// and a failed listing unless --waybar was given.
constexpr int EXIT_ERROR = 2;

// The command line after checking. An empty `accounts` with `all` false stands for the current
// account, which pick_accounts works out once the settings are read.
struct Choices
{
    QString settings_path;
    QStringList accounts;
    bool all = false;
    bool only_new = false;
    bool hide_quiet = false;
    bool count = false;
    bool waybar = false;
    bool mark_seen = false;
    ListFormat format = LIST_FORMAT_TABLE;
};

// Standard output is kept for the listing, so a script that pipes it never finds a complaint among
// the rows.
void complain(const std::string &text)
{
    // The text may carry a server's words: nothing of it may act on the terminal.
    fprintf(stderr, "varnok-list: %s\n", visible_text(text).c_str());
}

// False means that the user has already been told why and the caller only has to end with
// EXIT_ERROR. It reads QCoreApplication::arguments(), so the application object must exist first.
bool parse_choices(Choices *choices)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Lists the messages waiting on POP3 and IMAP servers without downloading "
                       "them: number, size, "
                       "date, sender and subject, from the accounts of Varnok Email Checker."));
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    parser.addPositionalArgument(QStringLiteral("account"),
                                 QStringLiteral("Accounts to list, by description (default: the "
                                                "current account)."),
                                 QStringLiteral("[ACCOUNT...]"));
    QCommandLineOption all(QStringLiteral("all"), QStringLiteral("List every account."));
    QCommandLineOption only_new(QStringLiteral("new"),
                                QStringLiteral("Only messages not seen before (shared with the "
                                               "window program's background checks)."));
    QCommandLineOption hide_quiet(QStringLiteral("hide-quiet"),
                                  QStringLiteral("Leave out messages a rule quiets or marks for "
                                                 "deletion."));
    QCommandLineOption count(QStringLiteral("count"), QStringLiteral("Print only the number."));
    QCommandLineOption waybar(QStringLiteral("waybar"),
                              QStringLiteral("Print Waybar's custom-module JSON."));
    QCommandLineOption mark_seen(QStringLiteral("mark-seen"),
                                 QStringLiteral("Remember the listed messages as seen."));
    QCommandLineOption format(QStringLiteral("format"),
                              QStringLiteral("table, tsv or json (default: table on a terminal, "
                                             "else tsv)."),
                              QStringLiteral("format"));
    QCommandLineOption settings(QStringLiteral("settings"),
                                QStringLiteral("Read this settings file instead of the "
                                               "program's own."),
                                QStringLiteral("file"));
    parser.addOptions({all, only_new, hide_quiet, count, waybar, mark_seen, format, settings});
    // Not process(): it ends the program with status 1 on a usage error, which here means
    // "nothing new".
    if (!parser.parse(QCoreApplication::arguments())) {
        complain(parser.errorText().toStdString() + " (see varnok-list --help)");
        return false;
    }
    // Reached only when the whole line parsed, so an unknown option beside --help is still
    // refused. Standing before the checks below, --help wins over a conflict such as --all with a
    // name.
    if (parser.isSet(help))
        parser.showHelp(EXIT_LISTED); // these two end the program
    if (parser.isSet(version))
        parser.showVersion();

    choices->settings_path = parser.value(settings);
    choices->accounts = parser.positionalArguments();
    choices->all = parser.isSet(all);
    choices->only_new = parser.isSet(only_new);
    choices->hide_quiet = parser.isSet(hide_quiet);
    choices->count = parser.isSet(count);
    choices->waybar = parser.isSet(waybar);
    choices->mark_seen = parser.isSet(mark_seen);
    if (choices->all && !choices->accounts.isEmpty()) {
        complain("--all and account names exclude each other");
        return false;
    }
    // The value is empty when --format was not given. The default then follows standard output:
    // `varnok-list` in a terminal gives a table, `varnok-list | cut -f2` gives tsv.
    QString name = parser.value(format);
    if (name.isEmpty())
        choices->format = isatty(STDOUT_FILENO) ? LIST_FORMAT_TABLE : LIST_FORMAT_TSV;
    else if (name == QLatin1String("table"))
        choices->format = LIST_FORMAT_TABLE;
    else if (name == QLatin1String("tsv"))
        choices->format = LIST_FORMAT_TSV;
    else if (name == QLatin1String("json"))
        choices->format = LIST_FORMAT_JSON;
    else {
        complain("unknown format \"" + name.toStdString() + "\" (table, tsv or json)");
        return false;
    }
    return true;
}

// The columns of the terminal on standard output, or 0 when that is a pipe or a file, or when the
// terminal reports no width.
int terminal_width()
{
    winsize size{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
        return size.ws_col;
    return 0;
}

// The accounts the user named, in the order named; false (with a complaint) for an unknown name.
bool pick_accounts(const Settings *settings, const Choices &choices, std::vector<Account *> *picked)
{
    // The picked pointers are borrowed from the list in `settings` and last only until
    // settings_destroy.
    int32_t count = list_count(settings->accounts);
    auto account_at = [settings](int32_t i) {
        return static_cast<Account *>(list_get(settings->accounts, i));
    };
    // With three accounts and current_account 1, no name picks index 1 alone and --all picks 0, 1
    // and 2. A current_account outside the list matches no index, which ends in the complaint
    // below just as an empty list does.
    if (choices.all || choices.accounts.isEmpty()) {
        for (int32_t i = 0; i < count; i++) {
            if (choices.all || i == settings->current_account)
                picked->push_back(account_at(i));
        }
        if (picked->empty())
            complain("the settings file holds no account");
        return !picked->empty();
    }
    // Each name must equal a description in full, case included. Of two accounts with the same
    // description the first is taken, and a name given twice is listed twice. An unknown name may
    // leave earlier ones in `picked`, so the caller must not use it after false.
    for (const QString &name : choices.accounts) {
        Account *found = nullptr;
        for (int32_t i = 0; i < count && found == nullptr; i++) {
            Account *account = account_at(i);
            // The description is stored as raw bytes, so it is compared in its display form, the
            // text a user can read and type.
            if (QString::fromStdString(
                    display_raw_text(account->description, strlen(account->description))) == name)
                found = account;
        }
        if (found == nullptr) {
            complain("no account is named \"" + name.toStdString() + "\"");
            return false;
        }
        picked->push_back(found);
    }
    return true;
}

// Reads the settings file, which must exist and be whole; nothing is ever written to it.
bool read_settings(const std::string &path, Settings *settings, const RecordContext *context)
{
    switch (settings_load(path.c_str(), settings, context)) {
    case SETTINGS_LOADED:
        return true;
    case SETTINGS_MISSING:
        complain("no settings file at " + path + ": start Varnok Email Checker to add an account");
        return false;
    case SETTINGS_DAMAGED:
        break;
    }
    complain("the settings file " + path +
             " is damaged (it was left as it is): start Varnok "
             "Email Checker, which keeps a copy of it and reads what it can");
    return false;
}

} // namespace

// Everything that can be refused without the network is checked first: the options, the settings
// file, the account names. The listings are then all collected before anything is printed, because
// the output and the exit status depend on the whole set.
int main(int argc, char *argv[])
{
    // The passwords live in this process's memory: a crash must not write them to a core file.
    (void)disable_core_dumps();
    display_init();
    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("varnok-list"));
    QCoreApplication::setApplicationVersion(QStringLiteral(VARNOK_VERSION));
    Choices choices;
    if (!parse_choices(&choices))
        return EXIT_ERROR;

    texts_unscramble();
    const RecordContext context{PASSWORD_KEY};
    std::string path = choices.settings_path.isEmpty()
                           ? SettingsFilePath(text_of(TEXT_SETTINGS_FILE_NAME))
                           : choices.settings_path.toStdString();
    // Owned by main: each return from here on must destroy it first.
    Settings *settings = settings_create();
    std::vector<Account *> picked;
    // The order matters: accounts are looked up only in settings that loaded, since || stops at
    // the first failure.
    if (!read_settings(path, settings, &context) || !pick_accounts(settings, choices, &picked)) {
        settings_destroy(settings);
        return EXIT_ERROR;
    }
    AccountPasswords passwords(QStringLiteral("varnok-checker"));
    passwords.load(settings);
    // A failed start returns without net_cleanup, which is paired only with a start that
    // succeeded.
    if (net_startup() != 0) {
        complain("the network cannot be used");
        settings_destroy(settings);
        return EXIT_ERROR;
    }

    ListSession session;
    bool interrupted = !session.start();
    std::vector<AccountListing> listings;
    // Memory running out ends a listing with its error line (base/alloc.h), not the program.
    alloc_throw_on_exhaustion(true);
    bool out_of_memory = false;
    // One account after another, in the order picked. A listing that fails comes back with ok
    // false and does not keep the next account from being tried.
    for (Account *account : picked) {
        if (interrupted)
            break;
        ListRequest request{choices.only_new, choices.mark_seen, choices.count, choices.waybar,
                            choices.hide_quiet};
        try {
            listings.push_back(session.list(account, settings, request));
        } catch (const std::bad_alloc &) {
            // The listings gathered before this one are kept and still go to the output, while the
            // run counts as failed.
            out_of_memory = true; // outside the listing itself, which says so in its error
            break;
        }
        // Asked after the listing is stored, so what the interrupted account yielded is still
        // printed and only the accounts after it are skipped.
        interrupted = session.interrupted();
    }
    alloc_throw_on_exhaustion(false);
    if (out_of_memory)
        complain("there was not enough memory to list the accounts");
    // Taken down in the reverse order of the setup. After settings_destroy the pointers in
    // `picked` are dead, and only `listings` may be used.
    session.stop();
    net_cleanup();
    settings_destroy(settings);

    bool failed = out_of_memory;
    size_t printed = 0;
    // Messages of a failed listing are counted too. With --waybar its error is not written to
    // standard error, and the listing goes to format_waybar like the others.
    for (const AccountListing &listing : listings) {
        if (!listing.ok) {
            failed = true;
            if (!choices.waybar)
                complain(listing.error);
        }
        printed += listing.messages.size();
    }
    std::string out;
    // --waybar wins over --count, and either one makes --format irrelevant.
    if (choices.waybar)
        out = format_waybar(listings);
    else if (choices.count) // a count that leaves out a failed account would mislead
        out = failed ? std::string() : format_counts(listings);
    else
        out = format_listings(listings, choices.format, terminal_width());
    fputs(out.c_str(), stdout);
    fflush(stdout);
    // 128 plus the signal number is the shell's convention, here 130. SIGTERM gives 130 as well,
    // because interrupted() does not tell which signal came. This is tested first, so an
    // interrupted run reports neither an error nor "nothing new".
    if (interrupted)
        return 128 + SIGINT;
    // Errors come before the empty result: with --new, one failed account and one without new mail
    // give 2, not 1, so a script does not take a failure for an empty mailbox.
    if (failed && !choices.waybar)
        return EXIT_ERROR;
    // Without --new or --count an empty mailbox is an ordinary result and gives 0.
    if ((choices.only_new || choices.count) && printed == 0)
        return EXIT_NOTHING_NEW;
    return EXIT_LISTED;
}
