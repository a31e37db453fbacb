// XML reading and writing for the emulator's SOAP traffic.
// parseXml turns a request body into a small element tree with namespaces
// resolved; esc and the element helpers write compact reply text.
'use strict';

class XmlError extends Error {}

const ENTITIES = { lt: '<', gt: '>', amp: '&', quot: '"', apos: "'" };

function decodeEntities(text, where) {
  if (!text.includes('&')) return text; // most text, and a long value, has none
  return text.replace(/&([^;&<]*);?/g, (whole, name) => {
    if (!whole.endsWith(';')) throw new XmlError(`unterminated entity reference at ${where}`);
    if (name[0] === '#') {
      const code = name[1] === 'x' || name[1] === 'X' ? parseInt(name.slice(2), 16) : parseInt(name.slice(1), 10);
      if (!Number.isFinite(code) || code < 0 || code > 0x10ffff) throw new XmlError(`bad character reference &${name};`);
      return String.fromCodePoint(code);
    }
    if (!(name in ENTITIES)) throw new XmlError(`undeclared entity &${name};`);
    return ENTITIES[name];
  });
}

const NAME = /[A-Za-z_][-A-Za-z0-9_.:]*/y;

// Parses a whole document. Every element is { name, prefix, local, ns,
// attrs: [{name, value}], children: [], text } where text joins the
// element's own character data. Throws XmlError on a malformed document.
function parseXml(src) {
  let i = 0;
  const root = { children: [], nsmap: { xml: 'http://www.w3.org/XML/1998/namespace' } };
  const stack = [root];
  let seenRoot = false;
  const fail = (msg) => {
    const line = src.slice(0, i).split('\n').length;
    throw new XmlError(`${msg} at line ${line}`);
  };
  while (i < src.length) {
    const lt = src.indexOf('<', i);
    const textEnd = lt < 0 ? src.length : lt;
    if (textEnd > i) {
      const text = src.slice(i, textEnd);
      const top = stack[stack.length - 1];
      if (top === root) {
        if (/\S/.test(text)) fail('text outside the root element');
      } else {
        top.text += decodeEntities(text, i);
      }
      i = textEnd;
      continue;
    }
    if (src.startsWith('<?', i)) {
      const end = src.indexOf('?>', i);
      if (end < 0) fail('unterminated processing instruction');
      i = end + 2;
    } else if (src.startsWith('<!--', i)) {
      const end = src.indexOf('-->', i);
      if (end < 0) fail('unterminated comment');
      i = end + 3;
    } else if (src.startsWith('<![CDATA[', i)) {
      const end = src.indexOf(']]>', i);
      if (end < 0 || stack.length === 1) fail('misplaced CDATA section');
      stack[stack.length - 1].text += src.slice(i + 9, end);
      i = end + 3;
    } else if (src.startsWith('<!', i)) {
      fail('document type declarations are not accepted');
    } else if (src[i + 1] === '/') {
      NAME.lastIndex = i + 2;
      const m = NAME.exec(src);
      if (!m) fail('bad end tag');
      let j = NAME.lastIndex;
      while (/\s/.test(src[j] || '')) j++;
      if (src[j] !== '>') fail('bad end tag');
      const top = stack.pop();
      if (top === root || top.name !== m[0]) fail(`end tag </${m[0]}> does not match <${top && top.name}>`);
      i = j + 1;
    } else {
      NAME.lastIndex = i + 1;
      const m = NAME.exec(src);
      if (!m) fail('bad start tag');
      if (stack.length === 1 && seenRoot) fail('more than one root element');
      let j = NAME.lastIndex;
      const attrs = [];
      for (;;) {
        const ws = j;
        while (/\s/.test(src[j] || '')) j++;
        if (src[j] === '>' || src.startsWith('/>', j)) break;
        if (j === ws) fail('attributes must be separated by white space');
        NAME.lastIndex = j;
        const a = NAME.exec(src);
        if (!a) fail('bad attribute name');
        j = NAME.lastIndex;
        while (/\s/.test(src[j] || '')) j++;
        if (src[j] !== '=') fail('attribute without value');
        j++;
        while (/\s/.test(src[j] || '')) j++;
        const q = src[j];
        if (q !== '"' && q !== "'") fail('unquoted attribute value');
        const end = src.indexOf(q, j + 1);
        if (end < 0) fail('unterminated attribute value');
        const raw = src.slice(j + 1, end);
        if (raw.includes('<')) fail('< in attribute value');
        if (attrs.some((x) => x.name === a[0])) fail(`duplicate attribute ${a[0]}`);
        attrs.push({ name: a[0], value: decodeEntities(raw, j) });
        j = end + 1;
      }
      const parent = stack[stack.length - 1];
      const nsmap = Object.create(parent.nsmap);
      for (const a of attrs) {
        if (a.name === 'xmlns') nsmap[''] = a.value;
        else if (a.name.startsWith('xmlns:')) nsmap[a.name.slice(6)] = a.value;
      }
      const colon = m[0].indexOf(':');
      const prefix = colon < 0 ? '' : m[0].slice(0, colon);
      const local = colon < 0 ? m[0] : m[0].slice(colon + 1);
      const ns = nsmap[prefix];
      if (prefix && ns === undefined) fail(`unbound namespace prefix ${prefix}`);
      const el = { name: m[0], prefix, local, ns: ns || '', attrs, children: [], text: '', nsmap };
      parent.children.push(el);
      seenRoot = true;
      if (src[j] === '>') {
        stack.push(el);
        i = j + 1;
      } else {
        i = j + 2;
      }
    }
  }
  if (stack.length > 1) fail(`element <${stack[stack.length - 1].name}> is not closed`);
  if (!seenRoot) fail('no root element');
  return root.children[0];
}

// Resolves an attribute such as xsi:nil to its namespace URI and local name.
function attr(el, nsUri, local) {
  for (const a of el.attrs) {
    const colon = a.name.indexOf(':');
    const p = colon < 0 ? '' : a.name.slice(0, colon);
    const l = colon < 0 ? a.name : a.name.slice(colon + 1);
    if (l === local && (p ? el.nsmap[p] : '') === nsUri) return a.value;
  }
  return undefined;
}

function child(el, local) {
  return el.children.find((c) => c.local === local);
}

function childrenNamed(el, local) {
  return el.children.filter((c) => c.local === local);
}

// Text content as written in a reply: the three characters that must be
// escaped in element content (the service leaves quotes alone), and a
// carriage return as a character reference, which a reader would otherwise
// turn (with a line feed after it) into a line feed.
const ESCAPES = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '\r': '&#13;' };
function esc(text) {
  return String(text).replace(/[&<>\r]/g, (c) => ESCAPES[c]);
}

// A simple element: <name>text</name>, or <name xsi:nil="true"/> for null.
function el(name, value) {
  if (value === null || value === undefined) return `<${name} xsi:nil="true"/>`;
  return `<${name}>${esc(value)}</${name}>`;
}

module.exports = { parseXml, XmlError, attr, child, childrenNamed, esc, el };
