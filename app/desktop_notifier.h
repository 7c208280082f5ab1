// SPDX-License-Identifier: GPL-3.0-or-later
// DesktopNotifier: desktop notifications through the freedesktop Notifications interface on
// the session bus (org.freedesktop.Notifications), with the tray's own message as the fallback
// when no notification server answers.
//
// Each notification carries the key of the account it tells about; its "Open" action (and its
// default action, a click on it) emit OpenRequested with that key. The server is asked at each
// notification, so one that starts or stops while the program runs is followed.
#pragma once

#include <QDBusMessage>
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>

class QSystemTrayIcon;

class DesktopNotifier : public QObject
{
    Q_OBJECT

  public:
    // `fallback` (may be null) shows the message when no server takes it.
    explicit DesktopNotifier(QSystemTrayIcon *fallback, QObject *parent = nullptr);
    ~DesktopNotifier() override;

    // Shows `summary` and the lines of `body` (plain text; escaped when the server reads
    // markup). `key` names the account; "" for a notification without an Open action.
    void Notify(const QString &summary, const QStringList &body, const QString &key);

    // How the last notification went out: true through the bus, false through the fallback.
    [[nodiscard]] bool LastWentThroughBus() const
    {
        return LastThroughBus;
    }
    // Notifications sent so far, through the bus and through the tray.
    int SentThroughBus = 0;
    int SentToTray = 0;

  signals:
    void OpenRequested(const QString &key);

  private slots:
    void OnActionInvoked(uint id, const QString &action);
    void OnClosed(uint id, uint reason);
    void OnFallbackClicked();

  private:
    void ShowFallback(const QString &summary, const QStringList &body, const QString &key);
    [[nodiscard]] bool ServerReadsMarkup();
    static QDBusMessage Call(const char *method, const QList<QVariant> &arguments);

    QSystemTrayIcon *Fallback;
    QHash<uint, QString> KeyOfId; // notifications on the server that can still be clicked
    QString FallbackKey;          // the account of the tray's last own message
    bool LastThroughBus = false;
};
