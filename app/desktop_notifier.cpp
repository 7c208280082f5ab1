#include "app/desktop_notifier.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>
#include <QSystemTrayIcon>
#include <QVariantMap>

#include "win/foreign_text.h"

namespace {

const char SERVICE[] = "org.freedesktop.Notifications";
const char PATH[] = "/org/freedesktop/Notifications";
const char INTERFACE[] = "org.freedesktop.Notifications";
const char APP_NAME[] = "Varnok Email Checker";
const char APP_ICON[] = "varnok-checker";
// A notification server that does not answer within this time is taken as absent.
constexpr int CALL_TIMEOUT_MS = 3000;
// How long the server shows a notification: its own default.
constexpr int EXPIRE_DEFAULT = -1;
constexpr int FALLBACK_MS = 10000;

} // namespace

DesktopNotifier::DesktopNotifier(QSystemTrayIcon *fallback, QObject *parent)
    : QObject(parent), Fallback(fallback)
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
QDBusMessage DesktopNotifier::Call(const char *method, const QList<QVariant> &arguments)
{
    QDBusMessage call =
        QDBusMessage::createMethodCall(QString::fromLatin1(SERVICE), QString::fromLatin1(PATH),
                                       QString::fromLatin1(INTERFACE), QString::fromLatin1(method));
    call.setArguments(arguments);
    return QDBusConnection::sessionBus().call(call, QDBus::Block, CALL_TIMEOUT_MS);
}

bool DesktopNotifier::ServerReadsMarkup()
{
    QDBusReply<QStringList> capabilities = Call("GetCapabilities", {});
    return capabilities.isValid() && capabilities.value().contains(QStringLiteral("body-markup"));
}

void DesktopNotifier::Notify(const QString &summary, const QStringList &body, const QString &key)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        ShowFallback(summary, body, key);
        return;
    }
    // A server that reads markup would take "<ann@example.test>" for a tag.
    QStringList lines = body;
    if (ServerReadsMarkup()) {
        for (QString &line : lines)
            line = ForeignMarkup(line);
    }
    QStringList actions;
    if (!key.isEmpty())
        actions << QStringLiteral("default") << tr("Open") << QStringLiteral("open") << tr("Open");
    QVariantMap hints;
    hints.insert(QStringLiteral("category"), QStringLiteral("email.arrived"));
    hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("varnok-checker"));
    QDBusReply<uint> id =
        Call("Notify", {QString::fromLatin1(APP_NAME), uint(0), QString::fromLatin1(APP_ICON),
                        summary, lines.join(QLatin1Char('\n')), actions, hints, EXPIRE_DEFAULT});
    if (!id.isValid()) {
        ShowFallback(summary, body, key);
        return;
    }
    LastThroughBus = true;
    SentThroughBus++;
    if (!key.isEmpty())
        KeyOfId.insert(id.value(), key);
}

void DesktopNotifier::ShowFallback(const QString &summary, const QStringList &body,
                                   const QString &key)
{
    LastThroughBus = false;
    SentToTray++;
    FallbackKey = key;
    if (Fallback != nullptr)
        Fallback->showMessage(summary, body.join(QLatin1Char('\n')), QSystemTrayIcon::Information,
                              FALLBACK_MS);
}

void DesktopNotifier::OnActionInvoked(uint id, const QString &action)
{
    auto found = KeyOfId.constFind(id);
    if (found == KeyOfId.constEnd())
        return; // another program's notification
    if (action == QLatin1String("default") || action == QLatin1String("open"))
        emit OpenRequested(found.value());
}

void DesktopNotifier::OnClosed(uint id, uint)
{
    KeyOfId.remove(id);
}

void DesktopNotifier::OnFallbackClicked()
{
    if (!FallbackKey.isEmpty())
        emit OpenRequested(FallbackKey);
}
