#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""A browser for the sign-in tests, run as the program's opener (VARNOK_BROWSER): an HTTP
client that goes where the program sends it.

    http_browser.py URL

VARNOK_TEST_BROWSER_MODE says what it does with the authorization URL:
    sign-in      fills the test provider's login and consent forms as VARNOK_TEST_USER (the
                 provider then redirects to the program's loopback address)
    wrong-state  calls the redirect address with a code and a state of its own
    wrong-code   calls it with the right state and a code the provider never issued
    deny         calls it with the right state and error=access_denied
    ignore       does nothing, as a user who walks away
What went wrong, if anything, goes to the file VARNOK_TEST_BROWSER_LOG. Every request is bounded
by a time-out.
"""
import http.cookiejar, os, re, sys, urllib.error, urllib.parse, urllib.request

TIMEOUT = 20


def form_action(page_url, html):
    m = re.search(r'<form[^>]*action="([^"]+)"[^>]*method="post"', html)
    if not m:
        raise RuntimeError("the provider's page holds no form")
    return urllib.parse.urljoin(page_url, m.group(1).replace("&amp;", "&"))


def sign_in(url, user):
    opener = urllib.request.build_opener(urllib.request.HTTPCookieProcessor(http.cookiejar.CookieJar()))
    page = opener.open(url, timeout=TIMEOUT)
    html = page.read().decode()
    page = opener.open(urllib.request.Request(
        form_action(page.url, html), method="POST",
        data=urllib.parse.urlencode({"prompt": "login", "login": user, "password": "any"}).encode()),
        timeout=TIMEOUT)
    html = page.read().decode()
    if 'value="consent"' in html:
        opener.open(urllib.request.Request(
            form_action(page.url, html), method="POST",
            data=urllib.parse.urlencode({"prompt": "consent"}).encode()), timeout=TIMEOUT).read()


def answer(url, fields):
    query = dict(urllib.parse.parse_qsl(urllib.parse.urlsplit(url).query))
    reply = {k: (query["state"] if v is None else v) for k, v in fields.items()}
    try:
        urllib.request.urlopen(query["redirect_uri"] + "?" + urllib.parse.urlencode(reply),
                               timeout=TIMEOUT).read()
    except urllib.error.HTTPError:
        pass  # the program refusing is what some tests wait for


def main(url):
    mode = os.environ.get("VARNOK_TEST_BROWSER_MODE", "sign-in")
    if mode == "sign-in":
        sign_in(url, os.environ.get("VARNOK_TEST_USER", "bob"))
    elif mode == "wrong-state":
        answer(url, {"code": "forged-code", "state": "not-this-sign-in"})
    elif mode == "wrong-code":
        answer(url, {"code": "forged-code", "state": None})
    elif mode == "deny":
        answer(url, {"error": "access_denied", "error_description": "The user said no",
                     "state": None})
    elif mode != "ignore":
        raise RuntimeError("unknown mode " + mode)


if __name__ == "__main__":
    try:
        main(sys.argv[1])
    except Exception as e:
        log = os.environ.get("VARNOK_TEST_BROWSER_LOG")
        if log:
            with open(log, "a") as f:
                f.write("%s\n" % e)
        sys.exit(1)
