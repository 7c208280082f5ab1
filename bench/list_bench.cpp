// SPDX-License-Identifier: GPL-3.0-or-later
// list_bench: lists one mailbox with mailbox_open_and_list and reports what it cost.
//
//     list_bench [--window | --list] [--sequential] PORT USER PASSWORD LINES
//
// Connects to 127.0.0.1:PORT as USER, lists the mailbox into a message table with LINES body
// lines per message (TOP n LINES), then sends QUIT. Two ways:
//   (default)  mailbox_open_and_list without any window, as the listing runs in tests: no
//              progress window (job_running stays true) and no Qt application, so every socket
//              wait simply blocks;
//   --window   the whole job as the main window starts it: job_connect_and_list on its worker
//              thread under a QApplication (platform "offscreen" unless QT_QPA_PLATFORM says
//              otherwise), with its progress window, which appears once the job has run for the
//              show delay, and its labels following every command (after one empty job that shows
//              its window, so that the one-time set-up of fonts and style is not counted);
//   --list     --window, and the rows go into the main window's message list (its model, sort
//              proxy and view, shown) as the listing brings them.
// The listing pipelines when the server offers PIPELINING; --sequential turns the account's
// switch off, so the commands go one at a time.
//
// Prints one line for the listing alone (connect, log-in, STAT, every LIST and TOP):
//     RESULT listed <n> with_from <n> wall_s <s> user_s <s> sys_s <s> peak_rss_kb <kb>
//            base_rss_kb <kb> code_kb <kb> texts_kb <kb>
// base_rss_kb is the resident size just before the listing, texts_kb the bytes of the texts the
// table keeps (From, Subject, body lines, each with its NUL). code_kb is how much the resident
// pages mapped from files (program and library code, shared with every process that runs it)
// grew during the listing: code first run then, such as the C library's resolver at the first
// connection. What the listing needs beyond the texts is peak - base - texts in all, and
// peak - base - code - texts of its own data.
// The peak resident size is that of the whole process, read after the listing from VmHWM in
// /proc/self/status: getrusage's ru_maxrss would also count the parent that forked us, whose
// size Linux carries across exec. Exit status 0 when the
// connection was made, 1 when it failed (the box the listing shows then is printed on stderr).
#include <QApplication>
#include <QTreeView>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sys/resource.h>
#include <time.h>

#include "app/message_table_model.h"
#include "base/item_list.h"
#include "base/texts.h"
#include "headers/display_text.h"
#include "jobs/job_control.h"
#include "jobs/mailbox_jobs.h"
#include "jobs/progress_window.h"
#include "net/pop3_link.h"
#include "net/socket_layer.h"
#include "session/mailbox.h"
#include "session/message_entry.h"
#include "settings/settings.h"
#include "win/message_box.h"

namespace {

// The message table as the main window makes it.
constexpr int32_t TABLE_CAPACITY = 10;
constexpr int32_t TABLE_STEP = 5;

double seconds(const timeval &tv)
{
    return double(tv.tv_sec) + double(tv.tv_usec) / 1e6;
}

double now_s()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// There is no window to show a box on: the listing's one box is printed instead.
int print_box(uint16_t, const char *, const char *text, void *)
{
    fprintf(stderr, "list_bench: box: %s\n", text);
    return IDOK;
}

// A size of this process image in kB from /proc/self/status ("VmHWM:" the peak resident
// size, "VmRSS:" the current one), or -1.
long status_kb(const char *field)
{
    FILE *f = fopen("/proc/self/status", "r");
    if (!f)
        return -1;
    char line[256];
    long kb = -1;
    const size_t length = strlen(field);
    while (fgets(line, sizeof line, f)) {
        if (strncmp(line, field, length) == 0) {
            kb = strtol(line + length, nullptr, 10);
            break;
        }
    }
    fclose(f);
    return kb;
}

size_t text_bytes(const char *text)
{
    return text ? strlen(text) + 1 : 0;
}

int usage()
{
    fprintf(stderr, "usage: list_bench [--window | --list] [--sequential] PORT USER PASSWORD "
                    "LINES\n");
    return 2;
}

} // namespace

int main(int argc, char **argv)
{
    int first = 1;
    bool window = false;
    bool sequential = false;
    bool with_list = false;
    for (; first < argc && strncmp(argv[first], "--", 2) == 0; first++) {
        if (strcmp(argv[first], "--window") == 0)
            window = true;
        else if (strcmp(argv[first], "--list") == 0)
            window = with_list = true;
        else if (strcmp(argv[first], "--sequential") == 0)
            sequential = true;
        else
            return usage();
    }
    if (argc - first != 4)
        return usage();
    const int port = atoi(argv[first]);
    const int lines = atoi(argv[first + 3]);
    if (port <= 0 || port > 65535 || lines < 0 || lines > INT16_MAX)
        return usage();

    std::unique_ptr<QCoreApplication> app;
    if (window) {
        if (!getenv("QT_QPA_PLATFORM"))
            setenv("QT_QPA_PLATFORM", "offscreen", 1);
        app = std::make_unique<QApplication>(argc, argv);
    }
    texts_unscramble();
    SetMessageBoxAnswer(print_box, nullptr);
    if (net_startup() != 0) {
        fprintf(stderr, "list_bench: the socket layer cannot start\n");
        return 1;
    }

    Settings *settings = settings_create();
    settings->lines_to_show = int16_t(lines);
    Account *account = account_create();
    // account_create gives each text room for 199 characters.
    snprintf(account->host, 200, "%s", "127.0.0.1");
    snprintf(account->user_name, 200, "%s", argv[first + 1]);
    snprintf(account->password, 200, "%s", argv[first + 2]);
    account->port = int16_t(uint16_t(port));
    account->pipelining = sequential ? 0 : 1;
    ItemList *table = list_create(TABLE_CAPACITY, TABLE_STEP, entry_free_hook, nullptr, nullptr);
    Pop3Link link{};
    link.on_progress = nullptr;
    link.attempts = 1;

    std::unique_ptr<QTreeView> list;
    if (with_list) {
        // The main window's list, shown before the listing as the window shows it.
        display_init();
        list = std::make_unique<QTreeView>();
        auto *rows = new MessageTableModel(list.get());
        list->setModel(new MessageSortProxy(rows, list.get()));
        list->setRootIsDecorated(false);
        list->setUniformRowHeights(true);
        list->resize(640, 360);
        list->show();
        rows->SetTable(table);
        job_set_rows_sink(
            [](void *model) { static_cast<MessageTableModel *>(model)->ShowNewEntries(); }, rows);
    }
    if (window) {
        // The program has shown its main window before any listing: the one-time set-up of
        // fonts and style is not the listing's. One empty job pays it here, with its window
        // up at once (a job's window appears only after the show delay).
        const int delay = job_set_show_delay(0);
        (void)run_job(
            [](void *) -> int32_t {
                job_set_status("Connecting");
                job_set_progress("Listing", 1, 2);
                return 1;
            },
            nullptr, nullptr);
        (void)job_set_show_delay(delay);
    }
    const long base_rss_kb = status_kb("VmRSS:");
    const long base_file_kb = status_kb("RssFile:");
    rusage before{}, after{};
    getrusage(RUSAGE_SELF, &before);
    const double start = now_s();
    const int socket = window ? job_connect_and_list(account, table, settings)
                              : mailbox_open_and_list(account, table, settings, &link);
    const double wall = now_s() - start;
    getrusage(RUSAGE_SELF, &after);
    const long code_kb = status_kb("RssFile:") - base_file_kb;
    if (socket != -1)
        mailbox_close(socket, &link);

    const int32_t listed = list_count(table);
    int32_t with_from = 0;
    size_t texts = 0;
    for (int32_t i = 0; i < listed; i++) {
        const auto *entry = static_cast<const MessageEntry *>(list_get(table, i));
        if (entry->from)
            with_from++;
        texts += text_bytes(entry->from) + text_bytes(entry->subject) + text_bytes(entry->text);
    }
    printf("RESULT listed %d with_from %d wall_s %.6f user_s %.6f sys_s %.6f peak_rss_kb %ld "
           "base_rss_kb %ld code_kb %ld texts_kb %.1f\n",
           int(listed), int(with_from), wall, seconds(after.ru_utime) - seconds(before.ru_utime),
           seconds(after.ru_stime) - seconds(before.ru_stime), status_kb("VmHWM:"), base_rss_kb,
           code_kb, double(texts) / 1024);
    list.reset(); // the list's model reads the table
    job_set_rows_sink(nullptr, nullptr);
    list_destroy(table);
    account_destroy(account);
    settings_destroy(settings);
    net_cleanup();
    return socket == -1 ? 1 : 0;
}
