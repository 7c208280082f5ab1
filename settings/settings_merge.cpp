// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/settings_merge.h"

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

namespace {

// An account's mailbox and which of that mailbox's accounts it is.
std::string mailbox_key(const Account *account, int ordinal)
{
    // The host is lowered on a copy, since host names match without regard to letter case, while
    // the user name goes in as typed: "Bob" and "bob" are two mailboxes. The cast matters because
    // tolower is undefined for a negative char.
    std::string host = account->host;
    for (char &c : host)
        c = char(tolower(static_cast<unsigned char>(c)));
    // The line breaks keep neighbouring parts from running together: without them host "pop1" with
    // port 10 and host "pop" with port 110 would both start with "pop110".
    return host + '\n' + std::to_string(account->port) + '\n' + account->user_name + '\n' +
           std::to_string(ordinal);
}

// Gives one key per account, at the index the account has in the list. find relies on that, so the
// keys must be made again once the list changes.
std::vector<std::string> keys_of(const Settings *settings)
{
    std::vector<std::string> keys;
    const int32_t count = list_count(settings->accounts);
    for (int32_t i = 0; i < count; i++) {
        auto *account = static_cast<const Account *>(list_get(settings->accounts, i));
        // Counts the earlier accounts of the same mailbox. Both keys are built with ordinal 0 so
        // that only host, port and user name are compared: for the accounts A, B, A the ordinals
        // become 0, 0 and 1.
        int ordinal = 0;
        for (int32_t j = 0; j < i; j++)
            if (mailbox_key(static_cast<const Account *>(list_get(settings->accounts, j)), 0) ==
                mailbox_key(account, 0))
                ordinal++;
        keys.push_back(mailbox_key(account, ordinal));
    }
    return keys;
}

// `keys` must come from keys_of on the same `settings`, because the index of the matching key is
// used in its account list. Null means that this side does not hold the account.
const Account *find(const Settings *settings, const std::vector<std::string> &keys,
                    const std::string &key)
{
    for (size_t i = 0; i < keys.size(); i++)
        if (keys[i] == key)
            return static_cast<const Account *>(list_get(settings->accounts, int32_t(i)));
    return nullptr;
}

// Takes theirs where ours kept the base's value: three-way, one field at a time.
struct FieldMerge
{
    // The counts only grow, so a FieldMerge covers one scope: the program-wide fields share one,
    // and each account matched on all three sides gets a fresh one.
    int changed_by_them = 0;
    int changed_by_both = 0;

    // With a base of 5, ours 5 and theirs 7 give 7 and count as their change; ours 6 and theirs 7
    // give 6 and count as changed by both; 6 on both sides gives 6 and counts as neither.
    template <typename T>
    T value(T base, T ours, T theirs)
    {
        if (ours != base) {
            if (theirs != base && theirs != ours)
                changed_by_both++;
            return ours;
        }
        if (theirs != base)
            changed_by_them++;
        return theirs;
    }

    // The rule of value() for text in fixed buffers, compared by content. `room` is the whole size
    // of `target` with its terminator and must be at least 1; `target` must not overlap the
    // sources, as memcpy is used.
    void text(char *target, size_t room, const char *base, const char *ours, const char *theirs)
    {
        const bool ours_changed = strcmp(ours, base) != 0;
        const bool theirs_changed = strcmp(theirs, base) != 0;
        if (ours_changed && theirs_changed && strcmp(theirs, ours) != 0)
            changed_by_both++;
        else if (!ours_changed && theirs_changed)
            changed_by_them++;
        const char *chosen = ours_changed ? ours : theirs;
        // Leaves a byte for the terminator: with a room of 4, "abcdef" is cut to "abc".
        size_t length = strnlen(chosen, room - 1);
        memcpy(target, chosen, length);
        target[length] = '\0';
    }
};

Account *copy_of(const Account *account)
{
    Account *copy = account_create();
    account_assign(copy, account);
    return copy;
}

// All three accounts must have the same key. Starting from a copy of ours keeps our spelling of
// the host, which may differ from theirs in letter case.
Account *merge_account(const Account *base, const Account *ours, const Account *theirs,
                       FieldMerge *merge)
{
    Account *merged = copy_of(ours);
    merged->tag = merge->value(base->tag, ours->tag, theirs->tag);
    merge->text(merged->description, TEXT_CAPACITY, base->description, ours->description,
                theirs->description);
    merge->text(merged->password, TEXT_CAPACITY, base->password, ours->password, theirs->password);
    merged->security = merge->value(base->security, ours->security, theirs->security);
    merge->text(merged->trusted_fingerprint, FINGERPRINT_TEXT_SIZE, base->trusted_fingerprint,
                ours->trusted_fingerprint, theirs->trusted_fingerprint);
    merged->pipelining = merge->value(base->pipelining, ours->pipelining, theirs->pipelining);
    merged->check_minutes =
        merge->value(base->check_minutes, ours->check_minutes, theirs->check_minutes);
    merged->password_in_keyring = merge->value(base->password_in_keyring, ours->password_in_keyring,
                                               theirs->password_in_keyring);
    merged->auth_method = merge->value(base->auth_method, ours->auth_method, theirs->auth_method);
    merge->text(merged->password_command, PASSWORD_COMMAND_SIZE, base->password_command,
                ours->password_command, theirs->password_command);
    merge->text(merged->new_mail_command, COMMAND_TEXT_SIZE, base->new_mail_command,
                ours->new_mail_command, theirs->new_mail_command);
    merge->text(merged->mail_program, COMMAND_TEXT_SIZE, base->mail_program, ours->mail_program,
                theirs->mail_program);
    // The host, port and user name are the key: equal on all three sides.
    return merged;
}

// Compares the fields that merge_account merges and leaves out the key, as its callers pass
// matched accounts. The two lists must stay in step: an account edited only in a field missing
// here would pass as unchanged and be dropped when the other side removed it.
bool accounts_differ(const Account *a, const Account *b)
{
    return a->tag != b->tag || strcmp(a->description, b->description) != 0 ||
           strcmp(a->password, b->password) != 0 || a->security != b->security ||
           strcmp(a->trusted_fingerprint, b->trusted_fingerprint) != 0 ||
           a->pipelining != b->pipelining || a->check_minutes != b->check_minutes ||
           a->password_in_keyring != b->password_in_keyring || a->auth_method != b->auth_method ||
           strcmp(a->password_command, b->password_command) != 0 ||
           strcmp(a->new_mail_command, b->new_mail_command) != 0 ||
           strcmp(a->mail_program, b->mail_program) != 0;
}

} // namespace

Settings *settings_clone(const Settings *settings)
{
    Settings *copy = settings_create();
    // The copy's own list is set aside because the struct assignment below overwrites the pointer
    // with the source's. Without putting it back, both settings would share one list.
    ItemList *accounts = copy->accounts;
    *copy = *settings;
    copy->accounts = accounts;
    const int32_t count = list_count(settings->accounts);
    for (int32_t i = 0; i < count; i++)
        (void)list_append(copy->accounts,
                          copy_of(static_cast<const Account *>(list_get(settings->accounts, i))));
    return copy;
}

Settings *settings_merge(const Settings *base, const Settings *ours, const Settings *theirs,
                         SettingsMergeReport *report)
{
    SettingsMergeReport said{};
    FieldMerge fields;
    Settings *merged = settings_create();
    merged->lines_to_show =
        fields.value(base->lines_to_show, ours->lines_to_show, theirs->lines_to_show);
    merged->show_about_at_start = fields.value(base->show_about_at_start, ours->show_about_at_start,
                                               theirs->show_about_at_start);
    merged->connect_timeout_seconds =
        fields.value(base->connect_timeout_seconds, ours->connect_timeout_seconds,
                     theirs->connect_timeout_seconds);
    merged->server_timeout_seconds = fields.value(
        base->server_timeout_seconds, ours->server_timeout_seconds, theirs->server_timeout_seconds);
    merged->close_to_tray =
        fields.value(base->close_to_tray, ours->close_to_tray, theirs->close_to_tray);
    merged->start_hidden =
        fields.value(base->start_hidden, ours->start_hidden, theirs->start_hidden);
    merged->start_at_login =
        fields.value(base->start_at_login, ours->start_at_login, theirs->start_at_login);
    merged->notification_sound = fields.value(base->notification_sound, ours->notification_sound,
                                              theirs->notification_sound);
    // The program-wide fields add 1 to the report however many of them the other writer changed.
    if (fields.changed_by_them > 0)
        said.theirs_changed++;

    const std::vector<std::string> base_keys = keys_of(base);
    const std::vector<std::string> our_keys = keys_of(ours);
    const std::vector<std::string> their_keys = keys_of(theirs);
    // This pass settles the accounts theirs holds, in their order. `was` and `our` tell the cases
    // apart: both found is a field merge, only `our` an account added twice, neither a new one of
    // theirs, and only `was` one that we removed.
    for (size_t i = 0; i < their_keys.size(); i++) {
        auto *their = static_cast<const Account *>(list_get(theirs->accounts, int32_t(i)));
        const Account *was = find(base, base_keys, their_keys[i]);
        const Account *our = find(ours, our_keys, their_keys[i]);
        Account *taken = nullptr;
        if (our != nullptr && was != nullptr) {
            FieldMerge account_fields;
            taken = merge_account(was, our, their, &account_fields);
            said.theirs_changed += account_fields.changed_by_them > 0 ? 1 : 0;
            said.both_changed += account_fields.changed_by_both;
        } else if (our != nullptr) {
            // Added on both sides: ours as it is.
            taken = copy_of(our);
            // With no base there is no telling which fields changed, so a difference counts once
            // for the whole account.
            said.both_changed += accounts_differ(our, their) ? 1 : 0;
        } else if (was == nullptr) {
            taken = copy_of(their); // theirs alone
            said.theirs_added++;
        } else if (accounts_differ(was, their)) {
            taken = copy_of(their); // we removed it, they changed it: kept
            said.theirs_changed++;
        }
        // Still null when we removed the account and they left it as it was in the base: the
        // removal stands.
        if (taken != nullptr)
            (void)list_append(merged->accounts, taken);
    }
    // The first pass cannot see accounts that theirs lacks, so this one adds them at the end, or
    // counts them as removed when we had left them unchanged.
    for (size_t i = 0; i < our_keys.size(); i++) {
        if (find(theirs, their_keys, our_keys[i]) != nullptr)
            continue; // merged above
        auto *our = static_cast<const Account *>(list_get(ours->accounts, int32_t(i)));
        const Account *was = find(base, base_keys, our_keys[i]);
        if (was == nullptr || accounts_differ(was, our))
            (void)list_append(merged->accounts, copy_of(our)); // ours alone, or edited
        else
            said.theirs_removed++;
    }

    // The current account: ours when we switched, else theirs; found again by its mailbox.
    const std::string *current = nullptr;
    // Made only now, since indexes and ordinals must be those of the finished list.
    const std::vector<std::string> merged_keys = keys_of(merged);
    // Mailboxes are compared, not indexes: an account that merely moved from place 0 to place 1 is
    // no switch. A negative index turns into a huge size_t and so fails the range check like any
    // other bad one.
    const bool we_switched =
        size_t(ours->current_account) < our_keys.size() &&
        (size_t(base->current_account) >= base_keys.size() ||
         our_keys[size_t(ours->current_account)] != base_keys[size_t(base->current_account)]);
    if (we_switched)
        current = &our_keys[size_t(ours->current_account)];
    else if (size_t(theirs->current_account) < their_keys.size())
        current = &their_keys[size_t(theirs->current_account)];
    else if (size_t(ours->current_account) < our_keys.size())
        current = &our_keys[size_t(ours->current_account)];
    // Stays at the first account when there is no current key or the merge dropped that mailbox.
    merged->current_account = 0;
    for (size_t i = 0; current != nullptr && i < merged_keys.size(); i++)
        if (merged_keys[i] == *current)
            merged->current_account = int16_t(i);
    // The counts of the matched accounts were added in the loop; the program-wide ones join them
    // here.
    said.both_changed += fields.changed_by_both;
    if (report != nullptr)
        *report = said;
    return merged;
}
