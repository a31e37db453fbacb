// The control API as the driver's tests use it: instances that do not see
// each other's changes, a reset that brings the org back, small batches for
// paging tests, records loaded and read back, and login URLs pointed elsewhere.
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const c = require('./client');

test('instances keep their changes to themselves and a reset undoes them', async () => {
  const a = await c.newInstance();
  const b = await c.newInstance();
  try {
    const [id] = await a.ctl('POST', '/records/Account', { Name: 'Only in A' });
    assert.equal((await a.ctl('GET', `/records/Account/${id}`)).Name, 'Only in A');
    await assert.rejects(b.ctl('GET', `/records/Account/${id}`), /404/);
    await assert.rejects(c.control('GET', `/records/Account/${id}`), /404/);
    await a.ctl('POST', '/faults', { kind: 'http500-empty' });
    assert.equal((await b.ctl('GET', '/state')).faults.length, 0);
    await a.ctl('POST', '/reset');
    await assert.rejects(a.ctl('GET', `/records/Account/${id}`), /404/);
    assert.equal((await a.ctl('GET', '/state')).faults.length, 0);
    assert.equal((await a.ctl('GET', '/records/Account')).length, 12);
  } finally {
    await a.close();
    await b.close();
  }
  await assert.rejects(c.control('GET', `/instances/${a.id}/state`), /404/);
});

test('the ports of ended instances serve new ones', async () => {
  const seen = new Set();
  for (let i = 0; i < 30; i++) {
    const inst = await c.newInstance();
    seen.add(inst.ports.main);
    await inst.close();
  }
  assert.ok(seen.size < 30, `ports reused: ${seen.size} distinct`);
});

test('settings shape paging and login answers; bad settings are refused', async () => {
  const inst = await c.newInstance();
  try {
    await inst.ctl('POST', '/settings', { batchSizeCap: 5, serverUrlBase: `https://localhost:${inst.ports.main}` });
    const s = await c.Session.login(inst);
    assert.match(s.serverUrl, new RegExp(`^https://localhost:${inst.ports.main}/services/Soap/u/27\\.0/`));
    const seen = [];
    let page = c.rows(await s.query('SELECT Name FROM Account ORDER BY Name', 200));
    for (;;) {
      assert.ok(page.records.length <= 5);
      seen.push(...page.records.map((r) => r[2]));
      if (page.done) break;
      page = c.rows(await s.queryMore(page.locator));
    }
    assert.equal(seen.length, 12);
    assert.equal(seen[0], 'Burlington Textiles Corp of America');
    s.close();
    for (const [route, body] of [['/transport', { framing: 'gzip' }], ['/faults', { kind: 'explode' }], ['/settings', { speed: 1 }]]) {
      await assert.rejects(inst.ctl('POST', route, body), /400/);
    }
  } finally {
    await inst.close();
  }
});
