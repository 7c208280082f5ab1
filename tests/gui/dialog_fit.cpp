// SPDX-License-Identifier: GPL-3.0-or-later
// Shows each of the program's dialogs on a real display with a window manager, checks that
// each fits its contents and the screen, and writes a picture of each:
//   gui_dialog_fit <output folder> [<font point size>]
// A control is cut when it is narrower or lower than its text needs (its size hint, for the
// labels that do not wrap, the buttons and the check boxes), or when it reaches past its
// window; a window is cut when its frame reaches past the screen's free area. Each problem is
// printed as one line, "cut: <window>: <what>"; the exit status is 1 when there was any.
// QT_SCALE_FACTOR and the font size let the same check run at other sizes.
#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QPixmap>
#include <QScreen>
#include <QTabWidget>
#include <QThread>

#include <cstdio>
#include <cstring>
#include <functional>

#include "app/TAboutB1.h"
#include "base/item_list.h"
#include "base/texts.h"
#include "jobs/certificate_dialog.h"
#include "jobs/progress_window.h"
#include "jobs/view_message.h"
#include "net/tls.h"
#include "settings/dialogs/account_editor.h"
#include "settings/dialogs/options_dialog.h"
#include "settings/settings.h"
#include "win/help.h"
#include "win/help_viewer.h"
#include "win/translation.h"

namespace {

int problems = 0;

void report(const QWidget *window, const QString &what)
{
    problems++;
    std::printf("cut: %s: %s\n", qPrintable(window->windowTitle()), qPrintable(what));
}

// Lets the window manager frame and place the window, and the window paint.
void settle(QWidget *window)
{
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 3000) {
        QApplication::processEvents();
        if (window->isVisible() && window->frameGeometry() != window->geometry() &&
            waited.elapsed() > 300)
            break;
        QThread::msleep(20);
    }
    for (int i = 0; i < 10; i++) {
        QApplication::processEvents();
        QThread::msleep(10);
    }
}

QString describe(const QWidget *part)
{
    QString text;
    if (auto *label = qobject_cast<const QLabel *>(part))
        text = label->text();
    else if (auto *button = qobject_cast<const QAbstractButton *>(part))
        text = button->text();
    return QStringLiteral("%1 \"%2\"").arg(part->objectName(), text.left(40));
}

void check_window(QWidget *window)
{
    const QRect room = window->screen()->availableGeometry();
    if (!room.contains(window->frameGeometry()))
        report(window, QStringLiteral("the window (%1,%2 %3x%4) reaches past the screen (%5x%6)")
                           .arg(window->frameGeometry().x())
                           .arg(window->frameGeometry().y())
                           .arg(window->frameGeometry().width())
                           .arg(window->frameGeometry().height())
                           .arg(room.width())
                           .arg(room.height()));
    for (QWidget *part : window->findChildren<QWidget *>()) {
        if (!part->isVisibleTo(window) || part->window() != window)
            continue;
        // Only what is on the page shown now.
        if (!part->isVisible())
            continue;
        const QRect where(part->mapTo(window, QPoint(0, 0)), part->size());
        if (!window->rect().contains(where))
            report(window, describe(part) + QStringLiteral(" reaches past the window"));
        auto *label = qobject_cast<QLabel *>(part);
        if (label != nullptr && label->wordWrap() && !label->text().isEmpty() &&
            label->height() < label->heightForWidth(label->width()))
            report(window, QStringLiteral("%1 is %2 high, its lines need %3")
                               .arg(describe(part))
                               .arg(part->height())
                               .arg(label->heightForWidth(label->width())));
        const bool sized_by_text = (label != nullptr && !label->wordWrap() &&
                                    !label->text().isEmpty() && label->pixmap().isNull()) ||
                                   qobject_cast<QAbstractButton *>(part) != nullptr;
        // Buttons without a text are glyphs drawn to the size they are given.
        auto *button = qobject_cast<QAbstractButton *>(part);
        if (!sized_by_text || part->objectName().startsWith(QLatin1String("qt_")) ||
            (button != nullptr && button->text().isEmpty()))
            continue;
        const QSize needs = part->sizeHint();
        if (part->width() < needs.width() || part->height() < needs.height())
            report(window, QStringLiteral("%1 is %2x%3, its text needs %4x%5")
                               .arg(describe(part))
                               .arg(part->width())
                               .arg(part->height())
                               .arg(needs.width())
                               .arg(needs.height()));
    }
}

bool shoot(QWidget *window, const QDir &out, const char *name)
{
    window->show();
    window->raise();
    window->activateWindow();
    settle(window);
    check_window(window);
    const QString path = out.filePath(QString::fromLatin1(name) + QStringLiteral(".png"));
    const bool saved = window->grab().save(path, "PNG");
    std::printf("%s %s\n", saved ? "wrote" : "could not write", qPrintable(path));
    return saved;
}

void add_account(Settings *settings, const char *description, const char *host)
{
    Account *account = account_create();
    std::snprintf(account->description, TEXT_CAPACITY, "%s", description);
    std::snprintf(account->host, TEXT_CAPACITY, "%s", host);
    if (list_append(settings->accounts, account) < 0)
        account_destroy(account);
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <output folder> [<font point size>]\n", argv[0]);
        return 2;
    }
    if (argc > 2) {
        QFont font = QApplication::font();
        font.setPointSize(std::atoi(argv[2]));
        QApplication::setFont(font);
    }
    (void)InstallTranslations(&app);
    texts_unscramble();
    const QDir out(QString::fromLocal8Bit(argv[1]));
    bool ok = true;

    Settings *settings = settings_create();
    add_account(settings, "Home mailbox", "pop.example.net");
    add_account(settings, "Work", "mail.example.com");
    {
        TFOptions options(nullptr, settings);
        options.ShowPasswordStorage(false);
        ok = shoot(&options, out, "options-accounts") && ok;
        options.findChild<QTabWidget *>(QStringLiteral("PageControl1"))->setCurrentIndex(1);
        ok = shoot(&options, out, "options-general") && ok;
    }
    {
        TFAEdit editor(nullptr);
        editor.setWindowTitle(ShownText(text_of(TEXT_EDIT_ACCOUNT_CAPTION)));
        ok = shoot(&editor, out, "account-editor") && ok;
    }
    {
        TAboutB1 about;
        about.setWindowTitle(ShownText(text_of(TEXT_ABOUT_CAPTION)));
        about.ui.Id1->setText(ShownText(text_of(TEXT_ABOUT_TEXT)));
        ok = shoot(&about, out, "about-box") && ok;
    }
    {
        TTFPro progress;
        progress.setWindowModality(Qt::NonModal);
        progress.setWindowTitle(ShownText(text_of(TEXT_CONNECT_JOB_TITLE)));
        progress.findChild<QLabel *>(QStringLiteral("Label1"))
            ->setText(ShownText("Listing") + QStringLiteral(" 1,234 of 5,678"));
        progress.findChild<QLabel *>(QStringLiteral("Label2"))
            ->setText(QStringLiteral("TOP 1234 20"));
        ok = shoot(&progress, out, "progress-window") && ok;
    }
    {
        NetCertificate certificate{};
        certificate.problem = NET_CERT_UNTRUSTED;
        std::snprintf(certificate.reason, sizeof certificate.reason, "self-signed certificate");
        std::snprintf(certificate.subject, sizeof certificate.subject, "CN=pop.example.net");
        std::snprintf(certificate.issuer, sizeof certificate.issuer, "CN=pop.example.net");
        std::snprintf(certificate.not_before, sizeof certificate.not_before,
                      "2026-01-31 12:00 UTC");
        std::snprintf(certificate.not_after, sizeof certificate.not_after, "2027-01-31 12:00 UTC");
        std::memset(certificate.fingerprint, 'a', 64);
        TTFCert dialog(nullptr, "pop.example.net", &certificate);
        ok = shoot(&dialog, out, "certificate") && ok;
    }
    {
        TFViewMsg viewer;
        ok = shoot(&viewer, out, "viewer") && ok;
    }
    {
        // Help opens where the screen has room for it, whatever the screen's size.
        THelpViewer *help = nullptr;
        (void)ShowHelp(nullptr, 0);
        help = HelpViewerWindow();
        if (help != nullptr)
            ok = shoot(help, out, "help") && ok;
        CloseHelpViewer();
    }
    settings_destroy(settings);
    std::printf("%d cut\n", problems);
    return ok && problems == 0 ? 0 : 1;
}
