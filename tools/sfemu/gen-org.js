#!/usr/bin/env node
// Writes an org folder for benchmarks: the sample org's objects plus
// Bulk__c with as many generated rows as asked (a million, say), its records
// in a JSON-lines file that the org loader reads piece by piece. Its eleven
// fields hold text, int, double, date, datetime, boolean and Id values;
// Twin__c names another record of Bulk__c, so that the object joins itself.
// Usage: gen-org.js OUT_DIR ROWS
'use strict';

const fs = require('fs');
const path = require('path');
const { makeId } = require('./lib/ids');

const [out, rowsArg] = process.argv.slice(2);
if (!out || !/^\d+$/.test(rowsArg || '')) {
  process.stderr.write('usage: gen-org.js OUT_DIR ROWS\n');
  process.exit(2);
}
const rows = Number(rowsArg);
const sample = path.join(__dirname, 'orgs', 'sample');
fs.mkdirSync(path.join(out, 'objects'), { recursive: true });
fs.copyFileSync(path.join(sample, 'org.json'), path.join(out, 'org.json'));
for (const f of fs.readdirSync(path.join(sample, 'objects'))) fs.copyFileSync(path.join(sample, 'objects', f), path.join(out, 'objects', f));

fs.writeFileSync(path.join(out, 'objects', 'Bulk__c.json'), JSON.stringify({
  name: 'Bulk__c', label: 'Bulk', labelPlural: 'Bulks', keyPrefix: 'a09', auditFields: false,
  fields: [
    { name: 'Id', type: 'id', label: 'Record ID' },
    { name: 'Name', type: 'string', label: 'Bulk Name', length: 80, nameField: true, required: true },
    { name: 'Seq__c', type: 'int', label: 'Sequence', digits: 9 },
    { name: 'Amount__c', type: 'currency', label: 'Amount', precision: 16, scale: 2 },
    { name: 'Day__c', type: 'date', label: 'Day' },
    { name: 'Active__c', type: 'boolean', label: 'Active' },
    { name: 'Region__c', type: 'picklist', label: 'Region', length: 255, picklistValues: ['North', 'South', 'East', 'West'] },
    { name: 'Note__c', type: 'string', label: 'Note', length: 100 },
    { name: 'Logged__c', type: 'datetime', label: 'Logged' },
    { name: 'Parent__c', type: 'reference', label: 'Parent', referenceTo: ['Account'], relationshipName: 'Parent__r' },
    { name: 'Twin__c', type: 'reference', label: 'Twin', referenceTo: ['Bulk__c'], relationshipName: 'Twin__r' },
  ],
  records: [],
}, null, 1) + '\n');

// Deterministic rows: the Park-Miller generator keeps runs comparable, and
// its products stay exact in a double.
let seed = 12345;
const next = () => (seed = (seed * 16807) % 2147483647);
const regions = ['North', 'South', 'East', 'West'];
const fd = fs.openSync(path.join(out, 'objects', 'Bulk__c.records.jsonl'), 'w');
let chunk = [];
for (let i = 1; i <= rows; i++) {
  const r = next();
  const day = new Date(Date.UTC(2010, 0, 1) + (r % 3650) * 86400000).toISOString().slice(0, 10);
  chunk.push(JSON.stringify({ Id: makeId('a09', i), Name: `Bulk ${i}`, Seq__c: i, Amount__c: (r % 10000000) / 100, Day__c: day,
    Active__c: r % 3 !== 0, Region__c: regions[r % 4], Note__c: r % 5 === 0 ? null : `note ${r % 1000}`,
    Logged__c: new Date(Date.UTC(2012, 0, 1) + (r % 31536000) * 1000 + (r % 1000)).toISOString(),
    Parent__c: r % 7 === 0 ? null : '001E000000ACC01', Twin__c: makeId('a09', ((i * 7919) % rows) + 1) }));
  if (chunk.length === 10000 || i === rows) {
    fs.writeSync(fd, chunk.join('\n') + '\n');
    chunk = [];
  }
}
fs.closeSync(fd);
process.stdout.write(`gen-org: ${rows} rows of Bulk__c in ${out}\n`);
