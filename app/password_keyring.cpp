// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/password_keyring.h"

#include <QEventLoop>
#include <QTimer>
#include <qt6keychain/keychain.h>

// libsecret's headers use "signals" as a name, which Qt defines as a keyword.
#undef signals
#include <libsecret/secret.h>

namespace {

// How long one keyring call may take, the user's unlock prompt included.
constexpr int KEYRING_TIMEOUT_MS = 120000;
// How long the first question may take: it asks for an entry that does not exist, which needs
// no prompt, so a keyring that takes longer is taken as absent.
constexpr int PROBE_TIMEOUT_MS = 10000;

// What a call that is not sent says.
const char UNAVAILABLE_TEXT[] = "The desktop keyring is not used for the rest of this run.";
const char STOPPED_TEXT[] = "The desktop keyring is not changed while the program is ending.";

// The key no entry is ever stored under: reading it tells whether a keyring answers.
const char PROBE_KEY[] = "varnok-checker availability probe";

// Runs `job` to its end (or the time-out) and translates its outcome.
PasswordKeyring::Result run_job(QKeychain::Job *job, int timeout_ms, QString *error_text,
                                bool *timed_out)
{
    *timed_out = false;
    job->setAutoDelete(false);
    QEventLoop loop;
    QObject::connect(job, &QKeychain::Job::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(timeout_ms, &loop, &QEventLoop::quit);
    bool finished = false;
    QObject::connect(job, &QKeychain::Job::finished, [&finished] { finished = true; });
    job->start();
    // The user's clicks wait: no command may start while the keyring is asked.
    if (!finished)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    if (!finished) {
        *error_text = QStringLiteral("The desktop keyring did not answer.");
        *timed_out = true;
        return PasswordKeyring::KEYRING_FAILED;
    }
    switch (job->error()) {
    case QKeychain::NoError:
        return PasswordKeyring::KEYRING_OK;
    case QKeychain::EntryNotFound:
        return PasswordKeyring::KEYRING_NOT_FOUND;
    default:
        *error_text = job->errorString();
        return PasswordKeyring::KEYRING_FAILED;
    }
}

// The attributes QtKeychain gives its Secret Service entries: the key as "user", the service
// as "server" (and the kind of data as "type").
const SecretSchema *qtkeychain_schema()
{
    static const SecretSchema schema = {"org.qt.keychain",
                                        SECRET_SCHEMA_DONT_MATCH_NAME,
                                        {{"user", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                         {"server", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                         {"type", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                         {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                                        0,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr};
    return &schema;
}

} // namespace

PasswordKeyring::PasswordKeyring(const QString &service) : service_(service) {}

bool PasswordKeyring::available()
{
    if (availability_ < 0) {
        QKeychain::ReadPasswordJob job(service_);
        job.setKey(QString::fromLatin1(PROBE_KEY));
        job.setInsecureFallback(false);
        bool timed_out = false;
        availability_ = run_job(&job, PROBE_TIMEOUT_MS, &last_error_, &timed_out) != KEYRING_FAILED;
    }
    return availability_ == 1;
}

PasswordKeyring::Result PasswordKeyring::read(const QString &key, QByteArray *password)
{
    if (availability_ == 0) {
        last_error_ = QString::fromLatin1(UNAVAILABLE_TEXT);
        return KEYRING_FAILED;
    }
    QKeychain::ReadPasswordJob job(service_);
    job.setKey(key);
    job.setInsecureFallback(false);
    Result result = run(&job);
    if (result == KEYRING_OK)
        *password = job.binaryData();
    return result;
}

PasswordKeyring::Result PasswordKeyring::write(const QString &key, const QByteArray &password)
{
    if (!may_send_change())
        return KEYRING_FAILED;
    QKeychain::WritePasswordJob job(service_);
    job.setKey(key);
    job.setInsecureFallback(false);
    // Text when it is UTF-8, so that the keyring's own tools show the password as it is typed.
    QString text = QString::fromUtf8(password);
    if (text.toUtf8() == password)
        job.setTextData(text);
    else
        job.setBinaryData(password);
    Result result = run(&job);
    // A keyring that refuses one write refuses the next ones too (locked, no collection): one
    // round trip per account at exit added up to half a minute.
    if (result == KEYRING_FAILED)
        availability_ = 0;
    return result;
}

PasswordKeyring::Result PasswordKeyring::remove(const QString &key)
{
    if (!may_send_change())
        return KEYRING_FAILED;
    QKeychain::DeletePasswordJob job(service_);
    job.setKey(key);
    job.setInsecureFallback(false);
    return run(&job);
}

PasswordKeyring::Result PasswordKeyring::run(QKeychain::Job *job)
{
    bool timed_out = false;
    Result result = run_job(job, KEYRING_TIMEOUT_MS, &last_error_, &timed_out);
    if (timed_out)
        availability_ = 0;
    return result;
}

bool PasswordKeyring::may_send_change()
{
    if (changes_stopped_)
        last_error_ = QString::fromLatin1(STOPPED_TEXT);
    else if (availability_ == 0)
        last_error_ = QString::fromLatin1(UNAVAILABLE_TEXT);
    return !changes_stopped_ && availability_ != 0;
}

bool PasswordKeyring::set_label(const QString &key, const QString &label)
{
    const QByteArray user = key.toUtf8(), server = service_.toUtf8(), text = label.toUtf8();
    GError *error = nullptr;
    SecretService *service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
    if (service == nullptr) {
        g_clear_error(&error);
        return false;
    }
    GHashTable *attributes = secret_attributes_build(qtkeychain_schema(), "user", user.constData(),
                                                     "server", server.constData(), nullptr);
    GList *items = secret_service_search_sync(service, qtkeychain_schema(), attributes,
                                              SECRET_SEARCH_ALL, nullptr, &error);
    g_hash_table_unref(attributes);
    g_clear_error(&error);
    bool labelled = items != nullptr;
    for (GList *each = items; each != nullptr; each = each->next) {
        if (!secret_item_set_label_sync(SECRET_ITEM(each->data), text.constData(), nullptr, &error))
            labelled = false;
        g_clear_error(&error);
    }
    g_list_free_full(items, g_object_unref);
    g_object_unref(service);
    return labelled;
}
