// SPDX-License-Identifier: GPL-3.0-or-later
// NewMailCommands: runs an account's command when a background check finds new mail.
//
// The command text is split into a program and its arguments as a shell would split a plain
// line (app/command_words.h: quotes group, nothing is expanded) and started directly: no shell of
// ours ever sees it, and nothing from a message reaches its command line. What it is told comes in
// its environment: VARNOK_ACCOUNT (the account's description), VARNOK_NEW_COUNT (how many messages
// are new) and VARNOK_NEW_IDS (their unique ids, or their numbers where the server has no unique
// ids, separated by blanks). Its input is empty, its output is dropped. One that runs longer than
// the time limit is killed. Each run ends in Finished, with "" or why it failed, in words.
#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <string>

class QProcess;

class NewMailCommands : public QObject
{
    Q_OBJECT

  public:
    // `time_limit_ms` bounds each run.
    explicit NewMailCommands(int time_limit_ms, QObject *parent = nullptr);
    ~NewMailCommands() override;

    // The time limit: 60 s, or VARNOK_COMMAND_LIMIT_MS (milliseconds, for the tests).
    [[nodiscard]] static int DefaultTimeLimitMs();

    // Starts `command` for the account `key`. While the account's previous run goes on, nothing
    // is started (that run is told about the earlier mail; the next check tells of this).
    // False, with Finished emitted at once, when the command holds no word or a quote is left open.
    bool Run(const QString &key, const QString &account, const QString &command, long count,
             const std::string &ids);

    // Runs not yet ended.
    [[nodiscard]] int Running() const
    {
        return int(Runs.size());
    }

  signals:
    void Finished(const QString &key, const QString &failure);

  private:
    void End(const QString &key, const QString &failure);

    int TimeLimitMs;
    QHash<QString, QProcess *> Runs;
};
