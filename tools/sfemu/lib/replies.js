// Reply envelopes of the partner API, written compact as the service sends
// them: results under <callResponse><result>, faults with the sf: detail.
// Used by calls.js.
'use strict';

const { esc, el } = require('./xml');

const SOAP_ENV = 'http://schemas.xmlsoap.org/soap/envelope/';
const XSI = 'http://www.w3.org/2001/XMLSchema-instance';
const PARTNER = 'urn:partner.soap.sforce.com';
const SOBJECT = 'urn:sobject.partner.soap.sforce.com';
const FAULT = 'urn:fault.partner.soap.sforce.com';

function envelope(call, inner) {
  return '<?xml version="1.0" encoding="UTF-8"?>' +
    `<soapenv:Envelope xmlns:soapenv="${SOAP_ENV}" xmlns="${PARTNER}" xmlns:xsi="${XSI}" xmlns:sf="${SOBJECT}">` +
    `<soapenv:Body><${call}Response>${inner}</${call}Response></soapenv:Body></soapenv:Envelope>`;
}

// An API fault: faultcode sf:CODE, faultstring "CODE: message", and the
// detail element named for the fault type holding exceptionCode and exceptionMessage.
function apiFault(code, message, faultType = 'UnexpectedErrorFault', extra = '') {
  return '<?xml version="1.0" encoding="UTF-8"?>' +
    `<soapenv:Envelope xmlns:soapenv="${SOAP_ENV}" xmlns:sf="${FAULT}" xmlns:xsi="${XSI}">` +
    `<soapenv:Body><soapenv:Fault><faultcode>sf:${esc(code)}</faultcode><faultstring>${esc(`${code}: ${message}`)}</faultstring>` +
    `<detail><sf:${faultType} xsi:type="sf:${faultType}"><sf:exceptionCode>${esc(code)}</sf:exceptionCode>` +
    `<sf:exceptionMessage>${esc(message)}</sf:exceptionMessage>${extra}</sf:${faultType}></detail></soapenv:Fault></soapenv:Body></soapenv:Envelope>`;
}

// A SOAP fault of the envelope itself (unreadable XML, unknown operation):
// faultcode and faultstring only, no API detail.
function soapFault(faultcode, faultstring) {
  return '<?xml version="1.0" encoding="UTF-8"?>' +
    `<soapenv:Envelope xmlns:soapenv="${SOAP_ENV}"><soapenv:Body><soapenv:Fault>` +
    `<faultcode>${esc(faultcode)}</faultcode><faultstring>${esc(faultstring)}</faultstring>` +
    '</soapenv:Fault></soapenv:Body></soapenv:Envelope>';
}

const bool = (b) => (b ? 'true' : 'false');

// The describe entry of one field, its elements in the order of the Field type.
function fieldXml(f) {
  let s = '<fields>';
  s += el('autoNumber', bool(f.autoNumber)) + el('byteLength', f.byteLength) + el('calculated', bool(f.calculated));
  if (f.calculatedFormula) s += el('calculatedFormula', f.calculatedFormula);
  s += el('caseSensitive', bool(f.caseSensitive));
  if (f.controllerName) s += el('controllerName', f.controllerName);
  s += el('createable', bool(f.createable)) + el('custom', bool(f.custom));
  if (f.defaultValueFormula) s += el('defaultValueFormula', f.defaultValueFormula);
  s += el('defaultedOnCreate', bool(f.defaultedOnCreate));
  if (f.dependentPicklist !== undefined) s += el('dependentPicklist', bool(f.dependentPicklist));
  s += el('deprecatedAndHidden', bool(f.deprecatedAndHidden)) + el('digits', f.digits);
  if (f.externalId !== undefined) s += el('externalId', bool(f.externalId));
  s += el('filterable', bool(f.filterable)) + el('groupable', bool(f.groupable));
  if (f.htmlFormatted !== undefined) s += el('htmlFormatted', bool(f.htmlFormatted));
  s += el('idLookup', bool(f.idLookup));
  if (f.inlineHelpText) s += el('inlineHelpText', f.inlineHelpText);
  s += el('label', f.label) + el('length', f.length) + el('name', f.name) + el('nameField', bool(f.nameField));
  s += el('namePointing', bool(f.namePointing)) + el('nillable', bool(f.nillable)) + el('permissionable', bool(f.permissionable));
  for (const p of f.picklistValues || []) {
    s += `<picklistValues>${el('active', bool(p.active))}${el('defaultValue', bool(p.defaultValue))}${el('label', p.label)}${el('value', p.value)}</picklistValues>`;
  }
  s += el('precision', f.precision);
  for (const r of f.referenceTo || []) s += el('referenceTo', r);
  if (f.relationshipName) s += el('relationshipName', f.relationshipName);
  s += el('restrictedPicklist', bool(f.restrictedPicklist)) + el('scale', f.scale) + el('soapType', f.soapType);
  s += el('sortable', bool(f.sortable)) + el('type', f.type) + el('unique', bool(f.unique)) + el('updateable', bool(f.updateable));
  return s + '</fields>';
}

function describeSObjectXml(org, o) {
  const d = o.describe;
  let s = '<result>' + el('activateable', bool(d.activateable));
  for (const c of org.childRelationships(o)) {
    s += `<childRelationships>${el('cascadeDelete', bool(c.cascadeDelete))}${el('childSObject', c.childSObject)}` +
      `${el('deprecatedAndHidden', 'false')}${el('field', c.field)}${el('relationshipName', c.relationshipName)}</childRelationships>`;
  }
  s += el('createable', bool(d.createable)) + el('custom', bool(d.custom)) + el('customSetting', bool(d.customSetting));
  s += el('deletable', bool(d.deletable)) + el('deprecatedAndHidden', bool(d.deprecatedAndHidden)) + el('feedEnabled', bool(d.feedEnabled));
  for (const f of o.fields) s += fieldXml(f);
  s += el('keyPrefix', d.keyPrefix) + el('label', d.label) + el('labelPlural', d.labelPlural);
  s += el('layoutable', bool(d.layoutable)) + el('mergeable', bool(d.mergeable)) + el('name', d.name) + el('queryable', bool(d.queryable));
  s += el('replicateable', bool(d.replicateable)) + el('retrieveable', bool(d.retrieveable)) + el('searchable', bool(d.searchable));
  s += el('triggerable', bool(d.triggerable)) + el('undeletable', bool(d.undeletable)) + el('updateable', bool(d.updateable));
  const base = 'https://emu.localhost';
  s += el('urlDetail', `${base}/{ID}`) + el('urlEdit', `${base}/{ID}/e`) + el('urlNew', `${base}/${d.keyPrefix}/e`);
  return s + '</result>';
}

function describeGlobalXml(org) {
  let s = '<result><encoding>UTF-8</encoding><maxBatchSize>200</maxBatchSize>';
  for (const o of org.objects.values()) {
    const d = o.describe;
    s += '<sobjects>' + el('activateable', bool(d.activateable)) + el('createable', bool(d.createable)) + el('custom', bool(d.custom)) +
      el('customSetting', bool(d.customSetting)) + el('deletable', bool(d.deletable)) + el('deprecatedAndHidden', bool(d.deprecatedAndHidden)) +
      el('feedEnabled', bool(d.feedEnabled)) + el('keyPrefix', d.keyPrefix) + el('label', d.label) + el('labelPlural', d.labelPlural) +
      el('layoutable', bool(d.layoutable)) + el('mergeable', bool(d.mergeable)) + el('name', d.name) + el('queryable', bool(d.queryable)) +
      el('replicateable', bool(d.replicateable)) + el('retrieveable', bool(d.retrieveable)) + el('searchable', bool(d.searchable)) +
      el('triggerable', bool(d.triggerable)) + el('undeletable', bool(d.undeletable)) + el('updateable', bool(d.updateable)) + '</sobjects>';
  }
  return s + '</result>';
}

// One record of a query result: type, the record's Id (nil unless Id is
// selected), then each selected field in select-list order.
function recordXml(o, fields, rec) {
  const hasId = fields.some((f) => f.name === 'Id');
  let s = `<records xsi:type="sf:sObject"><sf:type>${esc(o.name)}</sf:type>` + (hasId ? el('sf:Id', rec.Id) : '<sf:Id xsi:nil="true"/>');
  for (const f of fields) {
    const v = rec[f.name];
    if (f.type === 'location' && v) {
      s += `<sf:${f.name}><latitude>${v.latitude}</latitude><longitude>${v.longitude}</longitude></sf:${f.name}>`;
    } else s += el(`sf:${f.name}`, v === undefined ? null : v);
  }
  return s + '</records>';
}

function queryResultXml(o, fields, rows, done, locator, size) {
  let s = `<result xsi:type="QueryResult">${el('done', bool(done))}${el('queryLocator', locator)}`;
  for (const r of rows) s += recordXml(o, fields, r);
  return s + `${el('size', size)}</result>`;
}

// SaveResult and DeleteResult: errors (fields, message, statusCode), id, success.
function saveResultXml(r) {
  let s = '<result>';
  for (const e of r.errors || []) {
    s += '<errors>';
    for (const f of e.fields || []) s += el('fields', f);
    s += `${el('message', e.message)}${el('statusCode', e.statusCode)}</errors>`;
  }
  return s + `${el('id', r.id || null)}${el('success', bool(r.success))}</result>`;
}

module.exports = { envelope, apiFault, soapFault, describeSObjectXml, describeGlobalXml, queryResultXml, saveResultXml, SOAP_ENV, PARTNER, XSI };
