// Names, addresses, hints, log lines and messages come from the network and
// from users: they must show as text and never become markup.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import * as h from './helpers.mjs';
import { overview, camera, entry } from './helpers.mjs';

let env;
before(async () => { env = await h.setup(); });
after(async () => { await env.close(); });

const HOSTILE = [
  '<img src=x onerror=alert(1)>',
  '"><svg onload=alert(2)>',
  "' onmouseover='alert(3)",
  '&lt;b&gt;already escaped&amp;',
  '<script>alert(4)</script>'
];

test('hostile texts in every drawn place show as text and run nothing', async () => {
  const cams = HOSTILE.map((name, i) => camera('c' + i, { name, brand: HOSTILE[(i + 1) % 5], ip: HOSTILE[(i + 2) % 5], rubro: HOSTILE[(i + 3) % 5] }));
  const status = {};
  cams.forEach((c, i) => { status['cam:' + c.id] = entry({ running: false, restarts: 1, log: HOSTILE }); });
  const page = await h.openPage(env, {
    fake: {
      overview: overview({
        cameras: cams, status,
        local: { name: HOSTILE[0], rubro: HOSTILE[1], owner_email: 'a@b.c' },
        remote: { enabled: true, public_url: HOSTILE[1], video: false },
        lan_url: HOSTILE[2],
        update: { version: HOSTILE[3], notes: HOSTILE[4] },
        version: HOSTILE[4]
      }),
      answers: {
        test_cameras: [{ name: HOSTILE[0], url: 'https://v.example.com/a' }],
        scan_network: HOSTILE.map((hint, i) => ({ ip: HOSTILE[i], port: 554, onvif: true, hint })),
        probe_camera: { ok: true, brand: HOSTILE[2], path: HOSTILE[3], tried: 1, message: HOSTILE[0] }
      },
      failures: { preview: HOSTILE[0], set_camera_enabled: HOSTILE[1] }
    }
  });
  await h.waitView(page, 'home');
  await page.waitForSelector('.cam-row');
  // names as text, in rows, tooltips and accessible names
  assert.deepEqual(await page.$$eval('.cam-row__name', (els) => els.map((e) => e.textContent)), HOSTILE);
  assert.equal(await page.getAttribute('.cam-row[data-id="c1"] [data-action="toggle"]', 'aria-label'), 'Contar con ' + HOSTILE[1]);
  assert.equal(await page.getAttribute('.cam-row[data-id="c2"] [data-action="remove"]', 'title'), 'Quitar ' + HOSTILE[2]);
  assert.equal(await h.text(page, '#store-name'), HOSTILE[0]);
  await page.click('.cam-row[data-id="c0"] summary');
  assert.equal(await page.$eval('.cam-row[data-id="c0"] .log-box', (e) => e.innerText), HOSTILE.join('\n'));
  await page.click('.cam-row[data-id="c3"] [data-action="remove"]');
  assert.equal(await h.text(page, '#dialog-title'), '¿Quitar "' + HOSTILE[3] + '"?');
  await page.click('#dialog-cancel');
  await page.click('.cam-row[data-id="c0"] .mv-switch');
  await h.waitText(page, '.mv-toast[role="alert"]', HOSTILE[1]);

  await page.click('[data-nav="phone"]');
  await h.waitView(page, 'phone');
  await h.waitText(page, '#lan-url', HOSTILE[2]);
  assert.equal(await h.text(page, '#remote-url'), HOSTILE[1]);

  await page.click('[data-nav="home"]');
  await page.click('#add-camera');
  await page.waitForSelector('[data-stream]');
  assert.equal(await h.text(page, '[data-stream]'), HOSTILE[0]);
  await page.click('#scan-btn');
  await page.waitForSelector('.device');
  assert.deepEqual(await page.$$eval('.device__hint', (els) => els.map((e) => e.textContent)), HOSTILE);
  await page.click('.device >> nth=1');
  assert.equal(await h.text(page, '#connect-title'), 'Conectá ' + HOSTILE[1] + ' (' + HOSTILE[1] + ')');
  await page.fill('#probe-pass', 'x');
  await page.click('#probe-btn');
  await h.waitText(page, '#wiz-step-text', 'Paso 3 de 3');
  assert.equal(await h.text(page, '#probe-msg'), HOSTILE[0]);
  await h.waitText(page, '#preview-msg', 'No llegó la imagen (' + HOSTILE[0] + '). Igual podés guardarla y revisarla después.');
  await page.fill('#cam-name', HOSTILE[4].slice(0, 40));
  await page.click('#save-btn');
  await h.waitText(page, '.mv-toast[role="status"]', '"' + HOSTILE[4].slice(0, 40) + '" quedó conectada.');

  // nothing was turned into markup: no injected elements, no handlers ran
  const injected = await page.evaluate(() => ({
    imgs: Array.from(document.querySelectorAll('img')).filter((i) => i.id !== 'preview-img').length,
    scripts: Array.from(document.querySelectorAll('body script')).length,
    svgOnload: document.querySelectorAll('svg[onload], [onerror], [onmouseover]').length
  }));
  assert.deepEqual(injected, { imgs: 0, scripts: 0, svgOnload: 0 });
  assert.deepEqual(await h.problems(page), []);
  await h.closePage(page);
});

test('the escaping rule covers the five characters and nothing else', async () => {
  const page = await h.openPage(env, { fake: { overview: overview() } });
  const cases = [
    ['&', '&amp;'], ['<', '&lt;'], ['>', '&gt;'], ['"', '&quot;'], ["'", '&#39;'],
    ['a&b<c>"d\'e', 'a&amp;b&lt;c&gt;&quot;d&#39;e'],
    ['&amp;', '&amp;amp;'],
    ['Salón · 1–64 ñ', 'Salón · 1–64 ñ'],
    [null, ''], [12, '12']
  ];
  for (const [input, want] of cases) {
    assert.equal(await page.evaluate((v) => window.MVClient.esc(v), input), want, JSON.stringify(input));
  }
  await h.closePage(page);
});

test('the QR markup from the core is the one thing inserted as markup', async () => {
  const qr = '<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 4 4"><path d="M0,0h2v2h-2z" fill="#0c1522"></path></svg>';
  const page = await h.openPage(env, { fake: { overview: overview({ lan_url: 'http://192.168.1.2:8000', lan_qr: qr }) } });
  await h.waitView(page, 'home');
  await page.click('[data-nav="phone"]');
  await page.waitForSelector('#lan-qr svg path');
  assert.equal(await page.$eval('#lan-qr', (e) => e.innerHTML), qr);
  await h.closePage(page);
});
