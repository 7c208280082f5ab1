// SPDX-License-Identifier: GPL-3.0-or-later
// Local OpenID Connect / OAuth2 authorization server for tests (oidc-provider 9.x, Node >= 20.19).
// Listens on 127.0.0.1 only. Prints one line "READY <issuer>" on stdout when it accepts requests,
// or on descriptor OP_READY_FD when that is set.
//
// Environment (all optional):
//   OP_PORT        port to listen on; 0 (default) = the kernel picks a free one
//   OP_AT_TTL      access-token lifetime in seconds (default 60) - short, so a test can see expiry
//   OP_RT_TTL      refresh-token lifetime in seconds (default 86400)
//   OP_USERS       comma-separated mail user names that may sign in (default "alice,bob")
//   OP_RS_SECRET   client secret of the resource-server client "dovecot" (default "dovecot-secret")
//   OP_CLIENT_ID   client_id of the desktop (native, public) client (default "varnok-desktop")
//   OP_CLOCK_TOLERANCE  seconds (default 0). oidc-provider's own default is 15, and its userinfo
//                  endpoint honours it: an access token keeps working there up to 15 s past its exp
//                  (introspection is exact). 0 makes expiry sharp for Dovecot's introspection_mode=auth.
import fs from 'node:fs';
import http from 'node:http';
import Provider from 'oidc-provider';

const env = process.env;
const AT_TTL = Number(env.OP_AT_TTL ?? 60);
const RT_TTL = Number(env.OP_RT_TTL ?? 86400);
const USERS = new Set((env.OP_USERS ?? 'alice,bob').split(',').filter(Boolean));
const RS_SECRET = env.OP_RS_SECRET ?? 'dovecot-secret';
const CLIENT_ID = env.OP_CLIENT_ID ?? 'varnok-desktop';

// Listen first, so that a port of 0 can be used: the issuer must name the real port.
const server = http.createServer();
await new Promise((ok, fail) => {
  server.once('error', fail);
  server.listen(Number(env.OP_PORT ?? 0), '127.0.0.1', ok);
});
const issuer = `http://127.0.0.1:${server.address().port}`;

const configuration = {
  clockTolerance: Number(env.OP_CLOCK_TOLERANCE ?? 0),
  clients: [
    {
      // The mail program: a native app, public client (no secret), PKCE S256 (forced for
      // token_endpoint_auth_method none). application_type native makes oidc-provider ignore the
      // port of a loopback http redirect URI (RFC 8252 section 7.3): any http://127.0.0.1:PORT/callback.
      client_id: CLIENT_ID,
      application_type: 'native',
      token_endpoint_auth_method: 'none',
      redirect_uris: ['http://127.0.0.1/callback'],
      grant_types: ['authorization_code', 'refresh_token'],
      response_types: ['code'],
    },
    {
      // The resource server (Dovecot) for RFC 7662 introspection: a confidential client with no grants.
      client_id: 'dovecot',
      client_secret: RS_SECRET,
      token_endpoint_auth_method: 'client_secret_basic',
      redirect_uris: [],
      grant_types: [],
      response_types: [],
    },
  ],
  // Every authorization request must carry code_challenge (S256 is the only method v9 knows).
  pkce: { required: () => true },
  scopes: ['openid', 'offline_access', 'email'],
  claims: { openid: ['sub'], email: ['email', 'email_verified'] },
  features: {
    devInteractions: { enabled: true }, // built-in login + consent pages; any password is accepted
    introspection: { enabled: true, allowedPolicy: async (ctx, caller) => caller.clientId === 'dovecot' },
    revocation: { enabled: true },
    userinfo: { enabled: true },
  },
  // Put the user name into every access token too, so that RFC 7662 introspection answers carry it.
  extraTokenClaims: async (ctx, token) => (token.accountId ? { email: `${token.accountId}@example.test` } : undefined),
  rotateRefreshToken: true, // every refresh returns a new refresh token; the old one is consumed
  ttl: {
    AccessToken: AT_TTL,
    AuthorizationCode: 60,
    IdToken: 3600,
    Interaction: 600,
    Session: 3600,
    Grant: RT_TTL,
    RefreshToken: RT_TTL,
  },
  // Fixed cookie keys: tests only.
  cookies: { keys: ['varnok-test-cookie-key'] },
  async findAccount(ctx, id) {
    if (!USERS.has(id)) return undefined; // login with an unknown name fails
    return {
      accountId: id,
      async claims() {
        return { sub: id, email: `${id}@example.test`, email_verified: true };
      },
    };
  },
};

const provider = new Provider(issuer, configuration);
provider.on('server_error', (ctx, err) => console.error('server_error', err));
provider.on('grant.error', (ctx, err) => console.error('grant.error', err.message, err.error_description ?? ''));
server.on('request', provider.callback());
if (env.OP_READY_FD) fs.writeSync(Number(env.OP_READY_FD), `READY ${issuer}\n`);
else console.log(`READY ${issuer}`);

// Exit at once: server.close() alone would wait for idle keep-alive connections (5 s).
const stop = () => { server.closeAllConnections(); process.exit(0); };
process.on('SIGTERM', stop);
process.on('SIGINT', stop);
