// The cameras and phone screens against a stand-in for the app's bridge, so
// every overview the core can answer is reachable: badge and figure tables,
// the alert strip, switches, the remove dialog, "Detalle técnico", the phone
// access panels and the forced views.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import * as h from './helpers.mjs';
import { overview, camera, entry } from './helpers.mjs';

let env;
before(async () => { env = await h.setup(); });
after(async () => { await env.close(); });

async function home(ov, more = {}) {
  const page = await h.openPage(env, Object.assign({ fake: Object.assign({ overview: ov }, more) }, more.page || {}));
  await h.waitView(page, 'home');
  assert.equal(await page.getAttribute('html', 'data-mode'), 'app');
  return page;
}

test('camera badges follow the first matching state', async () => {
  const cases = [
    { id: 'off', cam: { enabled: false }, entry: entry({ running: true }), kind: 'plain', text: 'Apagada' },
    { id: 'nostatus', cam: {}, entry: null, kind: 'warn', text: 'Iniciando' },
    // An agent that runs counts: the panel suite in a store says nothing more.
    { id: 'silent', cam: {}, entry: { running: true, restarts: 0, log: [], needs_zones: false, waiting: null }, kind: 'ok', text: 'Contando' },
    { id: 'silentzones', cam: {}, entry: { running: true, restarts: 0, log: [], needs_zones: true, waiting: null, check: null }, kind: 'warn', text: 'Faltan las zonas' },
    // The core knows better: the agent said its frames stopped, or the camera stopped answering its check.
    { id: 'stalled', cam: {}, entry: entry({ running: true, counting: false }), kind: 'alert', text: 'Sin imagen' },
    { id: 'stalledzones', cam: {}, entry: entry({ running: true, counting: false, needs_zones: true }), kind: 'alert', text: 'Sin imagen' },
    { id: 'down', cam: {}, entry: entry({ running: true, counting: false, needs_zones: true, check: { answers: false, refused: false, failing_since: 1000, failure: 'La cámara no responde.\ndetalle' } }), kind: 'alert', text: 'No responde' },
    { id: 'refused', cam: {}, entry: entry({ running: true, counting: false, check: { answers: false, refused: true, failing_since: 1000, failure: 'La cámara rechaza el usuario o la clave.' } }), kind: 'alert', text: 'Rechaza la clave' },
    { id: 'answers', cam: {}, entry: entry({ running: true, check: { answers: true, refused: false, failing_since: null, failure: null } }), kind: 'ok', text: 'Contando' },
    { id: 'zones', cam: {}, entry: entry({ running: true, needs_zones: true }), kind: 'warn', text: 'Faltan las zonas' },
    { id: 'counting', cam: {}, entry: entry({ running: true }), kind: 'ok', text: 'Contando' },
    { id: 'one', cam: {}, entry: entry({ running: false, restarts: 1 }), kind: 'alert', text: 'Reconectando · 1 intento' },
    { id: 'three', cam: {}, entry: entry({ running: false, restarts: 3 }), kind: 'alert', text: 'Reconectando · 3 intentos' },
    { id: 'waiting', cam: {}, entry: entry({ running: false, restarts: 0 }), kind: 'warn', text: 'Iniciando' }
  ];
  const status = {};
  cases.forEach((c) => { if (c.entry) status['cam:' + c.id] = c.entry; });
  const page = await home(overview({ cameras: cases.map((c) => camera(c.id, c.cam)), status }));
  for (const c of cases) {
    const badge = page.locator(`.cam-row[data-id="${c.id}"] .mv-badge`);
    assert.equal(await badge.textContent(), c.text, c.id);
    assert.match(await badge.getAttribute('class'), new RegExp('mv-badge--' + c.kind + '\\b'), c.id);
  }
  assert.match(await page.getAttribute('.cam-row[data-id="off"]', 'class'), /is-off/);
  assert.deepEqual(await h.problems(page), []);
  await h.closePage(page);
});

test('figures and alert strip, case by case', async () => {
  const dashDown = { 'svc:dashboard': entry({ running: false, restarts: 2 }) };
  const cases = [
    {
      name: 'no cameras',
      ov: overview(),
      counting: ['0', 'Todavía no hay cámaras', 'count'],
      alert: ''
    },
    {
      name: 'all counting',
      ov: overview({ cameras: [camera('a'), camera('b')], status: { 'cam:a': entry(), 'cam:b': entry() } }),
      counting: ['2de 2', 'Las métricas se guardan por hora en esta PC', 'count'],
      alert: ''
    },
    {
      // Silent agents that run: the figure and the strip by the panel suite's own promise.
      name: 'silent agents, one without zones',
      ov: overview({
        cameras: [camera('a')],
        status: { 'cam:a': { running: true, restarts: 0, log: [], needs_zones: true, waiting: null } }
      }),
      counting: ['1de 1', 'Una espera las zonas del instalador', 'count'],
      alert: ''
    },
    {
      // A frozen camera's agent still runs, but the core says it does not count: it is failing.
      name: 'one running without frames',
      ov: overview({ cameras: [camera('a'), camera('b')], status: { 'cam:a': entry(), 'cam:b': entry({ counting: false }) } }),
      counting: ['1de 2', 'Una no responde', 'bad'],
      alert: 'Revisá que la grabadora esté prendida y conectada al router. MV Cuentra reintenta solo.'
    },
    {
      name: 'one camera stopped answering its check, its agent still running',
      ov: overview({
        cameras: [camera('a'), camera('b')],
        status: {
          'cam:a': entry({ running: true, counting: false, check: { answers: false, refused: false, failing_since: 1000, failure: 'La cámara no responde.' } }),
          'cam:b': entry({ needs_zones: true })
        }
      }),
      counting: ['1de 2', 'Una no responde', 'bad'],
      alert: 'Revisá que la grabadora esté prendida y conectada al router. MV Cuentra reintenta solo.'
    },
    {
      name: 'one waits for zones',
      ov: overview({ cameras: [camera('a'), camera('b')], status: { 'cam:a': entry({ needs_zones: true }), 'cam:b': entry() } }),
      counting: ['2de 2', 'Una espera las zonas del instalador', 'count'],
      alert: ''
    },
    {
      name: 'two wait for zones, one disabled',
      ov: overview({
        cameras: [camera('a'), camera('b'), camera('c', { enabled: false })],
        status: { 'cam:a': entry({ needs_zones: true }), 'cam:b': entry({ needs_zones: true }) }
      }),
      counting: ['2de 2', '2 esperan las zonas del instalador', 'count'],
      alert: ''
    },
    {
      name: 'one failing with 1 restart',
      ov: overview({ cameras: [camera('a'), camera('b')], status: { 'cam:a': entry({ running: false, restarts: 1 }), 'cam:b': entry({ needs_zones: true }) } }),
      counting: ['1de 2', 'Una no responde', 'bad'],
      alert: 'Revisá que la grabadora esté prendida y conectada al router. MV Cuentra reintenta solo.'
    },
    {
      name: 'two failing, panel down too',
      ov: overview({
        cameras: [camera('a'), camera('b'), camera('c')],
        status: Object.assign({ 'cam:a': entry({ running: false, restarts: 3 }), 'cam:b': entry({ running: false, restarts: 1 }) }, dashDown)
      }),
      counting: ['0de 3', '2 no responden', 'bad'],
      panel: ['No arrancó', 'Si sigue así, llamá a soporte', 'bad'],
      alert: 'Revisá que la grabadora esté prendida y conectada al router. MV Cuentra reintenta solo.'
    },
    {
      name: 'another account of this PC runs the services',
      ov: overview({ elsewhere: 'MV Cuentra ya está funcionando en otra cuenta de esta PC.', status: {} }),
      counting: ['0', 'Todavía no hay cámaras', 'count'],
      alert: 'MV Cuentra ya está funcionando en otra cuenta de esta PC.'
    },
    {
      name: 'full disk, cameras and panel down',
      ov: overview({
        disk_full: true,
        cameras: [camera('a'), camera('b')],
        status: Object.assign({ 'cam:a': entry({ running: false, restarts: 2 }), 'cam:b': entry({ counting: false }) }, dashDown)
      }),
      counting: ['0de 2', '2 no responden', 'bad'],
      alert: 'El disco de esta PC está lleno. Liberá espacio y MV Cuentra sigue solo.'
    },
    {
      name: 'panel down with restarts',
      ov: overview({ status: dashDown }),
      counting: ['0', 'Todavía no hay cámaras', 'count'],
      panel: ['No arrancó', 'Si sigue así, llamá a soporte', 'bad'],
      alert: 'El panel no arrancó. Si sigue así, llamá a soporte.'
    },
    {
      name: 'panel down, never restarted',
      ov: overview({ status: { 'svc:dashboard': entry({ running: false, restarts: 0 }) } }),
      panel: ['No arrancó', 'Si sigue así, llamá a soporte', 'bad'],
      alert: ''
    },
    {
      name: 'panel down with lines in its log: the detail is there to look at',
      ov: overview({ status: { 'svc:dashboard': entry({ running: false, restarts: 1, log: ['Terminó (3).'] }) } }),
      panel: ['No arrancó', 'Mirá el detalle o llamá a soporte', 'bad'],
      alert: 'El panel no arrancó. Si sigue así, llamá a soporte.'
    },
    {
      name: 'no panel entry at all',
      ov: overview({ status: {} }),
      panel: ['En línea', 'En esta PC y en el Wi\u2011Fi del local', 'ok'],
      alert: ''
    },
    {
      name: 'remote on, only metrics',
      ov: overview({ remote: { enabled: true, public_url: 'https://x.example.com', video: false } }),
      remote: ['Activo', 'Sólo métricas', 'ok']
    },
    {
      name: 'remote on with video, tunnel down',
      ov: overview({ remote: { enabled: true, public_url: 'https://x.example.com', video: true }, status: { 'svc:tunnel': entry({ running: false, restarts: 4 }) } }),
      remote: ['Sin conexión', 'Métricas y cámaras en vivo', 'warn']
    },
    {
      name: 'remote off',
      ov: overview({ remote: { enabled: false, public_url: 'https://x.example.com', video: true } }),
      remote: ['Apagado', 'Se activa con un código de MV Cuentra', 'off']
    }
  ];
  const page = await home(overview());
  for (const c of cases) {
    await h.pushOverview(page, c.ov);
    for (const [fig, want] of [['counting', c.counting], ['panel', c.panel], ['remote', c.remote]]) {
      if (!want) continue;
      await h.waitText(page, `#fig-${fig}-value`, want[0]);
      assert.equal(await h.text(page, `#fig-${fig}-detail`), want[1], `${c.name}: ${fig} detail`);
      assert.equal(await page.getAttribute(`#fig-${fig}`, 'data-tone'), want[2], `${c.name}: ${fig} tone`);
    }
    if (c.alert !== undefined) {
      assert.equal(await page.isVisible('#alert-strip'), c.alert !== '', `${c.name}: alert shown`);
      if (c.alert) assert.equal(await h.text(page, '#alert-text'), c.alert, c.name);
    }
  }
  assert.deepEqual(await h.problems(page), []);
  await h.closePage(page);
});

test('a keyring that cannot give the passwords is named with how to unlock it, never the recorder', async () => {
  const locked = 'El llavero de claves de esta PC está bloqueado. Desbloquealo en «Contraseñas y claves» o cerrá la sesión y volvé a entrar; después MV Cuentra sigue solo.';
  const silent = 'El llavero de claves de esta PC no responde. Cerrá la sesión y volvé a entrar; después MV Cuentra sigue solo.';
  const held = (waiting, restarts = 0) => entry({ running: false, restarts, waiting });
  const cases = [
    {
      name: 'one camera held by a locked keyring after earlier restarts, one counting',
      cams: [camera('a'), camera('b')],
      status: { 'cam:a': held('keyring_locked', 2), 'cam:b': entry() },
      badges: { a: ['warn', 'Llavero bloqueado'], b: ['ok', 'Contando'] },
      counting: ['1de 2', 'Una espera el llavero de claves', 'bad'],
      alert: locked
    },
    {
      name: 'two cameras held by a keyring that does not answer',
      cams: [camera('a'), camera('b')],
      status: { 'cam:a': held('keyring_unavailable'), 'cam:b': held('keyring_unavailable', 1) },
      badges: { a: ['warn', 'Esperando el llavero'], b: ['warn', 'Esperando el llavero'] },
      counting: ['0de 2', '2 esperan el llavero de claves', 'bad'],
      alert: silent
    },
    {
      name: 'one held, one failing: the keyring comes first',
      cams: [camera('a'), camera('b')],
      status: { 'cam:a': held('keyring_unavailable'), 'cam:b': entry({ running: false, restarts: 3 }) },
      badges: { a: ['warn', 'Esperando el llavero'], b: ['alert', 'Reconectando · 3 intentos'] },
      counting: ['0de 2', 'Una espera el llavero de claves', 'bad'],
      alert: silent
    },
    {
      name: 'only the tunnel held, the locked line wins over another wait',
      cams: [camera('a')],
      status: { 'cam:a': held('keyring_unavailable'), 'svc:tunnel': held('keyring_locked') },
      badges: { a: ['warn', 'Esperando el llavero'] },
      counting: ['0de 1', 'Una espera el llavero de claves', 'bad'],
      alert: locked
    },
    {
      name: 'the keyring answers again: counting, no line',
      cams: [camera('a')],
      status: { 'cam:a': entry({ restarts: 2 }) },
      badges: { a: ['ok', 'Contando'] },
      counting: ['1de 1', 'Las métricas se guardan por hora en esta PC', 'count'],
      alert: ''
    }
  ];
  const page = await home(overview());
  for (const c of cases) {
    const status = Object.assign({ 'svc:dashboard': entry() }, c.status);
    await h.pushOverview(page, overview({ cameras: c.cams, status, remote: { enabled: true, public_url: 'https://x.example.com', video: false } }));
    await h.waitText(page, '#fig-counting-value', c.counting[0]);
    assert.equal(await h.text(page, '#fig-counting-detail'), c.counting[1], c.name);
    assert.equal(await page.getAttribute('#fig-counting', 'data-tone'), c.counting[2], c.name);
    for (const [id, [kind, text]] of Object.entries(c.badges)) {
      const badge = page.locator(`.cam-row[data-id="${id}"] .mv-badge`);
      assert.equal(await badge.textContent(), text, `${c.name}: ${id}`);
      assert.match(await badge.getAttribute('class'), new RegExp('mv-badge--' + kind + '\\b'), `${c.name}: ${id}`);
    }
    assert.equal(await page.isVisible('#alert-strip'), c.alert !== '', `${c.name}: alert shown`);
    if (c.alert) assert.equal(await h.text(page, '#alert-text'), c.alert, c.name);
  }
  assert.deepEqual(await h.problems(page), []);
  await h.closePage(page);
});

test('an update that could not be installed is said once the old version runs; a failing camera comes first', async () => {
  const failed = 'No se pudo instalar: la versión nueva no arrancó. Sigue la que estaba.';
  const cases = [
    { name: 'rolled back', update_error: failed, status: { 'cam:a': entry() }, alert: failed },
    { name: 'a camera failing too', update_error: failed, status: { 'cam:a': entry({ running: false, restarts: 3 }) },
      alert: 'Revisá que la grabadora esté prendida y conectada al router. MV Cuentra reintenta solo.' },
    { name: 'nothing failed', update_error: null, status: { 'cam:a': entry() }, alert: '' }
  ];
  const page = await home(overview());
  for (const c of cases) {
    const status = Object.assign({ 'svc:dashboard': entry() }, c.status);
    await h.pushOverview(page, overview({ cameras: [camera('a')], status, update_error: c.update_error }));
    await h.waitText(page, '#fig-counting-value', c.alert.startsWith('Revisá') ? '0de 1' : '1de 1');
    assert.equal(await page.isVisible('#alert-strip'), c.alert !== '', `${c.name}: alert shown`);
    if (c.alert) assert.equal(await h.text(page, '#alert-text'), c.alert, c.name);
  }
  await h.closePage(page);
});

test('camera row: details line, switch labels, control-photo line and frame', async () => {
  const hasta = Math.floor(new Date(2025, 2, 7, 15, 30).getTime() / 1000); // 7 March, local time
  const page = await home(overview({
    cameras: [
      camera('p', { name: 'Puerta', brand: 'Hikvision', ip: '192.168.1.64', port: 554, rubro: 'tienda' }),
      camera('t', { name: 'Bar', url: 'https://video.example.com/bar', ip: '', port: 0, brand: 'Prueba', rubro: 'restaurante' }),
      camera('x', { name: 'Caja', brand: null, ip: '10.0.0.9', port: 8554, rubro: 'heladeria', enabled: false })
    ],
    status: { 'cam:p': entry(), 'cam:t': entry() },
    fotos: { activa: true, hasta, desde: hasta - 259200 },
    local: { name: 'ñandú bar', rubro: 'otro rubro', owner_email: 'x@y.z' },
    version: '0.1.9'
  }));
  const meta = await page.$$eval('.cam-row__meta', (els) => els.map((e) => e.textContent));
  assert.deepEqual(meta, [
    'Hikvision · 192.168.1.64:554 · Tienda',
    'Prueba · Transmisión de prueba · Restaurante',
    'Cámara · 10.0.0.9:8554 · heladeria'
  ]);
  const on = page.getByRole('switch', { name: 'Contar con Puerta' });
  assert.equal(await on.isChecked(), true);
  assert.equal(await page.getAttribute('.cam-row[data-id="p"] .mv-switch', 'title'), 'Apagar Puerta');
  assert.equal(await page.getAttribute('.cam-row[data-id="x"] .mv-switch', 'title'), 'Prender Caja');
  assert.equal(await page.getByRole('button', { name: 'Quitar Caja' }).getAttribute('title'), 'Quitar Caja');
  await h.waitText(page, '#fotos-line', 'Fotos de configuración: hasta el 7/3.');
  assert.equal(await h.text(page, '#store-avatar'), 'Ñ');
  assert.equal(await h.text(page, '#store-rubro'), 'otro rubro');
  assert.equal(await h.text(page, '#crumb-store'), 'ñandú bar');
  assert.equal(await h.text(page, '#page-title'), 'Cámaras');
  assert.equal(await h.text(page, '#version-line'), 'Versión 0.1.9');
  assert.equal(await h.text(page, '#nav-count'), '3');
  assert.equal(await h.text(page, '.privacy'), 'El video se queda en el local. Afuera sólo viajan los números agregados.');

  // control-photo line only while active with an end time
  await h.pushOverview(page, overview({ fotos: { activa: false, hasta } }));
  await page.waitForSelector('#fotos-line', { state: 'hidden' });
  // empty store name: avatar falls back to "?"
  await h.pushOverview(page, overview({ local: { name: '', rubro: 'tienda', owner_email: 'x@y.z' }, version: '' }));
  await h.waitText(page, '#store-avatar', '?');
  assert.equal(await h.text(page, '#version-line'), '');
  assert.deepEqual(await h.problems(page), []);
  await h.closePage(page);
});

test('a camera that stopped answering says why under its name, and again when it answers; the detail keeps the rest', async () => {
  const owner = 'No se pudo conectar: Connection refused\nEn esa dirección hay un equipo, pero no atiende video en el puerto 554. Revisá el puerto RTSP (casi siempre es 554) y que el RTSP esté activado en la cámara.';
  const failure = owner + '\nDetalle técnico: connect ECONNREFUSED';
  const down = overview({
    cameras: [camera('p', { name: 'Puerta' }), camera('c', { name: 'Caja' })],
    status: {
      'cam:p': entry({ running: true, counting: false, needs_zones: true, log: ['Revisión de MV Cuentra: En esa dirección hay un equipo (Connection refused)'],
        check: { answers: false, refused: false, failing_since: 1000, failure } }),
      'cam:c': entry({ needs_zones: true, check: { answers: true, refused: false, failing_since: null, failure: null } })
    }
  });
  const page = await home(down);
  // The sentence and its advice, each on its line; the technical detail is not there.
  assert.equal(await page.$eval('.cam-row[data-id="p"] .cam-row__problem', (el) => el.innerText), owner);
  assert.equal(await page.isVisible('.cam-row[data-id="p"] .cam-row__problem'), true);
  assert.equal(await page.isVisible('.cam-row[data-id="c"] .cam-row__problem'), false);
  assert.equal(await h.text(page, '.cam-row[data-id="p"] .mv-badge'), 'No responde');
  assert.equal(await h.text(page, '.cam-row[data-id="c"] .mv-badge'), 'Faltan las zonas');
  await h.waitText(page, '#fig-counting-value', '1de 2');
  assert.equal(await h.text(page, '#fig-counting-detail'), 'Una no responde');
  assert.equal(await page.isVisible('#alert-strip'), true);
  await page.click('.cam-row[data-id="p"] summary');
  assert.equal(await h.text(page, '.cam-row[data-id="p"] .log-box'), 'Revisión de MV Cuentra: En esa dirección hay un equipo (Connection refused)');
  await h.shot(page, 'home-camera-not-answering');

  // Answering again: counting, no line, the strip gone.
  const back = JSON.parse(JSON.stringify(down));
  back.status['cam:p'] = entry({ needs_zones: true, check: { answers: true, refused: false, failing_since: null, failure: null } });
  await h.pushOverview(page, back);
  await h.waitText(page, '#fig-counting-value', '2de 2');
  assert.equal(await h.text(page, '.cam-row[data-id="p"] .mv-badge'), 'Faltan las zonas');
  assert.equal(await page.isVisible('.cam-row[data-id="p"] .cam-row__problem'), false);
  assert.equal(await h.text(page, '#fig-counting-detail'), '2 esperan las zonas del instalador');
  assert.equal(await page.isVisible('#alert-strip'), false);
  // Switched off: no line, whatever the last check said.
  const off = JSON.parse(JSON.stringify(down));
  off.cameras[0].enabled = false;
  await h.pushOverview(page, off);
  await h.waitText(page, '.cam-row[data-id="p"] .mv-badge', 'Apagada');
  assert.equal(await page.isVisible('.cam-row[data-id="p"] .cam-row__problem'), false);
  assert.deepEqual(await h.problems(page), []);
  await h.closePage(page);
});

test('"Detalle técnico" stays open across refreshes, identical or with new lines', async () => {
  const ov = overview({ cameras: [camera('a', { name: 'Puerta' })], status: { 'cam:a': entry({ running: false, restarts: 2, log: ['uno', 'dos <b>'] }) } });
  const page = await home(ov);
  await page.click('.cam-row[data-id="a"] summary');
  assert.equal(await h.text(page, '.log-box'), 'unodos <b>');
  assert.equal(await page.$eval('.log-box', (el) => el.innerHTML), 'uno<br>dos &lt;b&gt;');
  for (let i = 0; i < 3; i++) {
    await h.pushOverview(page, ov);
    await page.waitForTimeout(150);
    assert.equal(await page.$eval('.cam-row__log', (d) => d.open), true, 'open after identical refresh ' + i);
  }
  const changed = JSON.parse(JSON.stringify(ov));
  changed.status['cam:a'].log.push('tres');
  await h.pushOverview(page, changed);
  await page.waitForFunction(() => document.querySelector('.log-box').textContent.includes('tres'));
  assert.equal(await page.$eval('.cam-row__log', (d) => d.open), true, 'open after the log grew');
  assert.deepEqual(await h.problems(page), []);
  await h.closePage(page);
});

test('switch: success and failure both refresh; a failure puts the switch back with an error toast', async () => {
  const ov = overview({ cameras: [camera('a', { name: 'Puerta' })], status: { 'cam:a': entry() } });
  const page = await home(ov, { failures: { set_camera_enabled: 'No se pudo guardar: disco lleno' } });
  const sw = page.getByRole('switch', { name: 'Contar con Puerta' });
  const before = (await h.fakeCalls(page, 'overview')).length;
  await sw.click();
  await h.waitText(page, '.mv-toast[role="alert"]', 'No se pudo guardar: disco lleno');
  await page.waitForFunction(() => document.querySelector('[data-action="toggle"]').checked === true);
  assert.deepEqual(await h.fakeCalls(page, 'set_camera_enabled'), [{ id: 'a', enabled: false }]);
  await page.waitForFunction((n) => window.__fake.calls.filter((c) => c.name === 'overview').length > n, before);

  await page.evaluate(() => { delete window.__fake.failures.set_camera_enabled; });
  const off = JSON.parse(JSON.stringify(ov));
  off.cameras[0].enabled = false;
  await page.evaluate((o) => { window.__fake.overview = o; }, off);
  await sw.click();
  await h.waitText(page, '.cam-row[data-id="a"] .mv-badge', 'Apagada');
  assert.equal(await page.getByRole('switch', { name: 'Contar con Puerta' }).isChecked(), false);
  assert.deepEqual(await h.problems(page), []);
  await h.closePage(page);
});

test('remove: the dialog names the camera, "Cancelar" keeps it, "Quitar" deletes it', async () => {
  const ov = overview({ cameras: [camera('a', { name: 'Salón "VIP"' })], status: { 'cam:a': entry() } });
  const page = await home(ov);
  await page.getByRole('button', { name: 'Quitar Salón "VIP"' }).click();
  await page.waitForSelector('#dialog[open]');
  assert.equal(await h.text(page, '#dialog-title'), '¿Quitar "Salón "VIP""?');
  assert.equal(await h.text(page, '#dialog-text'), 'Deja de contar esa cámara. Las métricas que ya se guardaron quedan.');
  assert.equal(await h.text(page, '#dialog-cancel'), 'Cancelar');
  assert.equal(await h.text(page, '#dialog-ok'), 'Quitar');
  await page.click('#dialog-cancel');
  await page.waitForSelector('#dialog', { state: 'hidden' });
  assert.deepEqual(await h.fakeCalls(page, 'delete_camera'), []);

  await page.evaluate(() => window.__fake.fail('delete_camera', 'Tenés que ingresar con tu email y clave.'));
  await page.getByRole('button', { name: 'Quitar Salón "VIP"' }).click();
  await page.click('#dialog-ok');
  await h.waitText(page, '.mv-toast[role="alert"]', 'Tenés que ingresar con tu email y clave.');
  assert.deepEqual(await h.fakeCalls(page, 'delete_camera'), [{ id: 'a' }]);
  assert.deepEqual(await h.problems(page), []);
  await h.closePage(page);
});

test('the periodic refresh runs on "home" and "phone" only, never on the wizard', async () => {
  // A period of 500 ms and a look of 900 ms: as long a margin as 3.4 s gives
  // the app's 3 s, with room for one refresh and never three.
  const PERIOD = 500;
  const page = await home(overview(), { page: { refreshMs: PERIOD } });
  const count = () => h.overviewCount(page);
  for (const [view, go, refreshes] of [
    ['home', null, true],
    ['phone', '[data-nav="phone"]', true],
    ['wizard', '[data-nav="home"] >> nth=0', false]
  ]) {
    if (go) await page.click(go);
    if (view === 'wizard') await page.click('#add-camera');
    await h.waitView(page, view);
    await page.waitForTimeout(300);
    const n0 = await count();
    await page.waitForTimeout(PERIOD + 400);
    const grew = (await count()) - n0;
    assert.equal(grew > 0, refreshes, `${view}: ${grew} refreshes`);
    if (refreshes) assert.ok(grew <= 2, `${view}: ${grew} refreshes in ${PERIOD + 400} ms`);
  }
  await h.closePage(page);
});

test('the app\'s own period is 3 seconds: a page that sets none refreshes every 3 s (on a paused clock)', async () => {
  const page = await h.openPage(env, { fake: { overview: overview() }, clock: true });
  await h.waitView(page, 'home');
  await page.clock.pauseAt(await page.evaluate(() => Date.now() + 100));
  // Step to the first refresh of the period, then one whole period on.
  const n0 = await h.overviewCount(page);
  let waited = 0;
  while ((await h.overviewCount(page)) === n0 && waited < 3100) {
    await page.clock.runFor(50);
    waited += 50;
  }
  const n1 = await h.overviewCount(page);
  assert.equal(n1, n0 + 1, `one refresh within the first 3.1 s, after ${waited} ms`);
  await page.clock.runFor(2900);
  assert.equal(await h.overviewCount(page), n1, 'none before 3 s have passed');
  await page.clock.runFor(100);
  assert.equal(await h.overviewCount(page), n1 + 1, 'the next one at 3 s');
  await page.clock.runFor(3000);
  assert.equal(await h.overviewCount(page), n1 + 2, 'and again 3 s later');
  assert.deepEqual(await h.problems(page), []);
  await h.closePage(page);
});

test('the period a test may set: only a number of milliseconds up to 3 s; anything else keeps 3 s', async () => {
  const page = await home(overview());
  const periods = await page.evaluate(async () => {
    const { refreshPeriod } = await import(new URL('app/overview.js', document.baseURI).href);
    return [undefined, 200, 3000, 0, -5, '200', NaN, Infinity, 3001, null].map((v) => refreshPeriod({ MVRefreshMs: v }))
      .concat(refreshPeriod(window), refreshPeriod(null));
  });
  assert.deepEqual(periods, [3000, 200, 3000, 3000, 3000, 3000, 3000, 3000, 3000, 3000, 3000, 3000]);
  await h.closePage(page);
});

test('forced views: a lost session moves "phone" to sign-in; no store moves to setup', async () => {
  const page = await home(overview());
  await page.click('[data-nav="phone"]');
  await h.waitView(page, 'phone');
  await h.pushOverview(page, { locked: true, update: null, version: '0.1.9' });
  await h.waitView(page, 'login');
  await h.pushOverview(page, overview({ local: null }));
  await h.waitView(page, 'setup');
  await h.pushOverview(page, overview());
  await h.waitView(page, 'home');
  assert.deepEqual(await h.problems(page), []);
  await h.closePage(page);
});

test('phone access: both QR boxes, addresses open through open_link, remote states', async () => {
  const qr = '<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 10 10" id="core-qr"><rect width="10" height="10" fill="#0c1522"/></svg>';
  const page = await home(overview({
    lan_url: 'http://192.168.1.20:8000', lan_qr: qr,
    remote: { enabled: true, public_url: 'https://tienda.example.com', video: true }, remote_qr: qr.replace('core-qr', 'core-qr-2')
  }));
  await page.click('[data-nav="phone"]');
  await h.waitView(page, 'phone');
  await h.waitText(page, '#page-title', 'Ver desde el celular');
  await page.waitForSelector('#lan-qr svg#core-qr');
  await page.waitForSelector('#remote-qr svg#core-qr-2');
  const box = await page.locator('#lan-qr').boundingBox();
  assert.deepEqual([box.width, box.height], [148, 148]);
  const svg = await page.locator('#lan-qr svg').boundingBox();
  assert.deepEqual([svg.width, svg.height], [148, 148]);
  assert.equal(await h.text(page, '#lan-line'), 'Con el celular conectado al Wi\u2011Fi del local, escaneá el código o entrá a:');
  assert.equal(await h.text(page, '#remote-badge'), 'Activo');
  assert.equal(await h.text(page, '#remote-line'), 'Métricas y cámaras en vivo, con tu email y clave.');
  assert.equal(await page.isVisible('#remote-form'), false);
  await page.click('#lan-url');
  await page.click('#remote-url');
  await page.waitForFunction(() => window.__fake.calls.filter((c) => c.name === 'open_link').length === 2);
  assert.deepEqual(await h.fakeCalls(page, 'open_link'), [{ url: 'http://192.168.1.20:8000' }, { url: 'https://tienda.example.com' }]);
  assert.equal(await h.text(page, '.phone-help__text'),
    'Fijate que el celular esté en el mismo Wi\u2011Fi (no con datos). En esta PC: Configuración de Windows > Red e Internet > tu conexión > Tipo de perfil de red: Privada. Si Windows pregunta si Python puede usar la red, tocá Permitir.');

  const cases = [
    {
      name: 'no network, remote on without QR, tunnel down',
      ov: overview({ remote: { enabled: true, public_url: 'https://tienda.example.com', video: false }, status: { 'svc:tunnel': entry({ running: false }) } }),
      lanLine: 'Esta PC no está conectada a una red.', lanQr: 'Sin código', lanUrl: false,
      badge: 'Sin conexión', line: 'El túnel no está conectado. Revisá la conexión a internet.', remoteQr: 'Sin código', remoteUrl: true, form: false
    },
    {
      name: 'remote on, metrics only',
      ov: overview({ lan_url: 'http://192.168.1.20:8000', lan_qr: null, remote: { enabled: true, public_url: 'https://tienda.example.com', video: false } }),
      lanLine: 'Con el celular conectado al Wi\u2011Fi del local, escaneá el código o entrá a:', lanQr: 'Sin código', lanUrl: true,
      badge: 'Activo', line: 'Métricas con tu email y clave. Las cámaras se ven sólo en el local.', remoteQr: 'Sin código', remoteUrl: true, form: false
    },
    {
      name: 'remote off with the public address still known',
      ov: overview({ remote: { enabled: false, public_url: 'https://tienda.example.com', video: false }, remote_qr: qr }),
      lanLine: 'Esta PC no está conectada a una red.', lanQr: 'Sin código', lanUrl: false,
      badge: 'Apagado', line: 'Pegá el código de acceso que te dio MV Cuentra.', remoteQr: null, remoteUrl: false, form: true
    }
  ];
  for (const c of cases) {
    await h.pushOverview(page, c.ov);
    await h.waitText(page, '#remote-badge', c.badge);
    await h.waitText(page, '#lan-line', c.lanLine);
    assert.equal(await h.text(page, '#remote-line'), c.line, c.name);
    assert.equal(await h.text(page, '#lan-qr'), c.lanQr, c.name);
    assert.equal(await page.isVisible('#lan-url'), c.lanUrl, c.name);
    assert.equal(await page.isVisible('#remote-qr'), c.remoteQr !== null, c.name);
    if (c.remoteQr) assert.equal(await h.text(page, '#remote-qr'), c.remoteQr, c.name);
    assert.equal(await page.isVisible('#remote-url'), c.remoteUrl, c.name);
    assert.equal(await page.isVisible('#remote-form'), c.form, c.name);
  }
  assert.equal(await page.locator('#remote-qr svg').count(), 0);
  assert.equal(await page.getByRole('textbox', { name: 'Código de acceso' }).getAttribute('placeholder'), 'Código de acceso (MV1.…)');
  assert.deepEqual(await h.problems(page), []);
  await h.closePage(page);
});

test('"Activar": video asks first; the form goes to set_remote; failures are error toasts', async () => {
  const page = await home(overview());
  await page.click('[data-nav="phone"]');
  await h.waitView(page, 'phone');
  await page.waitForSelector('#remote-form', { state: 'visible' });

  // with the video box ticked the question comes first; "Cancelar" stops
  await page.fill('#remote-code', '  MV1.abcdefghijklmnopqrstuvwxyz  ');
  await page.check('#remote-video');
  await page.click('#remote-submit');
  await page.waitForSelector('#dialog[open]');
  assert.equal(await h.text(page, '#dialog-text'), 'Las cámaras se van a poder ver desde afuera del local con tu email y clave. ¿Seguro?');
  await page.click('#dialog-cancel');
  await page.waitForSelector('#dialog', { state: 'hidden' });
  assert.deepEqual(await h.fakeCalls(page, 'set_remote'), []);

  await page.evaluate(() => window.__fake.fail('set_remote', 'El código de acceso no es válido: copialo completo, empieza con MV1.'));
  await page.click('#remote-submit');
  await page.click('#dialog-ok');
  await h.waitText(page, '.mv-toast[role="alert"]', 'El código de acceso no es válido: copialo completo, empieza con MV1.');
  assert.equal(await page.inputValue('#remote-code'), '  MV1.abcdefghijklmnopqrstuvwxyz  ', 'kept for a retry');

  await page.evaluate(() => { delete window.__fake.failures.set_remote; });
  await page.uncheck('#remote-video');
  await page.fill('#remote-code', '');
  await page.click('#remote-submit');
  await h.waitText(page, '.mv-toast[role="status"]', 'Listo: en unos segundos entrás desde cualquier lugar.');
  assert.deepEqual(await h.fakeCalls(page, 'set_remote'), [
    { form: { enabled: true, video: true, code: 'MV1.abcdefghijklmnopqrstuvwxyz' } },
    { form: { enabled: true, video: false, code: null } }
  ]);
  assert.deepEqual(await h.problems(page), []);
  await h.closePage(page);
});

test('toasts: polite live region, status vs alert roles and their lifetimes', async () => {
  const page = await home(overview({ remote: { enabled: false, public_url: '', video: false } }),
    { failures: { open_dashboard: 'El panel no arrancó. Address already in use' } });
  assert.equal(await page.getAttribute('#toasts', 'aria-live'), 'polite');
  // time each toast inside the page, from insertion to removal
  await page.evaluate(() => {
    window.__life = [];
    const born = new Map();
    new MutationObserver((records) => records.forEach((r) => {
      r.addedNodes.forEach((n) => born.set(n, performance.now()));
      r.removedNodes.forEach((n) => window.__life.push({ role: n.getAttribute('role'), text: n.textContent, ms: performance.now() - born.get(n) }));
    })).observe(document.getElementById('toasts'), { childList: true });
  });
  await page.click('#open-dashboard');
  const err = page.locator('.mv-toast[role="alert"]');
  await err.waitFor();
  assert.equal(await err.textContent(), 'El panel no arrancó. Address already in use');
  assert.match(await err.getAttribute('class'), /mv-toast--error/);
  await page.click('[data-nav="phone"]');
  await page.click('#remote-submit');
  await page.locator('.mv-toast[role="status"]').waitFor();
  await page.waitForFunction(() => window.__life.length === 2, null, { timeout: 12000 });
  const life = await page.evaluate(() => window.__life);
  const byRole = Object.fromEntries(life.map((l) => [l.role, l.ms]));
  // lifetime plus the short leave transition; timers may fire late, never early
  assert.ok(byRole.status >= 2800 && byRole.status < 4300, `status toast lived ${byRole.status} ms`);
  assert.ok(byRole.alert >= 6000 && byRole.alert < 7500, `error toast lived ${byRole.alert} ms`);
  await h.closePage(page);
});

test('"Abrir el panel" turns busy while the panel opens, and comes back after an answer or a failure', async () => {
  const cases = [
    { name: 'opened', fail: null },
    { name: 'failed', fail: 'El panel no arrancó. Address already in use' }
  ];
  for (const c of cases) {
    const page = await home(overview(), { delays: { open_dashboard: 2500 }, failures: c.fail ? { open_dashboard: c.fail } : {} });
    await page.click('#open-dashboard');
    await h.waitText(page, '#open-dashboard', 'Abriendo el panel…');
    // a second click while busy asks nothing more
    assert.deepEqual(await page.evaluate(() => {
      const b = document.getElementById('open-dashboard');
      const state = [b.disabled, b.getAttribute('aria-busy')];
      b.click();
      return state;
    }), [true, 'true'], c.name);
    await h.waitText(page, '#open-dashboard', 'Abrir el panel');
    assert.equal(await page.isDisabled('#open-dashboard'), false, c.name);
    assert.equal((await h.fakeCalls(page, 'open_dashboard')).length, 1, c.name);
    if (c.fail) await h.waitText(page, '.mv-toast[role="alert"]', c.fail);
    assert.deepEqual(await h.problems(page), []);
    await h.closePage(page);
  }
});

test('remote access and its live video can be turned off from the phone screen, each after a question', async () => {
  const on = overview({
    remote: { enabled: true, public_url: 'https://tienda.example.com', video: true },
    status: { 'svc:dashboard': entry(), 'svc:tunnel': entry() }
  });
  const page = await home(on);
  await page.click('[data-nav="phone"]');
  await h.waitView(page, 'phone');
  await page.waitForSelector('#remote-actions', { state: 'visible' });
  assert.equal(await page.isVisible('#remote-form'), false);

  const cases = [
    {
      button: '#remote-video-off',
      title: '¿Apagar las cámaras en vivo desde afuera?',
      form: { enabled: true, video: false, code: null },
      toast: 'Listo: desde afuera ya no se ven las cámaras.',
      after: { enabled: true, public_url: 'https://tienda.example.com', video: false }
    },
    {
      button: '#remote-off',
      title: '¿Apagar el acceso desde afuera?',
      form: { enabled: false, video: false, code: null },
      toast: 'Listo: el acceso desde afuera quedó apagado.',
      after: { enabled: false, public_url: 'https://tienda.example.com', video: false }
    }
  ];
  for (const c of cases) {
    // "Cancelar" changes nothing
    await page.click(c.button);
    await page.waitForSelector('#dialog[open]');
    assert.equal(await h.text(page, '#dialog-title'), c.title);
    await page.click('#dialog-cancel');
    await page.waitForSelector('#dialog', { state: 'hidden' });
    assert.deepEqual(await h.fakeCalls(page, 'set_remote'), []);
    // a failure is an error toast and changes nothing either
    await page.evaluate(() => window.__fake.fail('set_remote', 'No se pudo guardar la configuración: disco lleno'));
    await page.click(c.button);
    await page.click('#dialog-ok');
    await h.waitText(page, '.mv-toast[role="alert"]:last-child', 'No se pudo guardar la configuración: disco lleno');
    await page.waitForFunction((sel) => !document.querySelector(sel).disabled, c.button);
    await page.evaluate((after) => {
      delete window.__fake.failures.set_remote;
      window.__fake.hooks.set_remote = () => { window.__fake.overview.remote = after; };
    }, c.after);
    await page.click(c.button);
    await page.click('#dialog-ok');
    await h.waitText(page, '.mv-toast[role="status"]:last-child', c.toast);
    const calls = await h.fakeCalls(page, 'set_remote');
    assert.deepEqual(calls.slice(-2), [{ form: c.form }, { form: c.form }]);
    await page.evaluate(() => { window.__fake.calls.length = 0; });
  }
  // off: the activation form is back, the off buttons are gone
  await page.waitForSelector('#remote-form', { state: 'visible' });
  assert.equal(await page.isVisible('#remote-actions'), false);
  assert.equal(await h.text(page, '#remote-badge'), 'Apagado');
  assert.deepEqual(await h.problems(page), []);
  await h.closePage(page);
});

// Lines the app says once (a camera found at a new address), each closed by
// the owner; "show-cameras" (a click on a message beside the tray) brings the
// cameras screen from another screen; "Copiar diagnóstico" shows the core's
// text and puts it on the clipboard.
test('notices in the alert strip, the tray message click and the diagnosis', async () => {
  const moved = 'La cámara "Puerta" cambió de dirección (ahora 192.168.1.70) y sigue contando.';
  const ov = overview({ cameras: [camera({ id: 'puerta', name: 'Puerta' })], status: { 'cam:puerta': entry({ running: true }) } });
  ov.notices = [{ id: 7, text: moved }];
  const page = await home(ov, { answers: { diagnosis: 'Diagnóstico de MV Cuentra\nVersión: 0.1.9' } });
  await h.waitText(page, '#notice-strips [data-notice="7"] p', moved);
  await h.shot(page, 'home-notice');
  // The core forgets a closed line.
  await page.evaluate(() => { window.__fake.hooks.dismiss_notice = () => { window.__fake.overview.notices = []; }; });
  await page.click('#notice-strips [data-action="dismiss-notice"]', { force: true });
  await page.waitForFunction(() => !document.querySelector('#notice-strips [data-notice]'));
  assert.deepEqual(await h.fakeCalls(page, 'dismiss_notice'), [{ id: 7 }]);

  await page.click('[data-nav="phone"]', { force: true });
  await h.waitView(page, 'phone');
  await page.evaluate(() => window.__fake.emit('show-cameras'));
  await h.waitView(page, 'home');

  await page.click('#copy-diagnosis', { force: true });
  await page.waitForFunction(() => document.getElementById('diagnosis-dialog').open);
  assert.equal(await page.evaluate(() => document.getElementById('diagnosis-text').value),
    'Diagnóstico de MV Cuentra\nVersión: 0.1.9');
  await h.shot(page, 'home-diagnosis');
  await h.closePage(page);
});
