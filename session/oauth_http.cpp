// SPDX-License-Identifier: GPL-3.0-or-later
#include "session/oauth_http.h"

#include "session/oauth_redirect.h"
#include "session/session_events.h"

#include <cstring>
#include <curl/curl.h>
#include <mutex>
#include <nlohmann/json.hpp>

namespace {

// Sends one libcurl request per call and reduces its JSON answer to flat text fields. The post and
// get functions make a handle, let perform set the common options and run the transfer, then free
// the handle. Meanwhile collect gathers the body in a Body up to the size limit, and keep_going
// asks job_running whether to go on. After a completed transfer perform takes the status, and
// read_json fills either the fields or the reason.
struct Body
{
    std::string text;
    bool too_long = false;
};

// Returning fewer bytes than given makes libcurl abort the transfer. The limit is tested before
// appending, so exactly 262144 bytes still pass.
size_t collect(char *data, size_t size, size_t count, void *user)
{
    Body *body = static_cast<Body *>(user);
    const size_t n = size * count;
    if (body->text.size() + n > OAUTH_HTTP_ANSWER_MAX) {
        body->too_long = true;
        return 0;
    }
    body->text.append(data, n);
    return n;
}

// A nonzero result ends the transfer with CURLE_ABORTED_BY_CALLBACK, which perform reports as
// cancelled.
int keep_going(void *, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    return job_running() ? 0 : 1;
}

void read_json(const std::string &text, OAuthHttpAnswer *answer)
{
    // The false turns off exceptions; bad JSON comes back as a discarded value instead.
    const nlohmann::json json = nlohmann::json::parse(text, nullptr, false);
    if (json.is_discarded() || !json.is_object()) {
        answer->reason = "the answer is not a JSON object";
        return;
    }
    // Strings lose their quotes and numbers become text, 3600 giving "3600". Other kinds are
    // dropped.
    for (const auto &[name, value] : json.items()) {
        if (value.is_string())
            answer->fields[name] = value.get<std::string>();
        else if (value.is_number())
            answer->fields[name] = value.dump();
    }
}

OAuthHttpAnswer perform(CURL *curl, const std::string &url)
{
    OAuthHttpAnswer answer;
    if (!oauth_url_allowed(url)) {
        answer.reason = "refused to send to " + url + ": not https";
        return answer;
    }
    Body body;
    char error[CURL_ERROR_SIZE] = "";
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    // Plain http stays enabled for the loopback hosts; oauth_url_allowed has already turned away
    // other http addresses.
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    // Keeps libcurl from using signals for timeouts, which would disturb a program with threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, OAUTH_HTTP_TIMEOUT_MS);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
    // libcurl calls keep_going only while NOPROGRESS is 0.
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, keep_going);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
    curl_easy_setopt(curl, CURLOPT_USERAGENT, "Varnok Email Checker");
    const CURLcode rc = curl_easy_perform(curl);
    if (rc == CURLE_ABORTED_BY_CALLBACK) {
        answer.cancelled = true;
        answer.reason = "cancelled";
        return answer;
    }
    // Tested before rc, because the abort by collect also shows up there, as a mere write error.
    if (body.too_long) {
        answer.reason = "the answer of " + url + " is too long";
        return answer;
    }
    if (rc != CURLE_OK) {
        answer.reason = url + ": " + (error[0] ? error : curl_easy_strerror(rc));
        return answer;
    }
    // A status such as 400 is no failure here: its JSON may hold the provider's error code, so the
    // caller judges it.
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &answer.status);
    read_json(body.text, &answer);
    return answer;
}

CURL *new_handle()
{
    // The global setup must run once, before any handle exists; threads arriving together wait for
    // it.
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    return curl_easy_init();
}

bool starts_with(const std::string &text, const char *prefix)
{
    return text.compare(0, strlen(prefix), prefix) == 0;
}

} // namespace

bool oauth_url_allowed(const std::string &url)
{
    if (starts_with(url, "https://"))
        return url.size() > 8;
    for (const char *host : {"http://127.0.0.1", "http://[::1]", "http://localhost"}) {
        if (starts_with(url, host)) {
            const char next = url.size() > strlen(host) ? url[strlen(host)] : '\0';
            if (next == '\0' || next == ':' || next == '/')
                return true;
        }
    }
    return false;
}

OAuthHttpAnswer oauth_http_post(const std::string &url, const OAuthForm &form,
                                const std::string &client_id, const std::string &client_secret)
{
    CURL *curl = new_handle();
    if (!curl)
        return OAuthHttpAnswer{0, {}, false, "no HTTP client"};
    std::string data;
    for (const auto &[name, value] : form) {
        if (!data.empty())
            data += '&';
        data += oauth_percent_encode(name) + "=" + oauth_percent_encode(value);
    }
    // libcurl keeps this pointer without copying, so `data` must live until perform returns. The
    // same holds for the header list, freed only afterwards.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, data.c_str());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(data.size()));
    curl_slist *headers = curl_slist_append(nullptr, "Accept: application/json");
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    // RFC 6749 section 2.3.1: the id and secret are form-encoded before Basic.
    const std::string user = oauth_percent_encode(client_id);
    const std::string password = oauth_percent_encode(client_secret);
    if (!client_secret.empty()) {
        curl_easy_setopt(curl, CURLOPT_HTTPAUTH, CURLAUTH_BASIC);
        curl_easy_setopt(curl, CURLOPT_USERNAME, user.c_str());
        curl_easy_setopt(curl, CURLOPT_PASSWORD, password.c_str());
    }
    OAuthHttpAnswer answer = perform(curl, url);
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    return answer;
}

OAuthHttpAnswer oauth_http_get(const std::string &url)
{
    CURL *curl = new_handle();
    if (!curl)
        return OAuthHttpAnswer{0, {}, false, "no HTTP client"};
    OAuthHttpAnswer answer = perform(curl, url);
    curl_easy_cleanup(curl);
    return answer;
}
