// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/single_instance.h"

#include <QDataStream>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLocalSocket>
#include <QThread>
#include <unistd.h>

namespace {

// The answer of the running program once it has taken a request.
constexpr char TAKEN_ANSWER[] = "taken\n";

// A request larger than this is no start's arguments: the connection is dropped.
constexpr qint64 REQUEST_MAX_BYTES = 64 * 1024;

// Room of a Unix socket's path (sockaddr_un.sun_path) with its terminator.
constexpr qsizetype SOCKET_PATH_ROOM = 107;

// Between two attempts to take the lock or reach its holder.
constexpr int RETRY_MS = 50;

quint64 fnv1a(const QByteArray &bytes)
{
    quint64 hash = 14695981039346656037ULL;
    for (char c : bytes) {
        hash ^= quint8(c);
        hash *= 1099511628211ULL;
    }
    return hash;
}

// The path as it will read at every start: the folder resolved (links and ".."), since the file
// itself may not exist yet at the first start.
QString stable_path(const QString &settings_path)
{
    const QFileInfo info(settings_path);
    const QString folder = info.absoluteDir().canonicalPath();
    return (folder.isEmpty() ? info.absolutePath() : folder) + QLatin1Char('/') + info.fileName();
}

} // namespace

QString InstanceFolder()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir::isAbsolutePath(runtime))
        return QDir::cleanPath(runtime);
    return QDir::tempPath();
}

QString InstanceName(const QString &settings_path)
{
    return QStringLiteral("varnok-checker-%1-%2")
        .arg(uint(getuid()))
        .arg(fnv1a(stable_path(settings_path).toUtf8()), 16, 16, QLatin1Char('0'));
}

SingleInstance::SingleInstance(const QString &settings_path, QObject *parent) : QObject(parent)
{
    const QString name = InstanceName(settings_path);
    QString folder = InstanceFolder();
    // A runtime folder too deep for a socket's path: the temporary folder holds both instead.
    if (folder.size() + 1 + name.size() + 7 > SOCKET_PATH_ROOM)
        folder = QDir::tempPath();
    lock_path_ = folder + QLatin1Char('/') + name + QStringLiteral(".lock");
    socket_path_ = folder + QLatin1Char('/') + name + QStringLiteral(".socket");
    // Only the user's own programs may connect.
    server_.setSocketOptions(QLocalServer::UserAccessOption);
    connect(&server_, &QLocalServer::newConnection, this, &SingleInstance::take_connection);
}

SingleInstance::~SingleInstance()
{
    server_.close();
}

InstanceClaim SingleInstance::claim(const QStringList &arguments, int reach_ms)
{
    lock_ = std::make_unique<QLockFile>(lock_path_);
    // Never stale by age: only a lock whose process is gone is taken over.
    lock_->setStaleLockTime(0);
    const QDeadlineTimer deadline(reach_ms);
    for (;;) {
        if (lock_->tryLock(0))
            return listen() ? InstanceClaim::First : InstanceClaim::Failed;
        if (lock_->error() != QLockFile::LockFailedError) {
            error_ = QStringLiteral("the lock file %1 cannot be made").arg(lock_path_);
            return InstanceClaim::Failed;
        }
        // The holder may still be on its way to listening: asked again until the deadline.
        if (hand_on(arguments,
                    int(qBound(qint64(RETRY_MS), deadline.remainingTime(), qint64(2000)))))
            return InstanceClaim::HandedOn;
        if (deadline.hasExpired())
            break;
        QThread::msleep(RETRY_MS);
    }
    qint64 pid = 0;
    QString host, application;
    (void)lock_->getLockInfo(&pid, &host, &application);
    error_ = QStringLiteral("the program is running already (process %1) but does not answer "
                            "at %2")
                 .arg(pid)
                 .arg(socket_path_);
    return InstanceClaim::NoAnswer;
}

bool SingleInstance::listen()
{
    // A socket left by a program that died would refuse the name.
    (void)QLocalServer::removeServer(socket_path_);
    if (server_.listen(socket_path_))
        return true;
    error_ = QStringLiteral("%1: %2").arg(socket_path_, server_.errorString());
    lock_->unlock();
    return false;
}

bool SingleInstance::hand_on(const QStringList &arguments, int wait_ms)
{
    QLocalSocket socket;
    socket.connectToServer(socket_path_);
    if (!socket.waitForConnected(wait_ms))
        return false;
    QByteArray request;
    QDataStream out(&request, QIODevice::WriteOnly);
    out << (QStringList{QString::fromLatin1(INSTANCE_SHOW_REQUEST)} + arguments);
    socket.write(request);
    if (!socket.waitForBytesWritten(wait_ms))
        return false;
    const QByteArray expected(TAKEN_ANSWER);
    QByteArray answer;
    const QDeadlineTimer deadline(wait_ms);
    while (answer.size() < expected.size() && !deadline.hasExpired()) {
        if (socket.bytesAvailable() == 0 &&
            !socket.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime()))))
            break;
        answer += socket.read(expected.size() - answer.size());
    }
    return answer == expected;
}

void SingleInstance::take_connection()
{
    while (QLocalSocket *socket = server_.nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            if (socket->bytesAvailable() > REQUEST_MAX_BYTES) {
                socket->abort();
                return;
            }
            QDataStream in(socket);
            in.startTransaction();
            QStringList request;
            in >> request;
            if (!in.commitTransaction())
                return; // the rest is still on its way
            socket->write(TAKEN_ANSWER);
            socket->flush();
            socket->disconnectFromServer();
            if (request.value(0) == QLatin1String(INSTANCE_SHOW_REQUEST))
                emit requested(request.mid(1));
        });
    }
}
