// One app per user, and ending on the system's request: launches at the same
// instant, and SIGTERM/SIGINT handled as the tray's quit item.
import test from 'node:test';
import assert from 'node:assert/strict';
import net from 'node:net';
import { alive, descendants, freePort, freshHome, launch, sleep, writeConfig } from './app.mjs';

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

for (const signal of ['SIGTERM', 'SIGINT']) {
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
