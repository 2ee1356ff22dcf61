// The main window at its minimum size (720×520): nothing the owner must read
// or press is covered by the wizard's sticky save bar or by a toast.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import * as h from './helpers.mjs';
import { overview, camera, entry } from './helpers.mjs';

let env;
before(async () => { env = await h.setup(); });
after(async () => { await env.close(); });

const box = (page, sel) => page.evaluate((s) => {
  const r = document.querySelector(s).getBoundingClientRect();
  return { left: r.left, top: r.top, right: r.right, bottom: r.bottom };
}, sel);
const overlap = (a, b) => a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;

// What lies on top at a few points of `sel`: its own content, or something else.
async function coveredBy(page, sel) {
  return page.evaluate((s) => {
    const el = document.querySelector(s);
    const r = el.getBoundingClientRect();
    const out = [];
    for (const fx of [0.1, 0.5, 0.9]) {
      for (const fy of [0.2, 0.8]) {
        const x = r.left + r.width * fx;
        const y = r.top + r.height * fy;
        if (y < 0 || y >= innerHeight || x < 0 || x >= innerWidth) continue;
        const top = document.elementFromPoint(x, y);
        if (top && !el.contains(top)) out.push(top.className || top.tagName);
      }
    }
    return out;
  }, sel);
}

test('the zones line of the last wizard step stays readable over the sticky save bar, wherever the form is scrolled', async () => {
  for (const [label, size] of [['small', h.SIZES.small], ['wide', h.SIZES.wide]]) {
    const page = await h.openPage(env, {
      size,
      fake: { overview: overview(), answers: { test_cameras: [{ name: 'Bar de prueba', url: 'https://video.example.com/bar' }], preview: 'x' } }
    });
    await h.waitView(page, 'home');
    await page.click('#add-camera');
    await h.waitView(page, 'wizard');
    await page.click('[data-stream="0"]');
    await h.waitText(page, '#wiz-step-text', 'Paso 3 de 3');
    await page.waitForSelector('#zones-note');
    let seen = 0;
    for (const where of ['top', 'name', 'end']) {
      await page.evaluate((w) => {
        if (w === 'top') window.scrollTo(0, 0);
        else if (w === 'name') document.getElementById('cam-name').scrollIntoView({ block: 'center' });
        else window.scrollTo(0, document.scrollingElement.scrollHeight);
      }, where);
      await page.waitForTimeout(100);
      const note = await box(page, '#zones-note');
      const btn = await box(page, '#save-btn');
      // Wherever the button can be pressed, the line is on screen with it, and nothing lies over the line.
      if (btn.top >= 0 && btn.bottom <= size.height) {
        assert.ok(note.top >= 0 && note.bottom <= size.height, `${label} ${where}: zones line on screen ${JSON.stringify(note)}`);
      }
      assert.deepEqual(await coveredBy(page, '#zones-note'), [], `${label} ${where}`);
      if (note.top >= 0 && note.bottom <= size.height) seen++;
    }
    assert.ok(seen >= 2, `${label}: the line was on screen at ${seen} of 3 places`);
    assert.equal(await h.text(page, '#zones-note'), 'Las zonas (puerta, mesas, máquinas) las deja configuradas el instalador. Mientras tanto la cámara queda conectada.');
    await h.shot(page, 'wizard-confirm-bar');
    assert.deepEqual(await h.problems(page), []);
    await h.closePage(page);
  }
});

test('a toast never covers a camera row beside the side bar', async () => {
  const cams = ['puerta', 'salon', 'caja', 'deposito'].map((id) => camera(id));
  const status = Object.fromEntries(cams.map((c) => ['cam:' + c.id, entry()]));
  for (const [label, size] of [['small', h.SIZES.small], ['wide', h.SIZES.wide]]) {
    const page = await h.openPage(env, { size, fake: { overview: overview({ cameras: cams, status }), failures: { set_camera_enabled: 'No se pudo guardar la configuración: el disco de esta PC está lleno. Liberá espacio y probá de nuevo.' } } });
    await h.waitView(page, 'home');
    await page.waitForSelector('.cam-row[data-id="deposito"]');
    // Two toasts at once, an error among them, with the list scrolled anywhere.
    await page.click('.cam-row[data-id="salon"] .mv-switch');
    await page.waitForSelector('.mv-toast--error');
    await page.click('.cam-row[data-id="caja"] .mv-switch');
    await page.waitForFunction(() => document.querySelectorAll('.mv-toast').length >= 2);
    for (const scroll of [0, 0.5, 1]) {
      await page.evaluate((f) => window.scrollTo(0, (document.scrollingElement.scrollHeight - innerHeight) * f), scroll);
      await page.waitForTimeout(80);
      const toasts = await page.$$eval('.mv-toast', (els) => els.map((e) => {
        const r = e.getBoundingClientRect();
        return { left: r.left, top: r.top, right: r.right, bottom: r.bottom };
      }));
      assert.ok(toasts.length >= 1, label);
      const rows = await page.$$eval('.cam-row', (els) => els.map((e) => {
        const r = e.getBoundingClientRect();
        return { id: e.getAttribute('data-id'), left: r.left, top: r.top, right: r.right, bottom: r.bottom };
      }));
      for (const t of toasts) {
        for (const r of rows) assert.ok(!overlap(t, r), `${label} scrolled ${scroll}: a toast over the row ${r.id}`);
        assert.ok(t.top >= 0 && t.bottom <= size.height, `${label}: the toast is on screen`);
      }
    }
    await h.shot(page, 'home-toast');
    await h.closePage(page);
  }
});
