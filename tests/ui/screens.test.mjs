// Pictures of every screen at the window's default size and at a phone's,
// left in the artifacts folder for review. Each is also checked for content
// wider than the window, which is what breaks first on small screens.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import * as h from './helpers.mjs';

let env;
before(async () => { env = await h.setup(); });
after(async () => { await env.close(); });

async function toStep(page, n) {
  await page.click('#add-camera');
  await h.waitView(page, 'wizard');
  if (n === 1) {
    await page.click('#scan-btn');
    await page.waitForSelector('.device');
    await page.waitForSelector('[data-stream]');
    return;
  }
  await page.click('#scan-btn');
  await page.waitForSelector('.device');
  await page.click('.device');
  if (n === 2) return;
  await page.fill('#probe-pass', 'x');
  await page.click('#probe-btn');
  await h.waitText(page, '#wiz-step-text', 'Paso 3 de 3');
  await h.waitText(page, '#preview-msg', 'No llegó la imagen (No se pudo sacar una imagen.). Igual podés guardarla y revisarla después.');
  await page.fill('#cam-name', 'Puerta lateral');
}

const SCREENS = [
  { name: 'login', query: 'bloqueada', view: 'login' },
  { name: 'setup', query: 'nuevo', view: 'setup', go: (p) => p.click('#view-setup summary') },
  { name: 'home', query: 'update', view: 'home', go: (p) => p.click('.cam-row[data-id="puerta"] summary') },
  { name: 'home-falla', query: 'falla', view: 'home' },
  { name: 'home-vacio', query: 'vacio', view: 'home' },
  { name: 'phone', query: '', view: 'phone', go: async (p) => { await p.click('[data-nav="phone"]'); await p.waitForSelector('#remote-qr svg'); } },
  { name: 'phone-sin-remoto', query: 'sin-remoto', view: 'phone', go: async (p) => { await p.click('[data-nav="phone"]'); await p.click('.phone-help summary'); } },
  { name: 'wizard-1', query: '', view: 'wizard', go: (p) => toStep(p, 1) },
  { name: 'wizard-2', query: '', view: 'wizard', go: (p) => toStep(p, 2) },
  { name: 'wizard-3', query: '', view: 'wizard', go: (p) => toStep(p, 3) },
  { name: 'remove-dialog', query: '', view: 'home', go: (p) => p.click('.cam-row[data-id="salon"] [data-action="remove"]') }
];

for (const [label, size] of Object.entries(h.SIZES)) {
  test(`screenshots at ${size.width}×${size.height}`, async () => {
    const overflow = [];
    for (const s of SCREENS) {
      const page = await h.openPage(env, { query: s.query, size });
      await h.waitView(page, s.view === 'wizard' || s.view === 'phone' ? 'home' : s.view);
      if (s.go) {
        // the inside screens are reached through the side bar, which is a drawer on phones
        if (label === 'phone' && s.view === 'phone') {
          await page.click('#menu-open');
          await page.waitForSelector('#backdrop', { state: 'visible' });
        }
        await s.go(page);
      }
      await h.waitView(page, s.view);
      await page.evaluate(() => document.fonts.ready);
      await h.shot(page, s.name);
      const w = await page.evaluate(() => [document.documentElement.scrollWidth, window.innerWidth]);
      if (w[0] > w[1]) overflow.push(`${s.name}: ${w[0]} > ${w[1]}`);
      assert.deepEqual(await h.problems(page), [], s.name);
      await h.closePage(page);
    }
    if (label === 'phone') {
      const page = await h.openPage(env, { size });
      await h.waitView(page, 'home');
      await page.click('#menu-open');
      await page.waitForSelector('#backdrop', { state: 'visible' });
      await h.shot(page, 'drawer');
      await h.closePage(page);
    }
    assert.deepEqual(overflow, []);
  });
}
