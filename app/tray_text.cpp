// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/tray_text.h"

#include <QCoreApplication>
#include <cstring>

#include "headers/display_text.h"
#include "win/text_convert.h"

namespace {

// The context of the tray's texts in the translations.
struct Tray
{
    // Gives the struct a static tr() that looks texts up under the context "Tray". The
    // QT_TRANSLATE_NOOP marks below must name the same context, or their translations are not
    // found and the English text shows.
    Q_DECLARE_TR_FUNCTIONS(Tray)
};

// English and German both have one form for 1 and one for the rest.
QString plural(long n, const char *one, const char *many)
{
    // tr() gets a variable here, which the translation tools cannot read, so callers mark both
    // literals with QT_TRANSLATE_NOOP. A count of 0 takes the `many` form: "0 messages".
    return Tray::tr(n == 1 ? one : many).arg(n);
}

} // namespace

QString DisplayHeaderText(const char *value, bool address)
{
    // A null value becomes an empty text, so NewMessageLine treats a missing field and a blank one
    // alike.
    if (value == nullptr)
        return QString();
    const size_t length = strlen(value);
    return TextFromUtf8(address ? display_address_text(value, length)
                                : display_header_text(value, length));
}

QString NewMessageLine(const CheckedMessage &message)
{
    const QString from = DisplayHeaderText(message.from, true);
    const QString subject = DisplayHeaderText(message.subject, false);
    if (from.isEmpty())
        return subject.isEmpty() ? Tray::tr("(no sender, no subject)") : subject;
    return subject.isEmpty() ? from : from + QStringLiteral(": ") + subject;
}

QString NewMailSummary(long count, const QString &account)
{
    // The account name is appended after plural() has filled in the number. A name that itself
    // holds "%1" therefore stays as it is, and the name stands last in every translation.
    return plural(count, QT_TRANSLATE_NOOP("Tray", "%1 new message in "),
                  QT_TRANSLATE_NOOP("Tray", "%1 new messages in ")) +
           account;
}

QString FailureText(const NetError &error)
{
    // Trimmed before the tests below, so a reply of nothing but white space counts as none and the
    // detail gets its turn.
    const QString reply = TextFromBytes(error.reply).trimmed();
    const QString detail = TextFromBytes(error.detail).trimmed();
    QString what;
    switch (error.kind) {
    case NET_ERROR_NAME_NOT_FOUND:
        what = Tray::tr("server not found");
        break;
    case NET_ERROR_REFUSED:
        what = Tray::tr("connection refused");
        break;
    case NET_ERROR_UNREACHABLE:
        what = Tray::tr("server unreachable");
        break;
    case NET_ERROR_TIMED_OUT:
        what = Tray::tr("the server did not answer in time");
        break;
    case NET_ERROR_TLS:
    case NET_ERROR_CERTIFICATE:
    case NET_ERROR_STARTTLS_UNAVAILABLE:
        what = Tray::tr("secure connection failed");
        break;
    case NET_ERROR_GREETING_REFUSED:
    case NET_ERROR_LOGIN_REFUSED:
        what = Tray::tr("log-in refused");
        break;
    case NET_ERROR_NO_AUTH_METHOD:
        what = Tray::tr("no sign-in method in common with the server");
        break;
    case NET_ERROR_PASSWORD_COMMAND:
        what = Tray::tr("the password command failed");
        break;
    case NET_ERROR_CLOSED:
        what = Tray::tr("the server closed the connection");
        break;
    case NET_ERROR_BAD_REPLY:
        what = Tray::tr("unreadable reply from the server");
        break;
    // A failure for which no kind was recorded still gets a sentence of its own.
    case NET_ERROR_NONE:
        what = Tray::tr("could not connect or log in");
        break;
    default:
        what = Tray::tr("check failed");
        break;
    }
    // The server's own words come before the local detail, and only one of them is shown: with
    // both present, a refused log-in reads "log-in refused (reply)".
    if (!reply.isEmpty())
        return what + QStringLiteral(" (") + reply + QStringLiteral(")");
    if (!detail.isEmpty())
        return what + QStringLiteral(" (") + detail + QStringLiteral(")");
    return what;
}

namespace {

QString CheckedText(const AccountLine &line)
{
    const QString time = line.when.toString(QStringLiteral("HH:mm"));
    // A failure replaces the counts altogether. arg() fills in the time before the failure text is
    // added, so a "%1" in that text is not taken for a placeholder.
    if (line.failing)
        return line.description + QStringLiteral(": ") + Tray::tr("failed at %1: ").arg(time) +
               line.failure;
    QString text = line.description + QStringLiteral(": ") +
                   plural(line.count, QT_TRANSLATE_NOOP("Tray", "%1 message"),
                          QT_TRANSLATE_NOOP("Tray", "%1 messages"));
    if (line.new_count > 0)
        text += QStringLiteral(", ") + Tray::tr("%1 new").arg(line.new_count);
    // The note about the window takes the place of the time: "Work: 3 messages, 1 new, open in the
    // window" against "Work: 3 messages, 1 new (14:05)".
    if (line.open_in_window)
        text += QStringLiteral(", ") + Tray::tr("open in the window");
    else
        text += QStringLiteral(" (") + time + QStringLiteral(")");
    if (!line.by_uidl)
        text +=
            QStringLiteral("; ") + Tray::tr("new mail told by count only: the server has no UIDL");
    return text;
}

} // namespace

QString AccountToolTipLine(const AccountLine &line)
{
    QString text = line.checked
                       ? CheckedText(line)
                       : line.description + QStringLiteral(": ") + Tray::tr("not checked yet");
    // Added to all three forms, so an account whose first check has not ended can read "Work: not
    // checked yet; checks are late: the server is slow".
    if (line.late)
        text += QStringLiteral("; ") + Tray::tr("checks are late: the server is slow");
    return text;
}

QString AccountWaitingLine(const QString &description, PasswordWait wait)
{
    QString why;
    switch (wait) {
    case PASSWORD_WAIT_KEYRING:
        why = Tray::tr("not checked yet: waiting for the keyring");
        break;
    case PASSWORD_WAIT_REFUSED:
        why = Tray::tr("not checked: the keyring did not give the password");
        break;
    // Takes PASSWORD_WAIT_NOT_SAVED and any value outside the enum, so the line never ends without
    // a reason.
    default:
        why = Tray::tr("not checked: no password saved");
        break;
    }
    return description + QStringLiteral(": ") + why;
}
