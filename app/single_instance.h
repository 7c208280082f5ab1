// SPDX-License-Identifier: GPL-3.0-or-later
// One running program per user and settings file.
//
// The first start takes a lock file and listens on a local socket, both in $XDG_RUNTIME_DIR
// (else the temporary folder, with the user's id in the name) and named by a hash of the
// settings file's path. A later start finds the lock held, connects, hands over its request and
// ends; the running program shows and raises its window. A lock left by a program that died is
// taken over (QLockFile sees that its process is gone). When the holder is alive but never
// answers, the later start says so and ends without a window of its own: two programs writing
// one settings file is what the lock is there to prevent.
#pragma once

#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <QString>
#include <QStringList>
#include <memory>

// The request a later start sends: "show" and then its remaining arguments, one a line.
constexpr char INSTANCE_SHOW_REQUEST[] = "show";

// How long a later start tries to reach the running program before it gives up.
constexpr int INSTANCE_REACH_MS = 10000;

// What SingleInstance::claim found.
enum class InstanceClaim {
    First,    // this process runs the program; requests arrive through `requested`
    HandedOn, // another process runs it and took this start's request: end with status 0
    NoAnswer, // another process holds the lock but did not take the request
    Failed,   // neither lock nor socket could be had (the error says why)
};

class SingleInstance : public QObject
{
    Q_OBJECT

  public:
    // For the settings file at `settings_path`.
    explicit SingleInstance(const QString &settings_path, QObject *parent = nullptr);
    ~SingleInstance() override;

    // Takes the lock and listens, or hands `arguments` to the process that holds it.
    [[nodiscard]] InstanceClaim claim(const QStringList &arguments, int reach_ms);

    // The lock file's and the socket's paths.
    [[nodiscard]] QString lock_path() const
    {
        return lock_path_;
    }
    [[nodiscard]] QString socket_path() const
    {
        return socket_path_;
    }
    [[nodiscard]] QString error() const
    {
        return error_;
    }

  signals:
    // A later start asked for the window; `arguments` are its own.
    void requested(const QStringList &arguments);

  private:
    bool listen();
    // Sends the request to the running program and waits for its answer; false when none.
    bool hand_on(const QStringList &arguments, int wait_ms);
    void take_connection();

    QString lock_path_;
    QString socket_path_;
    QString error_;
    std::unique_ptr<QLockFile> lock_;
    QLocalServer server_;
};

// The folder that holds the lock and the socket: $XDG_RUNTIME_DIR when it is an absolute path,
// else the temporary folder.
[[nodiscard]] QString InstanceFolder();

// The base name of the lock and socket of the settings file at `settings_path` (made absolute
// first): "varnok-checker-<uid>-<16 hex digits of a hash of the path>".
[[nodiscard]] QString InstanceName(const QString &settings_path);
