// One app per user, and ending on the system's request: launches at the same
// instant, a launch against a copy that cannot answer, the launch socket out of
// other users' reach, and SIGTERM/SIGINT/SIGHUP handled as the tray's quit item.
import test from 'node:test';
import assert from 'node:assert/strict';
import crypto from 'node:crypto';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import {
  alive, descendants, exitWithin, freePort, freshHome, launch, launchAgain, sleep, writeConfig,
} from './app.mjs';

const ROUNDS = 10;

test('two launches at the same instant leave exactly one running, every time', async () => {
  for (let round = 1; round <= ROUNDS; round++) {
    const { home } = freshHome();
    const pair = await Promise.all([
      launch({ home, args: ['--minimized'], debugPort: await freePort() }),
      launch({ home, args: ['--minimized'], debugPort: await freePort() }),
    ]);
    try {
      const first = await Promise.race(pair.map((app, i) => app.exited.then((end) => ({ i, end }))));
      assert.deepEqual(first.end, { code: 0, signal: null }, `round ${round}: the later launch hands over and ends`);
      const survivor = pair[1 - first.i];
      await sleep(1500);
      assert.equal(survivor.child.exitCode, null, `round ${round}: the first instance stays\n` + survivor.output());
      // The survivor still owns the launch socket: a third launch hands over too.
      const third = await launch({ home, args: ['--minimized'], debugPort: await freePort() });
      assert.deepEqual(await third.exited, { code: 0, signal: null }, `round ${round}: a third launch hands over`);
      survivor.child.kill('SIGTERM');
      assert.deepEqual(await survivor.exited, { code: 0, signal: null });
    } finally {
      for (const app of pair) await app.stop();
    }
  }
});

function accepts(port) {
  return new Promise((ok) => {
    const s = net.connect(port, '127.0.0.1', () => (s.destroy(), ok(true)));
    s.on('error', () => ok(false));
  });
}

for (const signal of ['SIGTERM', 'SIGINT', 'SIGHUP']) {
  test(`${signal} stops every service, leaves no child and exits 0`, async () => {
    const panelPort = await freePort();
    const { home, data } = freshHome();
    writeConfig(data, { local: { name: 'Kiosco Centro', rubro: 'tienda', owner_email: 'duena@example.com' },
                        dashboard_port: panelPort });
    const app = await launch({ home, args: ['--minimized'], debugPort: await freePort(),
                               env: { MV_DASH_PYTHON: '/usr/bin/python3' } });
    try {
      for (let i = 0; i < 300 && !(await accepts(panelPort)); i++) await sleep(100);
      assert.ok(await accepts(panelPort), 'the supervised panel is up\n' + app.output());
      const children = descendants(app.child.pid);
      assert.ok(children.length > 0);

      app.child.kill(signal);
      assert.deepEqual(await app.exited, { code: 0, signal: null }, app.output().slice(-1500));
      for (let i = 0; i < 30 && children.some(alive); i++) await sleep(100);
      assert.deepEqual(children.filter(alive), [], 'no process of the app outlives it');
      assert.equal(await accepts(panelPort), false, 'the panel stopped');
    } finally {
      await app.stop();
    }
  });
}

test('a launch while the running copy is stopped says so and never passes for a hand-over', async () => {
  const { home, data } = freshHome();
  const runtime = fs.mkdtempSync(path.join(os.tmpdir(), 'mv-run-'));
  const app = await launch({ home, args: ['--minimized'], debugPort: await freePort(),
                             env: { XDG_RUNTIME_DIR: runtime } });
  try {
    // Until it listens, a launch may take the instance itself and this copy
    // would be the one that hands over.
    await listening(app, path.join(runtime, socketName(data)));
    const first = await launchAgain(app);
    assert.equal(first.code, 0, 'a live copy takes the launch\n' + first.output + app.output());
    assert.equal(app.child.exitCode ?? app.child.signalCode, null,
      `the running copy ended after the hand-over (${first.ms} ms)\n` + app.output().slice(-3000));
    process.kill(app.child.pid, 'SIGSTOP');
    const second = await launchAgain(app);
    assert.notEqual(second.code, 0, 'a stopped copy opens nothing: the launch must not end as if it did');
    assert.notEqual(second.code, 'killed', 'the launch gives up by itself\n' + second.output);
    assert.match(second.output,
      /^error al iniciar MV Cuentra: otra copia de MV Cuentra \(proceso \d+\) está detenida: cerrala/m);
  } finally {
    try {
      process.kill(app.child.pid, 'SIGCONT');
    } catch {}
    await app.stop();
    fs.rmSync(runtime, { recursive: true, force: true });
  }
});

// The launch socket's file, by the name the app gives it for a data folder.
function socketName(data) {
  return 'com.mvdevs.morvask-' + crypto.createHash('sha256').update(data).digest('hex').slice(0, 16);
}

function isSocket(p) {
  try {
    return fs.lstatSync(p).isSocket();
  } catch {
    return false;
  }
}

// Waits up to 30 s for the app to listen at its launch socket.
async function listening(app, socket) {
  for (let i = 0; i < 300 && !isSocket(socket) && app.child.exitCode === null; i++) await sleep(100);
  assert.ok(isSocket(socket), `the app listens at ${socket}\n` + app.output());
}

// Where the socket goes for each kind of runtime folder the session may offer.
const PLACES = [
  { how: 'a private runtime folder', runtime: 'private', place: (runtime) => runtime },
  { how: 'no runtime folder', runtime: 'none', place: (_, data) => path.join(data, '.run') },
  { how: 'a runtime folder others may write to', runtime: 'open', place: (_, data) => path.join(data, '.run') },
];

for (const c of PLACES) {
  test(`with ${c.how}, a name taken in /tmp by someone else keeps nothing from starting`, async () => {
    const { home, data } = freshHome();
    let runtime = '';
    if (c.runtime !== 'none') {
      runtime = fs.mkdtempSync(path.join(os.tmpdir(), 'mv-run-'));
      if (c.runtime === 'open') fs.chmodSync(runtime, 0o777);
    }
    // The name the app once used in the shared temporary folder, taken first as
    // another user could (a folder, which not even root's clean-up would remove).
    const squatted = path.join(os.tmpdir(), socketName(data));
    fs.mkdirSync(squatted, { recursive: true });
    if (process.getuid() === 0) fs.chownSync(squatted, 65534, 65534);
    const app = await launch({ home, args: ['--minimized'], debugPort: await freePort(),
                               env: { XDG_RUNTIME_DIR: runtime } });
    try {
      const socket = path.join(c.place(runtime, data), socketName(data));
      await listening(app, socket);
      const folder = fs.statSync(path.dirname(socket));
      assert.equal(folder.mode & 0o777, 0o700, 'only this user may enter the socket\'s folder');
      assert.equal(folder.uid, process.getuid());
      const again = await launchAgain(app);
      assert.equal(again.code, 0, 'a later launch finds it and hands over\n' + again.output);
      assert.equal(app.child.exitCode, null, 'the first copy keeps running\n' + app.output());
      app.child.kill('SIGTERM');
      assert.deepEqual(await exitWithin(app, 10000), { code: 0, signal: null }, app.output().slice(-1500));
    } finally {
      await app.stop();
      fs.rmSync(squatted, { recursive: true, force: true });
      if (runtime) fs.rmSync(runtime, { recursive: true, force: true });
    }
  });
}
