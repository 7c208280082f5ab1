// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/wake_watcher.h"

#include <QDBusConnection>
#include <QNetworkInformation>
#include <QTimer>
#include <cstdlib>

namespace {

// Both the default and the upper limit of what the environment can set.
constexpr int SETTLE_MS = 3000;

} // namespace

WakeWatcher::WakeWatcher(int settle_ms, QObject *parent) : QObject(parent), Settle(new QTimer(this))
{
    // Without this the timer would repeat and emit CheckWanted every `settle_ms` after one signal.
    Settle->setSingleShot(true);
    Settle->setInterval(settle_ms);
    connect(Settle, &QTimer::timeout, this, &WakeWatcher::CheckWanted);
}

int WakeWatcher::DefaultSettleMs()
{
    const char *text = getenv("VARNOK_WAKE_SETTLE_MS");
    if (text == nullptr)
        return SETTLE_MS;
    long value = strtol(text, nullptr, 10);
    // strtol gives 0 for text without a leading number, which falls below the range: "50" gives
    // 50, while "abc", "5" and "4000" all give 3000.
    return value >= 10 && value <= SETTLE_MS ? int(value) : SETTLE_MS;
}

bool WakeWatcher::WatchSleep()
{
    QDBusConnection bus = QDBusConnection::systemBus();
    return bus.isConnected() &&
           bus.connect(QStringLiteral("org.freedesktop.login1"),
                       QStringLiteral("/org/freedesktop/login1"),
                       QStringLiteral("org.freedesktop.login1.Manager"),
                       QStringLiteral("PrepareForSleep"), this, SLOT(OnPrepareForSleep(bool)));
}

bool WakeWatcher::WatchNetwork()
{
    // The backend must load first: until then instance() returns null.
    if (!QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability))
        return false;
    QNetworkInformation *information = QNetworkInformation::instance();
    // Read before connecting, so that the first change is compared with a real state. The initial
    // -1 is neither online nor unknown, and a first change to online would pass for a return.
    LastReachability = int(information->reachability());
    connect(information, &QNetworkInformation::reachabilityChanged, this,
            [this](QNetworkInformation::Reachability reachability) {
                const int now = int(reachability);
                const int online = int(QNetworkInformation::Reachability::Online);
                // Unknown (0) to online at the start is no return of the network.
                const bool came_back =
                    now == online && LastReachability != online &&
                    LastReachability != int(QNetworkInformation::Reachability::Unknown);
                // Stored after the test, which needs the previous state, and on every change: from
                // unknown to local to online, the last step counts as a return.
                LastReachability = now;
                if (came_back)
                    Note();
            });
    return true;
}

void WakeWatcher::OnPrepareForSleep(bool sleeping)
{
    if (sleeping)
        Settle->stop(); // a check that has not started yet would meet a sleeping network
    else
        Note();
}

void WakeWatcher::Note()
{
    // With 3000 ms and signals at 0, 1 and 2 seconds, CheckWanted comes once, at 5 seconds.
    Settle->start(); // restarted by each signal: a burst gives one check
}
