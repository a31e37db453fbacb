// Salesforce record Ids: 15 case-sensitive characters, or 18 with a
// three-character suffix that encodes the case of the first fifteen.
// Used by the org store, the SOQL evaluator and the DML calls.
'use strict';

const SUFFIX_CHARS = 'ABCDEFGHIJKLMNOPQRSTUVWXYZ012345';
const BASE62 = '0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz';

function suffix(id15) {
  let out = '';
  for (let chunk = 0; chunk < 3; chunk++) {
    let bits = 0;
    for (let i = 0; i < 5; i++) {
      const c = id15[chunk * 5 + i];
      if (c >= 'A' && c <= 'Z') bits |= 1 << i;
    }
    out += SUFFIX_CHARS[bits];
  }
  return out;
}

// The 18-character form of a well-formed Id, or null when the text is no Id.
function to18(text) {
  if (typeof text !== 'string') return null;
  if (/^[a-zA-Z0-9]{15}$/.test(text)) return text + suffix(text);
  if (/^[a-zA-Z0-9]{18}$/.test(text)) {
    const id15 = text.slice(0, 15);
    return suffix(id15).toUpperCase() === text.slice(15).toUpperCase() ? id15 + suffix(id15) : null;
  }
  return null;
}

// A new Id with the object's key prefix and a running number.
function makeId(prefix, n) {
  let digits = '';
  let v = n;
  for (let i = 0; i < 8; i++) {
    digits = BASE62[v % 62] + digits;
    v = Math.floor(v / 62);
  }
  const id15 = `${prefix}E0${'0'.repeat(2)}${digits}`.slice(0, 15);
  return id15 + suffix(id15);
}

module.exports = { to18, makeId };
