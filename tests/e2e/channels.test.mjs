// A 16-channel recorder (GStreamer's RTSP server, sixteen mounts on one port,
// Digest) added in one pass through the real app: the channel found by the
// probe, the warning before the channel search, sixteen channels each with a
// still, all saved as "Grabadora 1" … "Grabadora 16" with one password entry
// each. Then "Copiar diagnóstico" on the cameras screen: the text reaches the
// clipboard and shows, without the recorder's password. Screenshots go to the
// artifacts.
import test from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import readline from 'node:readline';
import { ARTIFACTS, ROOT, freePort, freshHome, launch, quitFromTray, run, trayMenuUntil, writeConfig } from './app.mjs';
import { click, clickUntil, setUpStore, type } from './mouse.mjs';

const PASSWORD = 'Grab@dora 16';
const CHANNELS = 16;

function recorder() {
  const args = [path.join(ROOT, 'tests/cameras/peers/gst_rtsp_server.py'), '--auth', 'digest', '--user', 'admin',
    '--password', PASSWORD, '--keyframe-every', '25'];
  for (let ch = 1; ch <= CHANNELS; ch++) args.push('--path', `/Streaming/Channels/${ch}02`);
  const child = spawn('/usr/bin/python3', args, { stdio: ['ignore', 'pipe', 'inherit'] });
  const port = new Promise((ok, bad) => {
    readline.createInterface({ input: child.stdout }).once('line', (l) => ok(Number(l)));
    child.once('exit', () => bad(new Error('the RTSP server ended')));
  });
  return { child, port };
}

test('a 16-channel recorder listed with a still per channel and saved in one pass', async () => {
  const server = recorder();
  const rtspPort = await server.port;
  const panelPort = await freePort();
  const { home, data } = freshHome();
  writeConfig(data, { dashboard_port: panelPort });
  const app = await launch({ home, debugPort: await freePort(), env: { MV_DASH_PYTHON: '/usr/bin/python3' } });
  let page;
  const shot = (name) => page.screenshot(path.join(ARTIFACTS, `channels-${name}.png`));
  try {
    page = await app.page();
    await setUpStore(page, panelPort, trayMenuUntil);

    await click(page, '#add-camera');
    await page.waitFor(`document.getElementById('wiz-step-text').textContent === 'Paso 1 de 3'`);
    await clickUntil(page, '#manual-fold summary', `document.getElementById('manual-fold').open`);
    await type(page, '#manual-ip', '127.0.0.1');
    await type(page, '#manual-port', String(rtspPort));
    await click(page, '#manual-use');
    await page.waitFor(`document.getElementById('wiz-step-text').textContent === 'Paso 2 de 3'`);
    await type(page, '#probe-pass', PASSWORD);
    await click(page, '#probe-btn');
    await page.waitFor(`document.getElementById('wiz-step-text').textContent === 'Paso 3 de 3'`, 60000);
    await page.waitFor(`!document.getElementById('channels').hidden`);
    await type(page, '#cam-name', 'Grabadora');
    await shot('1-offer');

    // The warning comes before any request.
    await click(page, '#channels-btn');
    await page.waitFor(`document.getElementById('dialog').open`);
    assert.match(await page.evaluate(`document.getElementById('dialog-text').textContent`),
      /Muchas claves equivocadas pueden bloquear una grabadora/);
    await shot('2-warning');
    await click(page, '#dialog-ok');
    await page.waitFor(`document.querySelectorAll('#channels-grid .channel-tile').length === ${CHANNELS}`, 90000);
    assert.equal(await page.evaluate(`document.getElementById('channels-msg').textContent`), 'Encontramos 16 canales.');
    // A still for each channel.
    await page.waitFor(`[...document.querySelectorAll('#channels-grid .channel-tile__still img')]
      .filter((i) => i.complete && i.naturalWidth === 640).length === ${CHANNELS}`, 180000);
    await page.evaluate(`document.getElementById('channels-msg').scrollIntoView({ block: 'start' })`);
    await shot('3-channels');
    assert.equal(await page.evaluate(`document.getElementById('channels-save').textContent`), 'Guardar 16 canales');

    await click(page, '#channels-save');
    await page.waitFor(`document.querySelectorAll('.cam-row').length === ${CHANNELS}`, 60000);
    await shot('4-saved');
    const config = JSON.parse(fs.readFileSync(path.join(data, 'config.json'), 'utf8'));
    assert.deepEqual(config.cameras.map((c) => c.name), Array.from({ length: CHANNELS }, (_, i) => `Grabadora ${i + 1}`));
    assert.deepEqual(config.cameras.map((c) => c.path), Array.from({ length: CHANNELS }, (_, i) => `/Streaming/Channels/${i + 1}02`));
    for (const c of config.cameras) {
      assert.equal(c.ip, '127.0.0.1');
      assert.equal(c.port, rtspPort);
      assert.equal(c.user, 'admin');
      const { stdout } = await run('secret-tool', ['lookup', 'service', 'Morvask', 'username', c.id]);
      assert.equal(stdout, PASSWORD, c.id);
    }

    // "Copiar diagnóstico": on the clipboard and on screen, the password masked.
    await click(page, '#copy-diagnosis');
    await page.waitFor(`document.getElementById('diagnosis-dialog').open`, 30000);
    const text = await page.evaluate(`document.getElementById('diagnosis-text').value`);
    assert.match(text, /^Diagnóstico de MV Cuentra\nVersión: /);
    assert.match(text, /- Grabadora 16 \[grabadora-16\]/);
    assert.equal(text.includes('Grab@dora') || text.includes('Grab%40dora'), false, text);
    await shot('5-diagnosis');
    const clip = await run('xclip', ['-o', '-selection', 'clipboard']);
    assert.equal(clip.stdout.trim(), text.trim());
    fs.writeFileSync(path.join(ARTIFACTS, 'channels-diagnosis.txt'), text);
    await click(page, '#diagnosis-close');
    page.close();
    assert.equal((await quitFromTray(app))?.code, 0);
  } finally {
    await app.stop();
    server.child.kill('SIGKILL');
  }
});
