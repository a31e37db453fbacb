// The emulator's SOAP calls as the driver meets them: login and its faults,
// the describe calls, queries (WHERE semantics, ORDER BY, LIMIT, faults),
// the statement's length limit, paging with query locators, record changes
// and expired sessions.
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const c = require('./client');

const ctx = c.instanceAndSession(test);

async function loginReply(user, password) {
  const conn = await c.Connection.open(ctx.inst.ports.main);
  const r = await conn.send(c.post(`https://127.0.0.1:${ctx.inst.ports.main}/services/Soap/u/27.0`, c.loginBody(user, password), { close: true }));
  conn.close();
  return r;
}

test('login answers a session for good credentials and INVALID_LOGIN otherwise', async () => {
  const cases = [
    { user: c.env.SFEMU_USER, password: c.env.SFEMU_PASSWORD + c.env.SFEMU_TOKEN, status: 200, expired: 'false' },
    { user: c.env.SFEMU_USER.toUpperCase(), password: c.env.SFEMU_PASSWORD + c.env.SFEMU_TOKEN, status: 200, expired: 'false' },
    { user: 'odd.user@example.com', password: 'p<&>\'"wT&K', status: 200, expired: 'false' },
    { user: 'notoken.user@example.com', password: 'Plain-Pass1', status: 200, expired: 'false' },
    { user: 'expired.user@example.com', password: 'Old-Pass1EXPTOKEN0000000000000000', status: 200, expired: 'true' },
    { user: c.env.SFEMU_USER, password: c.env.SFEMU_PASSWORD, status: 500 },
    { user: c.env.SFEMU_USER, password: c.env.SFEMU_PASSWORD + c.env.SFEMU_TOKEN.toLowerCase(), status: 500 },
    { user: 'nobody@example.com', password: 'x', status: 500 },
  ];
  for (const k of cases) {
    const r = await loginReply(k.user, k.password);
    assert.equal(r.status, k.status, `${k.user}`);
    if (k.status === 200) {
      const result = c.find(c.doc(r), 'Body', 'loginResponse', 'result');
      assert.equal(c.find(result, 'passwordExpired').text, k.expired);
      assert.match(c.find(result, 'serverUrl').text, new RegExp(`^https://127\\.0\\.0\\.1:${ctx.inst.ports.main}/services/Soap/u/27\\.0/`));
      assert.match(c.find(result, 'sessionId').text, /^00DE0000000EMU1!/);
      assert.ok(c.find(result, 'userInfo', 'userFullName').text.length > 0);
    } else {
      assert.deepEqual(c.faultOf(r), { code: 'INVALID_LOGIN', message: 'Invalid username, password, security token; or user locked out.', type: 'sf:LoginFault' });
      // the fault detail sits at the depth the driver reads: Envelope/Body/Fault/detail/fault/exceptionCode
      assert.match(r.body.toString(), /<soapenv:Fault><faultcode>sf:INVALID_LOGIN<\/faultcode><faultstring>[^<]*<\/faultstring><detail><sf:LoginFault xsi:type="sf:LoginFault"><sf:exceptionCode>INVALID_LOGIN<\/sf:exceptionCode>/);
    }
  }
});

test('a session of a user whose password has expired can call nothing', async () => {
  const r = await loginReply('expired.user@example.com', 'Old-Pass1EXPTOKEN0000000000000000');
  const result = c.find(c.doc(r), 'Body', 'loginResponse', 'result');
  const conn = await c.Connection.open(ctx.inst.ports.main);
  const reply = await conn.send(c.post(c.find(result, 'serverUrl').text, c.envelope(c.find(result, 'sessionId').text, '<ns1:describeGlobal></ns1:describeGlobal>')));
  conn.close();
  assert.equal(reply.status, 500);
  assert.equal(c.faultOf(reply).code, 'INVALID_OPERATION_WITH_EXPIRED_PASSWORD');
});

test('describeGlobal lists every object with its flags', async () => {
  const r = await ctx.s.call('<ns1:describeGlobal></ns1:describeGlobal>');
  assert.equal(r.status, 200);
  const result = c.find(c.doc(r), 'Body', 'describeGlobalResponse', 'result');
  assert.equal(c.find(result, 'encoding').text, 'UTF-8');
  const objects = Object.fromEntries(result.children.filter((e) => e.local === 'sobjects')
    .map((e) => [c.find(e, 'name').text, c.find(e, 'queryable').text]));
  for (const name of ['Account', 'Contact', 'Opportunity', 'Case', 'User', 'Everything__c', 'Wide__c']) assert.equal(objects[name], 'true', name);
  assert.equal(objects.AggregateResult, 'false');
});

test('describeSObjects answers the object as the org spells it, or INVALID_TYPE', async () => {
  const describe = (name) => ctx.s.call(`<ns1:describeSObjects><ns1:sObjectType>${name}</ns1:sObjectType></ns1:describeSObjects>`);
  const cases = [['account', 'Account'], ['EVERYTHING__C', 'Everything__c'], ['AggregateResult', 'AggregateResult']];
  for (const [asked, name] of cases) {
    const r = await describe(asked);
    assert.equal(r.status, 200);
    const result = c.find(c.doc(r), 'Body', 'describeSObjectsResponse', 'result');
    assert.equal(c.find(result, 'name').text, name);
    assert.equal(result.children.filter((e) => e.local === 'fields')[0].children.find((e) => e.local === 'name').text, 'Id');
  }
  const bad = await describe('NoSuchThing__c');
  assert.equal(bad.status, 500);
  assert.deepEqual(c.faultOf(bad), { code: 'INVALID_TYPE', message: "sObject type 'NoSuchThing__c' is not supported.", type: 'sf:InvalidSObjectFault' });
});

test('the sample org carries every field type, a wide object and realistic metadata', async () => {
  const fields = async (name) => {
    const r = await ctx.s.call(`<ns1:describeSObjects><ns1:sObjectType>${name}</ns1:sObjectType></ns1:describeSObjects>`);
    return c.find(c.doc(r), 'Body', 'describeSObjectsResponse', 'result').children.filter((e) => e.local === 'fields')
      .map((f) => Object.fromEntries(f.children.filter((x) => !x.children.length).map((x) => [x.local, x.text])));
  };
  const every = await fields('Everything__c');
  const types = new Set(every.map((f) => f.type));
  for (const t of ['string', 'boolean', 'int', 'double', 'date', 'time', 'datetime', 'base64', 'id', 'reference', 'currency', 'textarea',
    'percent', 'phone', 'url', 'email', 'combobox', 'picklist', 'multipicklist', 'anyType', 'location']) assert.ok(types.has(t), t);
  const soap = Object.fromEntries(every.map((f) => [f.name, f.soapType]));
  assert.equal(soap.Checkbox__c, 'xsd:boolean');
  assert.equal(soap.Account__c, 'tns:ID');
  assert.equal(soap.Stamp__c, 'xsd:dateTime');
  assert.ok((await fields('Wide__c')).length > 200);
  const account = Object.fromEntries((await fields('Account')).map((f) => [f.name, f]));
  assert.equal(account.Name.nillable, 'false');
  assert.equal(account.Name.length, '255');
  assert.equal(account.AnnualRevenue.precision, '18');
  assert.equal(account.Description.filterable, 'false');
  assert.equal(account.CreatedDate.createable, 'false');
  assert.equal(account.Industry.type, 'picklist');
});

const names = (r) => c.rows(r).records.map((rec) => rec[2]);

test('WHERE, ORDER BY and LIMIT behave as the service evaluates them', async () => {
  const cases = [
    ["SELECT Name FROM Account WHERE Name = 'genepoint'", ['GenePoint']],
    ["SELECT Name FROM Account WHERE Name LIKE 'gene%' ORDER BY Name", ['GenePoint', 'GENEPOINT LABS']],
    ["SELECT Name FROM Account WHERE Name LIKE '%100\\%%'", ["O'Brien 100% Organic_Farms"]],
    ["SELECT Name FROM Account WHERE Name LIKE 'O\\'Brien%'", ["O'Brien 100% Organic_Farms"]],
    ["SELECT Name FROM Account WHERE Name LIKE '_force'", ['sForce']],
    ['SELECT Name FROM Account WHERE Rating = null ORDER BY Name LIMIT 3', ['Dickenson plc', "O'Brien 100% Organic_Farms", 'sForce']],
    ["SELECT Name FROM Account WHERE Rating != 'Cold' AND Industry = 'Biotechnology'", ['GENEPOINT LABS']],
    ["SELECT Name FROM Account WHERE Industry = 'Energy' AND NOT Name LIKE '%UK'", ['United Oil & Gas, Singapore']],
    ["SELECT Name FROM Account WHERE (Rating = 'Hot' OR Rating = 'Warm') AND NumberOfEmployees > 1000 ORDER BY NumberOfEmployees DESC", ['Burlington Textiles Corp of America', 'Grand Hotels & Resorts Ltd']],
    ['SELECT Name FROM Account WHERE AnnualRevenue >= 500000000 ORDER BY AnnualRevenue', ['Grand Hotels & Resorts Ltd', 'Express Logistics and Transport']],
    ['SELECT Name FROM Account WHERE CreatedDate > 2013-01-04T23:59:58Z ORDER BY CreatedDate', ['GENEPOINT LABS', "O'Brien 100% Organic_Farms"]],
    ['SELECT Name FROM Account WHERE CreatedDate < 2012-11-02T09:15:30+01:00', ['Burlington Textiles Corp of America', 'Dickenson plc']],
    ['SELECT Name FROM Opportunity WHERE CloseDate = 2012-07-01', ['Edge Installation']],
    ['SELECT Name FROM Opportunity WHERE IsWon = true AND CloseDate < 2012-12-31 ORDER BY Amount DESC', ['Edge Installation', 'Burlington Textiles Weaving Plant Generator'].reverse()],
    ["SELECT Name FROM Account WHERE Id = '001E000000ACC05'", ['GenePoint']],
    ["SELECT Name FROM Account WHERE Id IN ('001E000000ACC05IAH', '001E000000ACC09')", ['GenePoint', 'sForce']],
    ["SELECT Name FROM Everything__c WHERE Multi__c INCLUDES ('west;north', 'South')", ['Every value']],
    ["SELECT Name FROM Everything__c WHERE Case_Sensitive_Code__c = 'abc'", ['Edge values']],
    ["SELECT Name FROM Everything__c WHERE Text__c = 'hello, WORLD'", ['Every value']],
    ['SELECT Name FROM Everything__c WHERE Checkbox__c = null ORDER BY Name', ['Edge values', 'Every null']],
    ['SELECT Name FROM Everything__c WHERE Checkbox__c != null', ['Every value']],
    ["SELECT Name FROM Everything__c WHERE Text__c = '' ORDER BY Name", ['Every null']],
    ["SELECT Name FROM Everything__c WHERE Text__c > '' ORDER BY Name", ['Edge values', 'Every value']],
    ['SELECT Name FROM Account ORDER BY Rating NULLS LAST, Name LIMIT 3', ['Edge Communications', 'GENEPOINT LABS', 'Burlington Textiles Corp of America']],
    ["SELECT Name FROM Account WHERE Rating != null ORDER BY Rating DESC, Name DESC LIMIT 3", ['GenePoint', 'Express Logistics and Transport', 'Grand Hotels & Resorts Ltd']],
  ];
  for (const [soql, expected] of cases) {
    const r = await ctx.s.query(soql);
    assert.equal(r.status, 200, `${soql}: ${r.body}`);
    assert.deepEqual(names(r), expected, soql);
  }
});

test('queries the service refuses give its faults', async () => {
  const cases = [
    ['SELECT Name FORM Account', 'MALFORMED_QUERY'],
    ["SELECT Name FROM Account WHERE Name NOT LIKE 'x%'", 'MALFORMED_QUERY'],
    ["SELECT Name FROM Account WHERE Name = 'a' AND Phone = 'b' OR Site = 'c'", 'MALFORMED_QUERY'],
    ["SELECT Name FROM Account WHERE Name = 'a\\q'", 'MALFORMED_QUERY'],
    ['SELECT Name, name FROM Account', 'MALFORMED_QUERY'],
    ['SELECT Name FROM Everything__c WHERE Clock__c = 05:06:07', 'MALFORMED_QUERY'],
    ['SELECT Name FROM Everything__c WHERE Blob__c = 0x1F', 'MALFORMED_QUERY'],
    ['SELECT Nmae FROM Account', 'INVALID_FIELD'],
    ["SELECT Name FROM Account WHERE Description = 'x'", 'INVALID_FIELD'],
    ['SELECT Name FROM Account ORDER BY Description', 'INVALID_FIELD'],
    ['SELECT Name FROM Acount', 'INVALID_TYPE'],
    ['SELECT Id FROM AggregateResult', 'INVALID_TYPE'],
    ['SELECT Name FROM Account WHERE Name = 5', 'INVALID_QUERY_FILTER_OPERATOR'],
    ["SELECT Name FROM Account WHERE NumberOfEmployees = '5'", 'INVALID_QUERY_FILTER_OPERATOR'],
    ['SELECT Name FROM Opportunity WHERE IsWon = 1', 'INVALID_QUERY_FILTER_OPERATOR'],
    ["SELECT Name FROM Opportunity WHERE CloseDate = '2012-07-01'", 'INVALID_QUERY_FILTER_OPERATOR'],
    ['SELECT Name FROM Opportunity WHERE CloseDate = 2012-07-01T00:00:00Z', 'INVALID_QUERY_FILTER_OPERATOR'],
    ["SELECT Name FROM Account WHERE Id = '001xyz'", 'INVALID_QUERY_FILTER_OPERATOR'],
    ["SELECT Name FROM Account WHERE Id LIKE '001%'", 'INVALID_QUERY_FILTER_OPERATOR'],
    ["SELECT Name FROM Account WHERE NumberOfEmployees LIKE '1%'", 'INVALID_QUERY_FILTER_OPERATOR'],
  ];
  for (const [soql, code] of cases) {
    const r = await ctx.s.query(soql);
    assert.equal(r.status, 500, soql);
    assert.equal(c.faultOf(r).code, code, soql);
  }
  const r = await ctx.s.query('SELECT Nmae FROM Account');
  assert.match(c.faultOf(r).message, /^\nSELECT Nmae FROM Account\n {7}\^\nERROR at Row:1:Column:8\nNo such column 'Nmae' on entity 'Account'/);
});

test('a statement past 100,000 UTF-16 units is refused, as the service counts it', async () => {
  // Made of emoji (two units, one character each) up to `units` units: a
  // statement of 100,001 units holds about 50,000 characters.
  const head = "SELECT Name FROM Account WHERE Name = '";
  const statement = (units) => {
    const room = units - head.length - 1;
    return head + '\u{1F600}'.repeat(Math.floor(room / 2)) + 'a'.repeat(room % 2) + "'";
  };
  for (const [units, refused] of [[100000, false], [100001, true], [100002, true]]) {
    const soql = statement(units);
    assert.equal(soql.length, units);
    assert.ok([...soql].length < 50100);
    const r = await ctx.s.query(soql);
    assert.equal(r.status, refused ? 500 : 200, `${units} units`);
    if (refused) {
      assert.deepEqual(c.faultOf(r), { code: 'MALFORMED_QUERY', message: 'SOQL statements cannot be longer than 100,000 characters', type: 'sf:MalformedQueryFault' });
    } else {
      assert.equal(c.rows(r).records.length, 0);
    }
  }
});

test('records carry the type, the Id pair and nil elements in select-list order', async () => {
  const withId = c.rows(await ctx.s.query("SELECT Id, Name, Phone FROM Account WHERE Name = 'GENEPOINT LABS'"));
  assert.deepEqual(withId.records, [['Account', '001E000000ACC11IAH', '001E000000ACC11IAH', 'GENEPOINT LABS', null]]);
  const noId = c.rows(await ctx.s.query("SELECT Phone, Name FROM Account WHERE Name = 'GenePoint'"));
  assert.deepEqual(noId.records, [['Account', null, '(650) 867-3450', 'GenePoint']]);
  const r = await ctx.s.query("SELECT Count__c, Ratio__c, Price__c, Stamp__c, Clock__c, Day__c, Checkbox__c, Notes__c FROM Everything__c WHERE Name = 'Every value'");
  assert.match(r.body.toString(), /<records xsi:type="sf:sObject"><sf:type>Everything__c<\/sf:type><sf:Id xsi:nil="true"\/><sf:Count__c>42<\/sf:Count__c><sf:Ratio__c>3\.1416<\/sf:Ratio__c><sf:Price__c>1234\.5<\/sf:Price__c><sf:Stamp__c>2012-03-04T05:06:07\.890Z<\/sf:Stamp__c><sf:Clock__c>05:06:07\.000Z<\/sf:Clock__c><sf:Day__c>2012-03-04<\/sf:Day__c><sf:Checkbox__c>true<\/sf:Checkbox__c><sf:Notes__c>Line one\nLine two &amp; three &lt; four<\/sf:Notes__c><\/records>/);
  assert.match((await ctx.s.query("SELECT Amount FROM Opportunity WHERE Name = 'Grand Hotels Kitchen Generator'")).body.toString(), /<sf:Amount>1\.5E7<\/sf:Amount>/);
  const count = c.rows(await ctx.s.query('SELECT COUNT() FROM Contact'));
  assert.deepEqual([count.done, count.size, count.records.length], [true, 11, 0]);
});

test("LIKE's _ matches one UTF-16 unit, as the service's does", async () => {
  const ids = await ctx.inst.ctl('POST', '/records/Contact', [{ LastName: 'Unit xay' }, { LastName: 'Unit x\u{1F600}y' }]);
  const lastNames = async (pattern) => c.rows(await ctx.s.query(`SELECT LastName FROM Contact WHERE LastName LIKE '${pattern}' ORDER BY LastName`))
    .records.map((rec) => rec[2]);
  assert.deepEqual(await lastNames('Unit x_y'), ['Unit xay']);
  assert.deepEqual(await lastNames('Unit x__y'), ['Unit x\u{1F600}y']);
  assert.deepEqual(await lastNames('Unit x%y'), ['Unit xay', 'Unit x\u{1F600}y']);
  for (const id of ids) await ctx.s.call(`<ns1:delete><ns1:ids>${id}</ns1:ids></ns1:delete>`);
});

test('results page by the batch size and query locators run out or can be invalidated', async () => {
  const pages = [];
  let page = c.rows(await ctx.s.query("SELECT Name FROM Event_Log__c WHERE Source__c != 'nowhere'", 2000));
  for (;;) {
    pages.push([page.records.length, page.size, page.locator && page.locator.replace(/^.*-/, '')]);
    if (page.done) break;
    page = c.rows(await ctx.s.queryMore(page.locator, 2000));
  }
  assert.deepEqual(pages, [[2000, 4500, '2000'], [2000, 4500, '4000'], [500, 4500, null]]);
  assert.equal(page.records.at(-1)[2], 'EV-4500');
  const ids = await ctx.inst.ctl('POST', '/records/Contact', Array.from({ length: 450 }, (_, i) => ({ LastName: `Pager ${String(i).padStart(3, '0')}` })));
  assert.equal(ids.length, 450);
  const soql = "SELECT Id, LastName FROM Contact WHERE LastName LIKE 'Pager%' ORDER BY LastName";
  const first = c.rows(await ctx.s.query(soql, 200));
  assert.deepEqual([first.done, first.size, first.records.length], [false, 450, 200]);
  assert.match(first.locator, /^01g[A-Za-z0-9]{15}-200$/);
  const second = c.rows(await ctx.s.queryMore(first.locator, 2000));
  assert.deepEqual([second.done, second.locator, second.records.length], [true, null, 250]);
  assert.equal(second.records[0][3], 'Pager 200');
  // a batch size below the service's minimum of 200 is raised to it
  assert.equal(c.rows(await ctx.s.query(soql, 50)).records.length, 200);
  // once the last batch was read, the locator is gone
  const gone = await ctx.s.queryMore(first.locator);
  assert.equal(c.faultOf(gone).code, 'INVALID_QUERY_LOCATOR');
  const again = c.rows(await ctx.s.query(soql, 200));
  await ctx.inst.ctl('POST', '/locators/expire');
  const expired = await ctx.s.queryMore(again.locator);
  assert.equal(expired.status, 500);
  assert.deepEqual(c.faultOf(expired), { code: 'INVALID_QUERY_LOCATOR', message: 'invalid query locator', type: 'sf:InvalidQueryLocatorFault' });
  // a user keeps at most ten cursors open; the eleventh closes the oldest
  const locators = [];
  for (let i = 0; i < 11; i++) locators.push(c.rows(await ctx.s.query(soql, 200)).locator);
  assert.equal(c.faultOf(await ctx.s.queryMore(locators[0])).code, 'INVALID_QUERY_LOCATOR');
  assert.equal((await ctx.s.queryMore(locators[10])).status, 200);
  for (const id of ids) await ctx.s.call(`<ns1:delete><ns1:ids>${id}</ns1:ids></ns1:delete>`);
});

const dml = (r) => {
  const result = c.find(c.doc(r), 'Body', r.body.toString().match(/<(\w+)Response>/)[1] + 'Response', 'result');
  const errors = result.children.filter((e) => e.local === 'errors').map((e) => ({
    statusCode: c.find(e, 'statusCode').text, fields: e.children.filter((x) => x.local === 'fields').map((x) => x.text) }));
  return { success: c.find(result, 'success').text === 'true', id: c.find(result, 'id').text, errors };
};

test('create, update with fieldsToNull, and delete change the org as the service does', async () => {
  const created = dml(await ctx.s.call('<ns1:create><ns1:sObjects><ns1:type>Contact</ns1:type><LastName>Smith &amp; O&apos;Neil</LastName>' +
    '<FirstName>Ann</FirstName><Birthdate>1980-02-29</Birthdate><DoNotCall>true</DoNotCall><AccountId>001E000000ACC02</AccountId></ns1:sObjects></ns1:create>'));
  assert.equal(created.success, true);
  assert.match(created.id, /^003[A-Za-z0-9]{15}$/);
  let rec = await ctx.inst.ctl('GET', `/records/Contact/${created.id}`);
  assert.deepEqual([rec.LastName, rec.Name, rec.Birthdate, rec.DoNotCall, rec.AccountId, rec.OwnerId],
    ["Smith & O'Neil", "Ann Smith & O'Neil", '1980-02-29', 'true', '001E000000ACC02IAH', '005E000000EMU01IAH']);

  const updated = dml(await ctx.s.call(`<ns1:update><ns1:sObjects><ns1:type>Contact</ns1:type><ns1:fieldsToNull>Birthdate</ns1:fieldsToNull>` +
    `<ns1:fieldsToNull>DoNotCall</ns1:fieldsToNull><ns1:Id>${created.id}</ns1:Id><Title>Chief &lt;Everything&gt;</Title></ns1:sObjects></ns1:update>`));
  assert.deepEqual([updated.success, updated.id], [true, created.id]);
  rec = await ctx.inst.ctl('GET', `/records/Contact/${created.id}`);
  assert.deepEqual([rec.Birthdate, rec.DoNotCall, rec.Title, rec.LastName], [null, 'false', 'Chief <Everything>', "Smith & O'Neil"]);
  // an empty text is kept as no value
  await ctx.s.call(`<ns1:update><ns1:sObjects><ns1:type>Contact</ns1:type><ns1:Id>${created.id}</ns1:Id><Title></Title></ns1:sObjects></ns1:update>`);
  assert.equal((await ctx.inst.ctl('GET', `/records/Contact/${created.id}`)).Title, null);

  const deleted = dml(await ctx.s.call(`<ns1:delete><ns1:ids>${created.id}</ns1:ids></ns1:delete>`));
  assert.deepEqual([deleted.success, deleted.id], [true, created.id]);
  assert.equal(c.rows(await ctx.s.query(`SELECT Id FROM Contact WHERE Id = '${created.id}'`)).size, 0);
  const twice = dml(await ctx.s.call(`<ns1:delete><ns1:ids>${created.id}</ns1:ids></ns1:delete>`));
  assert.deepEqual(twice.errors, [{ statusCode: 'ENTITY_IS_DELETED', fields: [] }]);
  const changes = (await ctx.inst.ctl('GET', '/changes')).filter((x) => x.id === created.id).map((x) => x.kind);
  assert.deepEqual(changes, ['create', 'update', 'update', 'delete']);
});

// A fault breaks only the reply: the change it answers has been made, as
// when the service's reply is lost on the way back.
test('a create, update or delete whose reply is lost or stalled has been made', async () => {
  const lost = async (kind, call, body) => {
    await ctx.inst.ctl('POST', '/faults', { kind, call, stallMs: 200 });
    const conn = await c.Connection.open(Number(/:(\d+)\//.exec(ctx.s.serverUrl)[1]));
    const r = await conn.send(c.post(ctx.s.serverUrl, c.envelope(ctx.s.sessionId, body)));
    conn.close();
    assert.equal(r.complete, false, `${kind} ${call}`);
  };
  for (const kind of ['close-before-reply', 'close-mid-reply', 'stall']) {
    const before = (await ctx.inst.ctl('GET', '/changes')).length;
    await lost(kind, 'create', '<ns1:create><ns1:sObjects><ns1:type>Contact</ns1:type><LastName>Lost</LastName></ns1:sObjects></ns1:create>');
    const made = (await ctx.inst.ctl('GET', '/changes')).slice(before);
    assert.deepEqual(made.map((x) => x.kind), ['create'], kind);
    const id = made[0].id;
    assert.equal((await ctx.inst.ctl('GET', `/records/Contact/${id}`)).LastName, 'Lost');
    await lost(kind, 'update', `<ns1:update><ns1:sObjects><ns1:type>Contact</ns1:type><ns1:Id>${id}</ns1:Id><LastName>Changed</LastName></ns1:sObjects></ns1:update>`);
    assert.equal((await ctx.inst.ctl('GET', `/records/Contact/${id}`)).LastName, 'Changed', kind);
    await lost(kind, 'delete', `<ns1:delete><ns1:ids>${id}</ns1:ids></ns1:delete>`);
    assert.deepEqual((await ctx.inst.ctl('GET', '/changes')).slice(before).map((x) => x.kind), ['create', 'update', 'delete'], kind);
  }
});

test('refused changes answer success false with the statusCode and fields', async () => {
  const cases = [
    ['<ns1:create><ns1:sObjects><ns1:type>Contact</ns1:type><FirstName>No last name</FirstName></ns1:sObjects></ns1:create>', 'REQUIRED_FIELD_MISSING', ['LastName']],
    ['<ns1:create><ns1:sObjects><ns1:type>Opportunity</ns1:type><Name>x</Name></ns1:sObjects></ns1:create>', 'REQUIRED_FIELD_MISSING', ['StageName', 'CloseDate']],
    ['<ns1:create><ns1:sObjects><ns1:type>Account</ns1:type><Name>x</Name><CreatedDate>2012-01-01T00:00:00Z</CreatedDate></ns1:sObjects></ns1:create>', 'INVALID_FIELD_FOR_INSERT_UPDATE', ['CreatedDate']],
    ['<ns1:create><ns1:sObjects><ns1:type>Account</ns1:type><Name>x</Name><NumberOfEmployees>many</NumberOfEmployees></ns1:sObjects></ns1:create>', 'INVALID_TYPE_ON_FIELD_IN_RECORD', ['NumberOfEmployees']],
    ['<ns1:create><ns1:sObjects><ns1:type>Account</ns1:type><Name>x</Name><ParentId>003E000000CON01</ParentId></ns1:sObjects></ns1:create>', 'FIELD_INTEGRITY_EXCEPTION', ['ParentId']],
    [`<ns1:create><ns1:sObjects><ns1:type>Account</ns1:type><Name>${'n'.repeat(256)}</Name></ns1:sObjects></ns1:create>`, 'STRING_TOO_LONG', ['Name']],
    ['<ns1:create><ns1:sObjects><ns1:type>Everything__c</ns1:type><Name>x</Name><Pick__c>Purple</Pick__c></ns1:sObjects></ns1:create>', 'INVALID_OR_NULL_FOR_RESTRICTED_PICKLIST', ['Pick__c']],
    ['<ns1:update><ns1:sObjects><ns1:type>Account</ns1:type><ns1:Id>001xyz</ns1:Id><Name>x</Name></ns1:sObjects></ns1:update>', 'MALFORMED_ID', ['Id']],
    ['<ns1:update><ns1:sObjects><ns1:type>Account</ns1:type><ns1:Id>003E000000CON01</ns1:Id><Name>x</Name></ns1:sObjects></ns1:update>', 'MALFORMED_ID', ['Id']],
    ['<ns1:update><ns1:sObjects><ns1:type>Account</ns1:type><ns1:fieldsToNull>Name</ns1:fieldsToNull><ns1:Id>001E000000ACC01</ns1:Id></ns1:sObjects></ns1:update>', 'REQUIRED_FIELD_MISSING', ['Name']],
    ['<ns1:update><ns1:sObjects><ns1:type>Account</ns1:type><ns1:Id>001E000000ACC01</ns1:Id><LastActivityDate>2013-01-01</LastActivityDate></ns1:sObjects></ns1:update>', 'INVALID_FIELD_FOR_INSERT_UPDATE', ['LastActivityDate']],
    ['<ns1:delete><ns1:ids>not-an-id</ns1:ids></ns1:delete>', 'MALFORMED_ID', []],
    ['<ns1:delete><ns1:ids>001E0000009ZZZZ</ns1:ids></ns1:delete>', 'INVALID_CROSS_REFERENCE_KEY', []],
  ];
  for (const [body, statusCode, fields] of cases) {
    const r = await ctx.s.call(body);
    assert.equal(r.status, 200, body);
    const d = dml(r);
    assert.equal(d.success, false, body);
    assert.equal(d.id, '', body);
    assert.deepEqual(d.errors, [{ statusCode, fields }], body);
  }
  const unknownField = await ctx.s.call('<ns1:create><ns1:sObjects><ns1:type>Account</ns1:type><Name>x</Name><Bogus__c>1</Bogus__c></ns1:sObjects></ns1:create>');
  assert.equal(c.faultOf(unknownField).code, 'INVALID_FIELD');
  const unknownType = await ctx.s.call('<ns1:create><ns1:sObjects><ns1:type>Nope</ns1:type></ns1:sObjects></ns1:create>');
  assert.equal(c.faultOf(unknownType).code, 'INVALID_TYPE');
  assert.equal((await ctx.inst.ctl('GET', '/records/Account/001E000000ACC01')).Name, 'Burlington Textiles Corp of America');
});

test('replies parse with expat, the parser the driver reads them with', async () => {
  const { execFileSync } = require('child_process');
  const bodies = [
    (await loginReply(c.env.SFEMU_USER, c.env.SFEMU_PASSWORD + c.env.SFEMU_TOKEN)).body,
    (await loginReply('odd.user@example.com', 'wrong')).body,
    (await ctx.s.call('<ns1:describeGlobal></ns1:describeGlobal>')).body,
    (await ctx.s.call('<ns1:describeSObjects><ns1:sObjectType>Everything__c</ns1:sObjectType></ns1:describeSObjects>')).body,
    (await ctx.s.call('<ns1:describeSObjects><ns1:sObjectType>Account</ns1:sObjectType></ns1:describeSObjects>')).body,
    (await ctx.s.query('SELECT Id, Name, Text__c, Notes__c, Site__c, Place__c, Blob__c FROM Everything__c')).body,
    (await ctx.s.query('SELECT Name, Description FROM Account')).body,
    (await ctx.s.query('SELECT Nope FROM Account')).body,
  ];
  const check = 'import sys, xml.parsers.expat\n' +
    'data = sys.stdin.buffer.read()\n' +
    'for part in data.split(b"\\0"):\n' +
    '    xml.parsers.expat.ParserCreate().Parse(part, True)\n' +
    'print("ok")\n';
  const out = execFileSync('python3', ['-c', check], { input: Buffer.concat(bodies.flatMap((b, i) => (i ? [Buffer.from([0]), b] : [b]))) });
  assert.equal(out.toString().trim(), 'ok');
});

test('every call after login needs a live session', async () => {
  const other = await c.Session.login(ctx.inst);
  assert.equal((await other.query('SELECT Id FROM User')).status, 200);
  await ctx.inst.ctl('POST', '/sessions/expire', { sessionId: other.sessionId });
  const r = await other.query('SELECT Id FROM User');
  assert.equal(r.status, 500);
  assert.equal(c.faultOf(r).code, 'INVALID_SESSION_ID');
  assert.equal((await ctx.s.query('SELECT Id FROM User')).status, 200, 'other sessions live on');
  const none = await ctx.s.conn.send(c.post(ctx.s.serverUrl, c.envelope(null, '<ns1:describeGlobal></ns1:describeGlobal>').replace('\n\r', '')));
  assert.equal(c.faultOf(none).code, 'INVALID_SESSION_ID');
  other.close();
});
