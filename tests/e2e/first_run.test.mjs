// The whole first run in the real app against the stand-in panel suite: set-up,
// signed-in panel, resume after a restart, and sign-out locking the next start;
// and a set-up while another program holds the panel's port.
import test from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import net from 'node:net';
import { spawn } from 'node:child_process';
import { ARTIFACTS, alive, fillSetupForm, freePort, freshHome, launch, quitFromTray, sleep, trayMenuUntil, windowProcess, writeConfig } from './app.mjs';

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

test('a kill -9 right after the first sign-in keeps the session', async () => {
  const panelPort = await freePort();
  const { home, data } = freshHome();
  writeConfig(data, { dashboard_port: panelPort });
  const panelHome = `location.href === 'http://127.0.0.1:${panelPort}/panel/'`;

  let app = await launch({ home, debugPort: await freePort(), env });
  try {
    let page = await app.page();
    await page.waitFor(`document.body.innerText.includes('Bienvenido a MV Cuentra')`);
    await fillSetupForm(page);
    await page.waitFor(`${panelHome} && document.body.innerText.includes('Sesión iniciada')`, 60000);
    // Signed in a moment ago: the app dies before the web engine writes its cookies.
    page.close();
    const window = windowProcess(app);
    app.child.kill('SIGKILL');
    await app.exited;
    for (let i = 0; window && alive(window); i++) {
      assert.ok(i < 100, 'the window process outlived the killed app by 10 s');
      await sleep(100);
    }

    app = await launch({ home, debugPort: await freePort(), env });
    page = await app.page();
    // The panel's page, signed in or its sign-in form.
    await page.waitFor(`location.href.startsWith('http://127.0.0.1:${panelPort}/') && document.readyState === 'complete'` +
      ` && /Sesión iniciada|Ingresá al panel/.test(document.body.innerText)`, 60000);
    const panelText = await page.evaluate(`document.body.innerText`);
    assert.ok(panelText.includes('Sesión iniciada'), 'the panel opened signed out after the restart:\n' + panelText);
    await trayMenuUntil(page, 2, `location.href === 'mv://app/' && !!window.mv`);
    await page.waitFor(`window.mv.invoke('overview').then((o) => o.locked === false)`, 10000);
    page.close();
  } finally {
    await app.stop();
  }
});

test('set-up with another program on the panel\'s port: it is never shown, the port is named, ours starts once it is free', async () => {
  const panelPort = await freePort();
  // Another copy's panel: it answers the health check and has a sign-in page of its own.
  const other = spawn('/usr/bin/python3', ['-c', `
import http.server as h
class H(h.BaseHTTPRequestHandler):
    def do_GET(s):
        body = b'{"ok":true}' if s.path == '/api/health' else b'<html><body>Ingresar a OTRO LOCAL</body></html>'
        s.send_response(200); s.end_headers(); s.wfile.write(body)
    def log_message(s, *a): pass
h.HTTPServer(('127.0.0.1', ${panelPort}), H).serve_forever()`], { stdio: 'ignore' });
  const { home, data } = freshHome();
  writeConfig(data, { dashboard_port: panelPort });
  const app = await launch({ home, debugPort: await freePort(), env });
  try {
    for (let i = 0; i < 50; i++) {
      if (await new Promise((ok) => { const s = net.connect(panelPort, '127.0.0.1', () => { s.end(); ok(true); }); s.on('error', () => ok(false)); })) break;
      await sleep(100);
    }
    const page = await app.page();
    await page.waitFor(`document.body.innerText.includes('Bienvenido a MV Cuentra')`);
    await fillSetupForm(page);
    const taken = `Otro programa ya usa el puerto ${panelPort} del panel.`;
    const advice = 'Cerrá ese programa (o la otra copia de MV Cuentra) o reiniciá la PC.';
    await page.waitFor(`[...document.querySelectorAll('.mv-toast')].some((t) => t.textContent.includes('El panel no arrancó. ') &&
      t.textContent.includes(${JSON.stringify(taken)}) && t.textContent.includes(${JSON.stringify(advice)}))`, 60000);
    await page.waitFor(`document.getElementById('fig-panel-value').textContent === 'Puerto ocupado'`, 20000);
    assert.equal(await page.evaluate('location.href'), 'mv://app/');
    assert.match(await page.evaluate(`document.getElementById('alert-text').textContent`), new RegExp(`ya usa el puerto ${panelPort}\\.`));
    assert.doesNotMatch(await page.evaluate('document.body.innerText'), /OTRO LOCAL/);
    await page.screenshot(path.join(ARTIFACTS, 'first-run-port-taken.png'));

    // The other program goes: our panel starts by itself and the figure says so.
    other.kill('SIGKILL');
    await page.waitFor(`window.mv.invoke('overview').then((o) => o.status['svc:dashboard'].running === true && !o.status['svc:dashboard'].waiting)`, 30000);
    await page.waitFor(`document.getElementById('fig-panel-value').textContent === 'En línea'`, 20000);
    page.close();
  } finally {
    other.kill('SIGKILL');
    await app.stop();
  }
});
