// The emulator's HTTP framing and its transport faults: line ends of
// requests, the raw bytes recorded, Content-Length and chunked replies,
// persistent and closing connections, and each fault a reliability test
// can ask for.
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const c = require('./client');

const ctx = c.instanceAndSession(test);
test.afterEach(async () => {
  await ctx.inst.ctl('POST', '/transport', { framing: 'length', connection: 'keep-alive', idleCloseMs: null, chunkSize: 4096 });
  await ctx.inst.ctl('DELETE', '/faults');
});

const describeGlobal = '<ns1:describeGlobal></ns1:describeGlobal>';
const request = (eol, close) => c.post(ctx.s.serverUrl, c.envelope(ctx.s.sessionId, describeGlobal), { eol, close });

test('requests are read with bare line feeds or CRLF and recorded byte for byte', async () => {
  for (const eol of ['\n', '\r\n']) {
    const before = (await ctx.inst.ctl('GET', '/requests')).at(-1).seq;
    const bytes = request(eol);
    const r = await ctx.s.conn.send(bytes);
    assert.equal(r.status, 200);
    assert.ok(r.complete);
    const recorded = await ctx.inst.ctl('GET', `/requests?since=${before}`);
    assert.equal(recorded.length, 1);
    assert.deepEqual(Buffer.from(recorded[0].raw, 'base64'), bytes);
    assert.equal(recorded[0].target, ctx.s.serverUrl);
    assert.deepEqual(recorded[0].headers.map(([k]) => k), ['Host', 'User-Agent', 'Content-Type', 'Content-Length', 'SOAPAction']);
  }
});

test('a chunked request body and a request that waits for 100 Continue are read whole', async () => {
  const body = Buffer.from(c.envelope(ctx.s.sessionId, describeGlobal));
  const head = `POST ${ctx.s.serverUrl} HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: text/xml\r\n`;
  const chunked = Buffer.concat([Buffer.from(`${head}Transfer-Encoding: chunked\r\n\r\n`),
    Buffer.from(`10\r\n`), body.subarray(0, 16), Buffer.from(`\r\n${(body.length - 16).toString(16)};ext=1\r\n`),
    body.subarray(16), Buffer.from('\r\n0\r\n\r\n')]);
  assert.equal((await ctx.s.conn.send(chunked)).status, 200);
  const conn = await c.Connection.open(ctx.inst.ports.main);
  conn.socket.write(`${head}Content-Length: ${body.length}\r\nExpect: 100-continue\r\n\r\n`);
  const interim = await conn.reader.read();
  assert.equal(interim.status, 100);
  conn.socket.write(body);
  assert.equal((await conn.reader.read()).status, 200);
  conn.close();
});

test('two requests written at once on a persistent connection get two replies in order', async () => {
  const conn = await c.Connection.open(ctx.inst.ports.main);
  conn.socket.write(Buffer.concat([request('\n'), c.post(ctx.s.serverUrl, c.envelope(ctx.s.sessionId, '<ns1:query><ns1:queryString>SELECT Id FROM User</ns1:queryString></ns1:query>'))]));
  const first = await conn.reader.read();
  const second = await conn.reader.read();
  assert.match(first.body.toString(), /describeGlobalResponse/);
  assert.match(second.body.toString(), /queryResponse/);
  conn.close();
});

test('replies are framed as chosen and connections close when asked', async () => {
  const cases = [
    { settings: { framing: 'length' }, close: false, chunked: false, header: undefined, stays: true },
    { settings: { framing: 'chunked', chunkSize: 100 }, close: false, chunked: true, header: undefined, stays: true },
    { settings: { connection: 'close' }, close: false, chunked: false, header: 'close', stays: false },
    { settings: { framing: 'chunked', connection: 'close' }, close: false, chunked: true, header: 'close', stays: false },
    { settings: {}, close: true, chunked: false, header: 'close', stays: false },
  ];
  for (const k of cases) {
    await ctx.inst.ctl('POST', '/transport', { framing: 'length', connection: 'keep-alive', ...k.settings });
    const conn = await c.Connection.open(ctx.inst.ports.main);
    const r = await conn.send(request('\n', k.close));
    assert.equal(r.status, 200);
    assert.ok(r.complete, JSON.stringify(k));
    assert.equal(r.headers['transfer-encoding'] === 'chunked', k.chunked);
    assert.equal(r.headers['content-length'] !== undefined, !k.chunked);
    assert.equal(r.headers.connection, k.header);
    assert.match(r.body.toString(), /^<\?xml version="1\.0" encoding="UTF-8"\?><soapenv:Envelope [^>]*><soapenv:Body><describeGlobalResponse><result>.*<\/result><\/describeGlobalResponse><\/soapenv:Body><\/soapenv:Envelope>$/s);
    assert.doesNotMatch(r.body.toString(), />\s+</, 'replies are compact');
    if (k.stays) {
      assert.equal((await conn.send(request('\n'))).status, 200);
    } else {
      assert.equal((await conn.reader.read()).closed, true);
    }
    conn.close();
  }
});

test('an idle persistent connection is dropped without notice, after a while or at once', async () => {
  for (const idleCloseMs of [100, 0]) {
    await ctx.inst.ctl('POST', '/transport', { idleCloseMs });
    const conn = await c.Connection.open(ctx.inst.ports.main);
    const r = await conn.send(request('\n'));
    assert.equal(r.status, 200);
    assert.equal(r.headers.connection, undefined);
    const next = await conn.reader.read();
    assert.deepEqual([next.status, next.closed, next.body.length], [0, true, 0], `idleCloseMs ${idleCloseMs}`);
    conn.close();
  }
});

test('each transport fault breaks the reply the way it says, once, then service resumes', async () => {
  const cases = [
    { kind: 'close-before-reply', check: (r) => { assert.equal(r.status, 0); assert.equal(r.body.length, 0); } },
    { kind: 'close-mid-reply', check: (r) => { assert.equal(r.status, 200); assert.equal(r.complete, false); assert.ok(r.body.length < Number(r.headers['content-length'])); } },
    { kind: 'truncated-chunk', check: (r) => { assert.equal(r.status, 200); assert.equal(r.headers['transfer-encoding'], 'chunked'); assert.equal(r.complete, false); } },
    { kind: 'malformed-xml', check: (r) => { assert.equal(r.status, 200); assert.ok(r.complete); assert.throws(() => c.doc(r)); } },
    { kind: 'http500-empty', check: (r) => { assert.equal(r.status, 500); assert.ok(r.complete); assert.equal(r.body.length, 0); } },
    { kind: 'stall', stallMs: 300, check: (r, ms) => { assert.equal(r.complete, false); assert.ok(ms >= 250, `stalled ${ms} ms`); } },
    { kind: 'delay', stallMs: 300, check: (r, ms) => { assert.equal(r.status, 200); assert.ok(r.complete); assert.match(r.body.toString(), /describeGlobalResponse/); assert.ok(ms >= 250, `delayed ${ms} ms`); } },
  ];
  for (const k of cases) {
    await ctx.inst.ctl('POST', '/faults', { kind: k.kind, call: 'describeGlobal', stallMs: k.stallMs });
    // a call the fault does not name is served normally
    const other = await c.Connection.open(ctx.inst.ports.main);
    assert.equal((await other.send(c.post(ctx.s.serverUrl, c.envelope(ctx.s.sessionId, '<ns1:query><ns1:queryString>SELECT Id FROM User</ns1:queryString></ns1:query>')))).status, 200);
    other.close();
    const conn = await c.Connection.open(ctx.inst.ports.main);
    const t0 = Date.now();
    const r = await conn.send(request('\n'));
    k.check(r, Date.now() - t0);
    conn.close();
    const again = await c.Connection.open(ctx.inst.ports.main);
    const ok = await again.send(request('\n'));
    assert.equal(ok.status, 200, `${k.kind} is used once`);
    assert.ok(ok.complete);
    again.close();
  }
});

test('a fault that skips replies lets that many pass first, then acts', async () => {
  await ctx.inst.ctl('POST', '/faults', { kind: 'http500-empty', call: 'describeGlobal', skip: 2 });
  const statuses = [];
  for (let i = 0; i < 4; ++i) statuses.push((await ctx.s.conn.send(request('\n'))).status);
  assert.deepEqual(statuses, [200, 200, 500, 200]);
  assert.deepEqual((await ctx.inst.ctl('GET', '/state')).faults, []);
});

test('requests that are not SOAP calls get HTTP or SOAP refusals', async () => {
  const raw = async (bytes) => {
    const conn = await c.Connection.open(ctx.inst.ports.main);
    const r = await conn.send(Buffer.from(bytes));
    conn.close();
    return r;
  };
  const cases = [
    ['GET /services/Soap/u/27.0 HTTP/1.1\nHost: x\n\n', 405],
    ['POST /elsewhere HTTP/1.1\nHost: x\nContent-Length: 0\n\n', 404],
    ['POST /services/Soap/u/27.0 HTTP/1.1\nHost: x\n\n', 411],
    ['NONSENSE\n\n', 400],
  ];
  for (const [bytes, status] of cases) assert.equal((await raw(bytes)).status, status, JSON.stringify(bytes));
  const soap = [
    ['<not xml', 'soapenv:Client'],
    ['<?xml version="1.0"?><Envelope><Body/></Envelope>', 'soapenv:VersionMismatch'],
    [c.envelope(ctx.s.sessionId, '<ns1:fly></ns1:fly>'), 'soapenv:Client'],
  ];
  for (const [body, faultcode] of soap) {
    const r = await ctx.s.conn.send(c.post(ctx.s.serverUrl, body));
    assert.equal(r.status, 500);
    assert.deepEqual(c.faultOf(r), { faultcode });
  }
});
