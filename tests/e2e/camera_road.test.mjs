// The road of one camera in the real app, driven only through the client's own
// buttons and fields (mouse clicks at their centre, typed text): a signed-in
// store adds a camera by hand against GStreamer's RTSP server with Digest
// authentication, sees its preview, saves it, watches its counting agent run,
// sends its control photo, switches it off and removes it. Screenshots of every
// step go to the artifacts. The road runs once against each panel suite: the
// app may count on nothing that only our stand-in does.
import test from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import readline from 'node:readline';
import { ARTIFACTS, ROOT, freePort, freshHome, launch, quitFromTray, run, sleep, trayMenuUntil, writeConfig } from './app.mjs';
import { click, clickUntil, setUpStore, type } from './mouse.mjs';
import { SUITES } from './suites.mjs';

const PASSWORD = 'p@ss: ñandú';
const ENCODED = 'p%40ss%3A%20%C3%B1and%C3%BA';
const PATH = '/Streaming/Channels/102'; // the first path tried without a brand hint

function rtspServer() {
  const child = spawn('/usr/bin/python3', [path.join(ROOT, 'tests/cameras/peers/gst_rtsp_server.py'), '--auth', 'digest',
    '--user', 'admin', '--password', PASSWORD, '--path', PATH, '--keyframe-every', '25'], { stdio: ['ignore', 'pipe', 'inherit'] });
  const port = new Promise((ok, bad) => {
    readline.createInterface({ input: child.stdout }).once('line', (l) => ok(Number(l)));
    child.once('exit', () => bad(new Error('the RTSP server ended')));
  });
  return { child, port };
}

// Live processes whose command line holds every given piece, with their command lines.
function processes(...pieces) {
  const found = [];
  for (const pid of fs.readdirSync('/proc').filter((n) => /^\d+$/.test(n))) {
    let cmd;
    try {
      cmd = fs.readFileSync(`/proc/${pid}/cmdline`, 'latin1');
      if (/\) Z /.test(fs.readFileSync(`/proc/${pid}/stat`, 'latin1'))) continue;
    } catch {
      continue;
    }
    if (pieces.every((p) => cmd.includes(p)))
      found.push({ pid: Number(pid), cmd: cmd.split('\0').join(' '), argv: cmd.split('\0').slice(0, -1) });
  }
  return found;
}

function parentOf(pid) {
  try {
    return Number(fs.readFileSync(`/proc/${pid}/stat`, 'latin1').split(') ')[1].split(' ')[1]);
  } catch {
    return 0; // already gone
  }
}

async function waitUntil(what, check, ms = 30000) {
  const until = Date.now() + ms;
  while (!check()) {
    if (Date.now() > until) throw new Error('timed out waiting for ' + what);
    await sleep(200);
  }
}

async function secret(username) {
  const { stdout } = await run('secret-tool', ['lookup', 'service', 'Morvask', 'username', username]);
  return stdout;
}

// The device token the maker's set-up leaves in the credential store, in the app's own record layout.
function storeDeviceToken(token) {
  execFileSync('secret-tool', ['store', '--label', 'MV Cuentra device token', 'xdg:schema', 'com.mvdevs.morvask.Credential',
    'service', 'Morvask', 'username', 'app:device-token'], { input: token });
}

// The maker's photo service on loopback: every photo it is sent lands in `folder`.
function photoService(folder) {
  const child = spawn('/usr/bin/python3', [path.join(ROOT, 'tests/fotos/peers/nube_fotos.py'), folder],
    { stdio: ['ignore', 'pipe', 'inherit'] });
  const port = new Promise((ok, bad) => {
    readline.createInterface({ input: child.stdout }).once('line', (l) => ok(Number(l)));
    child.once('exit', () => bad(new Error('the photo service ended')));
  });
  return { child, port, photo: (n) => {
    try {
      return JSON.parse(fs.readFileSync(path.join(folder, `foto-${n}.json`), 'utf8'));
    } catch {
      return null;
    }
  } };
}

for (const suite of SUITES) test(`one camera from "Agregar cámara" to its counting agent and back out, with ${suite.name}`, async () => {
  const server = rtspServer();
  const rtspPort = await server.port;
  const panelPort = await freePort();
  const { home, data } = freshHome();
  const photos = photoService(fs.mkdtempSync(path.join(home, 'nube-')));
  const token = 'tok-' + Math.random().toString(16).slice(2);
  storeDeviceToken(token);
  writeConfig(data, { dashboard_port: panelPort, ...suite.config });
  const tag = suite === SUITES[0] ? '' : `${SUITES.indexOf(suite) + 1}-`;
  const shot = (name) => page.screenshot(path.join(ARTIFACTS, `camera-road-${tag}${name}.png`));
  const output = path.join(data, 'hub-output');
  const app = await launch({ home, debugPort: await freePort(),
    env: { ...suite.env, MV_CLOUD_URL: `http://127.0.0.1:${await photos.port}` } });
  let page;
  try {
    // Signed in: the first-run set-up creates the store and opens the panel.
    page = await app.page();
    await setUpStore(page, panelPort, trayMenuUntil);
    await shot('1-signed-in');

    // "Agregar cámara" → "Cargala a mano" with the server's address and port.
    await click(page, '#add-camera');
    await page.waitFor(`document.getElementById('wiz-step-text').textContent === 'Paso 1 de 3'`);
    await clickUntil(page, '#manual-fold summary', `document.getElementById('manual-fold').open`);
    await type(page, '#manual-ip', '127.0.0.1');
    await type(page, '#manual-port', String(rtspPort));
    await shot('2-manual');
    await click(page, '#manual-use');
    await page.waitFor(`document.getElementById('wiz-step-text').textContent === 'Paso 2 de 3'`);

    // "Probar conexión" finds the stream with the typed password.
    await type(page, '#probe-pass', PASSWORD);
    await shot('3-credentials');
    await click(page, '#probe-btn');
    await page.waitFor(`document.getElementById('wiz-step-text').textContent === 'Paso 3 de 3'`, 60000);

    // Step 3 shows the still.
    await page.waitFor(`(() => { const i = document.getElementById('preview-img');
      return !i.hidden && i.src.startsWith('data:image/jpeg;base64,') && i.complete && i.naturalWidth === 640; })()`, 60000);
    await type(page, '#cam-name', 'Puerta');
    await shot('4-preview');

    // "Guardar cámara": the cameras screen lists it and, within a few refreshes,
    // its counting agent's badge.
    await click(page, '#save-btn');
    await page.waitFor(`!!document.querySelector('.cam-row[data-id="puerta"]')`, 30000);
    // No zone file of its own yet: it counts with its business type's template.
    await page.waitFor(`document.querySelector('.cam-row[data-id="puerta"] .mv-badge').textContent === 'Faltan las zonas'
      && document.getElementById('fig-counting-value').textContent === '1de 1'`, 20000);
    await shot('5-counting');
    // A child the agent is starting carries the agent's command line until its
    // own program is in place: only the outermost one is the agent.
    const agent = () => {
      const found = processes('morvask_hub', '--camera-id\0puerta', output);
      return found.filter((p) => !found.some((q) => q.pid === parentOf(p.pid)));
    };
    assert.equal(agent().length, 1, 'one counting agent for the camera');
    // The template it was handed is one the suite has.
    const args = agent()[0].argv;
    const config = args[args.indexOf('--config') + 1];
    assert.equal(config, path.join(suite.hub, 'configs', 'tienda.yaml'));
    assert.ok(fs.existsSync(config), config);
    assert.equal(args.at(-1), '--sin-zonas');
    assert.equal(await secret('puerta'), PASSWORD);
    assert.deepEqual(suite.panelCameras(data), ['puerta'], 'the panel got the camera list');

    // The password shows nowhere but in the agent's stream source (and its reader's).
    assert.equal(fs.readFileSync(path.join(data, 'config.json'), 'utf8').includes('ñandú'), false);
    const html = await page.evaluate(`document.documentElement.outerHTML`);
    assert.equal(html.includes('ñandú') || html.includes(ENCODED), false);
    const holders = processes(ENCODED);
    const agentPid = agent()[0].pid;
    for (const p of holders)
      assert.ok(p.pid === agentPid || parentOf(p.pid) === agentPid, 'password in the command line of ' + p.cmd);

    // The first round of control photos (90 s after the start) sends this camera's
    // still to the service, which lets the photos go on.
    await waitUntil('the control photo', () => photos.photo(1), 150000);
    const sent = photos.photo(1);
    assert.equal(sent.body.cam_id, 'puerta');
    assert.equal(sent.authorization, 'Bearer ' + token);
    assert.equal(sent.size[0], 1280);
    await waitUntil('the photo to be recorded', () => {
      const fotos = JSON.parse(fs.readFileSync(path.join(data, 'config.json'), 'utf8')).fotos;
      return Number.isInteger(fotos.ultimas?.puerta) && fotos.error === null && fotos.cortadas === null;
    });

    // Switched off: the badge says so and the agent ends.
    await click(page, '.cam-row[data-id="puerta"] .mv-switch');
    await page.waitFor(`document.querySelector('.cam-row[data-id="puerta"] .mv-badge').textContent === 'Apagada'`);
    await waitUntil('the agent to end', () => agent().length === 0);
    await shot('6-off');

    // On again, then removed through the dialog: the agent ends and the password entry goes.
    await click(page, '.cam-row[data-id="puerta"] .mv-switch');
    await waitUntil('the agent to start again', () => agent().length === 1);
    await click(page, '.cam-row[data-id="puerta"] [data-action="remove"]');
    await page.waitFor(`document.getElementById('dialog').open`);
    await shot('7-remove-dialog');
    await click(page, '#dialog-ok');
    await page.waitFor(`!document.querySelector('.cam-row[data-id="puerta"]')`);
    await waitUntil('the agent to end', () => agent().length === 0);
    assert.equal(await secret('puerta'), '');
    await shot('8-removed');
    page.close();
    assert.equal((await quitFromTray(app))?.code, 0);
  } catch (e) {
    // What the screen and the app said when it went wrong.
    await shot('failed').catch(() => {});
    e.message += '\nLo último que dijo la app:\n' + app.output().slice(-4000);
    throw e;
  } finally {
    await app.stop();
    server.child.kill('SIGKILL');
    photos.child.kill('SIGKILL');
    await run('secret-tool', ['clear', 'service', 'Morvask', 'username', 'app:device-token']);
  }
});
