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
  const page = await h.openPage(env, { query: 'vacio' });
  await h.waitView(page, 'home');
  await h.waitText(page, '.empty__title', 'Conectemos las cámaras de Almacén La Esquina');
  await page.waitForTimeout(3500); // a full refresh period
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
