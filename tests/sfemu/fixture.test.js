// The start and stop scripts themselves: what start.sh starts is ended by
// stop.sh, by a new start in the same folder, and on its own when the
// process that started it is gone, so a test run leaves nothing running.
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { execFileSync } = require('child_process');

const tools = path.join(__dirname, '..', '..', 'tools', 'sfemu');
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

function groups(state) {
  return fs.readFileSync(path.join(state, 'pids'), 'utf8').trim().split('\n').map((l) => Number(l.split(' ')[1]));
}

// A process group counts as running while one of its members is not a zombie.
// A member may end between pgrep and the read of its stat file, so the
// shell's answer is always taken as it stands (`true`), never as a failure.
function running(group) {
  const out = execFileSync('sh', ['-c', `for p in $(pgrep -g ${group}); do awk '{print $3}' /proc/$p/stat 2>/dev/null; done; true`]).toString();
  return out.split('\n').some((s) => s && s !== 'Z');
}

// Waits for the groups to end. The bound only keeps a fault from hanging the
// test; it is generous because a loaded machine can be slow to end them.
async function gone(list, ms = 120000) {
  const until = Date.now() + ms;
  while (Date.now() < until) {
    if (!list.some(running)) return true;
    await sleep(200);
  }
  return false;
}

test('stop.sh, a new start and the end of the starting process each end everything', { timeout: 280000 }, async () => {
  const state = fs.mkdtempSync(path.join(os.tmpdir(), 'sfemu-fixture-test-'));
  // the fixture's certificates serve here too, which spares making new ones
  const certs = process.env.SFEMU_ENV && path.join(path.dirname(process.env.SFEMU_ENV), 'certs');
  if (certs && fs.existsSync(certs)) fs.cpSync(certs, path.join(state, 'certs'), { recursive: true, verbatimSymlinks: true });
  try {
    // started by a shell that exits at once: the emulator notices and ends it all
    execFileSync('bash', ['-c', `"${tools}/start.sh" "${state}" >/dev/null`]);
    const first = groups(state);
    assert.equal(first.length, 3, 'the emulator and two proxies');
    assert.ok(await gone(first), 'ended with the process that started them');

    execFileSync(path.join(tools, 'start.sh'), [state, '--detach'], { stdio: 'ignore' });
    const second = groups(state);
    assert.ok(second.every(running));
    execFileSync(path.join(tools, 'start.sh'), [state, '--detach', '--no-proxy'], { stdio: 'ignore' });
    const third = groups(state);
    assert.ok(await gone(second), 'a new start ends what the last one left');
    assert.equal(third.length, 1);
    assert.ok(fs.existsSync(path.join(state, 'env')));

    // stop.sh returns once everything it stopped has gone
    execFileSync(path.join(tools, 'stop.sh'), [state]);
    assert.ok(!third.some(running));
    assert.ok(!fs.existsSync(path.join(state, 'env')));
  } finally {
    execFileSync(path.join(tools, 'stop.sh'), [state]);
    fs.rmSync(state, { recursive: true, force: true });
  }
});
