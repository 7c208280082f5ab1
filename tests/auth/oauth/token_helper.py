#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""A token helper as a user runs one from an account's password command, for the test provider.

    token_helper.py sign-in ISSUER USER STATE   signs USER in (authorization code with PKCE, a
                                                loopback redirect, the provider's login and consent
                                                forms filled by an HTTP client), keeps the refresh
                                                token in the file STATE, prints the access token
    token_helper.py refresh ISSUER STATE        trades the kept refresh token for a new pair
    token_helper.py revoke ISSUER STATE         revokes the kept refresh token (and its grant)

A failure prints its reason on standard error and exits 1. Standard library only; every request
is bounded by a time-out.
"""
import base64, hashlib, http.cookiejar, http.server, json, re, secrets, sys, threading
import urllib.error, urllib.parse, urllib.request

CLIENT_ID = "varnok-desktop"
TIMEOUT = 20


class Redirect:
    """Takes one redirect on 127.0.0.1:<free port>/callback."""

    def __init__(self):
        self.query = None
        self.got = threading.Event()
        outer = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                url = urllib.parse.urlsplit(self.path)
                outer.query = dict(urllib.parse.parse_qsl(url.query))
                self.send_response(200)
                self.send_header("Content-Length", "0")
                self.end_headers()
                outer.got.set()

            def log_message(self, *args):
                pass

        self.server = http.server.HTTPServer(("127.0.0.1", 0), Handler)
        self.uri = "http://127.0.0.1:%d/callback" % self.server.server_address[1]
        threading.Thread(target=self.server.serve_forever, args=(0.05,), daemon=True).start()

    def close(self):
        self.server.shutdown()
        self.server.server_close()


def post(url, fields):
    request = urllib.request.Request(url, data=urllib.parse.urlencode(fields).encode(), method="POST")
    try:
        with urllib.request.urlopen(request, timeout=TIMEOUT) as reply:
            body = reply.read()
            return reply.status, json.loads(body) if body else {}
    except urllib.error.HTTPError as e:
        body = e.read()
        return e.code, json.loads(body) if body else {}


def form_action(page_url, html):
    m = re.search(r'<form[^>]*action="([^"]+)"[^>]*method="post"', html)
    if not m:
        raise RuntimeError("the provider's page holds no form")
    return urllib.parse.urljoin(page_url, m.group(1).replace("&amp;", "&"))


def sign_in(issuer, user):
    verifier = base64.urlsafe_b64encode(secrets.token_bytes(32)).rstrip(b"=").decode()
    challenge = base64.urlsafe_b64encode(hashlib.sha256(verifier.encode()).digest()).rstrip(b"=").decode()
    state = secrets.token_urlsafe(16)
    redirect = Redirect()
    try:
        query = {"client_id": CLIENT_ID, "response_type": "code",
                 "scope": "openid offline_access email", "redirect_uri": redirect.uri,
                 "code_challenge": challenge, "code_challenge_method": "S256", "state": state,
                 "prompt": "consent"}  # offline_access gives a refresh token only with consent
        opener = urllib.request.build_opener(urllib.request.HTTPCookieProcessor(http.cookiejar.CookieJar()))
        page = opener.open(issuer + "/auth?" + urllib.parse.urlencode(query), timeout=TIMEOUT)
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
        if not redirect.got.wait(TIMEOUT):
            raise RuntimeError("no redirect came back")
        answer = redirect.query
    finally:
        redirect.close()
    if answer.get("state") != state or "code" not in answer:
        raise RuntimeError("the redirect is not the answer to this sign-in: %r" % answer)
    return post(issuer + "/token", {"grant_type": "authorization_code", "code": answer["code"],
                                    "redirect_uri": redirect.uri, "client_id": CLIENT_ID,
                                    "code_verifier": verifier})


def keep(state_file, tokens):
    with open(state_file, "w") as f:
        f.write(tokens.get("refresh_token", ""))
    print(tokens["access_token"])


def main(argv):
    what, issuer = argv[1], argv[2]
    if what == "sign-in":
        status, tokens = sign_in(issuer, argv[3])
        state_file = argv[4]
    else:
        state_file = argv[3]
        refresh_token = open(state_file).read().strip()
        if what == "revoke":
            status, tokens = post(issuer + "/token/revocation", {
                "token": refresh_token, "token_type_hint": "refresh_token", "client_id": CLIENT_ID})
            return 0 if status == 200 else fail("revocation answered %d" % status)
        status, tokens = post(issuer + "/token", {"grant_type": "refresh_token",
                                                  "refresh_token": refresh_token,
                                                  "client_id": CLIENT_ID})
    if status != 200 or "access_token" not in tokens:
        return fail("the provider answered %d: %s" % (status, tokens.get("error", "no token")))
    keep(state_file, tokens)
    return 0


def fail(reason):
    print(reason, file=sys.stderr)
    return 1


if __name__ == "__main__":
    try:
        sys.exit(main(sys.argv))
    except Exception as e:  # a helper's failure is one line for the program to show
        sys.exit(fail(str(e)))
