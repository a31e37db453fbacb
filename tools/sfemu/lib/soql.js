// SOQL as the service runs it: the text is parsed by soql-parser-js (an
// independent SOQL grammar), then checked against the org's metadata and
// evaluated over the object's records: WHERE with Salesforce's semantics
// (case-insensitive text, LIKE, null as a value, date and datetime
// literals), ORDER BY, LIMIT and OFFSET. Used by the query call.
'use strict';

const { parseQuery } = require('@jetstreamapp/soql-parser-js');
const { TYPES, parseDate, parseDateTime, isoDate } = require('./fieldtypes');
const { to18 } = require('./ids');

class SoqlFault extends Error {
  constructor(code, message, faultType) {
    super(message);
    this.code = code;
    this.faultType = faultType;
  }
}

// The service's query errors quote the query and point at the offending token.
function located(query, index, text) {
  const before = query.slice(0, Math.max(0, index));
  const row = before.split('\n').length;
  const col = index - before.lastIndexOf('\n');
  const line = query.split('\n')[row - 1];
  return `\n${line}\n${' '.repeat(Math.max(0, col - 1))}^\nERROR at Row:${row}:Column:${col}\n${text}`;
}

function indexOfWord(query, word, from = 0) {
  const re = new RegExp(`(^|[^A-Za-z0-9_])(${word.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')})(?![A-Za-z0-9_])`, 'ig');
  re.lastIndex = from;
  const m = re.exec(query);
  return m ? m.index + m[1].length : 0;
}

function malformed(query, e) {
  const m = /but found:? -*>? ?'(.*?)'/s.exec(e.message) || /unexpected character: ->(.)<- at offset: (\d+)/.exec(e.message) ||
    /but found: (\S+)/.exec(e.message);
  let token = m ? m[1] : '';
  let index = m && m[2] !== undefined ? Number(m[2]) : token ? indexOfWord(query, token) || Math.max(0, query.indexOf(token)) : query.length;
  if (!token) { token = '<EOF>'; index = query.length; }
  return new SoqlFault('MALFORMED_QUERY', located(query, index, `unexpected token: ${token === '<EOF>' ? token : `'${token}'`}`), 'MalformedQueryFault');
}

const TEXT_LIKE = (f) => TYPES[f.type].text === true;

// SOQL string literal (with its quotes) -> its text.
function unquote(query, lit, forLike) {
  const body = lit.slice(1, -1);
  let out = '';
  for (let i = 0; i < body.length; i++) {
    const c = body[i];
    if (c !== '\\') { out += c; continue; }
    const n = body[++i];
    const map = { n: '\n', N: '\n', t: '\t', T: '\t', r: '\r', R: '\r', b: '\b', B: '\b', f: '\f', F: '\f', '"': '"', "'": "'", '\\': '\\' };
    if (n in map) out += forLike && n === '\\' ? '\\\\' : map[n];
    else if (forLike && (n === '%' || n === '_')) out += `\\${n}`;
    else {
      throw new SoqlFault('MALFORMED_QUERY', located(query, indexOfWord(query, lit.slice(0, 3)), `Invalid string literal '${lit}'. Illegal character sequence '\\${n}' in string literal.`), 'MalformedQueryFault');
    }
  }
  return out;
}

// LIKE pattern (escapes kept as \% \_ \\) -> case-insensitive regular expression.
// Without the u flag the expression reads UTF-16 units, as the service does:
// `_` matches one unit, so never a character outside the Basic Multilingual
// Plane (two units).
function likeRegex(pattern) {
  let re = '';
  for (let i = 0; i < pattern.length; i++) {
    const c = pattern[i];
    if (c === '\\' && i + 1 < pattern.length) { re += pattern[++i].replace(/[.*+?^${}()|[\]\\]/g, '\\$&'); continue; }
    if (c === '%') re += '[\\s\\S]*';
    else if (c === '_') re += '[\\s\\S]';
    else re += c.replace(/[.*+?^${}()|[\]\\/]/g, '\\$&');
  }
  return new RegExp(`^${re}$`, 'i');
}

const DAY = 86400000;
// Relative date literals the evaluator knows: name -> [first day offset, days].
const DATE_LITERALS = { YESTERDAY: [-1, 1], TODAY: [0, 1], TOMORROW: [1, 1] };

function filterFault(query, f, want, quoted) {
  return new SoqlFault('INVALID_QUERY_FILTER_OPERATOR', located(query, indexOfWord(query, f.name),
    `value of filter criterion for field '${f.name}' must be of type ${want} and should ${quoted ? '' : 'not '}be enclosed in quotes`), 'InvalidFieldFault');
}

// Builds the test of one condition over a record.
function compileCondition(query, obj, cond) {
  if (cond.fn || cond.valueQuery || !cond.field) {
    throw new SoqlFault('MALFORMED_QUERY', located(query, 0, 'functions and sub-queries in WHERE are not served by the emulator'), 'MalformedQueryFault');
  }
  const f = obj.field(cond.field);
  if (!f) throw invalidField(query, obj, cond.field);
  if (!f.filterable) {
    throw new SoqlFault('INVALID_FIELD', located(query, indexOfWord(query, cond.field), `field '${f.name}' can not be filtered in a query call`), 'InvalidFieldFault');
  }
  const op = cond.operator.toUpperCase();
  const values = Array.isArray(cond.value) ? cond.value : [cond.value];
  const lt = cond.literalType;
  const types = Array.isArray(lt) ? lt : values.map(() => lt);
  const badOp = () => new SoqlFault('INVALID_QUERY_FILTER_OPERATOR', located(query, indexOfWord(query, cond.field), `invalid operator on field '${f.name}'`), 'InvalidFieldFault');
  if (op === 'LIKE' && !TEXT_LIKE(f)) throw badOp(); // string fields only
  if (['<', '>', '<=', '>='].includes(op) && (f.type === 'boolean' || f.type === 'multipicklist')) throw badOp();
  if ((op === 'INCLUDES' || op === 'EXCLUDES') && f.type !== 'multipicklist') throw badOp();

  // Each literal becomes a comparable key, or null for the null literal.
  const keys = values.map((v, i) => {
    const t = types[i];
    if (t === 'NULL') {
      if (op !== '=' && op !== '!=' && op !== 'IN' && op !== 'NOT IN') throw badOp();
      return f.type === 'boolean' ? 'false' : null; // a checkbox is never null: null means false
    }
    switch (f.type) {
      case 'boolean':
        if (t !== 'BOOLEAN') throw filterFault(query, f, 'boolean', false);
        return String(v).toLowerCase();
      case 'int': case 'double': case 'currency': case 'percent':
        if (t !== 'INTEGER' && t !== 'DECIMAL') throw filterFault(query, f, f.type === 'int' ? 'int' : 'double', false);
        return Number(v);
      case 'date':
        if (t === 'DATE') return { lo: parseDate(v).getTime(), hi: parseDate(v).getTime() + DAY };
        if (t === 'DATE_LITERAL' && DATE_LITERALS[v.toUpperCase()]) return relative(v);
        throw filterFault(query, f, 'date', false);
      case 'datetime':
        if (t === 'DATETIME') {
          const d = parseDateTime(v);
          if (!d) throw filterFault(query, f, 'dateTime', false);
          return { lo: d.getTime(), hi: d.getTime() + 1 };
        }
        if (t === 'DATE_LITERAL' && DATE_LITERALS[v.toUpperCase()]) return relative(v);
        throw filterFault(query, f, 'dateTime', false);
      case 'id': case 'reference': {
        if (t !== 'STRING') throw filterFault(query, f, 'string', true);
        const text = unquote(query, v, false);
        const id = to18(text);
        if (!id && !(f.type === 'reference' && text === '')) {
          throw new SoqlFault('INVALID_QUERY_FILTER_OPERATOR', located(query, indexOfWord(query, cond.field), `invalid ID field: ${text}`), 'InvalidFieldFault');
        }
        return id;
      }
      default: {
        if (t !== 'STRING') throw filterFault(query, f, 'string', true);
        const text = unquote(query, v, op === 'LIKE');
        // an empty text is null to the service: = '' finds the fields without a value
        return text === '' && ['=', '!=', 'IN', 'NOT IN'].includes(op) ? null : text;
      }
    }
  });
  const name = f.name;
  const key = keyOf(f);
  // text compares without case, except on fields that are unique and case-sensitive
  const exact = f.caseSensitive && f.unique;
  const cmp = (a, b) => (a < b ? -1 : a > b ? 1 : 0);
  switch (op) {
    case '=': case '!=': case 'IN': case 'NOT IN': {
      const positive = op === '=' || op === 'IN';
      if (f.type === 'id' || f.type === 'reference') {
        // Ids compare exactly: one look-up per record, however long the list.
        const ids = new Set(keys.filter((k) => k !== null));
        const withNull = keys.includes(null);
        return (rec) => {
          const v = rec[name];
          const hit = v === null || v === undefined ? withNull : ids.has(key(v));
          return positive ? hit : !hit;
        };
      }
      if (!keys.some((k) => k && typeof k === 'object')) {
        // Texts and numbers: one look-up per record too, each key as equal() compares it.
        const set = new Set(keys.filter((k) => k !== null).map((k) => (!exact && typeof k === 'string' ? k.toLowerCase() : k)));
        const withNull = keys.includes(null);
        // A text is folded only when its fold could be as long as a key:
        // lower case keeps a text's length but for U+0130, which grows.
        const folding = !exact && [...set].every((k) => typeof k === 'string');
        const lengths = new Set([...set].map((k) => k.length));
        return (rec) => {
          const v = rec[name];
          let hit;
          if (v === null || v === undefined) hit = withNull;
          else if (folding && typeof v === 'string' && !lengths.has(v.length) && !v.includes('\u0130')) hit = false;
          else hit = set.has(exact ? v : key(v));
          return positive ? hit : !hit;
        };
      }
      return (rec) => {
        const v = rec[name];
        const hit = keys.some((k) => (k === null ? v === null || v === undefined
          : v !== null && v !== undefined && (exact ? v === k : equal(f, key(v), k))));
        return positive ? hit : !hit;
      };
    }
    case '<': case '>': case '<=': case '>=':
      return (rec) => {
        const v = rec[name];
        if (v === null || v === undefined || keys[0] === null) return false;
        const k = keys[0];
        const kv = key(v);
        let c;
        if (k && typeof k === 'object') c = kv < k.lo ? -1 : kv >= k.hi ? 1 : 0;
        else c = cmp(kv, typeof k === 'string' ? k.toLowerCase() : k);
        return op === '<' ? c < 0 : op === '>' ? c > 0 : op === '<=' ? c <= 0 : c >= 0;
      };
    case 'LIKE': {
      const re = likeRegex(keys[0]);
      return (rec) => rec[name] !== null && rec[name] !== undefined && re.test(rec[name]);
    }
    case 'INCLUDES': case 'EXCLUDES': {
      // each literal is a set of values joined by ';': a record matches when it holds all of one set
      const sets = keys.map((k) => k.split(';').map((s) => s.trim().toLowerCase()));
      return (rec) => {
        const have = (rec[name] || '').split(';').map((s) => s.trim().toLowerCase()).filter(Boolean);
        const hit = sets.some((s) => s.every((x) => have.includes(x)));
        return op === 'INCLUDES' ? hit : !hit;
      };
    }
    default:
      throw badOp();
  }
}

function relative(name) {
  const [first, days] = DATE_LITERALS[name.toUpperCase()];
  const today = parseDate(isoDate(new Date())).getTime();
  return { lo: today + first * DAY, hi: today + (first + days) * DAY };
}

// How a stored text of the field is compared: numbers, times, or text without case.
function keyOf(f) {
  switch (f.type) {
    case 'int': case 'double': case 'currency': case 'percent': return Number;
    case 'date': return (v) => parseDate(v).getTime();
    case 'datetime': return (v) => parseDateTime(v).getTime();
    case 'boolean': case 'id': case 'reference': return (v) => v;
    default: return (v) => String(v).toLowerCase();
  }
}

// ORDER BY sorts a picklist by the order of its values as defined (values
// not in the list after them, by text), everything else as compared.
function sortKeyOf(f) {
  if (f.type !== 'picklist') return keyOf(f);
  const order = new Map((f.picklistValues || []).map((p, i) => [p.value.toLowerCase(), i]));
  return (v) => {
    const text = String(v).toLowerCase();
    return order.has(text) ? String(order.get(text)).padStart(6, '0') : `~${text}`;
  };
}

function equal(f, kv, k) {
  if (k && typeof k === 'object') return kv >= k.lo && kv < k.hi;
  if (typeof k === 'string' && f.type !== 'id' && f.type !== 'reference') return kv === k.toLowerCase();
  return kv === k;
}

function invalidField(query, obj, name) {
  return new SoqlFault('INVALID_FIELD', located(query, indexOfWord(query, name),
    `No such column '${name}' on entity '${obj.name}'. If you are attempting to use a custom field, be sure to append the '__c' after the custom field name. Please reference your WSDL or the describe call for the appropriate names.`), 'InvalidFieldFault');
}

// Flattens the parser's condition list (parentheses kept as counts on the
// conditions) into tokens, then parses them with NOT binding tightest.
// Mixing AND and OR without parentheses is refused, as the service does.
function compileWhere(query, obj, where) {
  const tokens = [];
  const walk = (node) => {
    if (!node) return;
    if (node.left === null && node.operator === 'NOT') { tokens.push('NOT'); walk(node.right); return; }
    const c = node.left;
    for (let i = 0; i < (c.openParen || 0); i++) tokens.push('(');
    tokens.push({ cond: c });
    for (let i = 0; i < (c.closeParen || 0); i++) tokens.push(')');
    if (node.operator) { tokens.push(node.operator.toUpperCase()); walk(node.right); }
  };
  walk(where);
  let pos = 0;
  const expr = () => {
    const terms = [term()];
    let joiner = null;
    while (tokens[pos] === 'AND' || tokens[pos] === 'OR') {
      if (joiner && joiner !== tokens[pos]) {
        throw new SoqlFault('MALFORMED_QUERY', located(query, indexOfWord(query, tokens[pos], query.search(/\bwhere\b/i)),
          `unexpected token: '${tokens[pos]}'`), 'MalformedQueryFault');
      }
      joiner = tokens[pos++];
      terms.push(term());
    }
    if (terms.length === 1) return terms[0];
    return joiner === 'AND' ? (r) => terms.every((t) => t(r)) : (r) => terms.some((t) => t(r));
  };
  const term = () => {
    const t = tokens[pos++];
    if (t === 'NOT') { const inner = term(); return (r) => !inner(r); }
    if (t === '(') {
      const inner = expr();
      if (tokens[pos++] !== ')') throw new SoqlFault('MALFORMED_QUERY', located(query, query.length, 'unexpected token: <EOF>'), 'MalformedQueryFault');
      return inner;
    }
    if (t && t.cond) return compileCondition(query, obj, t.cond);
    throw new SoqlFault('MALFORMED_QUERY', located(query, query.length, 'unexpected token: <EOF>'), 'MalformedQueryFault');
  };
  const test = expr();
  if (pos !== tokens.length) throw new SoqlFault('MALFORMED_QUERY', located(query, query.length, "unexpected token: ')'"), 'MalformedQueryFault');
  return test;
}

// Runs a query: { object, fields (select list), rows, count } or throws SoqlFault.
function runQuery(org, query) {
  let q;
  try {
    q = parseQuery(query);
  } catch (e) {
    throw malformed(query, e);
  }
  const obj = q.sObject && org.object(q.sObject);
  if (!obj) {
    throw new SoqlFault('INVALID_TYPE', located(query, indexOfWord(query, q.sObject || '', query.search(/\bfrom\b/i)),
      `sObject type '${q.sObject}' is not supported. If you are attempting to use a custom object, be sure to append the '__c' after the entity name. Please reference your WSDL or the describe call for the appropriate names.`), 'InvalidSObjectFault');
  }
  if (!obj.describe.queryable) {
    throw new SoqlFault('INVALID_TYPE', located(query, indexOfWord(query, q.sObject), `entity type ${obj.name} does not support query`), 'InvalidSObjectFault');
  }
  if (q.groupBy || q.having || q.sObjectRelationships) {
    throw new SoqlFault('MALFORMED_QUERY', located(query, 0, 'GROUP BY, HAVING and sub-queries are not served by the emulator'), 'MalformedQueryFault');
  }
  const fields = [];
  let count = false;
  for (const sel of q.fields) {
    if (sel.type === 'FieldFunctionExpression' && sel.functionName.toUpperCase() === 'COUNT' && sel.parameters.length === 0) {
      if (q.fields.length !== 1) throw new SoqlFault('MALFORMED_QUERY', located(query, 0, 'COUNT() must be the only element in the SELECT list.'), 'MalformedQueryFault');
      count = true;
      continue;
    }
    if (sel.type !== 'Field') {
      throw new SoqlFault('MALFORMED_QUERY', located(query, indexOfWord(query, sel.rawValue || sel.field || ''),
        'relationship fields, aggregates and functions are not served by the emulator'), 'MalformedQueryFault');
    }
    const f = obj.field(sel.field);
    if (!f) throw invalidField(query, obj, sel.field);
    if (fields.includes(f)) {
      throw new SoqlFault('MALFORMED_QUERY', located(query, indexOfWord(query, sel.field, indexOfWord(query, sel.field) + 1), `duplicate field selected: ${f.name}`), 'MalformedQueryFault');
    }
    fields.push(f);
  }
  const test = q.where ? compileWhere(query, obj, q.where) : () => true;
  let rows = [];
  // Without ORDER BY or OFFSET, a LIMIT ends the scan once it is reached.
  const enough = !q.orderBy && q.offset === undefined && q.limit !== undefined ? q.limit : Infinity;
  for (const rec of obj.records.values()) {
    if (rows.length >= enough) break;
    if (test(rec)) rows.push(rec);
  }
  if (q.orderBy) {
    const keys = (Array.isArray(q.orderBy) ? q.orderBy : [q.orderBy]).map((o) => {
      const f = obj.field(o.field || '');
      if (!f) throw invalidField(query, obj, o.field || (o.fn && o.fn.rawValue) || '');
      if (!f.sortable) {
        throw new SoqlFault('INVALID_FIELD', located(query, indexOfWord(query, o.field, query.search(/\border\s+by\b/i)), `field '${f.name}' can not be sorted in a query call`), 'InvalidFieldFault');
      }
      const desc = (o.order || 'ASC').toUpperCase() === 'DESC';
      const nullsLast = o.nulls ? o.nulls.toUpperCase() === 'LAST' : desc;
      return { name: f.name, key: sortKeyOf(f), desc, nullsLast };
    });
    const sorted = rows.map((r, i) => [r, i]);
    sorted.sort(([a, ia], [b, ib]) => {
      for (const k of keys) {
        const va = a[k.name], vb = b[k.name];
        const na = va === null || va === undefined, nb = vb === null || vb === undefined;
        if (na || nb) {
          if (na && nb) continue;
          return na ? (k.nullsLast ? 1 : -1) : (k.nullsLast ? -1 : 1);
        }
        const ka = k.key(va), kb = k.key(vb);
        if (ka < kb) return k.desc ? 1 : -1;
        if (ka > kb) return k.desc ? -1 : 1;
      }
      return ia - ib;
    });
    rows = sorted.map(([r]) => r);
  }
  if (q.offset !== undefined) {
    if (q.offset > 2000) throw new SoqlFault('NUMBER_OUTSIDE_VALID_RANGE', 'Maximum SOQL offset allowed is 2000', 'ApiQueryFault');
    rows = rows.slice(q.offset);
  }
  if (q.limit !== undefined) rows = rows.slice(0, q.limit);
  return { object: obj, fields, rows, count };
}

module.exports = { runQuery, SoqlFault };
