// The window process (and with it the web engine) starts when the window is
// first wanted and ends after the window has stayed hidden for the release
// delay; the next show returns to the same view with the session, cookies and
// geometry intact.
import test from 'node:test';
import assert from 'node:assert/strict';
import {
  engineAtRest, fillSetupForm, freePort, freshHome, launch, quitFromTray, run, sleep, trayClick, trayMenuUntil,
  windowId, windowProcess, writeConfig,
} from './app.mjs';

const RELEASE_SECONDS = 3;

test('released after hiding, back at the same view with session, cookies and geometry', async () => {
  const panelPort = await freePort();
  const { home, data } = freshHome();
  writeConfig(data, { dashboard_port: panelPort });
  const panelHome = `location.href === 'http://127.0.0.1:${panelPort}/panel/'`;
  const signedIn = `document.body.innerText.includes('Sesión iniciada: Ana Pérez (ana@example.com)')`;
  const app = await launch({ home, debugPort: await freePort(),
                             env: { MV_DASH_PYTHON: '/usr/bin/python3', MV_WINDOW_RELEASE_SECONDS: String(RELEASE_SECONDS) } });
  try {
    let page = await app.page();
    await page.waitFor(`document.body.innerText.includes('Bienvenido a MV Cuentra')`);
    await fillSetupForm(page);
    await page.waitFor(`${panelHome} && ${signedIn} && document.visibilityState === 'visible'`, 60000);

    const id = await windowId('MV Cuentra');
    await run('xdotool', ['windowsize', id, '900', '640']);
    await sleep(500);
    page.close();
    await run('wmctrl', ['-i', '-c', id]);

    // Hidden past the delay: no page, no window process, no engine process left.
    let rest;
    for (let i = 0; i < (RELEASE_SECONDS + 10) * 5; i++) {
      await sleep(200);
      rest = await engineAtRest(app);
      if (rest.pages === 0 && rest.processes === 0) break;
    }
    assert.deepEqual(rest, { pages: 0, processes: 0, renderers: 0 }, 'the window and the web engine are released');
    assert.equal(app.child.exitCode, null);

    // The tray brings it back: the panel, still signed in, same size.
    await trayClick(1);
    page = await app.page();
    await page.waitFor(`${panelHome} && ${signedIn} && document.visibilityState === 'visible'`, 30000);
    const { cookies } = await page.send('Network.getCookies', { urls: [`http://127.0.0.1:${panelPort}/`] });
    assert.ok(cookies.some((c) => c.name === 'mv_session'), 'the session cookie is still there');
    const { stdout } = await run('xdotool', ['getwindowgeometry', await windowId('MV Cuentra')]);
    assert.match(stdout, /Geometry: 900x640/);

    await trayMenuUntil(page, 2, `location.href === 'mv://app/' && !!window.mv`);
    assert.equal(await page.evaluate(`window.mv.invoke('overview').then((o) => o.locked)`), false);
    page.close();
    assert.equal((await quitFromTray(app))?.code, 0);
  } finally {
    await app.stop();
  }
});

test('a window process that dies while shown comes back at the same view', async () => {
  const { home, data } = freshHome();
  writeConfig(data, {});
  const app = await launch({ home, debugPort: await freePort() });
  try {
    let page = await app.page();
    await page.waitFor(`document.body.innerText.includes('Bienvenido a MV Cuentra') && document.visibilityState === 'visible'`);
    page.close();
    const first = windowProcess(app);
    assert.ok(first, 'the window has a process of its own');
    await sleep(5500); // past the age below which a dead window is left closed
    process.kill(first, 'SIGKILL');

    for (let i = 0; i < 100 && !(windowProcess(app) && windowProcess(app) !== first); i++) await sleep(100);
    assert.notEqual(windowProcess(app) ?? first, first, 'another window process started');
    page = await app.page();
    await page.waitFor(`document.body.innerText.includes('Bienvenido a MV Cuentra') && document.visibilityState === 'visible'`, 30000);
    assert.equal(app.child.exitCode, null, 'the app itself lives on');
    page.close();
    assert.equal((await quitFromTray(app))?.code, 0);
  } finally {
    await app.stop();
  }
});
