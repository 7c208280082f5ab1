// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/new_mail_command.h"

#include "app/command_words.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QTimer>
#include <cstdlib>

namespace {

// Starts one process per account key and holds it in Runs until it ends. A run can end by
// time-out, by a failed start or by finishing; each handler first disconnects the process, so that
// only one of them reports, and then calls End, which removes the run and emits Finished.
// Destroying the object kills what still runs without emitting anything.
constexpr int TIME_LIMIT_MS = 60000;

} // namespace

NewMailCommands::NewMailCommands(int time_limit_ms, QObject *parent)
    : QObject(parent), TimeLimitMs(time_limit_ms)
{
}

NewMailCommands::~NewMailCommands()
{
    // A command still running when the program ends is not waited for.
    for (QProcess *process : std::as_const(Runs)) {
        // Without this, the kill would call the finished handler, and End would change Runs during
        // the loop.
        process->disconnect(this);
        process->kill();
        process->waitForFinished(1000);
        delete process;
    }
}

int NewMailCommands::DefaultTimeLimitMs()
{
    const char *text = getenv("VARNOK_COMMAND_LIMIT_MS");
    if (text == nullptr)
        return TIME_LIMIT_MS;
    long value = strtol(text, nullptr, 10);
    // The variable can only shorten the limit: "500" gives 500, while "5", "90000" and "abc" all
    // give 60000.
    return value >= 10 && value <= TIME_LIMIT_MS ? int(value) : TIME_LIMIT_MS;
}

bool NewMailCommands::Run(const QString &key, const QString &account, const QString &command,
                          long count, const std::string &ids)
{
    // Returns true although nothing starts, and no Finished follows for this call.
    if (Runs.contains(key))
        return true;
    QStringList words;
    QString error;
    if (!SplitCommandWords(command, &words, &error)) {
        emit Finished(key, error);
        return false;
    }
    auto *process = new QProcess(this);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("VARNOK_ACCOUNT"), account);
    environment.insert(QStringLiteral("VARNOK_NEW_COUNT"), QString::number(count));
    environment.insert(QStringLiteral("VARNOK_NEW_IDS"), QString::fromStdString(ids));
    process->setProcessEnvironment(environment);
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    // takeFirst removes the program from the list, so what is left for the next line is just the
    // arguments.
    process->setProgram(words.takeFirst());
    process->setArguments(words);

    // As a child of the process, the timer is deleted with it.
    auto *limit = new QTimer(process);
    limit->setSingleShot(true);
    connect(limit, &QTimer::timeout, process, [this, key, process] {
        process->disconnect(this);
        process->kill();
        process->waitForFinished(1000);
        // The division rounds down, so a limit of 50 ms would read as 0 seconds; at least 1 is
        // named.
        End(key, tr("stopped after %n seconds", nullptr, std::max(1, TimeLimitMs / 1000)));
    });
    connect(process, &QProcess::errorOccurred, this,
            [this, key, process](QProcess::ProcessError e) {
                if (e != QProcess::FailedToStart)
                    return; // a crash or a kill also ends in finished
                process->disconnect(this);
                End(key, tr("cannot be started: %1").arg(process->errorString()));
            });
    connect(process, &QProcess::finished, this,
            [this, key, process](int code, QProcess::ExitStatus status) {
                process->disconnect(this);
                // The status is tested first because the exit code means nothing after a crash.
                if (status == QProcess::CrashExit)
                    End(key, tr("ended by a signal"));
                else if (code != 0)
                    End(key, tr("exited with status %1").arg(code));
                else
                    End(key, QString());
            });
    // Inserted before the start, because a failed start can be reported from within start() and
    // End must find the run.
    Runs.insert(key, process);
    limit->start(TimeLimitMs);
    process->start();
    return true;
}

void NewMailCommands::End(const QString &key, const QString &failure)
{
    QProcess *process = Runs.take(key);
    if (process != nullptr) {
        for (QTimer *limit : process->findChildren<QTimer *>())
            limit->stop();
        // Deletion is deferred because End runs inside a signal of this process or its timer.
        process->deleteLater();
    }
    // Emitted last, when the key is free again, so a receiver may call Run for it at once.
    emit Finished(key, failure);
}
