// SPDX-License-Identifier: GPL-3.0-or-later
// DesktopNotifier: desktop notifications through the freedesktop Notifications interface on
// the session bus (org.freedesktop.Notifications), with the tray's own message as the fallback
// when no notification server answers.
//
// Each notification carries the key of the account it tells about, and replaces that account's
// earlier one on the server; the summary of several accounts replaces the earlier summary. A
// click on it (the default action) emits OpenRequested with the key, "" for the summary; its
// "Open mail program" action emits MailProgramRequested. The server is asked at each
// notification, so one that starts or stops while the program runs is followed.
//
// The sound: the sound-name hint message-new-email goes with a notification that asks for one;
// a server that says it plays no sounds (no "sound" capability) gets it played through
// libcanberra, unless the server says that do-not-disturb is on (dunst's paused state, the
// Inhibited property of KDE's server).
#pragma once

#include <QDBusMessage>
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <memory>

class NotificationSound;
class QSystemTrayIcon;

class DesktopNotifier : public QObject
{
    Q_OBJECT

  public:
    // `fallback` (may be null) shows the message when no server takes it.
    explicit DesktopNotifier(QSystemTrayIcon *fallback, QObject *parent = nullptr);
    ~DesktopNotifier() override;

    enum Kind {
        KIND_NEW_MAIL, // has the Open mail program action, and the sound when `sound`
        KIND_FAILURE,  // no action, no sound
    };

    // Shows `summary` and the lines of `body` (plain text; escaped when the server reads
    // markup). `key` names the account ("" for the summary of several accounts); `sound`
    // asks for the new-mail sound.
    void Notify(const QString &summary, const QStringList &body, const QString &key, Kind kind,
                bool sound);

    // How the last notification went out: true through the bus, false through the fallback.
    [[nodiscard]] bool LastWentThroughBus() const
    {
        return LastThroughBus;
    }
    // Notifications sent so far, through the bus and through the tray; sounds this program
    // asked libcanberra for (played or refused: SoundError says why the last one was refused).
    int SentThroughBus = 0;
    int SentToTray = 0;
    int SoundsAsked = 0;
    QString SoundError;

  signals:
    void OpenRequested(const QString &key);
    void MailProgramRequested(const QString &key);

  private slots:
    void OnActionInvoked(uint id, const QString &action);
    void OnClosed(uint id, uint reason);
    void OnFallbackClicked();

  private:
    void ShowFallback(const QString &summary, const QStringList &body, const QString &key,
                      Kind kind);
    [[nodiscard]] bool ServerSaysDoNotDisturb();
    static QDBusMessage Call(const char *interface, const char *method,
                             const QList<QVariant> &arguments);

    QSystemTrayIcon *Fallback;
    std::unique_ptr<NotificationSound> Sound;
    QHash<uint, QString> KeyOfId; // notifications on the server that can still be clicked
    QHash<QString, uint> IdOfKey; // each account's last notification, to be replaced
    QString FallbackKey;          // the account of the tray's last own message
    bool FallbackClickable = false;
    bool LastThroughBus = false;
};
