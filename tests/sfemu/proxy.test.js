// The two test proxies in front of the emulator: Basic and Digest
// challenges, refused and accepted credentials, tunnels only to the
// emulator, and a login through an accepted tunnel.
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const tls = require('tls');
const c = require('./client');

const basicPort = Number(c.env.SFEMU_PROXY_BASIC_PORT);
const digestPort = Number(c.env.SFEMU_PROXY_DIGEST_PORT);
const emuPort = Number(c.env.SFEMU_PORT);
const user = c.env.SFEMU_PROXY_USER;
const pass = c.env.SFEMU_PROXY_PASS;
const basic = (u, p) => `Proxy-Authorization: Basic ${Buffer.from(`${u}:${p}`).toString('base64')}\n`;
const challenges = (r) => r.headers.filter(([k]) => k === 'Proxy-Authenticate').map(([, v]) => v);

// Logs in through an open tunnel, as the driver does after CONNECT.
async function loginThrough(socket) {
  const secure = await new Promise((resolve, reject) => {
    const t = tls.connect({ socket, ca: c.env.SFEMU_CA_FILE && require('fs').readFileSync(c.env.SFEMU_CA_FILE), servername: 'localhost' });
    t.once('secureConnect', () => resolve(t));
    t.once('error', reject);
  });
  const conn = new c.Connection(secure);
  const r = await conn.send(c.post(c.env.SFEMU_LOGIN_URL, c.loginBody(c.env.SFEMU_USER, c.env.SFEMU_PASSWORD + c.env.SFEMU_TOKEN), { close: true }));
  conn.close();
  return r;
}

test('the Basic proxy challenges, refuses wrong credentials and tunnels with the right ones', async () => {
  const cases = [
    { header: '', status: 407 },
    { header: basic(user, 'wrong'), status: 407 },
    { header: basic('someone', pass), status: 407 },
    { header: basic(user, pass), status: 200 },
  ];
  for (const k of cases) {
    const r = await c.connectVia(basicPort, emuPort, k.header);
    assert.equal(r.status, k.status, k.header);
    if (k.status === 407) {
      assert.deepEqual(challenges(r), ['Basic realm="qvsf-basic-proxy"']);
      r.socket.destroy();
    } else {
      const login = await loginThrough(r.socket);
      assert.equal(login.status, 200);
      assert.match(login.body.toString(), /<sessionId>/);
    }
  }
});

test('the Digest proxy challenges with a nonce and qop and accepts only a right answer', async () => {
  const uri = `127.0.0.1:${emuPort}`;
  const first = await c.connectVia(digestPort, emuPort);
  assert.equal(first.status, 407);
  const [challenge] = challenges(first);
  assert.match(challenge, /^Digest realm="qvsf-digest-proxy", nonce="[^"]+", qop="auth", stale=false$/);
  first.socket.destroy();
  const cases = [[pass, 200], ['wrong', 407]];
  for (const [password, status] of cases) {
    const r = await c.connectVia(digestPort, emuPort, c.digestHeader(challenge, user, password, uri));
    assert.equal(r.status, status, password);
    if (status === 200) assert.equal((await loginThrough(r.socket)).status, 200);
    else r.socket.destroy();
  }
  // Basic credentials are no answer to a Digest proxy
  const wrongScheme = await c.connectVia(digestPort, emuPort, basic(user, pass));
  assert.equal(wrongScheme.status, 407);
  wrongScheme.socket.destroy();
});

test('tunnels go to the emulator only, whatever the credentials', async () => {
  const inst = await c.newInstance();
  try {
    for (const port of [basicPort, digestPort]) {
      const elsewhere = await c.connectVia(port, 22, basic(user, pass));
      assert.equal(elsewhere.status, 403);
      elsewhere.socket.destroy();
    }
    const toInstance = await c.connectVia(basicPort, inst.ports.main, basic(user, pass));
    assert.equal(toInstance.status, 200, "an instance's port is the emulator's too");
    toInstance.socket.destroy();
  } finally {
    await inst.close();
  }
});
