// The whole first run in the real app against the stand-in panel suite: set-up,
// signed-in panel, resume after a restart, and sign-out locking the next start.
import test from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { ARTIFACTS, fillSetupForm, freePort, freshHome, launch, quitFromTray, sleep, trayMenuUntil, writeConfig } from './app.mjs';

const env = { MV_DASH_PYTHON: '/usr/bin/python3' };

test('first run: set up the store, land signed in, resume after restart, sign out locks', async () => {
  const panelPort = await freePort();
  const { home, data } = freshHome();
  writeConfig(data, { dashboard_port: panelPort });
  const panelHome = `location.href === 'http://127.0.0.1:${panelPort}/panel/'`;

  let app = await launch({ home, debugPort: await freePort(), env });
  try {
    let page = await app.page();
    await page.waitFor(`document.body.innerText.includes('Bienvenido a MV Cuentra')`);
    await fillSetupForm(page);
    // Provisioned, signed in, and the panel opens in the same window already signed in.
    await page.waitFor(`${panelHome} && document.body.innerText.includes('Sesión iniciada: Ana Pérez (ana@example.com)')`, 60000);
    await page.waitFor(`document.visibilityState === 'visible'`);
    await page.screenshot(path.join(ARTIFACTS, 'first-run-panel.png'));

    // Back to the client: "Cámaras" with the empty-registry box.
    await trayMenuUntil(page, 2, `location.href === 'mv://app/' && !!window.mv`);
    await page.waitFor(`document.body.innerText.includes('Conectemos las cámaras de Kiosco Centro')`);
    assert.equal(await page.evaluate(`window.mv.invoke('overview').then((o) => o.locked)`), false);
    page.close();
    assert.equal((await quitFromTray(app))?.code, 0);

    // A new start resumes the session without the password.
    app = await launch({ home, debugPort: await freePort(), env });
    page = await app.page();
    await page.waitFor(`${panelHome} && document.body.innerText.includes('Sesión iniciada')`, 60000);
    await trayMenuUntil(page, 2, `location.href === 'mv://app/' && !!window.mv`);
    await page.waitFor(`window.mv.invoke('overview').then((o) => o.locked === false)`);
    await page.waitFor(`document.body.innerText.includes('Conectemos las cámaras de Kiosco Centro')`);

    // Sign out from the client; the next start is locked.
    await page.evaluate(`document.getElementById('logout').click()`);
    await page.waitFor(`window.mv.invoke('overview').then((o) => o.locked === true)`);
    page.close();
    assert.equal((await quitFromTray(app))?.code, 0);

    app = await launch({ home, debugPort: await freePort(), env });
    page = await app.page();
    await page.waitFor(`location.href.startsWith('http://127.0.0.1:${panelPort}/')`, 60000);
    await trayMenuUntil(page, 2, `location.href === 'mv://app/' && !!window.mv`);
    await sleep(1000); // the client's own resume attempt has run by now
    assert.equal(await page.evaluate(`window.mv.invoke('overview').then((o) => o.locked)`), true);
    assert.equal(await page.evaluate(`window.mv.invoke('scan_network').then(() => 'ok', (e) => e)`),
      'Tenés que ingresar con tu email y clave.');
    page.close();
  } finally {
    await app.stop();
  }
});
