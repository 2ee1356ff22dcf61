// The real app with the panel suite that keeps only its promises (a counting
// agent that prints nothing and keeps running): a saved camera reads as counting
// (waiting for its zones) within 20 s; its RTSP server stopped, the app's own
// check shows it not answering, with the plain line of the failure; the server
// back on its port, it counts again. The check's period is shortened
// (MV_CAMERA_CHECK_MS) so the test does not wait out real minutes.
import test from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import path from 'node:path';
import readline from 'node:readline';
import { ARTIFACTS, ROOT, fillSetupForm, freePort, freshHome, launch, quitFromTray, run, trayMenuUntil, writeConfig } from './app.mjs';
import { SUITES } from './suites.mjs';

// A manual run can take the app's real period: MV_E2E_CAMERA_CHECK_MS=60000.
const PERIOD_MS = Number(process.env.MV_E2E_CAMERA_CHECK_MS || 3000);

function rtspServer(port = 0) {
  const child = spawn('/usr/bin/python3', [path.join(ROOT, 'tests/cameras/peers/gst_rtsp_server.py'), '--auth', 'digest',
    '--user', 'admin', '--password', 'Clave-2024', '--path', '/stream1', '--port', String(port)],
  { stdio: ['ignore', 'pipe', 'inherit'] });
  const ready = new Promise((ok, bad) => {
    readline.createInterface({ input: child.stdout }).once('line', (l) => ok(Number(l)));
    child.once('exit', () => bad(new Error('the RTSP server ended')));
  });
  return { child, ready };
}

const badge = `document.querySelector('.cam-row[data-id="puerta"] .mv-badge')?.textContent`;
const figure = `document.getElementById('fig-counting-value').textContent`;

test('with the contract-only suite, a camera counts by its running agent and stops counting while its camera does not answer', async () => {
  const suite = SUITES.find((s) => s.name === 'the contract-only suite');
  let server = rtspServer();
  const rtspPort = await server.ready;
  const panelPort = await freePort();
  const { home, data } = freshHome();
  writeConfig(data, { dashboard_port: panelPort, ...suite.config });
  const app = await launch({ home, debugPort: await freePort(), env: { ...suite.env, MV_CAMERA_CHECK_MS: String(PERIOD_MS) } });
  const shot = (name) => page.screenshot(path.join(ARTIFACTS, `camera-check-${name}.png`));
  let page;
  try {
    page = await app.page();
    await page.waitFor(`document.body.innerText.includes('Bienvenido a MV Cuentra')`, 60000);
    await fillSetupForm(page);
    await page.waitFor(`location.href === 'http://127.0.0.1:${panelPort}/panel/'`, 90000);
    await trayMenuUntil(page, 2, `location.href === 'mv://app/' && !!window.mv`);
    const saved = await page.evaluate(`window.mv.invoke('save_camera', { cam: { name: 'Puerta', ip: '127.0.0.1',
      port: ${rtspPort}, path: '/stream1', user: 'admin', pass: 'Clave-2024', brand: null, rubro: 'tienda' } })
      .then((c) => c.id, (e) => 'error: ' + e)`);
    assert.equal(saved, 'puerta');
    const savedAt = Date.now();
    await page.waitFor(`${badge} === 'Faltan las zonas' && ${figure} === '1de 1'`, 20000);
    const countedAfter = Date.now() - savedAt;
    assert.ok(countedAfter < 20000, `counted after ${countedAfter} ms`);
    // The agent has said nothing at all: the badge stands on the contract alone.
    const logged = await page.evaluate(`window.mv.invoke('overview').then((o) => o.status['cam:puerta'].log)`);
    assert.ok(!logged.some((l) => l.startsWith('Contando')), JSON.stringify(logged));
    await shot('1-counting');

    server.child.kill('SIGKILL');
    const stoppedAt = Date.now();
    await page.waitFor(`${badge} === 'No responde' && ${figure} === '0de 1'`, PERIOD_MS * 3 + 20000);
    const noticedAfter = Date.now() - stoppedAt;
    const why = await page.evaluate(`document.querySelector('.cam-row[data-id="puerta"] .cam-row__problem').textContent`);
    assert.match(why, /^No se pudo conectar: .+\nEn esa dirección hay un equipo, pero no atiende video en el puerto \d+\./);
    assert.ok(!why.includes('Detalle técnico'), why);
    assert.equal(await page.evaluate(`document.getElementById('alert-strip').hidden`), false);
    const ov = await page.evaluate(`window.mv.invoke('overview')`);
    assert.equal(ov.status['cam:puerta'].running, true, 'the agent still runs');
    assert.equal(ov.status['cam:puerta'].counting, false);
    assert.equal(ov.status['cam:puerta'].check.answers, false);
    await shot('2-not-answering');

    server = rtspServer(rtspPort);
    assert.equal(await server.ready, rtspPort);
    const backAt = Date.now();
    await page.waitFor(`${badge} === 'Faltan las zonas' && ${figure} === '1de 1'`, PERIOD_MS * 3 + 20000);
    const recoveredAfter = Date.now() - backAt;
    assert.equal(await page.evaluate(`document.querySelector('.cam-row[data-id="puerta"] .cam-row__problem').hidden`), true);
    await shot('3-counting-again');
    console.log(`counted ${countedAfter} ms after the save; not answering shown ${noticedAfter} ms after the server stopped; ` +
      `counting again ${recoveredAfter} ms after it was back (period ${PERIOD_MS} ms)`);
    page.close();
    assert.equal((await quitFromTray(app))?.code, 0);
  } finally {
    await app.stop();
    server.child.kill('SIGKILL');
    await run('secret-tool', ['clear', 'service', 'Morvask', 'username', 'puerta']);
  }
});
