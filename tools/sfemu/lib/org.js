// An organisation held in memory: its objects with their describe metadata
// and records, its users, loaded from an org folder (org.json plus
// objects/*.json and optional objects/*.records.jsonl). Changes stay in memory
// until the org is reloaded. Used by the SOAP calls and the control API.
'use strict';

const fs = require('fs');
const path = require('path');
const { StringDecoder } = require('string_decoder');
const { TYPES, canonical } = require('./fieldtypes');
const { to18, makeId } = require('./ids');

// Audit fields the service adds to every object, in its order.
const AUDIT_FIELDS = [
  { name: 'IsDeleted', type: 'boolean', label: 'Deleted', system: true },
  { name: 'CreatedDate', type: 'datetime', label: 'Created Date', system: true },
  { name: 'CreatedById', type: 'reference', label: 'Created By ID', system: true, referenceTo: ['User'], relationshipName: 'CreatedBy' },
  { name: 'LastModifiedDate', type: 'datetime', label: 'Last Modified Date', system: true },
  { name: 'LastModifiedById', type: 'reference', label: 'Last Modified By ID', system: true, referenceTo: ['User'], relationshipName: 'LastModifiedBy' },
  { name: 'SystemModstamp', type: 'datetime', label: 'System Modstamp', system: true },
];

// Fills a field's describe entry from its type and its shorthand flags
// (system: read-only and set by the service; required: not nillable).
function normaliseField(raw, objectName) {
  const t = TYPES[raw.type];
  if (!t) throw new Error(`${objectName}.${raw.name}: unknown field type ${raw.type}`);
  const f = {
    autoNumber: false, calculated: false, caseSensitive: false, createable: true, custom: raw.name.endsWith('__c'),
    defaultedOnCreate: false, deprecatedAndHidden: false, digits: 0, filterable: t.filterable, groupable: t.groupable,
    idLookup: false, label: raw.name, length: t.length, name: raw.name, nameField: false, namePointing: false,
    nillable: true, precision: 0, restrictedPicklist: false, scale: 0, soapType: t.soapType, sortable: t.sortable,
    type: raw.type, unique: false, updateable: true,
  };
  if (t.digits !== undefined) f.digits = t.digits;
  if (t.precision !== undefined) { f.precision = t.precision; f.scale = t.scale; }
  if (raw.type === 'id') Object.assign(f, { createable: false, updateable: false, nillable: false, idLookup: true, defaultedOnCreate: true, label: 'Record ID' });
  if (raw.type === 'boolean') Object.assign(f, { nillable: false, defaultedOnCreate: true });
  if (raw.system) Object.assign(f, { createable: false, updateable: false, nillable: false, defaultedOnCreate: true });
  if (raw.required) f.nillable = false;
  if (raw.autoNumber) Object.assign(f, { createable: false, updateable: false, nillable: false, defaultedOnCreate: true, idLookup: true, length: raw.length || 30 });
  if (raw.calculated) Object.assign(f, { createable: false, updateable: false });
  for (const [k, v] of Object.entries(raw)) {
    if (!['system', 'required', 'default', 'autoNumberFormat', 'childRelationshipName', 'cascadeDelete'].includes(k)) f[k] = v;
  }
  if (f.type === 'textarea' && f.length > 255 && raw.filterable === undefined) { f.filterable = false; f.sortable = false; }
  if (TYPES[f.type].text || f.type === 'id' || f.type === 'reference') {
    if (raw.byteLength === undefined) f.byteLength = f.length * 3;
  } else if (raw.byteLength === undefined) f.byteLength = 0;
  if (f.type === 'picklist' || f.type === 'multipicklist' || f.type === 'combobox') {
    f.picklistValues = (f.picklistValues || []).map((p) => (typeof p === 'string' ? { value: p } : p))
      .map((p) => ({ active: true, defaultValue: false, label: p.value, ...p }));
  }
  if (f.custom && f.nillable && raw.permissionable === undefined) f.permissionable = true;
  else if (raw.permissionable === undefined) f.permissionable = false;
  f.defaultText = raw.default;
  f.autoNumberFormat = raw.autoNumberFormat;
  f.childRelationshipName = raw.childRelationshipName;
  f.cascadeDelete = raw.cascadeDelete;
  return f;
}

// Calls fn for every non-empty line of a file, reading it in pieces so that
// files larger than one string can hold are fine.
function forEachLine(file, fn) {
  const fd = fs.openSync(file, 'r');
  const buf = Buffer.alloc(1 << 20);
  const decoder = new StringDecoder('utf8'); // keeps characters split between pieces whole
  let rest = '';
  try {
    for (;;) {
      const n = fs.readSync(fd, buf, 0, buf.length, null);
      if (n === 0) break;
      const lines = (rest + decoder.write(buf.subarray(0, n))).split('\n');
      rest = lines.pop();
      for (const l of lines) if (l.trim()) fn(l);
    }
    if (rest.trim()) fn(rest);
  } finally {
    fs.closeSync(fd);
  }
}

// Record n of a generated object: each value is a text in which {n} stands
// for the row number, {n%K} for its remainder by K and {n%K:W} for that
// remainder in W digits; or a list whose values are taken in turn.
function generated(values, n) {
  const rec = {};
  for (const [field, v] of Object.entries(values)) {
    if (Array.isArray(v)) rec[field] = v[(n - 1) % v.length];
    else rec[field] = String(v).replace(/\{n(?:%(\d+))?(?::(\d+))?\}/g, (_, k, w) => String(k ? n % Number(k) : n).padStart(Number(w || 0), '0'));
  }
  return rec;
}

class SObject {
  constructor(raw) {
    this.name = raw.name;
    this.describe = {
      activateable: false, createable: true, custom: raw.name.endsWith('__c'), customSetting: false, deletable: true,
      deprecatedAndHidden: false, feedEnabled: false, keyPrefix: raw.keyPrefix, label: raw.label || raw.name,
      labelPlural: raw.labelPlural || `${raw.label || raw.name}s`, layoutable: true, mergeable: false, name: raw.name,
      queryable: true, replicateable: true, retrieveable: true, searchable: true, triggerable: true, undeletable: true,
      updateable: true,
    };
    for (const k of Object.keys(this.describe)) if (raw[k] !== undefined) this.describe[k] = raw[k];
    const rawFields = [...(raw.fields || [])];
    if (!rawFields.some((f) => f.name === 'Id')) rawFields.unshift({ name: 'Id', type: 'id' });
    if (raw.auditFields !== false) {
      for (const a of AUDIT_FIELDS) if (!rawFields.some((f) => f.name === a.name)) rawFields.push(a);
    }
    this.fields = rawFields.map((f) => normaliseField(f, raw.name));
    this.byName = new Map(this.fields.map((f) => [f.name.toLowerCase(), f]));
    this.records = new Map(); // 18-char Id -> { field name: canonical text | null }
    this.deleted = new Set();
    this.counter = 0;
    this.autoNumbers = new Map();
  }

  field(name) { return this.byName.get(String(name).toLowerCase()); }

  nextId() {
    for (;;) {
      const id = makeId(this.describe.keyPrefix, ++this.counter);
      if (!this.records.has(id) && !this.deleted.has(id)) return id;
    }
  }

  nextAutoNumber(f) {
    const n = (this.autoNumbers.get(f.name) || 0) + 1;
    this.autoNumbers.set(f.name, n);
    const fmt = f.autoNumberFormat || '{00000000}';
    return fmt.replace(/\{(0+)\}/, (_, zeros) => String(n).padStart(zeros.length, '0'));
  }
}

const ORG_CACHE = new Map(); // folder -> { signature, org as loaded }

class Org {
  constructor(dir) {
    this.dir = dir;
    const meta = JSON.parse(fs.readFileSync(path.join(dir, 'org.json'), 'utf8'));
    this.organizationId = to18(meta.organizationId);
    this.organizationName = meta.organizationName;
    this.users = (meta.users || []).map((u) => ({ ...u, id: to18(u.id) }));
    this.objects = new Map();
    const objDir = path.join(dir, 'objects');
    const files = fs.readdirSync(objDir).filter((f) => f.endsWith('.json')).sort();
    const order = meta.objectOrder || [];
    files.sort((a, b) => {
      const ia = order.indexOf(a.replace(/\.json$/, '')), ib = order.indexOf(b.replace(/\.json$/, ''));
      return (ia < 0 ? 1e9 : ia) - (ib < 0 ? 1e9 : ib) || a.localeCompare(b);
    });
    const raws = files.map((f) => JSON.parse(fs.readFileSync(path.join(objDir, f), 'utf8')));
    for (const raw of raws) this.objects.set(raw.name.toLowerCase(), new SObject(raw));
    for (const raw of raws) {
      const o = this.object(raw.name);
      for (const r of raw.records || []) this.load(o, r);
      if (raw.generate) for (let n = 1; n <= raw.generate.count; n++) this.load(o, generated(raw.generate.values, n));
      const jsonl = path.join(objDir, `${raw.name}.records.jsonl`);
      if (fs.existsSync(jsonl)) forEachLine(jsonl, (line) => this.load(o, JSON.parse(line)));
    }
  }

  // An org for a new instance or a reset: a copy of the folder's org as
  // loaded, loaded again only when one of its files has changed.
  static open(dir) {
    const files = [path.join(dir, 'org.json'), ...fs.readdirSync(path.join(dir, 'objects')).map((f) => path.join(dir, 'objects', f))];
    const signature = files.map((f) => `${f}:${fs.statSync(f).mtimeMs}`).join('|');
    let cached = ORG_CACHE.get(dir);
    if (!cached || cached.signature !== signature) {
      cached = { signature, org: new Org(dir) };
      ORG_CACHE.set(dir, cached);
    }
    return cached.org.copy();
  }

  // A copy whose records can change without touching this one; the
  // metadata, which nothing changes, is shared.
  copy() {
    const out = Object.create(Org.prototype);
    Object.assign(out, this);
    out.objects = new Map();
    for (const [key, o] of this.objects) {
      const c = Object.create(SObject.prototype);
      Object.assign(c, o);
      c.records = new Map([...o.records].map(([id, rec]) => [id, { ...rec }]));
      c.deleted = new Set(o.deleted);
      c.autoNumbers = new Map(o.autoNumbers);
      out.objects.set(key, c);
    }
    return out;
  }

  object(name) { return this.objects.get(String(name).toLowerCase()); }

  // Stores a record from an org file: values in their JSON form, every
  // field the record leaves out filled as a create would.
  load(o, raw) {
    const rec = {};
    for (const [k, v] of Object.entries(raw)) {
      const f = o.field(k);
      if (!f) throw new Error(`${o.name}: record names unknown field ${k}`);
      if (v === null) { rec[f.name] = null; continue; }
      if (f.type === 'location') { rec[f.name] = { latitude: Number(v.latitude), longitude: Number(v.longitude) }; continue; }
      const c = canonical(f, typeof v === 'boolean' ? String(v) : String(v));
      if (c.error) throw new Error(`${o.name}.${f.name}: ${c.error[1]}`);
      rec[f.name] = c.value;
    }
    const id = rec.Id || o.nextId();
    rec.Id = id;
    this.fillDefaults(o, rec, this.users[0] && this.users[0].id, raw.CreatedDate || '2013-01-15T10:00:00.000Z');
    this.applyFormulas(o, rec);
    o.records.set(id, rec);
    return rec;
  }

  // Values the service supplies on create: audit fields, owner, auto numbers
  // and the defaults of booleans and picklists.
  fillDefaults(o, rec, userId, now) {
    for (const f of o.fields) {
      if (rec[f.name] !== undefined) continue;
      if (f.name === 'IsDeleted') rec[f.name] = 'false';
      else if (['CreatedDate', 'LastModifiedDate', 'SystemModstamp'].includes(f.name)) rec[f.name] = rec.CreatedDate || now;
      else if (['CreatedById', 'LastModifiedById', 'OwnerId'].includes(f.name)) rec[f.name] = userId || null;
      else if (f.autoNumber) rec[f.name] = o.nextAutoNumber(f);
      else if (f.defaultText !== undefined) rec[f.name] = canonical(f, String(f.defaultText)).value;
      else if (f.type === 'boolean') rec[f.name] = 'false';
      else if (f.picklistValues && f.picklistValues.some((p) => p.defaultValue)) rec[f.name] = f.picklistValues.find((p) => p.defaultValue).value;
      else rec[f.name] = null;
    }
  }

  // Fields the service computes from others (a contact's Name from its first and last names).
  applyFormulas(o, rec) {
    for (const f of o.fields) {
      if (f.concat) rec[f.name] = f.concat.map((n) => rec[n]).filter((v) => v !== null && v !== undefined && v !== '').join(' ') || null;
    }
  }

  // Finds which object a well-formed Id belongs to, by its key prefix.
  objectOfId(id) {
    for (const o of this.objects.values()) if (o.describe.keyPrefix && id.startsWith(o.describe.keyPrefix)) return o;
    return null;
  }

  // Child relationships of an object: reference fields of other objects that point at it.
  childRelationships(o) {
    const out = [];
    for (const other of this.objects.values()) {
      for (const f of other.fields) {
        if (f.type === 'reference' && (f.referenceTo || []).includes(o.name) && f.childRelationshipName) {
          out.push({ cascadeDelete: !!f.cascadeDelete, childSObject: other.name, deprecatedAndHidden: false, field: f.name, relationshipName: f.childRelationshipName });
        }
      }
    }
    return out;
  }
}

module.exports = { Org, SObject };
