// The emulator's control API: plain HTTP with JSON bodies on a loopback
// port, through which a test resets the org, chooses transport behaviour
// and faults, expires sessions and query locators, and reads back the raw
// requests and the records. README.md lists the routes.
'use strict';

const http = require('http');
const { to18 } = require('./ids');

const FAULT_KINDS = ['close-before-reply', 'close-mid-reply', 'truncated-chunk', 'malformed-xml', 'http500-empty', 'stall', 'delay'];

class Refusal extends Error {}

function readJson(req) {
  return new Promise((resolve, reject) => {
    const parts = [];
    req.on('data', (d) => parts.push(d));
    req.on('end', () => {
      const text = Buffer.concat(parts).toString('utf8');
      if (!text.trim()) return resolve({});
      try { resolve(JSON.parse(text)); } catch (e) { reject(new Refusal(`body is not JSON: ${e.message}`)); }
    });
    req.on('error', reject);
  });
}

function pick(body, allowed) {
  for (const k of Object.keys(body)) if (!allowed.includes(k)) throw new Refusal(`unknown setting ${k}`);
  return body;
}

// route table: [method, pattern, handler(emu, match, body, url)]
const ROUTES = [
  ['GET', /^\/state$/, (emu) => ({ instance: emu.id, ports: emu.ports, orgDir: emu.orgDir, transport: emu.transport, faults: emu.faults,
    batchSizeCap: emu.batchSizeCap, locatorLifetimeMs: emu.locatorLifetimeMs, sessions: emu.sessions.size, cursors: emu.cursors.size,
    connections: emu.connections.size })],
  ['POST', /^\/reset$/, (emu, m, body) => { pick(body, ['org']); emu.reset(body.org); return { ok: true }; }],
  ['POST', /^\/transport$/, (emu, m, body) => {
    pick(body, ['framing', 'chunkSize', 'connection', 'idleCloseMs']);
    if (body.framing && !['length', 'chunked'].includes(body.framing)) throw new Refusal('framing is length or chunked');
    if (body.connection && !['keep-alive', 'close'].includes(body.connection)) throw new Refusal('connection is keep-alive or close');
    Object.assign(emu.transport, body);
    return emu.transport;
  }],
  ['POST', /^\/faults$/, (emu, m, body) => {
    pick(body, ['kind', 'call', 'count', 'skip', 'stallMs']);
    if (!FAULT_KINDS.includes(body.kind)) throw new Refusal(`kind is one of ${FAULT_KINDS.join(', ')}`);
    emu.faults.push({ count: 1, ...body });
    return emu.faults;
  }],
  ['DELETE', /^\/faults$/, (emu) => { emu.faults = []; return { ok: true }; }],
  ['POST', /^\/settings$/, (emu, m, body) => {
    pick(body, ['batchSizeCap', 'locatorLifetimeMs', 'serverUrlBase']);
    if ('batchSizeCap' in body) emu.batchSizeCap = body.batchSizeCap;
    if ('locatorLifetimeMs' in body) emu.locatorLifetimeMs = body.locatorLifetimeMs;
    if ('serverUrlBase' in body) emu.serverUrlBase = body.serverUrlBase;
    return { batchSizeCap: emu.batchSizeCap, locatorLifetimeMs: emu.locatorLifetimeMs, serverUrlBase: emu.serverUrlBase };
  }],
  ['GET', /^\/requests$/, (emu, m, body, url) => {
    const since = Number(url.searchParams.get('since') || 0);
    return emu.recordedRequests(since);
  }],
  ['DELETE', /^\/requests$/, (emu) => { emu.requests = []; return { ok: true }; }],
  ['GET', /^\/sessions$/, (emu) => [...emu.sessions.values()].map((s) => ({ sessionId: s.id, username: s.user.username, expired: !!s.expired }))],
  ['POST', /^\/sessions\/expire$/, (emu, m, body) => {
    pick(body, ['sessionId']);
    let n = 0;
    for (const s of emu.sessions.values()) if (!body.sessionId || s.id === body.sessionId) { s.expired = true; n++; }
    return { expired: n };
  }],
  ['GET', /^\/locators$/, (emu) => [...emu.cursors.values()].map((c) => ({ locator: c.id, object: c.object.name, rows: c.rows.length }))],
  ['POST', /^\/locators\/expire$/, (emu) => { const n = emu.cursors.size; emu.cursors.clear(); return { expired: n }; }],
  ['GET', /^\/changes$/, (emu) => emu.changes],
  ['GET', /^\/records\/([^/]+)$/, (emu, m) => {
    const o = emu.org.object(decodeURIComponent(m[1]));
    if (!o) throw new Refusal(`no object ${m[1]}`);
    return [...o.records.values()];
  }],
  ['GET', /^\/records\/([^/]+)\/([^/]+)$/, (emu, m) => {
    const o = emu.org.object(decodeURIComponent(m[1]));
    if (!o) throw new Refusal(`no object ${m[1]}`);
    const rec = o.records.get(to18(m[2]) || '');
    if (!rec) return { status: 404, error: `no record ${m[2]}` };
    return rec;
  }],
  ['POST', /^\/records\/([^/]+)$/, (emu, m, body) => {
    const o = emu.org.object(decodeURIComponent(m[1]));
    if (!o) throw new Refusal(`no object ${m[1]}`);
    const list = Array.isArray(body) ? body : [body];
    try {
      return list.map((r) => emu.org.load(o, r).Id);
    } catch (e) { throw new Refusal(e.message); }
  }],
  ['POST', /^\/connections\/drop$/, (emu) => { const n = emu.connections.size; for (const s of emu.connections) s.destroy(); return { dropped: n }; }],
];

// Routes of the hub itself: instances are made and ended here.
const HUB_ROUTES = [
  ['GET', /^\/instances$/, (hub) => [...hub.instances.values()].map((e) => ({ id: e.id, ports: e.ports, orgDir: e.orgDir }))],
  ['POST', /^\/instances$/, async (hub, m, body) => {
    pick(body, ['org']);
    const emu = await hub.create(body.org);
    return { id: emu.id, ports: emu.ports };
  }],
  ['DELETE', /^\/instances\/(\d+)$/, (hub, m) => {
    if (!hub.destroy(m[1])) throw new Refusal(`instance ${m[1]} cannot be ended`);
    return { ok: true };
  }],
];

// Serves the control API; routes under /instances/ID/ address that instance,
// all others instance 0.
function startControl(hub, listen) {
  const server = http.createServer(async (req, res) => {
    const url = new URL(req.url, 'http://control');
    const send = (status, value) => {
      const text = JSON.stringify(value);
      res.writeHead(status, { 'Content-Type': 'application/json', 'Content-Length': Buffer.byteLength(text) });
      res.end(text);
    };
    try {
      const body = await readJson(req);
      const hubRoute = HUB_ROUTES.find(([method, re]) => method === req.method && re.test(url.pathname));
      if (hubRoute) return send(200, await hubRoute[2](hub, url.pathname.match(hubRoute[1]), body, url));
      let emu = hub.instances.get('0');
      let pathname = url.pathname;
      const im = /^\/instances\/(\d+)(\/.*)$/.exec(pathname);
      if (im) {
        emu = hub.instances.get(im[1]);
        if (!emu) return send(404, { error: `no instance ${im[1]}` });
        pathname = im[2];
      }
      const route = ROUTES.find(([method, re]) => method === req.method && re.test(pathname));
      if (!route) return send(404, { error: `no route ${req.method} ${url.pathname}` });
      const out = route[2](emu, pathname.match(route[1]), body, url);
      if (out && out.status === 404) return send(404, { error: out.error });
      send(200, out);
    } catch (e) {
      if (e instanceof Refusal) send(400, { error: e.message });
      else send(500, { error: String(e.stack || e) });
    }
  });
  return listen(server);
}

module.exports = { startControl, FAULT_KINDS };
