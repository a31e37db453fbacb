// HTTP/1.1 framing of the emulator, written by hand over a TLS socket so that
// requests with bare line feeds are accepted, every raw byte is recorded and
// replies can be framed (Content-Length or chunked) or broken on purpose.
// server.js hands each socket to serveConnection.
'use strict';

const STATUS_TEXT = { 100: 'Continue', 200: 'OK', 400: 'Bad Request', 404: 'Not Found', 405: 'Method Not Allowed',
  411: 'Length Required', 413: 'Payload Too Large', 500: 'Server Error', 505: 'HTTP Version Not Supported' };

const MAX_HEAD = 64 * 1024;
const MAX_BODY = 64 * 1024 * 1024;

class BadRequest extends Error {
  constructor(status, msg) { super(msg); this.status = status; }
}

// Finds the end of the header block: an empty line, ended by CRLF or LF.
// Returns [index of the first body byte, index where the head text ends] or null.
function findHeadEnd(buf) {
  for (let i = 0; i < buf.length; i++) {
    if (buf[i] !== 0x0a) continue;
    if (buf[i + 1] === 0x0a) return [i + 2, i];
    if (buf[i + 1] === 0x0d && buf[i + 2] === 0x0a) return [i + 3, i];
  }
  return null;
}

function parseHead(text) {
  const lines = text.split('\n').map((l) => (l.endsWith('\r') ? l.slice(0, -1) : l));
  while (lines.length && lines[0] === '') lines.shift(); // stray line ends before a request
  const m = /^([A-Z]+) (\S+) HTTP\/(\d)\.(\d)$/.exec(lines[0] || '');
  if (!m) throw new BadRequest(400, `bad request line: ${JSON.stringify(lines[0] || '')}`);
  if (m[3] !== '1') throw new BadRequest(505, 'only HTTP/1.x is served');
  const headers = [];
  for (const line of lines.slice(1)) {
    const c = line.indexOf(':');
    if (c <= 0 || /\s/.test(line[c - 1])) throw new BadRequest(400, `bad header line: ${JSON.stringify(line)}`);
    headers.push([line.slice(0, c), line.slice(c + 1).trim()]);
  }
  return { method: m[1], target: m[2], version: `${m[3]}.${m[4]}`, headers };
}

function header(req, name) {
  const h = req.headers.find(([k]) => k.toLowerCase() === name.toLowerCase());
  return h ? h[1] : undefined;
}

// Decodes a chunked request body starting at buf[start]. Returns
// { body, end } when complete, null when more bytes are needed.
function decodeChunked(buf, start) {
  const parts = [];
  let i = start;
  for (;;) {
    const nl = buf.indexOf(0x0a, i);
    if (nl < 0) return null;
    const sizeLine = buf.slice(i, nl).toString('latin1').replace(/\r$/, '');
    const size = parseInt(sizeLine.split(';')[0].trim(), 16);
    if (!Number.isFinite(size) || size < 0) throw new BadRequest(400, `bad chunk size line ${JSON.stringify(sizeLine)}`);
    i = nl + 1;
    if (size === 0) {
      // trailer lines up to an empty line
      for (;;) {
        const t = buf.indexOf(0x0a, i);
        if (t < 0) return null;
        const line = buf.slice(i, t).toString('latin1').replace(/\r$/, '');
        i = t + 1;
        if (line === '') return { body: Buffer.concat(parts), end: i };
      }
    }
    if (buf.length < i + size) return null;
    parts.push(buf.slice(i, i + size));
    i += size;
    if (buf[i] === 0x0d) i++;
    if (i >= buf.length) return null;
    if (buf[i] !== 0x0a) throw new BadRequest(400, 'chunk data not followed by a line end');
    i++;
  }
}

// Builds the bytes of a complete reply for the given framing.
function frameReply(status, headers, body, framing, chunkSize) {
  const lines = [`HTTP/1.1 ${status} ${STATUS_TEXT[status] || 'Unknown'}`];
  lines.push(`Date: ${new Date().toUTCString()}`);
  for (const [k, v] of headers) lines.push(`${k}: ${v}`);
  const chunks = [];
  if (framing === 'chunked') {
    lines.push('Transfer-Encoding: chunked');
    const size = Math.max(1, chunkSize || 4096);
    for (let i = 0; i < body.length; i += size) {
      const piece = body.slice(i, i + size);
      chunks.push(Buffer.from(`${piece.length.toString(16)}\r\n`, 'latin1'), piece, Buffer.from('\r\n'));
    }
    chunks.push(Buffer.from('0\r\n\r\n'));
  } else {
    lines.push(`Content-Length: ${body.length}`);
    chunks.push(body);
  }
  const head = Buffer.from(lines.join('\r\n') + '\r\n\r\n', 'latin1');
  return { head, body: Buffer.concat(chunks) };
}

// Serves one connection. handler(req) answers
// { status, contentType, body: Buffer, call } (possibly as a promise); the
// transport settings and the fault queue come from emu.transport and
// emu.takeFault(call); every request is passed to emu.record first.
function serveConnection(socket, emu, listenerName) {
  // The bytes not yet taken by a request: `buf`, and pieces come since it
  // was last joined. A body announced by its length is joined once it is all
  // there, not at every piece of it.
  let buf = Buffer.alloc(0);
  let pieces = [];
  let piecesLength = 0;
  let awaited = 0; // the bytes the request begun in buf needs in all
  const join = () => {
    if (!pieces.length) return;
    buf = Buffer.concat([buf, ...pieces]);
    pieces = [];
    piecesLength = 0;
  };
  let busy = false;
  let closed = false;
  let idleTimer = null;
  const connId = emu.nextConnectionId();
  emu.connections.add(socket);
  socket.on('close', () => { closed = true; emu.connections.delete(socket); clearTimeout(idleTimer); });
  socket.on('error', () => {});

  const armIdle = () => {
    clearTimeout(idleTimer);
    const ms = emu.transport.idleCloseMs;
    if (ms !== null && ms !== undefined && ms >= 0) {
      idleTimer = setTimeout(() => { if (!busy) socket.destroy(); }, ms);
    }
  };

  const sendError = (status, text) => {
    const { head, body } = frameReply(status, [['Content-Type', 'text/plain'], ['Connection', 'close']],
      Buffer.from(text + '\n'), 'length');
    socket.end(Buffer.concat([head, body]));
    closed = true;
  };

  const pump = async () => {
    if (busy || closed) return;
    busy = true;
    try {
      while (!closed) {
        join();
        awaited = 0;
        const he = findHeadEnd(buf);
        if (!he) {
          if (buf.length > MAX_HEAD) throw new BadRequest(400, 'request head too large');
          break;
        }
        const [bodyStart, headEnd] = he;
        const req = parseHead(buf.slice(0, headEnd).toString('latin1'));
        let body;
        let end;
        const te = header(req, 'Transfer-Encoding');
        const cl = header(req, 'Content-Length');
        if (te && /chunked/i.test(te)) {
          const d = decodeChunked(buf, bodyStart);
          if (!d) break;
          body = d.body;
          end = d.end;
        } else if (cl !== undefined) {
          if (!/^\d+$/.test(cl)) throw new BadRequest(400, 'bad Content-Length');
          const n = Number(cl);
          if (n > MAX_BODY) throw new BadRequest(413, 'body too large');
          if (buf.length < bodyStart + n) {
            if (/100-continue/i.test(header(req, 'Expect') || '') && !req.continued) {
              req.continued = true;
              socket.write('HTTP/1.1 100 Continue\r\n\r\n');
            }
            awaited = bodyStart + n;
            break;
          }
          body = buf.slice(bodyStart, bodyStart + n);
          end = bodyStart + n;
        } else if (req.method === 'POST') {
          throw new BadRequest(411, 'a POST needs Content-Length or chunked encoding');
        } else {
          body = Buffer.alloc(0);
          end = bodyStart;
        }
        const raw = buf.slice(0, end);
        buf = buf.slice(end);
        req.body = body;
        req.raw = raw;
        req.listener = listenerName;
        req.connection = connId;
        req.localPort = socket.localPort;
        emu.record(req);
        const answer = await emu.handle(req);
        if (closed) return;
        const clientClose = /close/i.test(header(req, 'Connection') || '') || req.version === '1.0';
        const closeAfter = clientClose || emu.transport.connection === 'close';
        await writeAnswer(socket, emu, answer, closeAfter);
        if (closeAfter || closed) {
          closed = true;
          socket.end();
          return;
        }
        // Idle at once: closed in the same turn as the reply, before any
        // request that follows it could be read, so that the close is on
        // its way before the client can send again.
        if (emu.transport.idleCloseMs === 0 && buf.length === 0 && !pieces.length) {
          closed = true;
          socket.end();
          return;
        }
      }
    } catch (e) {
      if (e instanceof BadRequest) sendError(e.status, e.message);
      else { sendError(500, 'emulator error'); emu.log(`error: ${e.stack}`); }
      return;
    } finally {
      busy = false;
    }
    if (!closed) armIdle();
  };

  socket.on('data', (d) => {
    clearTimeout(idleTimer);
    pieces.push(d);
    piecesLength += d.length;
    if (buf.length + piecesLength < awaited) return;
    pump();
  });
  // Only a connection that has carried a reply is kept, so the idle timer
  // starts after each reply, never at the connection's start.
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Writes one answer, applying the fault chosen for its call, if any.
async function writeAnswer(socket, emu, answer, closeAfter) {
  const t = emu.transport;
  const fault = emu.takeFault(answer.call);
  const kind = fault ? fault.kind : null;
  let status = answer.status;
  let body = answer.body;
  const headers = [['Content-Type', answer.contentType || 'text/xml;charset=UTF-8']];
  if (kind === 'http500-empty') {
    status = 500;
    body = Buffer.alloc(0);
  } else if (kind === 'malformed-xml') {
    // well framed, but the document breaks off inside an element
    const text = body.toString('utf8');
    const cut = text.indexOf('<', Math.floor(text.length / 2));
    body = Buffer.from(text.slice(0, cut > 0 ? cut : text.length) + '<broken attr=></', 'utf8');
  }
  if (closeAfter) headers.push(['Connection', 'close']);
  const framing = kind === 'truncated-chunk' ? 'chunked' : t.framing;
  const framed = frameReply(status, headers, body, framing, t.chunkSize);
  if (kind === 'close-before-reply') {
    socket.destroy();
    return;
  }
  if (kind === 'close-mid-reply') {
    socket.write(framed.head);
    socket.write(framed.body.slice(0, Math.floor(framed.body.length / 2)));
    await sleep(20);
    socket.destroy();
    return;
  }
  if (kind === 'truncated-chunk') {
    // the first chunk announces more bytes than are sent before the close
    const announced = Math.max(body.length, 16) + 100;
    socket.write(framed.head);
    socket.write(`${announced.toString(16)}\r\n`);
    socket.write(body.slice(0, Math.floor(body.length / 2)));
    await sleep(20);
    socket.destroy();
    return;
  }
  if (kind === 'delay') {
    // a slow service: nothing for stallMs, then the whole reply as usual
    await sleep(fault.stallMs !== undefined ? fault.stallMs : 10000);
    if (socket.destroyed) return;
  }
  if (kind === 'stall') {
    socket.write(framed.head);
    socket.write(framed.body.slice(0, Math.floor(framed.body.length / 3)));
    await sleep(fault.stallMs !== undefined ? fault.stallMs : 10000);
    socket.destroy();
    return;
  }
  socket.write(Buffer.concat([framed.head, framed.body]));
}

module.exports = { serveConnection, header, frameReply };
