#!/usr/bin/env node
// Command-line client of the emulator's control API, and the small network
// checks start.sh needs. Tests in any language can run it instead of
// speaking HTTP themselves:
//   ctl.js [--env FILE | --control PORT] METHOD PATH [JSON]   one control request, JSON answer on stdout
//   ctl.js [--env FILE | --control PORT] new-instance          an instance of its own, as KEY=VALUE lines
//   ctl.js free-port | wait-port PORT SECONDS [PID] | [--control PORT] wait-ready TLSPORT CAFILE [SECONDS]
// The waits end as soon as the port answers (or the process PID is gone);
// their bounds are generous, for a machine busy with other builds.
'use strict';

const fs = require('fs');
const net = require('net');
const tls = require('tls');
const http = require('http');

function readEnv(file) {
  const out = {};
  for (const line of fs.readFileSync(file, 'utf8').split('\n')) {
    const m = /^([A-Z_][A-Z0-9_]*)=(.*)$/.exec(line);
    if (m) out[m[1]] = m[2];
  }
  return out;
}

function request(port, method, path, body) {
  return new Promise((resolve, reject) => {
    const data = body === undefined ? '' : typeof body === 'string' ? body : JSON.stringify(body);
    const req = http.request({ host: '127.0.0.1', port, method, path, headers: { 'Content-Type': 'application/json', 'Content-Length': Buffer.byteLength(data) } }, (res) => {
      const parts = [];
      res.on('data', (d) => parts.push(d));
      res.on('end', () => resolve({ status: res.statusCode, text: Buffer.concat(parts).toString('utf8') }));
    });
    req.on('error', reject);
    req.end(data);
  });
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

function alive(pid) {
  try { process.kill(pid, 0); return true; } catch (e) { return e.code === 'EPERM'; }
}

function tcpOpen(port) {
  return new Promise((resolve) => {
    const s = net.connect(port, '127.0.0.1');
    s.once('connect', () => { s.destroy(); resolve(true); });
    s.once('error', () => resolve(false));
  });
}

function tlsOk(port, ca) {
  return new Promise((resolve) => {
    const s = tls.connect({ host: '127.0.0.1', port, ca: fs.readFileSync(ca), servername: 'localhost' });
    s.once('secureConnect', () => { s.destroy(); resolve(s.authorized); });
    s.once('error', () => resolve(false));
  });
}

async function main() {
  const args = process.argv.slice(2);
  let control = null;
  let env = {};
  while (args[0] === '--env' || args[0] === '--control') {
    const [opt, value] = args.splice(0, 2);
    if (opt === '--env') { env = readEnv(value); control = Number(env.SFEMU_CONTROL_PORT); } else control = Number(value);
  }
  const cmd = args[0];
  if (cmd === 'free-port') {
    const srv = net.createServer();
    await new Promise((r) => srv.listen(0, '127.0.0.1', r));
    console.log(srv.address().port);
    srv.close();
    return 0;
  }
  if (cmd === 'wait-port') {
    const until = Date.now() + Number(args[2] || 120) * 1000;
    const pid = Number(args[3] || 0);
    while (Date.now() < until) {
      if (await tcpOpen(Number(args[1]))) return 0;
      if (pid && !alive(pid)) return 1;
      await sleep(100);
    }
    return 1;
  }
  if (cmd === 'wait-ready') {
    const until = Date.now() + Number(args[3] || 120) * 1000;
    while (Date.now() < until) {
      if (await tlsOk(Number(args[1]), args[2])) {
        const r = await request(control, 'GET', '/state').catch(() => null);
        if (r && r.status === 200) return 0;
      }
      await sleep(100);
    }
    console.error('ctl.js: the emulator does not answer');
    return 1;
  }
  if (!control) { console.error('ctl.js: give --env FILE or --control PORT'); return 2; }
  if (cmd === 'new-instance') {
    const r = await request(control, 'POST', '/instances', args[1] ? { org: args[1] } : {});
    if (r.status !== 200) { console.error(r.text); return 1; }
    const { id, ports } = JSON.parse(r.text);
    console.log([`SFEMU_INSTANCE=${id}`, `SFEMU_PORT=${ports.main}`, `SFEMU_LOGIN_URL=https://127.0.0.1:${ports.main}/services/Soap/u/27.0`,
      `SFEMU_PORT_EXPIRED=${ports.expired}`, `SFEMU_PORT_SELFSIGNED=${ports.selfsigned}`, `SFEMU_PORT_WRONGHOST=${ports.wronghost}`,
      `SFEMU_CONTROL_PREFIX=/instances/${id}`].join('\n'));
    return 0;
  }
  const [method, path, body] = args;
  if (!method || !path) { console.error('usage: ctl.js [--env FILE | --control PORT] METHOD PATH [JSON]'); return 2; }
  const r = await request(control, method.toUpperCase(), path, body);
  console.log(r.text);
  return r.status === 200 ? 0 : 1;
}

main().then((rc) => process.exit(rc), (e) => { console.error(`ctl.js: ${e.message}`); process.exit(1); });
