// The SOQL generation check: every text the builder makes for the cases of
// soql_superset_cases (run here, its program named by the first argument)
// must be accepted by the emulator's SOQL grammar and evaluator, and must
// select, over the same rows, at least the rows SQL selects. The rows are
// loaded into an object of an org made for the run, through the emulator's
// own loader.
'use strict';

const fs = require('fs');
const os = require('os');
const path = require('path');
const { execFileSync } = require('child_process');

const lib = path.join(__dirname, '..', '..', 'tools', 'sfemu', 'lib');
const { Org } = require(path.join(lib, 'org'));
const { runQuery } = require(path.join(lib, 'soql'));
const { javaDouble } = require(path.join(lib, 'fieldtypes'));
// The grammar the emulator parses with, from its own modules.
const { parseQuery } = require('module').createRequire(path.join(lib, 'soql.js'))('@jetstreamapp/soql-parser-js');

const OBJECT = {
  name: 'Check__c',
  keyPrefix: 'a0C',
  fields: [
    { name: 'Row__c', type: 'int', digits: 10 },
    { name: 'Name', type: 'string' },
    { name: 'Notes__c', type: 'textarea', length: 32000 },
    { name: 'Account__c', type: 'reference', referenceTo: ['Account'] },
    { name: 'Checkbox__c', type: 'boolean' },
    { name: 'Count__c', type: 'int', digits: 10 },
    { name: 'Ratio__c', type: 'double' },
    { name: 'Day__c', type: 'date' },
    { name: 'Stamp__c', type: 'datetime' },
  ],
};

// The conditions of a parsed WHERE, in order.
function conditions(where) {
  const out = [];
  const walk = (node) => {
    if (!node) return;
    if (node.left === null && node.operator === 'NOT') { walk(node.right); return; }
    out.push(node.left);
    walk(node.right);
  };
  walk(where);
  return out;
}

// A SOQL string literal's text, read as the service reads one outside LIKE.
function unquote(literal) {
  const escapes = { n: '\n', N: '\n', t: '\t', T: '\t', r: '\r', R: '\r', b: '\b', B: '\b', f: '\f', F: '\f', '"': '"', "'": "'", '\\': '\\' };
  let out = '';
  for (let i = 1; i < literal.length - 1; i++) out += literal[i] === '\\' ? escapes[literal[++i]] : literal[i];
  return out;
}

// What the text says beyond the conditions the builder joined, if anything:
// a value that ended its string early would show as another condition, a
// field name out of place, or a value read back otherwise.
function structureFault(c) {
  const found = conditions(parseQuery(c.soql).where);
  if (found.length !== c.sent.length) return `${found.length} conditions where ${c.sent.length} were joined`;
  for (let i = 0; i < found.length; i++) {
    const want = c.sent[i];
    if (found[i].field !== want.field) return `condition ${i + 1} is on ${found[i].field}, not ${want.field}`;
    if (want.text !== undefined && unquote(found[i].value) !== want.text) {
      return `condition ${i + 1} reads ${JSON.stringify(unquote(found[i].value))}, not ${JSON.stringify(want.text)}`;
    }
  }
  return null;
}

function makeOrg(dir, rows) {
  fs.mkdirSync(path.join(dir, 'org', 'objects'), { recursive: true });
  fs.writeFileSync(path.join(dir, 'org', 'org.json'), JSON.stringify({ organizationId: '00D000000000001', organizationName: 'Check', users: [] }));
  fs.writeFileSync(path.join(dir, 'org', 'objects', 'Check__c.json'), JSON.stringify(OBJECT));
  const org = new Org(path.join(dir, 'org'));
  const o = org.object('Check__c');
  for (const row of rows) {
    // A double is stored as the service writes it; the loader's rounding to
    // the field's scale would change the value the rows hold in SQL.
    const { Ratio__c: ratio, ...rest } = row;
    const rec = org.load(o, rest);
    rec.Ratio__c = ratio === null ? null : javaDouble(Number(ratio));
  }
  return org;
}

const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'soql-superset-'));
try {
  const file = path.join(dir, 'cases.json');
  execFileSync(process.argv[2], [file], { stdio: 'inherit' });
  const { rows, cases } = JSON.parse(fs.readFileSync(file, 'utf8'));
  const org = makeOrg(dir, rows);
  const failures = [];
  for (const c of cases) {
    let got;
    try {
      got = runQuery(org, c.soql).rows.map((r) => Number(r.Row__c));
    } catch (e) {
      failures.push(`${JSON.stringify(c.soql)}\n  refused: ${e.code || ''} ${e.message}`);
      continue;
    }
    const fault = structureFault(c);
    if (fault) {
      failures.push(`${JSON.stringify(c.soql)}\n  ${fault}`);
      continue;
    }
    if (!c.rows) continue; // SQL raises an error on some row: only the text is checked
    const missing = c.rows.filter((n) => !got.includes(n));
    if (missing.length) {
      failures.push(`${JSON.stringify(c.soql)}\n  misses rows ${missing.join(',')}: SQL selects ${c.rows.join(',')}, the emulator ${got.join(',')}`);
    }
  }
  if (failures.length) {
    console.error(failures.join('\n'));
    console.error(`${failures.length} of ${cases.length} texts failed`);
    process.exitCode = 1;
  } else {
    console.log(`${cases.length} texts parse and select at least the rows SQL selects`);
  }
} finally {
  fs.rmSync(dir, { recursive: true, force: true });
}
