// With a store, the app opens the real panel (the stand-in suite under uvicorn,
// started by the supervisor) in its window, and the tray switches between the
// panel and the client pages. Quitting stops the panel.
import test from 'node:test';
import assert from 'node:assert/strict';
import net from 'node:net';
import { freePort, freshHome, launch, quitFromTray, sleep, trayMenuUntil, writeConfig } from './app.mjs';

function accepts(port) {
  return new Promise((ok) => {
    const s = net.connect(port, '127.0.0.1', () => (s.destroy(), ok(true)));
    s.on('error', () => ok(false));
  });
}

test('with a store the panel opens in the window; the tray switches views and quit stops it', async () => {
  const panelPort = await freePort();
  const { home, data } = freshHome();
  writeConfig(data, { local: { name: 'Kiosco Centro', rubro: 'tienda', owner_email: 'duena@example.com' },
                      dashboard_port: panelPort });
  const app = await launch({ home, debugPort: await freePort(), env: { MV_DASH_PYTHON: '/usr/bin/python3' } });
  try {
    let page = await app.page();
    // The panel answers its health check, then the window shows it: signed out, its sign-in page.
    await page.waitFor(`location.href.startsWith('http://127.0.0.1:${panelPort}/login')`, 45000);
    await page.waitFor(`document.visibilityState === 'visible'`);
    assert.equal(await page.evaluate(`document.querySelectorAll('#mv-app-btn').length`), 0);
    assert.equal(await page.evaluate(`typeof window.mv`), 'undefined');

    await trayMenuUntil(page, 2, `location.href === 'mv://app/'`); // "Configuración y cámaras"
    await page.waitFor(`!!window.mv`);
    assert.equal(await page.evaluate(`window.mv.invoke('overview').then((o) => o.locked)`), true,
      'a store exists and nobody signed in: the client shows the sign-in card');
    assert.equal(await page.evaluate(`window.mv.invoke('scan_network').then(() => 'ok', (e) => e)`),
      'Tenés que ingresar con tu email y clave.');

    await trayMenuUntil(page, 1, `location.href.startsWith('http://127.0.0.1:${panelPort}/login')`); // "Abrir el panel"
    assert.ok(await accepts(panelPort));

    const end = await quitFromTray(app);
    assert.ok(end && end.code === 0, 'quit ends the app: ' + JSON.stringify(end));
    for (let i = 0; i < 50 && (await accepts(panelPort)); i++) await sleep(100);
    assert.equal(await accepts(panelPort), false, 'the panel stops with the app');
    page.close();
  } finally {
    await app.stop();
  }
});
