// The app's own page calling the real app the way a broken or hostile page
// could: texts far too long (up to beyond the window link's line), lone
// surrogates, wrong types, path-like ids, a hundred calls at once. Every call
// settles with the app's Spanish text, the app goes on answering, config.json
// stays valid, and no secret shows in any answer or in the app's output. Then
// a real set-up: everything the app and the panel wrote in the data folder is
// for this user only.
import test from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { fillSetupForm, freePort, freshHome, launch, writeConfig } from './app.mjs';

const SECRET = 'e2e-clave-que-no-se-muestra-83';
const NO_NETWORK = { https_proxy: 'http://127.0.0.1:9', HTTPS_PROXY: 'http://127.0.0.1:9', no_proxy: '', NO_PROXY: '',
  MV_DASH_PYTHON: '/usr/bin/python3' };

// Runs in the page: each call with its outcome and how long it took.
const CALLS = `(async () => {
  const SECRET = ${JSON.stringify(SECRET)};
  const big = (n) => 'x'.repeat(n);
  const form = (over) => Object.assign({ name: 'Kiosco', rubro: 'tienda', owner_email: 'a@b.c', owner_name: 'Ana',
    password: SECRET, access_code: null, remote_video: false, terminos: true }, over);
  const calls = [
    ['setup_local, a 10 MB store name', 'setup_local', { form: form({ name: big(10 * 1024 * 1024) }) }],
    ['setup_local, a name one past its field', 'setup_local', { form: form({ name: big(61) }) }],
    ['save_camera, a 10 MB camera name', 'save_camera', { cam: { name: big(10 * 1024 * 1024), ip: '127.0.0.1', port: 9,
      path: '/x', user: 'u', pass: SECRET, brand: null, rubro: 'tienda' } }],
    ['a call longer than the window link takes', 'overview', { relleno: big(17 * 1024 * 1024) }],
    ['a lone high surrogate', 'open_link', { url: 'https://x\\ud800' }],
    ['a lone low surrogate', 'delete_camera', { id: '\\udc00' }],
    ['a path-like id', 'delete_camera', { id: '../../x' }],
    ['an option for an address', 'preview', { ip: '', port: 0, path: '', user: '', pass: SECRET, url: '-i' }],
    ['a file for an address', 'preview', { ip: '', port: 0, path: '', user: '', pass: '', url: 'file:///etc/passwd' }],
    ['a port out of range', 'probe_camera', { ip: '127.0.0.1', port: 70000, hint: null, channel: 1, user: 'u', pass: SECRET, path: null }],
    ['a number for a text', 'login', { email: 7, password: SECRET }],
    ['no arguments at all', 'set_camera_enabled', {}],
  ];
  const out = [];
  for (const [what, name, args] of calls) {
    const t0 = Date.now();
    const r = await window.mv.invoke(name, args).then((v) => ({ ok: true, v }), (e) => ({ ok: false, v: e }));
    out.push({ what, ok: r.ok, text: typeof r.v === 'string' ? r.v : JSON.stringify(r.v).slice(0, 300), ms: Date.now() - t0 });
  }
  // A hundred at once, of every kind.
  const t0 = Date.now();
  const many = await Promise.all(Array.from({ length: 100 }, (_, i) => {
    const [, name, args] = calls[i % calls.length];
    const pick = i % 3 === 0 ? ['overview', {}] : i % 3 === 1 ? ['test_cameras', {}] : [name, args];
    return window.mv.invoke(pick[0], pick[1]).then(() => 'ok', (e) => (typeof e === 'string' ? 'refused' : 'odd: ' + e));
  }));
  out.push({ what: 'a hundred at once', ok: many.every((m) => m === 'ok' || m === 'refused'), text: many.filter((m) => m.startsWith('odd')).join(' '), ms: Date.now() - t0 });
  return out;
})()`;

function modesOpenToOthers(dir) {
  const open = [];
  const walk = (d) => {
    for (const e of fs.readdirSync(d, { withFileTypes: true })) {
      const p = path.join(d, e.name);
      const st = fs.lstatSync(p);
      if (st.isSymbolicLink() || st.isSocket()) continue;
      if (st.mode & 0o077) open.push(`${path.relative(dir, p)} ${(st.mode & 0o777).toString(8)}`);
      if (st.isDirectory()) walk(p);
    }
  };
  const st = fs.statSync(dir);
  if (st.mode & 0o077) open.push(`. ${(st.mode & 0o777).toString(8)}`);
  walk(dir);
  return open;
}

test('hostile calls from the page get Spanish answers, the app goes on, and the data folder is private', async () => {
  const panelPort = await freePort();
  const { home, data } = freshHome();
  writeConfig(data, { dashboard_port: panelPort });
  fs.chmodSync(data, 0o755);
  fs.chmodSync(path.join(data, 'config.json'), 0o644);
  const app = await launch({ home, debugPort: await freePort(), env: NO_NETWORK });
  try {
    const page = await app.page();
    await page.waitFor(`document.body.innerText.includes('Bienvenido a MV Cuentra') && !!window.mv`, 30000);
    const results = await page.evaluate(CALLS);
    const want = {
      'setup_local, a 10 MB store name': 'Los datos del comando setup_local son demasiado grandes.',
      'setup_local, a name one past its field': '«Nombre del local» es demasiado largo: puede tener hasta 60 caracteres.',
      'save_camera, a 10 MB camera name': 'Los datos del comando save_camera son demasiado grandes.',
      'a call longer than the window link takes': 'Los datos de este pedido son demasiado grandes.',
      'a lone high surrogate': 'Los datos del comando no son JSON válido.',
      'a lone low surrogate': 'Los datos del comando no son JSON válido.',
      'an option for an address': 'Esa dirección no es de una cámara: tiene que empezar con rtsp:// o rtsps://, o ser una de las cámaras de prueba.',
      'a file for an address': 'Esa dirección no es de una cámara: tiene que empezar con rtsp:// o rtsps://, o ser una de las cámaras de prueba.',
      'a port out of range': 'El dato «port» del comando probe_camera no es válido: tiene que ser un número entero.',
      'a number for a text': 'El dato «email» del comando login no es válido: tiene que ser un texto.',
      'no arguments at all': 'Falta el dato «id» del comando set_camera_enabled.',
    };
    for (const r of results) {
      if (r.what in want) assert.deepEqual({ what: r.what, ok: r.ok, text: r.text }, { what: r.what, ok: false, text: want[r.what] });
      assert.ok(r.ms < 20000, `${r.what}: ${r.ms} ms`);
      assert.ok(!r.text.includes(SECRET), `${r.what}: the secret in its answer`);
    }
    const pathLike = results.find((r) => r.what === 'a path-like id');
    assert.equal(pathLike.ok, true, 'removing a camera that is not there is no error: ' + pathLike.text);
    const many = results.find((r) => r.what === 'a hundred at once');
    assert.equal(many.ok, true, many.text);

    // Still answering, nothing saved, the configuration as it was.
    assert.equal(await page.evaluate(`window.mv.invoke('overview').then((o) => o.local)`), null);
    const kept = JSON.parse(fs.readFileSync(path.join(data, 'config.json'), 'utf8'));
    assert.deepEqual([kept.local, kept.cameras, kept.dashboard_port], [null, [], panelPort]);
    assert.equal(app.child.exitCode, null, 'the app ended');

    // A real set-up: the panel and the app write their files, none open to other users.
    await fillSetupForm(page);
    await page.waitFor(`location.href.startsWith('http://127.0.0.1:${panelPort}/panel/')`, 60000);
    const config = JSON.parse(fs.readFileSync(path.join(data, 'config.json'), 'utf8'));
    assert.equal(config.local.name, 'Kiosco Centro');
    assert.ok(fs.readdirSync(data).length > 3, 'the panel wrote nothing: ' + fs.readdirSync(data).join(' '));
    assert.deepEqual(modesOpenToOthers(data), []);
    assert.ok(!app.output().includes(SECRET), 'the secret in the app\'s output');
    page.close();
  } finally {
    await app.stop();
  }
});
