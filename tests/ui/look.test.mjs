// What an owner sees on a cheap, small screen: readable secondary text, and
// the setup card and the cameras screen fitting the window's sizes.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import * as h from './helpers.mjs';

let env;
before(async () => { env = await h.setup(); });
after(async () => { await env.close(); });

// Every visible text run on the screen whose contrast with what lies behind
// it is below 4.5:1. The background is the nearest solid colours of the
// ancestors, blended over the page colour; gradients count by their first
// colour stop, which on these pages is the lighter one.
function lowContrast() {
  function parse(c) {
    const m = c.match(/rgba?\(([^)]+)\)/);
    if (!m) return null;
    const p = m[1].split(',').map(Number);
    return { r: p[0], g: p[1], b: p[2], a: p.length > 3 ? p[3] : 1 };
  }
  function over(top, below) {
    const a = top.a;
    return { r: top.r * a + below.r * (1 - a), g: top.g * a + below.g * (1 - a), b: top.b * a + below.b * (1 - a), a: 1 };
  }
  function lum(c) {
    const f = (v) => { v /= 255; return v <= 0.03928 ? v / 12.92 : Math.pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * f(c.r) + 0.7152 * f(c.g) + 0.0722 * f(c.b);
  }
  function backOf(el) {
    const layers = [];
    for (let e = el; e; e = e.parentElement) {
      const s = getComputedStyle(e);
      let c = parse(s.backgroundColor);
      if ((!c || c.a === 0) && s.backgroundImage.indexOf('gradient') >= 0) {
        const m = s.backgroundImage.match(/rgba?\([^)]+\)/);
        if (m) c = parse(m[0]);
      }
      if (c && c.a > 0) layers.push(c);
      if (c && c.a === 1) break;
    }
    let base = parse(getComputedStyle(document.body).backgroundColor);
    for (let i = layers.length - 1; i >= 0; i--) base = over(layers[i], base);
    return base;
  }
  const bad = [];
  const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
  for (let n = walker.nextNode(); n; n = walker.nextNode()) {
    const el = n.parentElement;
    if (!n.textContent.trim() || !el || !el.offsetParent) continue;
    // left out: disabled things, the logotype's gradient letters, QR codes, and
    // white text on the coloured buttons and the avatar
    if (el.closest('.is-off, [disabled], .sample-tag, .qr-box, .mv-hl, .mv-btn--primary, .mv-btn--danger, .avatar')) continue;
    const s = getComputedStyle(el);
    let fg = parse(s.color);
    let op = 1;
    for (let e = el; e; e = e.parentElement) op *= Number(getComputedStyle(e).opacity);
    const bg = backOf(el);
    fg = over({ r: fg.r, g: fg.g, b: fg.b, a: fg.a * op }, bg);
    const a = lum(fg), b = lum(bg);
    const ratio = (Math.max(a, b) + 0.05) / (Math.min(a, b) + 0.05);
    if (ratio < 4.5) bad.push(`${n.textContent.trim().slice(0, 40)} (${el.className || el.tagName}): ${ratio.toFixed(2)}`);
  }
  return bad;
}

test('body and detail text reach 4.5:1 on every screen', async () => {
  const screens = [
    { query: 'nuevo', view: 'setup', go: (p) => p.click('#view-setup summary') },
    { query: 'bloqueada', view: 'login' },
    { query: 'falla', view: 'home', go: (p) => p.click('.cam-row[data-id="puerta"] summary') },
    { query: 'update', view: 'home' },
    { query: '', view: 'phone', go: async (p) => { await p.click('[data-nav="phone"]'); await p.click('.phone-help summary'); } },
    { query: 'sin-remoto', view: 'phone', go: (p) => p.click('[data-nav="phone"]') },
    { query: '', view: 'wizard', go: async (p) => { await p.click('#add-camera'); await p.click('#scan-btn'); await p.waitForSelector('.device'); await p.click('#manual-fold summary'); } }
  ];
  const found = [];
  for (const s of screens) {
    const page = await h.openPage(env, { query: s.query });
    await h.waitView(page, s.view === 'phone' || s.view === 'wizard' ? 'home' : s.view);
    if (s.go) await s.go(page);
    await h.waitView(page, s.view);
    await page.waitForTimeout(400);
    for (const b of await page.evaluate(lowContrast)) found.push(`${s.query || '-'} ${s.view}: ${b}`);
    await h.closePage(page);
  }
  assert.deepEqual(found, []);
});

test('the setup card fits the default window; at the minimum size figures and camera details are whole', async () => {
  const page = await h.openPage(env, { query: 'nuevo', size: h.SIZES.wide });
  await h.waitView(page, 'setup');
  await page.waitForTimeout(450);
  const fit = await page.evaluate(() => [document.documentElement.scrollHeight, window.innerHeight]);
  assert.ok(fit[0] <= fit[1], `setup page ${fit[0]} px high in a ${fit[1]} px window`);
  await h.closePage(page);

  const small = await h.openPage(env, { query: '', size: h.SIZES.small });
  await h.waitView(small, 'home');
  await small.waitForSelector('.cam-row');
  const cut = await small.evaluate(() => {
    const out = [];
    document.querySelectorAll('.figure__label').forEach((el) => {
      const line = parseFloat(getComputedStyle(el).lineHeight) || 20;
      if (el.getBoundingClientRect().height > line * 1.5) out.push('label wraps: ' + el.textContent.trim());
    });
    document.querySelectorAll('.cam-row__meta, .cam-row__name').forEach((el) => {
      if (el.scrollWidth > el.clientWidth + 1) out.push('cut: ' + el.textContent.trim());
    });
    return out;
  });
  assert.deepEqual(cut, []);
  await h.closePage(small);
});
