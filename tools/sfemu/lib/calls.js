// The partner API calls the emulator answers: login, describeGlobal,
// describeSObjects, query, queryMore, create, update and delete, each with
// the faults and results the service gives. handleSoap is called by the
// HTTP layer with one parsed request and answers { status, body, call }.
'use strict';

const crypto = require('crypto');
const { parseXml, XmlError, attr, child, childrenNamed, el } = require('./xml');
const R = require('./replies');
const { runQuery, SoqlFault } = require('./soql');
const { canonical, isoDateTime } = require('./fieldtypes');
const { to18 } = require('./ids');
const { header } = require('./http');

const MAX_CURSORS = 10; // open query locators per user; the oldest is dropped
const LOCATOR_PREFIX = '01g';

class ApiFault extends Error {
  constructor(code, message, faultType = 'UnexpectedErrorFault') {
    super(message);
    this.code = code;
    this.faultType = faultType;
  }
}

const ok = (call, inner) => ({ status: 200, body: R.envelope(call, inner), call });

function targetPath(req) {
  const m = /^https?:\/\/[^/]*(\/.*)?$/i.exec(req.target);
  return m ? m[1] || '/' : req.target;
}

// Host and port the client reached us on, for the URLs a login hands out.
function reachedAs(req) {
  const m = /^https?:\/\/([^/:]+)(?::(\d+))?/i.exec(req.target);
  if (m) return m[1];
  const h = header(req, 'Host');
  return h ? h.replace(/:\d+$/, '') : '127.0.0.1';
}

function randomToken(n) {
  return crypto.randomBytes(n).toString('base64').replace(/[+/=]/g, (c) => ({ '+': '.', '/': '_', '=': '' }[c]));
}

class Calls {
  constructor(emu) {
    this.emu = emu;
  }

  handle(req) {
    const path = targetPath(req);
    if (!path.startsWith('/services/Soap/u/')) {
      return { status: 404, contentType: 'text/html', body: Buffer.from('<html><body>Not Found</body></html>'), call: 'http' };
    }
    if (req.method !== 'POST') {
      return { status: 405, contentType: 'text/plain', body: Buffer.from('Method Not Allowed\n'), call: 'http' };
    }
    let doc;
    try {
      doc = parseXml(req.body.toString('utf8'));
    } catch (e) {
      if (!(e instanceof XmlError)) throw e;
      return { status: 500, body: R.soapFault('soapenv:Client', e.message), call: 'xml' };
    }
    if (doc.local !== 'Envelope' || doc.ns !== R.SOAP_ENV) {
      return { status: 500, body: R.soapFault('soapenv:VersionMismatch', 'Wrong SOAP envelope namespace or element'), call: 'xml' };
    }
    const body = doc.children.find((c) => c.local === 'Body' && c.ns === R.SOAP_ENV);
    const op = body && body.children[0];
    if (!op) return { status: 500, body: R.soapFault('soapenv:Client', 'No operation in the SOAP body'), call: 'xml' };
    const call = op.local;
    const method = this[`call_${call}`];
    if (op.ns !== R.PARTNER || !method) {
      return { status: 500, body: R.soapFault('soapenv:Client', `No operation available for request {${op.ns}}${op.local}`), call };
    }
    const headerEl = doc.children.find((c) => c.local === 'Header' && c.ns === R.SOAP_ENV);
    const headers = {};
    if (headerEl) {
      const sh = child(headerEl, 'SessionHeader');
      if (sh && child(sh, 'sessionId')) headers.sessionId = child(sh, 'sessionId').text;
      const qo = child(headerEl, 'QueryOptions');
      if (qo && child(qo, 'batchSize')) headers.batchSize = child(qo, 'batchSize').text;
    }
    try {
      const session = call === 'login' ? null : this.session(headers.sessionId);
      return { ...method.call(this, op, headers, session, req), call };
    } catch (e) {
      if (e instanceof ApiFault) return { status: 500, body: R.apiFault(e.code, e.message, e.faultType), call };
      if (e instanceof SoqlFault) return { status: 500, body: R.apiFault(e.code, e.message, e.faultType), call };
      throw e;
    }
  }

  session(id) {
    const s = id && this.emu.sessions.get(id);
    if (!s || s.expired) {
      throw new ApiFault('INVALID_SESSION_ID', 'Invalid Session ID found in SessionHeader: Illegal Session. Session not found, missing session hash: ' +
        crypto.createHash('sha256').update(String(id)).digest('base64').slice(0, 43));
    }
    if (s.user.passwordExpired) {
      throw new ApiFault('INVALID_OPERATION_WITH_EXPIRED_PASSWORD', 'The users password has expired, you must call SetPassword before attempting any other API operations');
    }
    return s;
  }

  call_login(op, headers, session, req) {
    const org = this.emu.org;
    const username = (child(op, 'username') || { text: '' }).text;
    const password = (child(op, 'password') || { text: '' }).text;
    const user = org.users.find((u) => u.username.toLowerCase() === username.toLowerCase());
    if (!user || password !== `${user.password}${user.token || ''}` || user.frozen) {
      throw new ApiFault('INVALID_LOGIN', 'Invalid username, password, security token; or user locked out.', 'LoginFault');
    }
    const org15 = org.organizationId.slice(0, 15);
    const sessionId = `${org15}!${randomToken(72)}`;
    this.emu.sessions.set(sessionId, { id: sessionId, user, created: Date.now() });
    const host = this.emu.serverHost || reachedAs(req);
    const port = this.emu.serverPort || req.localPort;
    const base = this.emu.serverUrlBase || `https://${host}:${port}`;
    const serverUrl = `${base}/services/Soap/u/27.0/${org15}`;
    const metaUrl = `${base}/services/Soap/m/27.0/${org15}`;
    const u = (name, v) => `<${name}>${v}</${name}>`;
    const info = u('accessibilityMode', 'false') + el('currencySymbol', '$') + u('orgAttachmentFileSizeLimit', 5242880) +
      el('orgDefaultCurrencyIsoCode', 'USD') + u('orgDisallowHtmlAttachments', 'false') + u('orgHasPersonAccounts', 'false') +
      el('organizationId', org.organizationId) + u('organizationMultiCurrency', 'false') + el('organizationName', org.organizationName) +
      el('profileId', to18(user.profileId || '00e000000000001')) + '<roleId xsi:nil="true"/>' + u('sessionSecondsValid', 7200) +
      '<userDefaultCurrencyIsoCode xsi:nil="true"/>' + el('userEmail', user.email || user.username) + el('userFullName', user.fullName) +
      el('userId', user.id) + el('userLanguage', 'en_US') + el('userLocale', 'en_US') + el('userName', user.username) +
      el('userTimeZone', 'America/Los_Angeles') + el('userType', 'Standard') + el('userUiSkin', 'Theme3');
    const result = '<result>' + el('metadataServerUrl', metaUrl) + u('passwordExpired', user.passwordExpired ? 'true' : 'false') +
      u('sandbox', 'false') + el('serverUrl', serverUrl) + el('sessionId', sessionId) + el('userId', user.id) +
      `<userInfo>${info}</userInfo></result>`;
    return ok('login', result);
  }

  call_describeGlobal() {
    return ok('describeGlobal', R.describeGlobalXml(this.emu.org));
  }

  call_describeSObjects(op) {
    const org = this.emu.org;
    const names = childrenNamed(op, 'sObjectType').map((e) => e.text);
    if (names.length > 100) throw new ApiFault('EXCEEDED_MAX_TYPES_LIMIT', 'describeSObjects can describe at most 100 types');
    let inner = '';
    for (const n of names) {
      const o = org.object(n);
      if (!o) throw new ApiFault('INVALID_TYPE', `sObject type '${n}' is not supported.`, 'InvalidSObjectFault');
      inner += R.describeSObjectXml(org, o);
    }
    return ok('describeSObjects', inner);
  }

  batchSize(headers) {
    let n = headers.batchSize !== undefined ? parseInt(headers.batchSize, 10) : 500;
    if (!Number.isFinite(n)) n = 500;
    n = Math.min(2000, Math.max(200, n));
    if (this.emu.batchSizeCap) n = Math.min(n, this.emu.batchSizeCap);
    return n;
  }

  call_query(op, headers, session) {
    const q = (child(op, 'queryString') || { text: '' }).text;
    // A JavaScript string's length counts UTF-16 units, as the service
    // counts a statement's: a character past U+FFFF counts two.
    if (q.length > 100000) throw new ApiFault('MALFORMED_QUERY', 'SOQL statements cannot be longer than 100,000 characters', 'MalformedQueryFault');
    const r = runQuery(this.emu.org, q);
    if (r.count) return ok('query', R.queryResultXml(r.object, [], [], true, null, r.rows.length));
    return ok('query', this.page({ object: r.object, fields: r.fields, rows: r.rows, session }, 0, this.batchSize(headers)));
  }

  // One batch of a result set; a cursor is kept while rows remain.
  page(cursor, from, size) {
    const rows = cursor.rows.slice(from, from + size);
    const next = from + rows.length;
    let locator = null;
    if (next < cursor.rows.length) {
      if (!cursor.id) {
        cursor.id = `${LOCATOR_PREFIX}${randomToken(12).replace(/[._]/g, 'x').slice(0, 12)}AAA`;
        this.emu.openCursor(cursor);
      }
      cursor.touched = Date.now();
      locator = `${cursor.id}-${next}`;
    } else if (cursor.id) {
      this.emu.closeCursor(cursor.id);
    }
    return R.queryResultXml(cursor.object, cursor.fields, rows, locator === null, locator, cursor.rows.length);
  }

  call_queryMore(op, headers, session) {
    const text = (child(op, 'queryLocator') || { text: '' }).text;
    const m = /^(.+)-(\d+)$/.exec(text);
    const cursor = m && this.emu.cursors.get(m[1]);
    if (!cursor || cursor.session.user !== session.user || Number(m[2]) > cursor.rows.length ||
        Date.now() - cursor.touched > this.emu.locatorLifetimeMs) {
      if (cursor) this.emu.closeCursor(cursor.id);
      throw new ApiFault('INVALID_QUERY_LOCATOR', 'invalid query locator', 'InvalidQueryLocatorFault');
    }
    return ok('queryMore', this.page(cursor, Number(m[2]), this.batchSize(headers)));
  }

  // Reads one sObject element of a create or update: its type, its Id, the
  // fields to set to null and the field values, in document order.
  readSObject(el) {
    const out = { type: null, id: null, nulls: [], values: [] };
    for (const c of el.children) {
      if (c.local === 'type' && out.type === null) out.type = c.text;
      else if (c.local === 'Id' && out.id === null) out.id = c.text;
      else if (c.local === 'fieldsToNull') out.nulls.push(c.text);
      else out.values.push({ name: c.local, value: attr(c, R.XSI, 'nil') === 'true' ? null : c.text });
    }
    return out;
  }

  objectFor(type) {
    if (!type) throw new ApiFault('INVALID_TYPE', 'Must send a concrete entity type.', 'InvalidSObjectFault');
    const o = this.emu.org.object(type);
    if (!o) throw new ApiFault('INVALID_TYPE', `sObject type '${type}' is not supported.`, 'InvalidSObjectFault');
    return o;
  }

  fieldFor(o, name) {
    const f = o.field(name);
    if (!f) {
      throw new ApiFault('INVALID_FIELD', `No such column '${name}' on entity '${o.name}'. If you are attempting to use a custom field, be sure to append the '__c' after the custom field name. Please reference your WSDL or the describe call for the appropriate names.`, 'InvalidFieldFault');
    }
    return f;
  }

  // Checks a reference value: it must name an existing record of an object the field points at.
  checkReference(f, id) {
    const target = this.emu.org.objectOfId(id);
    if (!target || !(f.referenceTo || []).includes(target.name)) {
      return { statusCode: 'FIELD_INTEGRITY_EXCEPTION', message: `${f.label}: id value of incorrect type: ${id}`, fields: [f.name] };
    }
    if (!target.records.has(id)) return { statusCode: 'INVALID_CROSS_REFERENCE_KEY', message: 'invalid cross reference id', fields: [f.name] };
    return null;
  }

  // Applies values and nulls to a copy of a record; answers { rec } or { errors }.
  applyChanges(o, base, s, creating) {
    const rec = { ...base };
    const readOnly = [];
    const errors = [];
    const ok = (f) => (creating ? f.createable : f.updateable);
    for (const name of s.nulls) {
      const f = this.fieldFor(o, name);
      if (!ok(f)) { readOnly.push(f.name); continue; }
      if (f.type === 'boolean') rec[f.name] = 'false';
      else if (!f.nillable) errors.push({ statusCode: 'REQUIRED_FIELD_MISSING', message: `Required fields are missing: [${f.name}]`, fields: [f.name] });
      else rec[f.name] = null;
    }
    for (const { name, value } of s.values) {
      const f = this.fieldFor(o, name);
      if (!ok(f)) { readOnly.push(f.name); continue; }
      if (value === null) { rec[f.name] = null; continue; }
      const c = canonical(f, value);
      if (c.error) { errors.push({ statusCode: c.error[0], message: c.error[1], fields: [f.name] }); continue; }
      if (f.type === 'reference') {
        const bad = this.checkReference(f, c.value);
        if (bad) { errors.push(bad); continue; }
      }
      rec[f.name] = c.value;
    }
    if (readOnly.length) {
      errors.unshift({ statusCode: 'INVALID_FIELD_FOR_INSERT_UPDATE', message: `Unable to create/update fields: ${readOnly.join(', ')}. Please check the security settings of this field and verify that it is read/write for your profile or permission set.`, fields: readOnly });
    }
    if (!errors.length) {
      const missing = o.fields.filter((f) => f.createable && !f.nillable && !f.defaultedOnCreate && (rec[f.name] === null || rec[f.name] === undefined))
        .map((f) => f.name);
      if (missing.length) errors.push({ statusCode: 'REQUIRED_FIELD_MISSING', message: `Required fields are missing: [${missing.join(', ')}]`, fields: missing });
    }
    return errors.length ? { errors } : { rec };
  }

  // Runs a record call: one result per element named `name`, at most 200.
  eachRecord(call, op, names, fn) {
    const list = op.children.filter((e) => names.includes(e.local));
    if (list.length > 200) throw new ApiFault('EXCEEDED_ID_LIMIT', 'record limit reached. cannot submit more than 200 records into this call');
    return ok(call, list.map((el) => R.saveResultXml(fn(el))).join(''));
  }

  call_create(op, headers, session) {
    return this.eachRecord('create', op, ['sObjects'], (el) => {
      const s = this.readSObject(el);
      const o = this.objectFor(s.type);
      if (s.id !== null && s.id !== '') return refused('INVALID_FIELD_FOR_INSERT_UPDATE', 'cannot specify Id in an insert call', ['Id']);
      if (!o.describe.createable) return refused('INSUFFICIENT_ACCESS_OR_READONLY', `entity type cannot be inserted: ${o.describe.label}`);
      const r = this.applyChanges(o, {}, s, true);
      if (r.errors) return { success: false, errors: r.errors };
      r.rec.Id = o.nextId();
      this.emu.org.fillDefaults(o, r.rec, session.user.id, isoDateTime(new Date()));
      this.emu.org.applyFormulas(o, r.rec);
      o.records.set(r.rec.Id, r.rec);
      this.emu.changed('create', o, r.rec.Id);
      return { success: true, id: r.rec.Id };
    });
  }

  // Finds the record an Id names within an object, or the error the service gives.
  locate(o, idText) {
    if (idText === null || idText === '') return { error: { statusCode: 'MISSING_ARGUMENT', message: 'Id not specified in an update call', fields: [] } };
    const id = to18(idText);
    if (!id || !id.startsWith(o.describe.keyPrefix)) {
      return { error: { statusCode: 'MALFORMED_ID', message: `${o.describe.label} ID: id value of incorrect type: ${idText}`, fields: ['Id'] } };
    }
    if (o.deleted.has(id)) return { error: { statusCode: 'ENTITY_IS_DELETED', message: 'entity is deleted', fields: [] } };
    if (!o.records.has(id)) return { error: { statusCode: 'INVALID_CROSS_REFERENCE_KEY', message: 'invalid cross reference id', fields: [] } };
    return { id };
  }

  call_update(op, headers, session) {
    return this.eachRecord('update', op, ['sObjects'], (el) => {
      const s = this.readSObject(el);
      const o = this.objectFor(s.type);
      const at = this.locate(o, s.id);
      if (at.error) return { success: false, errors: [at.error] };
      const r = this.applyChanges(o, o.records.get(at.id), s, false);
      if (r.errors) return { success: false, errors: r.errors };
      const now = isoDateTime(new Date());
      for (const f of ['LastModifiedDate', 'SystemModstamp']) if (o.field(f)) r.rec[f] = now;
      if (o.field('LastModifiedById')) r.rec.LastModifiedById = session.user.id;
      this.emu.org.applyFormulas(o, r.rec);
      Object.assign(o.records.get(at.id), r.rec);
      this.emu.changed('update', o, at.id);
      return { success: true, id: at.id };
    });
  }

  // The partner WSDL names the element `ids`; `Ids` is taken as well.
  call_delete(op) {
    return this.eachRecord('delete', op, ['ids', 'Ids'], (e) => {
      const id = to18(e.text);
      const o = id && this.emu.org.objectOfId(id);
      if (!id || !o) return refused('MALFORMED_ID', `malformed id ${e.text}`);
      const at = this.locate(o, id);
      if (at.error) return { success: false, errors: [at.error] };
      if (!o.describe.deletable) return refused('INSUFFICIENT_ACCESS_OR_READONLY', 'insufficient access rights on object id');
      o.records.delete(at.id);
      o.deleted.add(at.id);
      this.emu.changed('delete', o, at.id);
      return { success: true, id: at.id };
    });
  }
}

const refused = (statusCode, message, fields = []) => ({ success: false, errors: [{ statusCode, message, fields }] });

module.exports = { Calls, MAX_CURSORS };
