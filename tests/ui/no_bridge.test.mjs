// The app's own page without its command bridge: a plain screen that says what
// to do, at every window size, never the sample data (which exists only for
// pages opened from a file or a local development server); and the page
// starts as soon as a late bridge turns up.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import * as h from './helpers.mjs';
import { overview, SIZES, UI_DIR, CSP } from './helpers.mjs';

let env;
before(async () => { env = await h.setup(); });
after(async () => { await env.close(); });

const TYPES = { '.html': 'text/html; charset=utf-8', '.js': 'text/javascript; charset=utf-8', '.css': 'text/css',
  '.svg': 'image/svg+xml', '.otf': 'font/otf' };

// Opens the pages at an address of the app's kind (the Windows window's
// virtual host, a LAN address), served from ui/ alone as a bundle holds them;
// every request is noted.
async function openAt(origin, size, init) {
  const context = await env.browser.newContext({ viewport: size, reducedMotion: 'reduce', locale: 'es-AR' });
  const requests = [];
  await context.route(origin + '/**', (route) => {
    const rel = decodeURIComponent(new URL(route.request().url()).pathname);
    requests.push(rel);
    const file = path.normalize(path.join(UI_DIR, rel.endsWith('/') ? rel + 'index.html' : rel));
    if (!file.startsWith(UI_DIR + path.sep) || !fs.existsSync(file)) return route.fulfill({ status: 404, body: '' });
    return route.fulfill({ status: 200, body: fs.readFileSync(file),
      headers: { 'content-type': TYPES[path.extname(file)] || 'application/octet-stream', 'content-security-policy': CSP } });
  });
  const page = await context.newPage();
  page.problems = [];
  page.on('pageerror', (err) => page.problems.push('page error: ' + err.message));
  if (init) await page.addInitScript(init.fn, init.arg);
  await page.goto(origin + '/index.html');
  return { page, requests, context };
}

const NO_BRIDGE_TITLE = 'Esta ventana no se pudo conectar con MV Cuentra';

async function seen(page) {
  return page.evaluate(() => {
    const shown = (sel) => { const el = document.querySelector(sel); return !!el && !el.hidden && el.offsetParent !== null; };
    const box = document.querySelector('#no-bridge .gate-card').getBoundingClientRect();
    const button = document.getElementById('no-bridge-retry').getBoundingClientRect();
    return {
      mode: document.documentElement.getAttribute('data-mode'),
      screen: shown('#no-bridge'),
      gate: shown('#gate'),
      title: document.querySelector('#no-bridge h1').textContent.trim(),
      button: document.getElementById('no-bridge-retry').textContent.trim(),
      sampleTag: !!document.querySelector('.sample-tag'),
      sampleData: /Almacén La Esquina/.test(document.body.innerText),
      sample: typeof window.MVSample,
      fits: box.left >= 0 && box.right <= innerWidth && button.bottom <= Math.max(innerHeight, document.documentElement.scrollHeight),
      buttonTall: button.height >= 40
    };
  });
}

test('inside the app a missing bridge is a plain screen with what to do, at the three window sizes', async () => {
  for (const [name, size] of Object.entries(SIZES)) {
    for (const origin of ['https://app.mv-cuentra.invalid', 'http://192.168.0.23:8000']) {
      const { page, requests, context } = await openAt(origin, size);
      await page.waitForFunction(() => document.documentElement.getAttribute('data-mode') === 'no-bridge', null, { timeout: 5000 });
      const got = await seen(page);
      assert.deepEqual(got, { mode: 'no-bridge', screen: true, gate: false, title: NO_BRIDGE_TITLE, button: 'Probar de nuevo',
        sampleTag: false, sampleData: false, sample: 'undefined', fits: true, buttonTall: true }, `${name} ${origin}`);
      assert.match(await page.innerText('#no-bridge .gate-lead'), /«Salir».*volvé a abrirlo.*llamá a soporte/s);
      assert.ok(!requests.some((r) => /sample/.test(r)), 'the sample back end was asked for: ' + requests.join(' '));
      assert.deepEqual(page.problems, [], `${name} ${origin}`);
      if (origin.startsWith('https')) await h.shot(page, 'no-bridge');
      // "Probar de nuevo" loads the page again.
      const reloaded = page.waitForEvent('load');
      await page.click('#no-bridge-retry');
      await reloaded;
      await context.close();
    }
  }
});

test('a bridge that turns up late, after the screen was shown, starts the page as usual', async () => {
  const { page, context } = await openAt('https://app.mv-cuentra.invalid', SIZES.small);
  await page.waitForFunction(() => document.documentElement.getAttribute('data-mode') === 'no-bridge', null, { timeout: 5000 });
  await page.evaluate((ov) => {
    window.mv = {
      calls: [],
      invoke(name) { this.calls.push(name); return Promise.resolve(name === 'overview' ? ov : null); },
      listen() {}
    };
    window.dispatchEvent(new Event('mv-ready'));
  }, overview({ local: { name: 'Desde el puente', rubro: 'tienda', owner_email: 'a@b.c' } }));
  await h.waitView(page, 'home');
  assert.equal(await page.getAttribute('html', 'data-mode'), 'app');
  assert.equal(await page.isVisible('#no-bridge'), false);
  assert.equal(await h.text(page, '#store-name'), 'Desde el puente');
  assert.deepEqual(await page.evaluate(() => window.mv.calls.slice(0, 2)), ['resume_session', 'overview']);
  assert.deepEqual(page.problems, []);
  await context.close();
});

test('from a local development server the sample back end still answers', async () => {
  const page = await h.openPage(env, { size: SIZES.wide });
  await h.waitView(page, 'home');
  assert.equal(await page.getAttribute('html', 'data-mode'), 'sample');
  assert.equal(await page.isVisible('#no-bridge'), false);
  assert.deepEqual(await h.problems(page), []);
  await h.closePage(page);
});
