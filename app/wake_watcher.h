// SPDX-License-Identifier: GPL-3.0-or-later
// WakeWatcher: tells when a check of every account is worth making although none is due: the
// computer woke from sleep (logind's PrepareForSleep(false) on the system bus) or the network
// came back (QNetworkInformation's reachability rising to online from below it).
//
// A burst of such signals (a resume brings the network back too; a link that flaps) gives one
// CheckWanted, emitted once the signals have been quiet for `settle_ms`: then the network is
// most likely up and the servers can be reached.
#pragma once

#include <QObject>

class QTimer;

class WakeWatcher : public QObject
{
    Q_OBJECT

  public:
    explicit WakeWatcher(int settle_ms, QObject *parent = nullptr);

    // How long the signals must be quiet: 3 s, or VARNOK_WAKE_SETTLE_MS (for the tests).
    [[nodiscard]] static int DefaultSettleMs();

    // Connects to logind and to the network information. Each can be missing (no system bus,
    // no backend): false for that one, the other still works.
    [[nodiscard]] bool WatchSleep();
    [[nodiscard]] bool WatchNetwork();

  signals:
    void CheckWanted();

  private slots:
    void OnPrepareForSleep(bool sleeping);

  private:
    void Note();

    QTimer *Settle;
    int LastReachability = -1; // QNetworkInformation::Reachability, -1 before the first
};
