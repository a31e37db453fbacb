// The partner API's field types: their SOAP types, the describe defaults
// that follow from each type, and how a value of the type is checked and
// written in its canonical reply text. Read by the org loader, the SOQL
// evaluator and the DML calls.
'use strict';

const { to18 } = require('./ids');

// type -> describe defaults. Flags here are the usual values the service
// reports for a custom field of the type; an object file overrides any of them.
const TYPES = {
  id:            { soapType: 'tns:ID',           length: 18, byteLength: 18, filterable: true,  sortable: true,  groupable: true },
  reference:     { soapType: 'tns:ID',           length: 18, byteLength: 18, filterable: true,  sortable: true,  groupable: true },
  string:        { soapType: 'xsd:string',       length: 255, filterable: true, sortable: true,  groupable: true, text: true },
  textarea:      { soapType: 'xsd:string',       length: 255, filterable: true, sortable: true,  groupable: false, text: true },
  phone:         { soapType: 'xsd:string',       length: 40,  filterable: true, sortable: true,  groupable: true, text: true },
  url:           { soapType: 'xsd:string',       length: 255, filterable: true, sortable: true,  groupable: true, text: true },
  email:         { soapType: 'xsd:string',       length: 80,  filterable: true, sortable: true,  groupable: true, text: true },
  combobox:      { soapType: 'xsd:string',       length: 255, filterable: true, sortable: true,  groupable: true, text: true },
  picklist:      { soapType: 'xsd:string',       length: 255, filterable: true, sortable: true,  groupable: true, text: true },
  multipicklist: { soapType: 'xsd:string',       length: 4099, filterable: true, sortable: false, groupable: false, text: true },
  encryptedstring: { soapType: 'xsd:string',     length: 175, filterable: false, sortable: false, groupable: false, text: true },
  boolean:       { soapType: 'xsd:boolean',      length: 0, filterable: true, sortable: true,  groupable: true },
  int:           { soapType: 'xsd:int',          length: 0, digits: 9, filterable: true, sortable: true, groupable: true },
  double:        { soapType: 'xsd:double',       length: 0, precision: 18, scale: 0, filterable: true, sortable: true, groupable: false },
  currency:      { soapType: 'xsd:double',       length: 0, precision: 18, scale: 2, filterable: true, sortable: true, groupable: false },
  percent:       { soapType: 'xsd:double',       length: 0, precision: 5, scale: 2, filterable: true, sortable: true, groupable: false },
  date:          { soapType: 'xsd:date',         length: 0, filterable: true, sortable: true,  groupable: true },
  datetime:      { soapType: 'xsd:dateTime',     length: 0, filterable: true, sortable: true,  groupable: false },
  time:          { soapType: 'xsd:time',         length: 0, filterable: true, sortable: true,  groupable: true },
  base64:        { soapType: 'xsd:base64Binary', length: 32000000, filterable: false, sortable: false, groupable: false },
  anyType:       { soapType: 'xsd:anyType',      length: 255, filterable: true, sortable: true,  groupable: false, text: true },
  location:      { soapType: 'urn:location',     length: 0, filterable: false, sortable: false, groupable: false },
};

// The describe flags every field carries, in the order the Field type lists them.
const FIELD_ELEMENTS = ['autoNumber', 'byteLength', 'calculated', 'calculatedFormula', 'caseSensitive', 'controllerName',
  'createable', 'custom', 'defaultValueFormula', 'defaultedOnCreate', 'dependentPicklist', 'deprecatedAndHidden', 'digits',
  'externalId', 'filterable', 'groupable', 'htmlFormatted', 'idLookup', 'inlineHelpText', 'label', 'length', 'name',
  'nameField', 'namePointing', 'nillable', 'permissionable', 'picklistValues', 'precision', 'referenceTo', 'relationshipName',
  'relationshipOrder', 'restrictedPicklist', 'scale', 'soapType', 'sortable', 'type', 'unique', 'updateable',
  'writeRequiresMasterRead'];

// Java's Double.toString, which is how the service writes doubles:
// plain notation with at least one decimal for 1e-3 <= |x| < 1e7, else d.dddEn.
function javaDouble(x) {
  if (!Number.isFinite(x)) return x > 0 ? 'Infinity' : x < 0 ? '-Infinity' : 'NaN';
  if (x === 0) return Object.is(x, -0) ? '-0.0' : '0.0';
  const ax = Math.abs(x);
  if (ax >= 1e-3 && ax < 1e7) {
    const s = String(x);
    return s.includes('.') || s.includes('e') ? (s.includes('e') ? x.toFixed(20).replace(/0+$/, '') : s) : s + '.0';
  }
  const [mant, exp] = x.toExponential().split('e');
  return `${mant.includes('.') ? mant : mant + '.0'}E${Number(exp)}`;
}

const pad = (n, w = 2) => String(n).padStart(w, '0');

function isoDate(d) {
  return `${pad(d.getUTCFullYear(), 4)}-${pad(d.getUTCMonth() + 1)}-${pad(d.getUTCDate())}`;
}
function isoDateTime(d) {
  return `${isoDate(d)}T${pad(d.getUTCHours())}:${pad(d.getUTCMinutes())}:${pad(d.getUTCSeconds())}.${pad(d.getUTCMilliseconds(), 3)}Z`;
}

// xsd:dateTime text -> Date (UTC), or null when it is not one.
function parseDateTime(text) {
  const m = /^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2}):(\d{2})(\.\d+)?(Z|[+-]\d{2}:?\d{2})?$/.exec(text);
  if (!m) return null;
  const ms = m[7] ? Math.round(Number(`0${m[7]}`) * 1000) : 0;
  let t = Date.UTC(+m[1], +m[2] - 1, +m[3], +m[4], +m[5], +m[6], ms);
  if (m[8] && m[8] !== 'Z') {
    const sign = m[8][0] === '-' ? -1 : 1;
    const digits = m[8].slice(1).replace(':', '');
    t -= sign * (Number(digits.slice(0, 2)) * 60 + Number(digits.slice(2))) * 60000;
  }
  const d = new Date(t);
  if (+m[2] < 1 || +m[2] > 12 || +m[3] < 1 || +m[3] > 31 || +m[4] > 23 || +m[5] > 59 || +m[6] > 59) return null;
  return d;
}

function parseDate(text) {
  const m = /^(\d{4})-(\d{2})-(\d{2})(Z)?$/.exec(text);
  if (!m) return null;
  const d = new Date(Date.UTC(+m[1], +m[2] - 1, +m[3]));
  if (d.getUTCMonth() !== +m[2] - 1 || d.getUTCDate() !== +m[3]) return null;
  return d;
}

// Checks a value text sent for a field and gives its canonical stored text:
// { value } or { error: [statusCode, message] }.
function canonical(field, text) {
  const t = String(text);
  const bad = () => ({ error: ['INVALID_TYPE_ON_FIELD_IN_RECORD', `${field.label}: value not of required type: ${t}`] });
  switch (field.type) {
    case 'boolean':
      if (t === 'true' || t === '1') return { value: 'true' };
      if (t === 'false' || t === '0') return { value: 'false' };
      return bad();
    case 'int': {
      if (!/^[+-]?\d+$/.test(t.trim())) return bad();
      const n = Number(t);
      if (Math.abs(n) > 2147483647) return bad();
      if (String(Math.abs(n)).length > (field.digits || 9)) {
        return { error: ['NUMBER_OUTSIDE_VALID_RANGE', `${field.label}: value outside of valid range on numeric field: ${t}`] };
      }
      return { value: String(n) };
    }
    case 'double': case 'currency': case 'percent': {
      if (!/^\s*[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?\s*$/.test(t)) return bad();
      let n = Number(t);
      const scale = field.scale || 0;
      n = Math.round(n * 10 ** scale) / 10 ** scale;
      const intDigits = Math.trunc(Math.abs(n)).toString().length;
      if (field.precision && intDigits > field.precision - scale) {
        return { error: ['NUMBER_OUTSIDE_VALID_RANGE', `${field.label}: value outside of valid range on numeric field: ${t}`] };
      }
      return { value: javaDouble(n) };
    }
    case 'date': {
      const d = parseDate(t) || parseDateTime(t);
      return d ? { value: isoDate(d) } : bad();
    }
    case 'datetime': {
      const d = parseDateTime(t);
      return d ? { value: isoDateTime(d) } : bad();
    }
    case 'time': {
      const m = /^(\d{2}):(\d{2}):(\d{2})(\.\d{1,3})?Z?$/.exec(t);
      if (!m || +m[1] > 23 || +m[2] > 59 || +m[3] > 59) return bad();
      return { value: `${m[1]}:${m[2]}:${m[3]}.${((m[4] || '.0').slice(1) + '00').slice(0, 3)}Z` };
    }
    case 'id': case 'reference': {
      const id = to18(t);
      if (!id) return { error: ['MALFORMED_ID', `${field.label}: id value of incorrect type: ${t}`] };
      return { value: id };
    }
    case 'base64':
      if (!/^[A-Za-z0-9+/\s]*={0,2}\s*$/.test(t)) return bad();
      return { value: t.replace(/\s+/g, '') };
    case 'email':
      if (t !== '' && !/^[^@\s]+@[^@\s]+\.[^@\s]+$/.test(t)) {
        return { error: ['INVALID_EMAIL_ADDRESS', `${field.label}: invalid email address: ${t}`] };
      }
      break;
    case 'location':
      return { error: ['INVALID_FIELD_FOR_INSERT_UPDATE', `Unable to create/update fields: ${field.name}. Please check the security settings of this field and verify that it is read/write for your profile or permission set.`] };
    default:
      break;
  }
  if (t === '' && TYPES[field.type] && TYPES[field.type].text) return { value: null }; // the service keeps no empty texts
  // A length below zero declares no bound (a describe can carry one). The
  // bound counts characters; a text of no more UTF-16 units than the bound
  // is within it, so only a longer one is split into its characters.
  if (field.length > 0 && t.length > field.length && [...t].length > field.length) {
    return { error: ['STRING_TOO_LONG', `${field.label}: data value too large: ${t.length > 40 ? t.slice(0, 40) + '...' : t} (max length=${field.length})`] };
  }
  if (field.type === 'picklist' && field.restrictedPicklist && !(field.picklistValues || []).some((p) => p.value === t)) {
    return { error: ['INVALID_OR_NULL_FOR_RESTRICTED_PICKLIST', `${field.label}: bad value for restricted picklist field: ${t}`] };
  }
  return { value: t };
}

module.exports = { TYPES, FIELD_ELEMENTS, canonical, javaDouble, isoDate, isoDateTime, parseDate, parseDateTime };
