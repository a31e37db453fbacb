#!/usr/bin/env node
// The Salesforce emulator: partner SOAP API over HTTPS on loopback ports
// (one with a good certificate, three with bad ones for refusal tests) and a
// plain-HTTP control API for the tests. Started by start.sh, which the CTest
// fixture and the demo use; see README.md for the options and the control API.
'use strict';

const fs = require('fs');
const path = require('path');
const tls = require('tls');
const { Org } = require('./lib/org');
const { Calls, MAX_CURSORS } = require('./lib/calls');
const { serveConnection } = require('./lib/http');
const { startControl } = require('./lib/control');

function parseArgs(argv) {
  const opts = { host: '127.0.0.1', org: path.join(__dirname, 'orgs', 'sample'), certs: null, portsFile: null, log: null,
    port: 0, portExpired: 0, portSelfSigned: 0, portWrongHost: 0, controlPort: 0, portRange: null, watchPid: 0, pidsFile: null };
  const names = { '--host': 'host', '--org': 'org', '--certs': 'certs', '--ports-file': 'portsFile', '--log': 'log',
    '--port': 'port', '--port-expired': 'portExpired', '--port-selfsigned': 'portSelfSigned',
    '--port-wronghost': 'portWrongHost', '--control-port': 'controlPort', '--port-range': 'portRange',
    '--watch-pid': 'watchPid', '--pids-file': 'pidsFile' };
  for (let i = 2; i < argv.length; i += 2) {
    const k = names[argv[i]];
    if (!k || argv[i + 1] === undefined) throw new Error(`unknown or incomplete option ${argv[i]}`);
    opts[k] = /^(port|controlPort)/.test(k) && k !== 'portsFile' && k !== 'portRange' ? Number(argv[i + 1]) : argv[i + 1];
  }
  if (!opts.certs) throw new Error('--certs DIR is required (made by make-certs.sh)');
  return opts;
}

const DEFAULT_TRANSPORT = () => ({ framing: 'length', chunkSize: 4096, connection: 'keep-alive', idleCloseMs: null });

// Everything the calls and the control API share.
class Emu {
  constructor(opts) {
    this.opts = opts;
    this.connections = new Set();
    this.connCounter = 0;
    this.logStream = opts.log ? fs.createWriteStream(opts.log, { flags: 'a' }) : null;
    this.calls = new Calls(this);
    this.reset(opts.org);
  }

  // Back to a freshly loaded org with default behaviour and empty records of traffic.
  reset(orgDir) {
    this.orgDir = orgDir || this.orgDir;
    this.org = Org.open(this.orgDir);
    this.sessions = new Map();
    this.cursors = new Map();
    this.requests = [];
    this.requestSeq = 0;
    this.changes = [];
    this.transport = DEFAULT_TRANSPORT();
    this.faults = [];
    this.batchSizeCap = null;
    this.locatorLifetimeMs = 15 * 60 * 1000;
    this.serverHost = null;
    this.serverPort = null;
    this.serverUrlBase = null;
  }

  log(line) { if (this.logStream) this.logStream.write(`${new Date().toISOString()} ${line}\n`); }

  nextConnectionId() { return ++this.connCounter; }

  // Keeps the request's bytes as they came; their texts are made only when
  // the record is read (recordedRequests), since a batch of changes with long
  // values runs to megabytes and is seldom read back.
  record(req) {
    this.requests.push({ seq: ++this.requestSeq, listener: req.listener, connection: req.connection, method: req.method,
      target: req.target, headers: req.headers, bodyBytes: req.body, rawBytes: req.raw, time: Date.now() });
    if (this.requests.length > 10000) this.requests.shift();
  }

  // The recorded requests after `since`, with their body as text and their
  // raw bytes in base64.
  recordedRequests(since) {
    return this.requests.filter((r) => r.seq > since).map(({ bodyBytes, rawBytes, ...r }) => (
      { ...r, body: bodyBytes.toString('utf8'), raw: rawBytes.toString('base64') }));
  }

  // The first queued fault whose call matches (or that names no call) is used once,
  // after the replies it was to let pass (skip).
  takeFault(call) {
    const i = this.faults.findIndex((f) => !f.call || f.call === call);
    if (i < 0) return null;
    const f = this.faults[i];
    if (f.skip > 0) {
      f.skip--;
      return null;
    }
    if (--f.count <= 0) this.faults.splice(i, 1);
    return f;
  }

  openCursor(c) {
    const mine = [...this.cursors.values()].filter((x) => x.session.user === c.session.user);
    if (mine.length >= MAX_CURSORS) this.cursors.delete(mine[0].id);
    this.cursors.set(c.id, c);
  }

  closeCursor(id) { this.cursors.delete(id); }

  changed(kind, o, id) { this.changes.push({ kind, object: o.name, id, time: Date.now() }); }

  async handle(req) {
    const answer = this.calls.handle(req);
    if (answer.body && !Buffer.isBuffer(answer.body)) answer.body = Buffer.from(answer.body, 'utf8');
    this.log(`${req.listener} #${req.connection} ${req.method} ${req.target} -> ${answer.status} ${answer.call}`);
    return answer;
  }
}

// Binds a server to the first free port of the range, or to the given port.
function listen(server, host, range, fixed) {
  const tryPort = (port) => new Promise((resolve, reject) => {
    const onError = (e) => { server.removeListener('listening', onListening); reject(e); };
    const onListening = () => { server.removeListener('error', onError); resolve(server.address().port); };
    server.once('error', onError);
    server.once('listening', onListening);
    server.listen(port, host);
  });
  if (fixed || !range) return tryPort(fixed || 0);
  return (async () => {
    // the lowest free port of the block, so that ports of ended instances are used again
    for (let p = range.lo; p <= range.hi; p++) {
      try {
        return await tryPort(p);
      } catch (e) {
        if (e.code !== 'EADDRINUSE' && e.code !== 'EACCES') throw e;
      }
    }
    throw new Error(`no free port left in ${range.lo}-${range.hi}`);
  })();
}

const LISTENERS = [['main', 'server'], ['expired', 'expired'], ['selfsigned', 'selfsigned'], ['wronghost', 'wronghost']];

// All emulator instances of this process. Instance "0" is made at start; a
// test that changes behaviour or data makes its own through the control API
// so that tests running in parallel do not disturb each other.
class Hub {
  constructor(opts) {
    this.opts = opts;
    this.instances = new Map();
    this.counter = 0;
    const m = /^(\d+)-(\d+)$/.exec(opts.portRange || '');
    this.range = m ? { lo: Number(m[1]), hi: Number(m[2]) } : null;
    const cert = (name) => ({ key: fs.readFileSync(path.join(opts.certs, `${name}.key`)), cert: fs.readFileSync(path.join(opts.certs, `${name}.pem`)) });
    this.certs = Object.fromEntries(LISTENERS.map(([, c]) => [c, cert(c)]));
  }

  async create(orgDir, fixedPorts = {}) {
    const id = String(this.counter++);
    const emu = new Emu({ ...this.opts, org: orgDir || this.opts.org });
    emu.id = id;
    emu.servers = [];
    emu.ports = {};
    try {
      for (const [name, certName] of LISTENERS) {
        const server = tls.createServer({ ...this.certs[certName], minVersion: 'TLSv1.2' }, (socket) => serveConnection(socket, emu, name));
        server.on('tlsClientError', (e) => emu.log(`${name}: TLS error ${e.message}`));
        emu.servers.push(server);
        emu.ports[name] = await listen(server, this.opts.host, this.range, fixedPorts[name]);
      }
    } catch (e) {
      for (const s of emu.servers) s.close();
      throw e;
    }
    this.instances.set(id, emu);
    return emu;
  }

  destroy(id) {
    const emu = this.instances.get(id);
    if (!emu || id === '0') return false;
    for (const s of emu.servers) s.close();
    for (const c of emu.connections) c.destroy();
    this.instances.delete(id);
    return true;
  }
}

async function main() {
  const opts = parseArgs(process.argv);
  const hub = new Hub(opts);
  const first = await hub.create(opts.org, { main: opts.port, expired: opts.portExpired, selfsigned: opts.portSelfSigned, wronghost: opts.portWrongHost });
  const control = await startControl(hub, (srv) => listen(srv, opts.host, hub.range, opts.controlPort));
  const text = JSON.stringify({ pid: process.pid, ...first.ports, control, range: opts.portRange || null });
  if (opts.portsFile) {
    fs.writeFileSync(`${opts.portsFile}.tmp`, text);
    fs.renameSync(`${opts.portsFile}.tmp`, opts.portsFile);
  } else process.stdout.write(text + '\n');
  first.log(`listening ${text}`);
  const stop = () => process.exit(0);
  process.on('SIGTERM', stop);
  process.on('SIGINT', stop);
  process.on('SIGHUP', stop);
  if (opts.watchPid) watch(Number(opts.watchPid), opts.pidsFile);
  // A fault in one exchange is written to the log; the other tests go on.
  process.on('uncaughtException', (e) => first.log(`uncaught: ${e.stack || e}`));
  process.on('unhandledRejection', (e) => first.log(`unhandled: ${(e && e.stack) || e}`));
}

// True while a member of one of the process groups runs. A member that has
// exited but is not reaped (our parent may never reap) no longer counts.
function groupsAlive(groups) {
  for (const name of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    let stat;
    try { stat = fs.readFileSync(`/proc/${name}/stat`, 'utf8'); } catch (e) { continue; }
    const [state, , pgrp] = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
    if (state !== 'Z' && groups.includes(Number(pgrp))) return true;
  }
  return false;
}

// When the process that started the fixture is gone (a test run killed
// before its cleanup), end the process groups noted beside ours, politely
// and then by force, then exit.
function watch(pid, pidsFile) {
  const timer = setInterval(() => {
    try { process.kill(pid, 0); return; } catch (e) { if (e.code === 'EPERM') return; }
    clearInterval(timer);
    const groups = [];
    if (pidsFile && fs.existsSync(pidsFile)) {
      for (const line of fs.readFileSync(pidsFile, 'utf8').split('\n')) {
        const g = Number(line.split(' ')[1]);
        if (g && g !== process.pid) groups.push(g);
      }
    }
    const signal = (name) => groups.forEach((g) => { try { process.kill(-g, name); } catch (e) { /* already gone */ } });
    signal('SIGTERM');
    // those still there after a while (a machine under load is slow, not
    // stuck) are killed
    const until = Date.now() + 10000;
    const poll = setInterval(() => {
      if (groupsAlive(groups) && Date.now() < until) return;
      clearInterval(poll);
      signal('SIGKILL');
      process.exit(0);
    }, 100);
  }, 1000);
  timer.unref();
}

main().catch((e) => { process.stderr.write(`sfemu: ${e.stack || e}\n`); process.exit(1); });
