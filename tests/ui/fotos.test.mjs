// The cameras screen's control-photo line on the sample back end: shown with
// the window's last day while the three days run, absent while the photos wait
// for a first camera, and there as soon as that camera is saved.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import * as h from './helpers.mjs';

let env;
before(async () => { env = await h.setup(); });
after(async () => { await env.close(); });

const WINDOW = 259200;

// "Fotos de configuración: hasta el " + day/month of the end, in the page's own time zone.
async function lineFor(page, hastaSeconds) {
  const zone = await page.evaluate(() => Intl.DateTimeFormat().resolvedOptions().timeZone);
  const parts = new Intl.DateTimeFormat('en-US', { timeZone: zone, day: 'numeric', month: 'numeric' })
    .formatToParts(new Date(hastaSeconds * 1000));
  const get = (type) => parts.find((p) => p.type === type).value;
  return `Fotos de configuración: hasta el ${get('day')}/${get('month')}.`;
}

const now = () => Math.floor(Date.now() / 1000);

test('while the window is open the line names its last day; locked, nothing is drawn', async () => {
  const page = await h.openPage(env, { query: '' });
  const opened = now() - 20 * 3600; // the sample store opened its window 20 hours ago
  await h.waitView(page, 'home');
  await h.waitText(page, '#fotos-line', await lineFor(page, opened + WINDOW));
  assert.equal(await page.isVisible('#fotos-line .mv-icon'), true);
  assert.deepEqual(await h.problems(page), []);
  await h.closePage(page);

  const locked = await h.openPage(env, { query: 'bloqueada' });
  await h.waitView(locked, 'login');
  assert.equal(await locked.isVisible('#fotos-line'), false);
  assert.equal(await h.text(locked, '#fotos-line'), '');
  await h.closePage(locked);
});

test('accepted with no camera: no line until the first camera opens the window', async () => {
  const page = await h.openPage(env, { query: 'vacio', refreshMs: 200 });
  await h.waitView(page, 'home');
  await h.waitText(page, '.empty__title', 'Conectemos las cámaras de Almacén La Esquina');
  await h.waitOverviews(page, await h.overviewCount(page)); // a fresh answer drawn
  assert.equal(await page.isVisible('#fotos-line'), false);

  await page.click('#add-camera');
  await h.waitView(page, 'wizard');
  await page.waitForSelector('[data-stream]');
  await page.click('[data-stream="0"]');
  await h.waitText(page, '#wiz-step-text', 'Paso 3 de 3');
  const t0 = now();
  await page.click('#save-btn');
  await h.waitView(page, 'home');
  await page.waitForSelector('.cam-row');
  const t1 = now();
  await page.waitForSelector('#fotos-line', { state: 'visible' });
  const wanted = new Set([await lineFor(page, t0 + WINDOW), await lineFor(page, t1 + WINDOW)]);
  assert.ok(wanted.has(await h.text(page, '#fotos-line')), await h.text(page, '#fotos-line'));
  await h.shot(page, 'fotos-line');
  assert.deepEqual(await h.problems(page), []);
  await h.closePage(page);
});

test('a photo that did not go out: the line says why in the core\'s words and that it retries alone', async () => {
  const hasta = Math.floor(new Date(2025, 2, 7, 15, 30).getTime() / 1000); // 7 March, local time
  const cameras = [h.camera('p', { name: 'Puerta' })];
  const withError = (error) => h.overview({ cameras, fotos: { activa: true, hasta, desde: hasta - WINDOW, error } });
  const page = await h.openPage(env, { fake: { overview: withError(null) } });
  await h.waitView(page, 'home');
  const rows = [
    { error: null, line: 'Fotos de configuración: hasta el 7/3.' },
    { error: 'Puerta: La cámara tardó demasiado en mandar imagen.',
      line: 'Fotos de configuración: hasta el 7/3. La última no salió (Puerta: La cámara tardó demasiado en mandar imagen). Se vuelve a intentar sola.' },
    { error: 'El servicio de fotos no aceptó la foto: <token vencido>',
      line: 'Fotos de configuración: hasta el 7/3. La última no salió (El servicio de fotos no aceptó la foto: <token vencido>). Se vuelve a intentar sola.' },
    { error: '   ', line: 'Fotos de configuración: hasta el 7/3.' }
  ];
  for (const r of rows) {
    await h.pushOverview(page, withError(r.error));
    await h.waitText(page, '#fotos-line', r.line);
  }
  assert.equal(await page.$$eval('#fotos-line b, #fotos-line token', (els) => els.length), 0);
  await h.pushOverview(page, withError('Puerta: La cámara tardó demasiado en mandar imagen.'));
  await h.shot(page, 'fotos-line-error');
  assert.deepEqual(await h.problems(page), []);
  await h.closePage(page);
});
