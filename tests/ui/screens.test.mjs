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
  await h.waitText(page, '#preview-msg', 'No llegó la imagen (No se pudo sacar una imagen). Igual podés guardarla y revisarla después.');
  await page.fill('#cam-name', 'Puerta lateral');
}

// A 4:3 camera still (704×576) with marks at its top and bottom edges, the
// parts a cropping preview would cut.
async function fourByThree(page) {
  const still = await page.evaluate(() => {
    const c = document.createElement('canvas');
    c.width = 704;
    c.height = 576;
    const g = c.getContext('2d');
    const sky = g.createLinearGradient(0, 0, 0, 576);
    sky.addColorStop(0, '#5d6f7e');
    sky.addColorStop(1, '#2b2f33');
    g.fillStyle = sky;
    g.fillRect(0, 0, 704, 576);
    g.fillStyle = '#8a6a48';
    g.fillRect(250, 140, 200, 380);
    g.fillStyle = '#d23c3c';
    g.fillRect(0, 0, 704, 20);
    g.fillRect(0, 556, 704, 20);
    g.fillStyle = '#ffffff';
    g.font = '22px sans-serif';
    g.fillText('14-12-2026 10:41:07  CAM 01', 16, 48);
    g.fillText('704×576 · borde inferior', 16, 544);
    return c.toDataURL('image/jpeg', 0.9);
  });
  await page.evaluate((s) => window.__fake.answer('preview', s), still);
  await page.click('#add-camera');
  await h.waitView(page, 'wizard');
  await page.click('[data-stream="0"]');
  await page.waitForSelector('#preview-img:not([hidden])');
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
  { name: 'wizard-3-preview', fake: true, view: 'wizard', go: fourByThree },
  { name: 'remove-dialog', query: '', view: 'home', go: (p) => p.click('.cam-row[data-id="salon"] [data-action="remove"]') }
];

for (const [label, size] of Object.entries(h.SIZES)) {
  test(`screenshots at ${size.width}×${size.height}`, async () => {
    const overflow = [];
    for (const s of SCREENS) {
      const page = await h.openPage(env, s.fake ? {
        size,
        fake: {
          overview: h.overview({ cameras: [h.camera('puerta', { name: 'Puerta' })], status: { 'cam:puerta': h.entry() } }),
          answers: { test_cameras: [{ name: 'Restaurante de prueba', url: 'https://video.example.com/restaurante' }] }
        }
      } : { query: s.query, size });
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
