// SPDX-License-Identifier: GPL-3.0-or-later
// The folders of an IMAP account, for choosing the one to list and watch: LIST "" "*" with
// each folder's special use (RFC 6154: \Trash, \Sent, \Junk, \Drafts, \Archive, ...) as the
// server marks it, and a label that says that use in words. No Qt here.
#pragma once

#include <string>
#include <vector>

struct Account;
struct Pop3Link;
struct Settings;

struct ImapFolder
{
    std::string name;    // as LIST gave it, to be sent back as it is
    std::string special; // the special-use attribute ("\\Trash"), "" for none
    bool selectable;     // false for \Noselect and \NonExistent folders
};

// Connects to the account's server as a check does, signs in, lists every folder and logs
// out. 1 with `out` filled in the server's order; 0 with the failure on the link.
[[nodiscard]] int imap_list_folders(const Account *account, const Settings *settings,
                                    Pop3Link *link, std::vector<ImapFolder> *out);

// What a folder picker shows: the name, and its special use in words after it
// ("Papierkorb (Trash)"); the name alone without one.
[[nodiscard]] std::string imap_folder_label(const ImapFolder &folder);
