// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/desktop_notifier.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVariant>
#include <QSystemTrayIcon>
#include <QVariantMap>

#include "app/notification_sound.h"
#include "win/foreign_text.h"

namespace {

// Sends each notification as a blocking call on the session bus and falls back to the tray icon
// when the bus or the server does not take it. Two tables tie the server's numbers to account
// keys: one finds the earlier notification to replace, the other turns a click signal back into a
// key. Both are updated only after the server has accepted a notification, and a close signal
// clears them again. The tray reports a click without a number, so only its latest message is
// remembered.
const char SERVICE[] = "org.freedesktop.Notifications";
const char PATH[] = "/org/freedesktop/Notifications";
const char INTERFACE[] = "org.freedesktop.Notifications";
const char PROPERTIES[] = "org.freedesktop.DBus.Properties";
const char APP_NAME[] = "Varnok Email Checker";
const char APP_ICON[] = "varnok-checker";
const char SOUND_NAME[] = "message-new-email";
const char OPEN_ACTION[] = "default";
const char MAIL_ACTION[] = "mail-program";
// A notification server that does not answer within this time is taken as absent.
constexpr int CALL_TIMEOUT_MS = 3000;
// How long the server shows a notification: its own default.
constexpr int EXPIRE_DEFAULT = -1;
// In milliseconds, for the tray's message only; through the bus the server decides.
constexpr int FALLBACK_MS = 10000;

} // namespace

// The empty service name accepts the signals from whichever program owns the interface, so a
// server started or replaced later is heard without connecting again. Without a session bus only
// the tray's click is hooked up.
DesktopNotifier::DesktopNotifier(QSystemTrayIcon *fallback, QObject *parent)
    : QObject(parent), Fallback(fallback), Sound(std::make_unique<NotificationSound>())
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected()) {
        bus.connect(QString(), QString::fromLatin1(PATH), QString::fromLatin1(INTERFACE),
                    QStringLiteral("ActionInvoked"), this, SLOT(OnActionInvoked(uint, QString)));
        bus.connect(QString(), QString::fromLatin1(PATH), QString::fromLatin1(INTERFACE),
                    QStringLiteral("NotificationClosed"), this, SLOT(OnClosed(uint, uint)));
    }
    if (Fallback != nullptr)
        connect(Fallback, &QSystemTrayIcon::messageClicked, this,
                &DesktopNotifier::OnFallbackClicked);
}

DesktopNotifier::~DesktopNotifier()
{
    // The bus keeps its signal hooks until they are taken back.
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected()) {
        bus.disconnect(QString(), QString::fromLatin1(PATH), QString::fromLatin1(INTERFACE),
                       QStringLiteral("ActionInvoked"), this, SLOT(OnActionInvoked(uint, QString)));
        bus.disconnect(QString(), QString::fromLatin1(PATH), QString::fromLatin1(INTERFACE),
                       QStringLiteral("NotificationClosed"), this, SLOT(OnClosed(uint, uint)));
    }
}

// A method call to the notification server, answered within CALL_TIMEOUT_MS. Plain messages
// rather than QDBusInterface: no introspection of the server is needed or wanted.
QDBusMessage DesktopNotifier::Call(const char *interface, const char *method,
                                   const QList<QVariant> &arguments)
{
    QDBusMessage call =
        QDBusMessage::createMethodCall(QString::fromLatin1(SERVICE), QString::fromLatin1(PATH),
                                       QString::fromLatin1(interface), QString::fromLatin1(method));
    call.setArguments(arguments);
    // QDBus::Block holds up the calling thread without running its event loop. One Notify can make
    // up to four such calls, so a server that stalls can cost up to 12 seconds.
    return QDBusConnection::sessionBus().call(call, QDBus::Block, CALL_TIMEOUT_MS);
}

// Only servers that publish it can say: dunst's "paused" (dunstctl set-paused) and the
// "Inhibited" of KDE Plasma's server. A server that answers neither is taken as not silenced.
bool DesktopNotifier::ServerSaysDoNotDisturb()
{
    const std::pair<const char *, const char *> flags[] = {{"org.dunstproject.cmd0", "paused"},
                                                           {INTERFACE, "Inhibited"}};
    // Each flag is a property read through the standard Properties interface. An error, a timeout
    // or a property the server lacks makes the reply invalid and moves on to the next flag.
    for (const auto &flag : flags) {
        QDBusReply<QDBusVariant> value = Call(
            PROPERTIES, "Get", {QString::fromLatin1(flag.first), QString::fromLatin1(flag.second)});
        if (value.isValid() && value.value().variant().toBool())
            return true;
    }
    return false;
}

void DesktopNotifier::Notify(const QString &summary, const QStringList &body, const QString &key,
                             Kind kind, bool sound)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        ShowFallback(summary, body, key, kind);
        return;
    }
    QDBusReply<QStringList> reply = Call(INTERFACE, "GetCapabilities", {});
    // A failed query counts as no capabilities: the body then goes out unescaped, and the sound is
    // left to this program.
    const QStringList capabilities = reply.isValid() ? reply.value() : QStringList();
    // A server that reads markup would take "<ann@example.test>" for a tag.
    QStringList lines = body;
    // Escaped only on request, since a server without markup would show the entities as they are.
    // The work is done on a copy because the tray fallback needs the plain `body`.
    if (capabilities.contains(QStringLiteral("body-markup"))) {
        for (QString &line : lines)
            line = ForeignMarkup(line);
    }
    const bool new_mail = kind == KIND_NEW_MAIL;
    QStringList actions;
    // The list alternates between an action's identifier, which comes back in ActionInvoked, and
    // the label the user sees.
    if (new_mail)
        actions << QString::fromLatin1(OPEN_ACTION) << tr("Open")
                << QString::fromLatin1(MAIL_ACTION) << tr("Open mail program");
    QVariantMap hints;
    hints.insert(QStringLiteral("category"),
                 new_mail ? QStringLiteral("email.arrived") : QStringLiteral("network.error"));
    hints.insert(QStringLiteral("desktop-entry"), QStringLiteral(VARNOK_APP_ID));
    // suppress-sound keeps the server from playing a sound of its own for a failure or for mail
    // that asked for none.
    if (new_mail && sound)
        hints.insert(QStringLiteral("sound-name"), QString::fromLatin1(SOUND_NAME));
    else
        hints.insert(QStringLiteral("suppress-sound"), true);
    // In this protocol 0 means a new notification; server numbers start above it.
    const uint replaces = IdOfKey.value(key, 0);
    QDBusReply<uint> id =
        Call(INTERFACE, "Notify",
             {QString::fromLatin1(APP_NAME), replaces, QString::fromLatin1(APP_ICON), summary,
              lines.join(QLatin1Char('\n')), actions, hints, EXPIRE_DEFAULT});
    // Covers an absent server, an error reply and a timeout. The tables are still untouched, so
    // the tray takes over with nothing to undo.
    if (!id.isValid()) {
        ShowFallback(summary, body, key, kind);
        return;
    }
    LastThroughBus = true;
    SentThroughBus++;
    // The server may answer with another number than the one to be replaced. If 7 was to be
    // replaced and 9 comes back, 7 is forgotten, so a late click on it does nothing, and the key
    // now leads to 9.
    if (replaces != 0 && replaces != id.value())
        KeyOfId.remove(replaces);
    IdOfKey.insert(key, id.value());
    if (new_mail)
        KeyOfId.insert(id.value(), key);
    // Reached only once the server has shown the notification. The do-not-disturb query stands
    // last because it costs further blocking calls, needed only when the sound would otherwise be
    // played here.
    if (new_mail && sound && !capabilities.contains(QStringLiteral("sound")) &&
        !ServerSaysDoNotDisturb()) {
        SoundsAsked++;
        QString error;
        // A refused sound does not undo the notification; a later success leaves the older text in
        // SoundError.
        if (!Sound->Play(&error))
            SoundError = error;
    }
}

void DesktopNotifier::ShowFallback(const QString &summary, const QStringList &body,
                                   const QString &key, Kind kind)
{
    LastThroughBus = false;
    SentToTray++;
    // Overwrites the previous key, so a click after two tray messages opens the account of the
    // second.
    FallbackKey = key;
    FallbackClickable = kind == KIND_NEW_MAIL;
    if (Fallback != nullptr)
        Fallback->showMessage(summary, body.join(QLatin1Char('\n')), QSystemTrayIcon::Information,
                              FALLBACK_MS);
}

void DesktopNotifier::OnActionInvoked(uint id, const QString &action)
{
    // The signal reaches every program on the bus, so the number must be one this object recorded.
    auto found = KeyOfId.constFind(id);
    if (found == KeyOfId.constEnd())
        return; // another program's notification, or one since replaced
    if (action == QLatin1String(OPEN_ACTION))
        emit OpenRequested(found.value());
    else if (action == QLatin1String(MAIL_ACTION))
        emit MailProgramRequested(found.value());
}

void DesktopNotifier::OnClosed(uint id, uint)
{
    auto found = KeyOfId.constFind(id);
    // The key's entry goes only while it still names this number; a close signal for an older one
    // must not make the newer one irreplaceable.
    if (found != KeyOfId.constEnd() && IdOfKey.value(found.value()) == id)
        IdOfKey.remove(found.value());
    KeyOfId.remove(id);
}

void DesktopNotifier::OnFallbackClicked()
{
    // A click on a failure message does nothing, just as failures sent through the bus carry no
    // action.
    if (FallbackClickable)
        emit OpenRequested(FallbackKey);
}
