// Shared pieces of the client-page browser tests: a static server for ui/ on
// loopback (with the app's content security policy), Debian's chromium driven
// by playwright-core, an in-page stand-in for the app's command bridge, and
// screenshot output.
import http from 'node:http';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

const here = path.dirname(fileURLToPath(import.meta.url));
export const REPO = path.resolve(here, '..', '..');
export const UI_DIR = path.join(REPO, 'ui');
export const DEV_DIR = path.join(REPO, 'ui-dev');
export const ARTIFACTS = process.env.MV_UI_ARTIFACTS || path.join(here, 'artifacts');
export const SIZES = {
  wide: { width: 1040, height: 720 },
  phone: { width: 390, height: 844 },
  // the main window's minimum size
  small: { width: 720, height: 520 }
};
export const CSP = "default-src 'self'; img-src 'self' data:; style-src 'self' 'unsafe-inline'";

const TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.svg': 'image/svg+xml',
  '.otf': 'font/otf',
  '.txt': 'text/plain; charset=utf-8',
  '.png': 'image/png'
};

export function startServer() {
  const server = http.createServer((req, res) => {
    const url = new URL(req.url, 'http://127.0.0.1');
    let rel = decodeURIComponent(url.pathname);
    if (rel.endsWith('/')) rel += 'index.html';
    // A development server: the pages, and beside them the sample back end.
    const base = rel.startsWith('/ui-dev/') ? REPO : UI_DIR;
    const file = path.normalize(path.join(base, rel));
    if (!file.startsWith(base === REPO ? DEV_DIR + path.sep : UI_DIR + path.sep)) {
      res.writeHead(403).end();
      return;
    }
    fs.readFile(file, (err, body) => {
      if (err) {
        res.writeHead(404).end();
        return;
      }
      res.writeHead(200, {
        'Content-Type': TYPES[path.extname(file)] || 'application/octet-stream',
        'Content-Security-Policy': CSP,
        'Cache-Control': 'no-store'
      });
      res.end(body);
    });
  });
  return new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      resolve({ url: `http://127.0.0.1:${port}/`, close: () => new Promise((r) => server.close(r)) });
    });
  });
}

export function launch() {
  return chromium.launch({
    executablePath: process.env.MV_CHROMIUM || '/usr/bin/chromium',
    headless: true,
    args: [
      '--no-sandbox',
      '--disable-gpu',
      '--disable-quic',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
      // software WebGL, so the background shader really runs in the tests
      '--use-angle=swiftshader',
      '--enable-unsafe-swiftshader'
    ]
  });
}

// Starts a server and a browser for one test file; call close() at the end.
export async function setup() {
  const server = await startServer();
  const browser = await launch();
  return {
    server,
    browser,
    async close() {
      await browser.close();
      await server.close();
    }
  };
}

// A stand-in for the app's command bridge, installed before the page's own
// scripts. The test drives it through window.__fake:
//   __fake.overview         the object `overview` answers
//   __fake.answer(name, v)  make `name` resolve with v
//   __fake.fail(name, text) make `name` reject with text
//   __fake.calls            every call as { name, args }
//   __fake.emit(event)      fire an event to the page's listeners
//   __fake.hooks[name]      a function run with the args when `name` is
//                           answered, e.g. to change the overview as the core would
function fakeBridge(opts) {
  const fake = {
    overview: opts.overview,
    calls: [],
    answers: {},
    failures: {},
    delays: opts.delays || {},
    listeners: {},
    hooks: {},
    answer(name, value) { delete this.failures[name]; this.answers[name] = value; },
    fail(name, text) { delete this.answers[name]; this.failures[name] = text; },
    emit(event) { (this.listeners[event] || []).forEach((cb) => cb({})); }
  };
  Object.keys(opts.answers || {}).forEach((k) => { fake.answers[k] = opts.answers[k]; });
  Object.keys(opts.failures || {}).forEach((k) => { fake.failures[k] = opts.failures[k]; });
  window.__fake = fake;
  const bridge = {
    invoke(name, args) {
      fake.calls.push({ name, args: JSON.parse(JSON.stringify(args)) });
      return new Promise((resolve, reject) => {
        setTimeout(() => {
          if (fake.hooks[name]) fake.hooks[name](args);
          if (Object.prototype.hasOwnProperty.call(fake.failures, name)) reject(fake.failures[name]);
          else if (name === 'overview') resolve(JSON.parse(JSON.stringify(fake.overview)));
          else if (Object.prototype.hasOwnProperty.call(fake.answers, name)) resolve(JSON.parse(JSON.stringify(fake.answers[name])));
          else resolve(null);
        }, fake.delays[name] || 0);
      });
    },
    listen(event, cb) {
      (fake.listeners[event] = fake.listeners[event] || []).push(cb);
    }
  };
  if (opts.lateMs) {
    setTimeout(() => {
      window.mv = bridge;
      window.dispatchEvent(new Event('mv-ready'));
    }, opts.lateMs);
  } else {
    window.mv = bridge;
  }
}

// Opens the client page. `query` selects sample switches; `fake` installs the
// bridge stand-in with { overview, answers, failures, delays, lateMs };
// `refreshMs` shortens the period of the overview's refresh (3 s in the app),
// for tests that would otherwise wait out real periods; `clock` installs
// Playwright's clock, whose time runs on until the test pauses it.
export async function openPage(env, { query = '', size = SIZES.wide, fake = null, reducedMotion = 'reduce', locale = 'es-AR', init = null, refreshMs = null, clock = false } = {}) {
  const context = await env.browser.newContext({ viewport: size, reducedMotion, locale });
  const page = await context.newPage();
  page.problems = [];
  page.on('pageerror', (err) => page.problems.push('page error: ' + err.message));
  page.on('console', (msg) => {
    if (msg.type() === 'error') page.problems.push('console: ' + msg.text());
  });
  page.on('dialog', (d) => {
    page.problems.push('native dialog: ' + d.message());
    d.dismiss().catch(() => {});
  });
  await page.addInitScript(() => {
    window.__csp = [];
    document.addEventListener('securitypolicyviolation', (e) => {
      window.__csp.push(e.violatedDirective + ' ' + e.blockedURI);
    });
  });
  if (refreshMs) await page.addInitScript((ms) => { window.MVRefreshMs = ms; }, refreshMs);
  if (clock) await page.clock.install();
  if (fake) await page.addInitScript(fakeBridge, fake);
  if (init) await page.addInitScript(init);
  await page.goto(env.server.url + 'index.html' + (query ? '?' + query : ''));
  return page;
}

export async function closePage(page) {
  await page.context().close();
}

// Problems the page reported: script errors, console errors, blocked loads,
// native dialogs. A healthy page has none.
export async function problems(page) {
  const csp = await page.evaluate(() => window.__csp || []).catch(() => []);
  return page.problems.concat(csp.map((c) => 'csp: ' + c));
}

export async function waitView(page, view) {
  await page.waitForFunction((v) => {
    const el = document.querySelector('[data-view="' + v + '"]');
    return el && !el.hidden && el.offsetParent !== null;
  }, view);
}

export async function text(page, selector) {
  return (await page.locator(selector).first().textContent()).replace(/\s+/g, ' ').trim();
}

// Waits until the element's whitespace-normalised text equals `expected`.
export async function waitText(page, selector, expected, timeout = 5000) {
  await page.waitForFunction(([sel, want]) => {
    const el = document.querySelector(sel);
    return !!el && el.textContent.replace(/\s+/g, ' ').trim() === want;
  }, [selector, expected], { timeout }).catch(async (err) => {
    const got = await page.evaluate((sel) => {
      const el = document.querySelector(sel);
      return el ? el.textContent.replace(/\s+/g, ' ').trim() : '(missing)';
    }, selector);
    throw new Error(`${selector}: expected ${JSON.stringify(expected)}, got ${JSON.stringify(got)} (${err.message.split('\n')[0]})`);
  });
}

export async function fakeCalls(page, name) {
  return page.evaluate((n) => window.__fake.calls.filter((c) => c.name === n).map((c) => c.args), name);
}

export async function sampleCalls(page, name) {
  return page.evaluate((n) => window.MVSample.active.calls.filter((c) => c.name === n).map((c) => c.args), name);
}

// Replaces the overview the bridge stand-in answers and makes the page
// refresh now (through the update event, as the core would).
export async function pushOverview(page, overview) {
  await page.evaluate((ov) => {
    window.__fake.overview = ov;
    window.__fake.emit('update-available');
  }, overview);
}

// Waits until the page has asked for the overview `more` times more than
// `since`. On a screen left alone only the poll asks, and it asks again only
// once the answer before has been drawn: two more mean a fresh answer is on
// screen.
export async function waitOverviews(page, since, more = 2) {
  await page.waitForFunction(([n, k]) => {
    const calls = window.__fake ? window.__fake.calls : window.MVSample.active.calls;
    return calls.filter((c) => c.name === 'overview').length >= n + k;
  }, [since, more]);
}

export async function overviewCount(page) {
  return page.evaluate(() => (window.__fake ? window.__fake.calls : window.MVSample.active.calls).filter((c) => c.name === 'overview').length);
}

export async function shot(page, name) {
  fs.mkdirSync(ARTIFACTS, { recursive: true });
  const vp = page.viewportSize();
  const file = path.join(ARTIFACTS, `${name}-${vp.width}x${vp.height}.png`);
  // Let entrance animations settle so the picture shows the resting state.
  await page.waitForTimeout(450);
  await page.screenshot({ path: file, fullPage: true });
  return file;
}

// A signed-in overview with a store, in the shape the core answers; the
// fields given in `over` replace the defaults.
export function overview(over = {}) {
  return Object.assign({
    bundled: false,
    cameras: [],
    disk_full: false,
    elsewhere: null,
    firewall: null,
    fotos: { activa: false, hasta: null, desde: null, aceptadas: null, cortadas: null, esperando_camaras: false, horas_restantes: null, motivo: null, ultimas: {}, error: null, aviso: '' },
    lan_qr: null,
    lan_url: null,
    local: { name: 'Gimnasio Norte', rubro: 'gimnasio', owner_email: 'dueno@norte.example.com' },
    locked: false,
    remote: { enabled: false, public_url: '', video: false },
    remote_qr: null,
    status: { 'svc:dashboard': { counting: false, running: true, restarts: 0, log: [], needs_zones: false } },
    tunnel_token_set: false,
    update: null,
    update_error: null,
    version: '0.1.9'
  }, over);
}

export function camera(id, over = {}) {
  return Object.assign({
    id, name: id, ip: '192.168.5.' + (10 + id.length), port: 554, path: '/stream1', user: 'admin',
    brand: null, rubro: 'gimnasio', enabled: true, url: null
  }, over);
}

// A status entry as the core sends it: a running camera counts unless told otherwise.
export function entry(over = {}) {
  const e = Object.assign({ running: true, restarts: 0, log: [], needs_zones: false, waiting: null }, over);
  if (!('counting' in over)) e.counting = e.running;
  return e;
}

// Makes the page's WebGL look like a GPU's: the software-rendering caveat is
// not reported and the renderer has a hardware name. SwiftShader still draws.
export function pretendGpu() {
  const get = HTMLCanvasElement.prototype.getContext;
  HTMLCanvasElement.prototype.getContext = function (type, attrs) {
    if (attrs && attrs.failIfMajorPerformanceCaveat) attrs = Object.assign({}, attrs, { failIfMajorPerformanceCaveat: false });
    return get.call(this, type, attrs);
  };
  const param = WebGLRenderingContext.prototype.getParameter;
  WebGLRenderingContext.prototype.getParameter = function (p) {
    return p === 0x9246 || p === 0x1F01 ? 'Test GPU 3000' : param.call(this, p);
  };
}
