// How the page finds the app's bridge, reacts to its event, and keeps to the
// app's content security policy; and the background shader's life cycle.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import * as h from './helpers.mjs';
import { overview } from './helpers.mjs';

let env;
before(async () => { env = await h.setup(); });
after(async () => { await env.close(); });

test('a bridge injected after start-up is still found and used; without one, sample mode', async () => {
  const cases = [
    { name: 'ready at once', fake: { overview: overview({ local: { name: 'Desde el puente', rubro: 'tienda', owner_email: 'a@b.c' } }) }, mode: 'app' },
    { name: 'injected 150 ms later', fake: { lateMs: 150, overview: overview({ local: { name: 'Desde el puente', rubro: 'tienda', owner_email: 'a@b.c' } }) }, mode: 'app' },
    { name: 'no bridge', fake: null, mode: 'sample' }
  ];
  for (const c of cases) {
    const page = await h.openPage(env, { fake: c.fake });
    await h.waitView(page, 'home');
    assert.equal(await page.getAttribute('html', 'data-mode'), c.mode, c.name);
    assert.equal(await h.text(page, '#store-name'), c.mode === 'app' ? 'Desde el puente' : 'Almacén La Esquina', c.name);
    if (c.fake) {
      // start-up: resume_session first, then overview
      const names = await page.evaluate(() => window.__fake.calls.map((x) => x.name));
      assert.deepEqual(names.slice(0, 2), ['resume_session', 'overview'], c.name);
      assert.equal(await page.locator('.sample-tag').count(), 0, c.name);
    }
    assert.deepEqual(await h.problems(page), [], c.name);
    await h.closePage(page);
  }
});

test('"update-available" makes the page ask for the overview at once and show the strip', async () => {
  const page = await h.openPage(env, { fake: { overview: overview() } });
  await h.waitView(page, 'home');
  assert.equal(await page.isVisible('#update-strip'), false);
  await h.pushOverview(page, overview({ update: { version: '0.2.0', notes: null } }));
  await h.waitText(page, '.update-strip__text', 'Hay una versión nueva de MV Cuentra (0.2.0)');
  // install failure restores the button and shows the text
  await page.evaluate(() => window.__fake.fail('install_update', 'No se pudo instalar: firma inválida'));
  await page.click('#update-install');
  await h.waitText(page, '.mv-toast[role="alert"]', 'No se pudo instalar: firma inválida');
  await h.waitText(page, '#update-install', 'Instalar ahora');
  assert.equal(await page.isDisabled('#update-install'), false);
  assert.deepEqual(await h.problems(page), []);
  await h.closePage(page);
});

test('the update strip belongs to the inside screens only', async () => {
  const page = await h.openPage(env, { fake: { overview: { locked: true, update: { version: '0.2.0', notes: 'x' }, version: '0.1.9' } } });
  await h.waitView(page, 'login');
  assert.equal(await page.isVisible('#update-strip'), false);
  await h.closePage(page);
});

test('the grain background: animated with a GPU, paused when hidden or off screen, still on software rendering and under reduced motion', async () => {
  const page = await h.openPage(env, { query: 'bloqueada', reducedMotion: 'no-preference', init: h.pretendGpu });
  await h.waitView(page, 'login');
  await page.waitForFunction(() => document.getElementById('gate-grain').dataset.grain === 'running');
  // the inside frame's canvas is not even created while the frame is hidden
  assert.equal(await page.getAttribute('#main-grain', 'data-grain'), 'waiting');
  await page.fill('#login-email', 'a@b.c');
  await page.fill('#login-password', 'muestra123');
  await page.click('#login-submit');
  await h.waitView(page, 'home');
  await page.waitForFunction(() => document.getElementById('main-grain').dataset.grain === 'running');
  await page.waitForFunction(() => document.getElementById('gate-grain').dataset.grain === 'paused');
  // frames really change while running, on a canvas of a few thousand pixels
  const a = await page.locator('#main-grain').screenshot();
  await page.waitForTimeout(600);
  const b = await page.locator('#main-grain').screenshot();
  assert.notDeepEqual(a, b, 'the picture moves');
  const px = await page.$eval('#main-grain', (c) => c.width * c.height);
  assert.ok(px > 1000 && px <= 12500, `canvas of ${px} pixels`);
  // a hidden window: paused, and no timer or frame keeps waking the page
  await page.evaluate(() => {
    window.__wakes = 0;
    const raf = window.requestAnimationFrame;
    window.requestAnimationFrame = (f) => { window.__wakes++; return raf(f); };
    const st = window.setTimeout;
    window.setTimeout = (f, ms) => { if (ms === 100) window.__wakes++; return st(f, ms); };
    Object.defineProperty(document, 'hidden', { configurable: true, get: () => true });
    Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => 'hidden' });
    document.dispatchEvent(new Event('visibilitychange'));
  });
  await page.waitForFunction(() => document.getElementById('main-grain').dataset.grain === 'paused');
  await page.evaluate(() => { window.__wakes = 0; });
  await page.waitForTimeout(1000);
  assert.equal(await page.evaluate(() => window.__wakes), 0, 'nothing runs while hidden');
  await page.evaluate(() => {
    delete document.hidden;
    delete document.visibilityState;
    document.dispatchEvent(new Event('visibilitychange'));
  });
  await page.waitForFunction(() => document.getElementById('main-grain').dataset.grain === 'running');
  // scrolled off screen: paused
  await page.setViewportSize({ width: 1040, height: 300 });
  await page.evaluate(() => { document.body.style.minHeight = '4000px'; window.scrollTo(0, 3000); });
  await page.waitForFunction(() => document.getElementById('main-grain').dataset.grain === 'paused');
  await h.closePage(page);

  const cases = [
    { name: 'software rendering', reducedMotion: 'no-preference', init: null, why: 'software' },
    { name: 'reduced motion', reducedMotion: 'reduce', init: h.pretendGpu, why: 'reduced-motion' }
  ];
  for (const c of cases) {
    const still = await h.openPage(env, { reducedMotion: c.reducedMotion, init: c.init });
    await h.waitView(still, 'home');
    await still.waitForFunction(() => document.getElementById('main-grain').dataset.grain === 'still');
    assert.equal(await still.getAttribute('#main-grain', 'data-still'), c.why, c.name);
    // Only the canvas's own pixels count: the page drawn over it may still be
    // settling (toasts, a refreshed list) on a busy machine.
    await still.addStyleTag({ content: 'body * { visibility: hidden !important } #main-grain { visibility: visible !important }' });
    const x = await still.locator('#main-grain').screenshot();
    await still.waitForTimeout(600);
    const y = await still.locator('#main-grain').screenshot();
    assert.deepEqual(x, y, c.name + ': nothing moves');
    await h.closePage(still);
  }
});

test('every view loads under the app content security policy with nothing blocked', async () => {
  const page = await h.openPage(env, { query: 'update' });
  await h.waitView(page, 'home');
  for (const go of ['[data-nav="phone"]', '[data-nav="home"]', '#add-camera']) await page.click(go);
  await page.click('#scan-btn');
  await page.waitForSelector('.device');
  await page.click('.device');
  await page.fill('#probe-pass', 'x');
  await page.click('#probe-btn');
  await h.waitText(page, '#wiz-step-text', 'Paso 3 de 3');
  await page.waitForFunction(() => document.fonts.status === 'loaded');
  const fonts = await page.evaluate(() => Array.from(document.fonts).filter((f) => f.status === 'loaded').map((f) => f.family + ' ' + f.weight));
  assert.ok(fonts.includes('Inter 400') && fonts.includes('Inter 600'), 'Inter is loaded from the app: ' + fonts.join(', '));
  const icons = await page.evaluate(() => document.querySelectorAll('#mv-sprite symbol').length);
  assert.ok(icons > 20, 'icon sprite in the document');
  assert.deepEqual(await h.problems(page), []);
  await h.closePage(page);
});
