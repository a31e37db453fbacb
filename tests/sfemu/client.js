// Test client of the emulator: sends requests framed as the driver frames
// them (line feeds only, absolute request target), reads replies byte by
// byte, speaks to the control API and opens tunnels through the proxies.
// Used by the emulator's own tests in this folder.
'use strict';

const fs = require('fs');
const net = require('net');
const tls = require('tls');
const http = require('http');
const crypto = require('crypto');
const path = require('path');
const { parseXml } = require(path.join(__dirname, '..', '..', 'tools', 'sfemu', 'lib', 'xml.js'));

function loadEnv() {
  const file = process.env.SFEMU_ENV;
  if (!file) throw new Error('SFEMU_ENV must name the env file written by the sfemu fixture');
  const env = {};
  for (const line of fs.readFileSync(file, 'utf8').split('\n')) {
    const m = /^([A-Z_][A-Z0-9_]*)=(.*)$/.exec(line);
    if (m) env[m[1]] = m[2];
  }
  return env;
}

const env = loadEnv();

function control(method, p, body) {
  return new Promise((resolve, reject) => {
    const data = body === undefined ? '' : JSON.stringify(body);
    const req = http.request({ host: '127.0.0.1', port: Number(env.SFEMU_CONTROL_PORT), method, path: p,
      headers: { 'Content-Type': 'application/json', 'Content-Length': Buffer.byteLength(data) } }, (res) => {
      const parts = [];
      res.on('data', (d) => parts.push(d));
      res.on('end', () => {
        const text = Buffer.concat(parts).toString('utf8');
        if (res.statusCode !== 200) reject(new Error(`control ${method} ${p}: ${res.statusCode} ${text}`));
        else resolve(JSON.parse(text));
      });
    });
    req.on('error', reject);
    req.end(data);
  });
}

// An instance of the emulator for one test file; its control routes are prefixed.
async function newInstance() {
  const { id, ports } = await control('POST', '/instances', {});
  return {
    id, ports,
    ctl: (method, p, body) => control(method, `/instances/${id}${p}`, body),
    close: () => control('DELETE', `/instances/${id}`),
  };
}

// Reads one HTTP reply from a stream of bytes; resolves with
// { status, headers, body, complete } when the reply is whole or the peer closed.
class ReplyReader {
  constructor(socket) {
    this.socket = socket;
    this.buf = Buffer.alloc(0);
    this.ended = false;
    this.waiter = null;
    socket.on('data', (d) => { this.buf = Buffer.concat([this.buf, d]); this.poke(); });
    socket.on('end', () => { this.ended = true; this.poke(); });
    socket.on('close', () => { this.ended = true; this.poke(); });
    socket.on('error', () => { this.ended = true; this.poke(); });
  }

  poke() { if (this.waiter) { const w = this.waiter; this.waiter = null; w(); } }

  async more() {
    if (this.ended) return false;
    await new Promise((r) => { this.waiter = r; });
    return true;
  }

  async read() {
    for (;;) {
      const r = this.tryParse();
      if (r) return r;
      if (!(await this.more()) && !this.tryParse()) {
        const rest = this.buf;
        this.buf = Buffer.alloc(0);
        return { status: 0, headers: {}, body: rest, complete: false, closed: true };
      }
    }
  }

  tryParse() {
    const text = this.buf.toString('latin1');
    const end = text.indexOf('\r\n\r\n');
    if (end < 0) return null;
    const lines = text.slice(0, end).split('\r\n');
    const status = Number(lines[0].split(' ')[1]);
    const headers = {};
    for (const l of lines.slice(1)) {
      const c = l.indexOf(':');
      headers[l.slice(0, c).toLowerCase()] = l.slice(c + 1).trim();
    }
    let i = end + 4;
    let body;
    if (/chunked/i.test(headers['transfer-encoding'] || '')) {
      const parts = [];
      for (;;) {
        const nl = this.buf.indexOf('\r\n', i);
        if (nl < 0) return this.ended ? this.finish(status, headers, Buffer.concat(parts), false) : null;
        const size = parseInt(this.buf.slice(i, nl).toString('latin1'), 16);
        if (size === 0) {
          if (this.buf.length < nl + 4) return this.ended ? this.finish(status, headers, Buffer.concat(parts), false) : null;
          i = nl + 4;
          body = Buffer.concat(parts);
          break;
        }
        if (this.buf.length < nl + 2 + size + 2) {
          if (!this.ended) return null;
          parts.push(this.buf.slice(nl + 2));
          return this.finish(status, headers, Buffer.concat(parts), false);
        }
        parts.push(this.buf.slice(nl + 2, nl + 2 + size));
        i = nl + 2 + size + 2;
      }
    } else {
      const n = Number(headers['content-length'] || 0);
      if (this.buf.length < i + n) return this.ended ? this.finish(status, headers, this.buf.slice(i), false) : null;
      body = this.buf.slice(i, i + n);
      i += n;
    }
    this.buf = this.buf.slice(i);
    return { status, headers, body, complete: true };
  }

  finish(status, headers, body, complete) {
    this.buf = Buffer.alloc(0);
    return { status, headers, body, complete, closed: true };
  }
}

const ca = () => fs.readFileSync(env.SFEMU_CA_FILE);

// A TLS connection to an emulator port (optionally over an open tunnel socket).
function connectTls(port, options = {}) {
  return new Promise((resolve, reject) => {
    const s = tls.connect({ host: '127.0.0.1', port, ca: ca(), servername: 'localhost', ...options });
    s.once('secureConnect', () => resolve(s));
    s.once('error', reject);
  });
}

class Connection {
  constructor(socket) {
    this.socket = socket;
    this.reader = new ReplyReader(socket);
  }

  static async open(port, options) { return new Connection(await connectTls(port, options)); }

  async send(bytes) {
    this.socket.write(bytes);
    return this.reader.read();
  }

  close() { this.socket.destroy(); }
}

const ENVELOPE_START = '<SOAP-ENV:Envelope xmlns:SOAP-ENV="http://schemas.xmlsoap.org/soap/envelope/"' +
  ' xmlns:SOAP-ENC="http://schemas.xmlsoap.org/soap/encoding/" xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance"' +
  ' xmlns:xsd="http://www.w3.org/2001/XMLSchema" xmlns:ns2="urn:sobject.partner.soap.sforce.com"' +
  ' xmlns:ns3="urn:fault.partner.soap.sforce.com" xmlns:ns1="urn:partner.soap.sforce.com">';

const xmlText = (s) => String(s).replace(/[&<>"']/g, (c) => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&apos;' }[c]));

function envelope(sessionId, bodyXml, batchSize) {
  let head = '';
  if (sessionId) {
    head = `<SOAP-ENV:Header><ns1:SessionHeader SOAP-ENV:mustUnderstand="1"><ns1:sessionId>${sessionId}</ns1:sessionId></ns1:SessionHeader>`;
    if (batchSize) head += `<ns1:QueryOptions><ns1:batchSize>${batchSize}</ns1:batchSize></ns1:QueryOptions>`;
    head += '</SOAP-ENV:Header>';
  }
  return `<?xml version="1.0" encoding="UTF-8"?>${sessionId ? '' : '\n\r'}${ENVELOPE_START}${head}<SOAP-ENV:Body>${bodyXml}</SOAP-ENV:Body></SOAP-ENV:Envelope>\n`;
}

// The HTTP request as the driver writes it: line feeds only.
function post(url, body, { eol = '\n', close = false } = {}) {
  const host = /^https?:\/\/([^/:]+)/.exec(url)[1];
  const lines = [`POST ${url} HTTP/1.1`, `Host: ${host}`, 'User-Agent: qvSOAP/1.0', 'Content-Type: text/xml; charset=utf-8',
    `Content-Length: ${Buffer.byteLength(body)}`];
  if (close) lines.push('Connection: close');
  lines.push('SOAPAction: ""');
  return Buffer.from(lines.join(eol) + eol + eol + body, 'utf8');
}

function loginBody(user, password) {
  return envelope(null, `<ns1:login><ns1:username>${xmlText(user)}</ns1:username><ns1:password>${xmlText(password)}</ns1:password></ns1:login>`);
}

const doc = (reply) => parseXml(reply.body.toString('utf8'));

// Walks a parsed document by local names: find(doc, 'Body', 'queryResponse', 'result').
function find(el, ...names) {
  let cur = el;
  for (const n of names) {
    cur = cur && cur.children.find((c) => c.local === n);
  }
  return cur;
}

function faultOf(reply) {
  const d = doc(reply);
  const detail = find(d, 'Body', 'Fault', 'detail');
  const f = detail && detail.children[0];
  return f ? { code: find(f, 'exceptionCode').text, message: find(f, 'exceptionMessage').text, type: f.name }
    : { faultcode: find(d, 'Body', 'Fault', 'faultcode').text };
}

// A logged-in session on an instance: sends calls over one persistent connection.
class Session {
  static async login(inst, user = env.SFEMU_USER, password = env.SFEMU_PASSWORD + env.SFEMU_TOKEN) {
    const url = `https://127.0.0.1:${inst.ports.main}/services/Soap/u/27.0`;
    const c = await Connection.open(inst.ports.main);
    const reply = await c.send(post(url, loginBody(user, password), { close: true }));
    c.close();
    if (reply.status !== 200) throw new Error(`login failed: ${reply.body}`);
    const result = find(doc(reply), 'Body', 'loginResponse', 'result');
    const s = new Session();
    s.inst = inst;
    s.serverUrl = find(result, 'serverUrl').text;
    s.sessionId = find(result, 'sessionId').text;
    s.conn = await Connection.open(Number(/:(\d+)\//.exec(s.serverUrl)[1]));
    return s;
  }

  call(bodyXml, batchSize) { return this.conn.send(post(this.serverUrl, envelope(this.sessionId, bodyXml, batchSize))); }

  query(soql, batchSize = 2000) { return this.call(`<ns1:query><ns1:queryString>${xmlText(soql)}</ns1:queryString></ns1:query>`, batchSize); }

  queryMore(locator, batchSize = 2000) { return this.call(`<ns1:queryMore><ns1:queryLocator>${locator}</ns1:queryLocator></ns1:queryMore>`, batchSize); }

  close() { this.conn.close(); }
}

// Query reply -> { done, locator, size, records: [[type, Id, values...]] } read
// the way the driver reads it: by element order, nil elements as null.
function rows(reply) {
  const result = find(doc(reply), 'Body', reply.body.includes('<queryMoreResponse>') ? 'queryMoreResponse' : 'queryResponse', 'result');
  const nil = (e) => e.attrs.some((a) => a.name === 'xsi:nil' && a.value === 'true');
  return {
    done: find(result, 'done').text === 'true',
    locator: nil(find(result, 'queryLocator')) ? null : find(result, 'queryLocator').text,
    size: Number(find(result, 'size').text),
    records: result.children.filter((c) => c.local === 'records').map((r) => r.children.map((c) => (nil(c) ? null : c.text))),
  };
}

// Opens a tunnel through a proxy: CONNECT written as the driver writes it.
// Answers { status, headers: [[name, value]], socket } with the socket still open.
function connectVia(proxyPort, targetPort, extraHeader = '') {
  return new Promise((resolve, reject) => {
    const s = net.connect(proxyPort, '127.0.0.1');
    let buf = Buffer.alloc(0);
    s.once('error', reject);
    s.on('connect', () => s.write(`CONNECT 127.0.0.1:${targetPort} HTTP/1.1\nUser-Agent: qvSOAP/1.0\n${extraHeader}\n`));
    const onData = (d) => {
      buf = Buffer.concat([buf, d]);
      const text = buf.toString('latin1');
      const end = text.indexOf('\r\n\r\n');
      if (end < 0) return;
      const lines = text.slice(0, end).split('\r\n');
      const headers = lines.slice(1).map((l) => [l.slice(0, l.indexOf(':')), l.slice(l.indexOf(':') + 1).trim()]);
      const len = Number((headers.find(([k]) => k.toLowerCase() === 'content-length') || [0, 0])[1]);
      if (buf.length < end + 4 + len) return;
      s.removeListener('data', onData);
      resolve({ status: Number(lines[0].split(' ')[1]), headers, socket: s });
    };
    s.on('data', onData);
  });
}

// RFC 2617 answer to a Digest challenge for CONNECT.
function digestHeader(challenge, user, pass, uri) {
  const params = {};
  challenge.replace(/^Digest\s+/i, '').replace(/(\w+)=("([^"]*)"|[^,\s]*)/g, (_, k, v, q) => { params[k] = q !== undefined ? q : v; });
  const md5 = (s) => crypto.createHash('md5').update(s).digest('hex');
  const cnonce = '0123abcd';
  const nc = '00000001';
  const qop = params.qop ? 'auth' : '';
  const ha1 = md5(`${user}:${params.realm}:${pass}`);
  const ha2 = md5(`CONNECT:${uri}`);
  const response = qop ? md5(`${ha1}:${params.nonce}:${nc}:${cnonce}:${qop}:${ha2}`) : md5(`${ha1}:${params.nonce}:${ha2}`);
  let h = `Proxy-Authorization: Digest username="${user}", realm="${params.realm}", nonce="${params.nonce}", uri="${uri}", `;
  if (qop) h += `qop=${qop}, nc=${nc}, cnonce="${cnonce}", `;
  h += `response="${response}"`;
  if (params.opaque) h += `, opaque="${params.opaque}"`;
  return h + '\n';
}

// Gives a test file an instance of its own and a logged-in session on it,
// for the life of the file: ctx.inst and ctx.s.
function instanceAndSession(test) {
  const ctx = {};
  test.before(async () => {
    ctx.inst = await newInstance();
    ctx.s = await Session.login(ctx.inst);
  });
  test.after(async () => {
    if (ctx.s) ctx.s.close();
    if (ctx.inst) await ctx.inst.close();
  });
  return ctx;
}

module.exports = { env, instanceAndSession, control, newInstance, Connection, ReplyReader, Session, envelope, post, loginBody, doc, find, faultOf, rows, xmlText,
  connectVia, digestHeader, connectTls };
