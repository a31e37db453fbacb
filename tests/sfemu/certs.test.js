// The certificates the fixture serves: the good one verifies against the
// test CA given as a file and as a hashed directory; the expired, self-signed
// and wrong-host ones fail verification for their own reason.
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const { execFileSync } = require('child_process');
const c = require('./client');

const tryTls = (port, servername) => c.connectTls(port, { servername }).then((s) => { s.destroy(); return 'ok'; }, (e) => e.code);

test('each port presents the certificate its name promises', async () => {
  const cases = [
    [c.env.SFEMU_PORT, 'localhost', 'ok'],
    [c.env.SFEMU_PORT_EXPIRED, 'localhost', 'CERT_HAS_EXPIRED'],
    [c.env.SFEMU_PORT_SELFSIGNED, 'localhost', 'DEPTH_ZERO_SELF_SIGNED_CERT'],
    [c.env.SFEMU_PORT_WRONGHOST, 'localhost', 'ERR_TLS_CERT_ALTNAME_INVALID'],
  ];
  for (const [port, name, expected] of cases) assert.equal(await tryTls(Number(port), name), expected, `port ${port}`);
  // the good certificate names 127.0.0.1 as well
  const s = await new Promise((resolve, reject) => {
    const t = require('tls').connect({ host: '127.0.0.1', port: Number(c.env.SFEMU_PORT), ca: require('fs').readFileSync(c.env.SFEMU_CA_FILE) });
    t.once('secureConnect', () => resolve(t));
    t.once('error', reject);
  });
  assert.ok(s.authorized);
  s.destroy();
});

test('openssl verifies with the CA file and with the hashed CA directory', () => {
  const verify = (port, option, value) => {
    const out = execFileSync('openssl', ['s_client', '-connect', `127.0.0.1:${port}`, '-verify_return_error', '-verify_ip', '127.0.0.1', option, value],
      { input: '', stdio: ['pipe', 'pipe', 'pipe'], timeout: 120000 }).toString();
    return /Verify return code: (\d+)/.exec(out)[1];
  };
  const refuse = (port, option, value) => {
    try {
      execFileSync('openssl', ['s_client', '-connect', `127.0.0.1:${port}`, '-verify_return_error', option, value], { input: '', stdio: ['pipe', 'pipe', 'pipe'], timeout: 120000 });
      return 'accepted';
    } catch (e) {
      return /verify error:num=(\d+)/.exec(e.stdout.toString() + e.stderr.toString())[1];
    }
  };
  for (const [option, value] of [['-CAfile', c.env.SFEMU_CA_FILE], ['-CApath', c.env.SFEMU_CA_DIR]]) {
    assert.equal(verify(c.env.SFEMU_PORT, option, value), '0', option);
    assert.equal(refuse(c.env.SFEMU_PORT_EXPIRED, option, value), '10', `${option} expired`);
    assert.equal(refuse(c.env.SFEMU_PORT_SELFSIGNED, option, value), '18', `${option} self-signed`);
  }
});
