// The owner hears that a camera stopped counting: the real app on Xvfb with a
// tray host (trayer), a store whose camera never answers, the check and the
// ten minutes shortened by their settings and the clock set to a daytime hour.
// The tray's message shows with the camera's name (screenshot of the whole
// screen), and a click on it brings the window to the cameras screen.
import test from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { ARTIFACTS, freePort, freshHome, launch, quitFromTray, run, sleep, trayMenuUntil, writeConfig } from './app.mjs';
import { click, setUpStore } from './mouse.mjs';
import net from 'node:net';

// A POSIX zone in which it is now midday, whatever the hour here.
function middayZone() {
  const n = (new Date().getUTCHours() - 12 + 24) % 24;
  const off = n > 12 ? n - 24 : n;
  return 'MVT' + (off >= 0 ? '+' : '') + off;
}

function closedPort() {
  return new Promise((ok) => {
    const s = net.createServer();
    s.listen(0, '127.0.0.1', () => {
      const { port } = s.address();
      s.close(() => ok(port));
    });
  });
}

// Visible top-level windows of a process, with their geometry.
async function windowsOf(pid) {
  const { stdout } = await run('xdotool', ['search', '--onlyvisible', '--pid', String(pid)]);
  const out = [];
  for (const id of String(stdout).split('\n').filter(Boolean)) {
    const g = await run('xdotool', ['getwindowgeometry', '--shell', id]);
    const v = Object.fromEntries(String(g.stdout).split('\n').filter(Boolean).map((l) => l.split('=')));
    out.push({ id, x: +v.X, y: +v.Y, w: +v.WIDTH, h: +v.HEIGHT });
  }
  return out;
}

test('a camera that stops counting is said beside the tray, and a click opens the cameras screen', async () => {
  const panelPort = await freePort();
  const { home, data } = freshHome();
  writeConfig(data, { dashboard_port: panelPort });
  const app = await launch({
    home, debugPort: await freePort(),
    env: { MV_DASH_PYTHON: '/usr/bin/python3', TZ: middayZone(), MV_NOTICE_CHECK_MS: '1000',
      MV_NOT_COUNTING_NOTICE_SECONDS: '8', MV_CAMERA_CHECK_MS: '2000' },
  });
  let page;
  try {
    page = await app.page();
    await setUpStore(page, panelPort, trayMenuUntil);
    // The camera under test: saved as the wizard saves it, at an address where nothing answers.
    const saved = await page.evaluate(`window.mv.invoke('save_camera', { cam: { name: 'Puerta', ip: '127.0.0.1',
      port: ${await closedPort()}, path: '/Streaming/Channels/102', user: 'admin', pass: 'x', brand: 'Hikvision',
      rubro: 'tienda' } }).then((c) => c.id)`);
    assert.equal(saved, 'puerta');
    // The owner is elsewhere in the app when it happens.
    await click(page, '[data-nav="phone"]');
    await page.waitFor(`!document.getElementById('view-phone').hidden`);

    // The message: a window of the app beside the tray, larger than the icon.
    let balloon = null;
    for (let i = 0; i < 60 && !balloon; i++) {
      balloon = (await windowsOf(app.child.pid)).find((w) => w.w > 120 && w.h > 40) || null;
      if (!balloon) await sleep(500);
    }
    assert.ok(balloon, 'no message beside the tray\n' + app.output());
    await sleep(600); // drawn
    await run('import', ['-window', 'root', path.join(ARTIFACTS, 'notice-linux.png')], process.env, 30000);

    await run('xdotool', ['mousemove', String(balloon.x + Math.floor(balloon.w / 2)), String(balloon.y + Math.floor(balloon.h / 2)),
      'click', '1']);
    await page.waitFor(`!document.getElementById('view-home').hidden && document.body.innerText.includes('Puerta')`, 15000);
    await page.screenshot(path.join(ARTIFACTS, 'notice-linux-cameras.png'));
    page.close();
    assert.equal((await quitFromTray(app))?.code, 0);
  } finally {
    await app.stop();
  }
});
