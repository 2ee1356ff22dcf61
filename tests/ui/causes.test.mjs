// Screens that name the real cause and say what to do: a hung panel, a port
// another program holds, a missing part of the installation, a PC that was
// never linked, two cameras of one recorder; and what a new owner trips over
// in the setup form.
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
  return page;
}

async function figure(page, fig) {
  return [await h.text(page, `#fig-${fig}-value`), await h.text(page, `#fig-${fig}-detail`), await page.getAttribute(`#fig-${fig}`, 'data-tone')];
}

async function alertShown(page) {
  return (await page.isVisible('#alert-strip')) ? await h.text(page, '#alert-text') : '';
}

const MISSING = 'Falta una parte de MV Cuentra: el programa que conecta desde afuera. Volvé a instalar MV Cuentra con su instalador (tu configuración y tus cámaras quedan como están); si no lo tenés, llamá a soporte.';

test('the panel figure and the alert strip tell a hung panel and a taken port from a panel that did not start', async () => {
  const lan = 'http://192.168.1.20:8123';
  const cases = [
    {
      name: 'running and answering',
      dash: entry({ running: true }),
      fig: ['En línea', 'En esta PC y en el Wi\u2011Fi del local', 'ok'],
      alert: ''
    },
    {
      name: 'running, does not answer its health check',
      dash: entry({ running: true, not_answering: true, log: ['INFO:     Application startup complete.'] }),
      fig: ['No responde', 'MV Cuentra lo reinicia solo', 'bad'],
      alert: 'El panel no responde. MV Cuentra lo reinicia solo; si sigue así, llamá a soporte.'
    },
    {
      name: 'another program holds the port',
      dash: entry({ running: false, waiting: 'port_taken', log: ['Otro programa ya usa el puerto 8123 del panel. El panel arranca solo cuando se libere.'] }),
      fig: ['Puerto ocupado', 'Otro programa usa el puerto 8123', 'bad'],
      alert: 'Otro programa (o otra copia de MV Cuentra) ya usa el puerto 8123. Cerralo o reiniciá la PC; el panel arranca solo cuando el puerto quede libre.'
    },
    {
      name: 'ended and restarting',
      dash: entry({ running: false, restarts: 2, log: ['Terminó (1).'] }),
      fig: ['No arrancó', 'Mirá el detalle o llamá a soporte', 'bad'],
      alert: 'El panel no arrancó. Si sigue así, llamá a soporte.'
    }
  ];
  const page = await home(overview({ lan_url: lan }));
  for (const c of cases) {
    await h.pushOverview(page, overview({ lan_url: lan, status: { 'svc:dashboard': c.dash } }));
    await h.waitText(page, '#fig-panel-value', c.fig[0]);
    assert.deepEqual(await figure(page, 'panel'), c.fig, c.name);
    assert.equal(await alertShown(page), c.alert, c.name);
  }
  // Without a network there is no phone address: the port comes from the panel's own line.
  await h.pushOverview(page, overview({ lan_url: null, status: { 'svc:dashboard': cases[2].dash } }));
  await h.waitText(page, '#fig-panel-detail', 'Otro programa usa el puerto 8123');
  assert.match(await alertShown(page), /ya usa el puerto 8123\./);
  // A port held is not the keyring's fault: no keyring line anywhere.
  assert.doesNotMatch(await h.text(page, '#view-home'), /llavero/);
  assert.deepEqual(await h.problems(page), []);
  await h.closePage(page);
});

test('a missing tunnel program says a part of MV Cuentra is missing and how to get it back, not the internet', async () => {
  const remote = { enabled: true, public_url: 'https://kiosco.example.com', video: false };
  const missing = entry({ running: false, restarts: 0, waiting: 'part_missing', log: ['Falta el programa del acceso desde afuera (cloudflared). Volvé a instalar MV Cuentra: la configuración y las cámaras quedan como están.'] });
  const down = entry({ running: false, restarts: 3, log: ['Terminó (1).'] });
  const page = await home(overview({ remote, status: { 'svc:dashboard': entry(), 'svc:tunnel': missing } }));
  await h.waitText(page, '#fig-remote-value', 'Falta una parte');
  assert.equal(await page.getAttribute('#fig-remote', 'data-tone'), 'bad');
  assert.equal(await alertShown(page), MISSING);
  await page.click('[data-nav="phone"]');
  await h.waitView(page, 'phone');
  await h.waitText(page, '#remote-badge', 'Falta una parte');
  assert.match(await page.getAttribute('#remote-badge', 'class'), /mv-badge--alert/);
  assert.equal(await h.text(page, '#remote-line'), MISSING);
  assert.doesNotMatch(await h.text(page, '#view-phone'), /conexión a internet/);

  // A tunnel that runs and drops is the network's matter, said as before.
  await h.pushOverview(page, overview({ remote, status: { 'svc:dashboard': entry(), 'svc:tunnel': down } }));
  await h.waitText(page, '#remote-badge', 'Sin conexión');
  assert.equal(await h.text(page, '#remote-line'), 'El túnel no está conectado. Revisá la conexión a internet.');
  assert.deepEqual(await h.problems(page), []);
  await h.closePage(page);
});

test('a PC that was never linked says whom to ask; other photo problems keep their reason', async () => {
  const fotos = (error) => ({
    activa: true, hasta: Math.floor(new Date(2026, 11, 20, 12).getTime() / 1000), desde: 1, aceptadas: 'x', cortadas: null,
    esperando_camaras: false, horas_restantes: 40, motivo: null, ultimas: {}, error, aviso: ''
  });
  const page = await home(overview({ cameras: [camera('a')], status: { 'cam:a': entry() },
    fotos: fotos('Este equipo todavía no está vinculado a tu cuenta de MV Cuentra: las fotos salen cuando lo esté.') }));
  await page.waitForSelector('#fotos-line:not([hidden])');
  assert.equal(await h.text(page, '#fotos-line .fotos-line__error'),
    'Todavía no salen: esta PC no está vinculada a tu cuenta de MV Cuentra. Pedile a quien te instaló MV Cuentra (o a soporte) que la vincule; después salen solas.');
  assert.doesNotMatch(await h.text(page, '#fotos-line'), /La última no salió/);
  await h.pushOverview(page, overview({ cameras: [camera('a')], status: { 'cam:a': entry() },
    fotos: fotos('a: La cámara tardó demasiado en mandar imagen.') }));
  await h.waitText(page, '#fotos-line .fotos-line__error', 'La última no salió (a: La cámara tardó demasiado en mandar imagen). Se vuelve a intentar sola.');
  await h.closePage(page);
});

test('cameras of one recorder differ by their channel or path in the row; a camera alone keeps the short line', async () => {
  const rec = (id, name, path, brand = 'Dahua') => camera(id, { name, path, brand, ip: '192.168.1.30', port: 554 });
  const cams = [
    rec('caja', 'Caja', '/cam/realmonitor?channel=1&subtype=0'),
    rec('caja-2', 'Caja', '/cam/realmonitor?channel=2&subtype=0'),
    rec('hik', 'Hik', '/Streaming/Channels/1201', 'Hikvision'),
    rec('vigi', 'Vigi', '/ch3/stream1', null),
    rec('uni', 'Uni', '/unicast/c4/s0/live', 'Uniview'),
    rec('reo', 'Reo', '/h264Preview_05_main', 'Reolink'),
    rec('plain', 'Plain', '/stream', null),
    rec('none', 'Sin ruta', '', null),
    camera('sola', { name: 'Sola', brand: null, path: '/cam/realmonitor?channel=7&subtype=0', ip: '192.168.1.31' }),
    camera('test', { name: 'Prueba', url: 'rtsp://127.0.0.1:8554/prueba', path: '', ip: '', port: 0 }),
    camera('test-2', { name: 'Prueba', url: 'rtsp://127.0.0.1:8554/otra', path: '', ip: '', port: 0 })
  ];
  const page = await home(overview({ cameras: cams, status: {} }));
  await page.waitForSelector('.cam-row[data-id="test-2"]');
  const meta = await page.$$eval('.cam-row', (rows) => rows.map((r) => [r.getAttribute('data-id'), r.querySelector('.cam-row__meta').textContent]));
  assert.deepEqual(meta, [
    ['caja', 'Dahua · 192.168.1.30:554 · canal 1 · Gimnasio'],
    ['caja-2', 'Dahua · 192.168.1.30:554 · canal 2 · Gimnasio'],
    ['hik', 'Hikvision · 192.168.1.30:554 · canal 12 · Gimnasio'],
    ['vigi', 'Cámara · 192.168.1.30:554 · canal 3 · Gimnasio'],
    ['uni', 'Uniview · 192.168.1.30:554 · canal 4 · Gimnasio'],
    ['reo', 'Reolink · 192.168.1.30:554 · canal 5 · Gimnasio'],
    ['plain', 'Cámara · 192.168.1.30:554 · /stream · Gimnasio'],
    ['none', 'Cámara · 192.168.1.30:554 · Gimnasio'],
    ['sola', 'Cámara · 192.168.1.31:554 · Gimnasio'],
    ['test', 'Cámara · Transmisión de prueba · Gimnasio'],
    ['test-2', 'Cámara · Transmisión de prueba · Gimnasio']
  ]);
  await h.closePage(page);
});

test('the wizard warns while a name already in use is typed, and still lets it be saved', async () => {
  const cams = [camera('caja', { name: 'Caja' })];
  const page = await home(overview({ cameras: cams, status: { 'cam:caja': entry() } }), {
    answers: { test_cameras: [{ name: 'Bar de prueba', url: 'https://video.example.com/bar' }], preview: 'x' }
  });
  await page.click('#add-camera');
  await h.waitView(page, 'wizard');
  await page.click('[data-stream="0"]');
  await h.waitText(page, '#wiz-step-text', 'Paso 3 de 3');
  assert.equal(await page.isVisible('#cam-name-taken'), false);
  for (const [typed, warn] of [['caja ', true], ['  CAJA', true], ['Caja 2', false], ['', false], ['Caja', true]]) {
    await page.fill('#cam-name', typed);
    assert.equal(await page.isVisible('#cam-name-taken'), warn, JSON.stringify(typed));
  }
  assert.equal(await h.text(page, '#cam-name-taken'), 'Ya hay una cámara llamada «Caja». Ponele otro nombre (por ejemplo «Caja 2») para distinguirlas en la lista.');
  await page.click('#save-btn');
  await page.waitForFunction(() => window.__fake.calls.some((c) => c.name === 'save_test_camera'));
  assert.equal((await h.fakeCalls(page, 'save_test_camera'))[0].name, 'Caja');
  assert.deepEqual(await h.problems(page), []);
  await h.closePage(page);
});

test('a camera between the restarts of a frozen recorder stays failing for a short while, so the strip does not blink', async () => {
  const failLine = 'Revisá que la grabadora esté prendida y conectada al router. MV Cuentra reintenta solo.';
  // The page's clock, moved by the test.
  const init = () => {
    const real = Date.now.bind(Date);
    window.__shift = 0;
    Date.now = () => real() + window.__shift;
  };
  const cams = [camera('a'), camera('b')];
  const ov = (a) => overview({ cameras: cams, status: { 'cam:a': a, 'cam:b': entry() } });
  const page = await home(ov(entry()), { page: { init } });
  const shift = (ms) => page.evaluate((m) => { window.__shift += m; }, ms);
  // A restarted agent counts by the contract's rule until it or the check says otherwise.
  const steps = [
    ['counting', entry({ restarts: 2 }), ''],
    ['ended, pausing before the restart', entry({ running: false, restarts: 3 }), failLine],
    ['started again, nothing said yet', entry({ running: true, restarts: 3 }), failLine],
    ['ended again', entry({ running: false, restarts: 4 }), failLine],
    ['running once more', entry({ running: true, restarts: 4 }), failLine]
  ];
  for (const [name, e, want] of steps) {
    await h.pushOverview(page, ov(e));
    await page.waitForFunction((w) => {
      const strip = document.getElementById('alert-strip');
      return (w === '' ? strip.hidden : !strip.hidden && document.getElementById('alert-text').textContent === w);
    }, want);
    if (want) assert.equal(await h.text(page, '#fig-counting-detail'), 'Una no responde', name);
  }
  // Still running well past the window without another failure: counting again.
  await shift(31000);
  await h.pushOverview(page, ov(entry({ running: true, restarts: 4 })));
  await page.waitForFunction(() => document.getElementById('alert-strip').hidden);
  await h.waitText(page, '#fig-counting-value', '2de 2');
  // Another end is failing at once, and so is a running agent the core says does not count.
  await h.pushOverview(page, ov(entry({ running: false, restarts: 5 })));
  await page.waitForFunction(() => !document.getElementById('alert-strip').hidden);
  await shift(31000);
  await h.pushOverview(page, ov(entry({ running: true, counting: false, restarts: 5 })));
  await h.waitText(page, '#fig-counting-value', '1de 2');
  assert.equal(await page.isVisible('#alert-strip'), true);
  assert.deepEqual(await h.problems(page), []);
  await h.closePage(page);
});

test('setup checks every field it needs in the page, and an agent that names a key reads as the field', async () => {
  const fresh = overview({ local: null });
  const page = await h.openPage(env, { fake: { overview: fresh } });
  await h.waitView(page, 'setup');
  const fill = async (values) => {
    for (const [n, v] of Object.entries(values)) await page.fill(`#setup-form [name="${n}"]`, v);
  };
  await fill({ name: 'Kiosco Sur', owner_name: '   ', owner_email: 'ana@sur.example.com', password: 'clave-larga-1', repeat: 'clave-larga-1' });
  await page.check('#setup-form [name="terminos"]');
  await page.click('#setup-submit');
  await page.waitForSelector('#setup-form [name="owner_name"][aria-invalid="true"]');
  const line = await page.evaluate(() => {
    const el = document.querySelector('#setup-form [name="owner_name"]');
    return [document.getElementById(el.getAttribute('aria-describedby')).textContent, document.activeElement === el];
  });
  assert.deepEqual(line, ['Escribí tu nombre.', true]);
  assert.deepEqual(await h.fakeCalls(page, 'setup_local'), []);

  // A suite that still refuses, in its own words with its key: the owner reads
  // the field's label, and the field is marked.
  await page.evaluate(() => window.__fake.fail('setup_local', 'Falta el dato «owner_name».'));
  await fill({ owner_name: 'Ana' });
  await page.click('#setup-submit');
  await h.waitText(page, '#setup-msg', 'Falta el dato «Tu nombre».');
  assert.equal(await page.getAttribute('#setup-form [name="owner_name"]', 'aria-invalid'), 'true');
  await page.evaluate(() => window.__fake.fail('setup_local', 'Falta el dato «codigo_interno».'));
  await page.click('#setup-submit');
  await h.waitText(page, '#setup-msg', 'Falta completar o corregir un dato del formulario. Revisá los campos y probá de nuevo.');
  assert.doesNotMatch(await h.text(page, '#view-setup'), /owner_name|codigo_interno/);
  assert.deepEqual(await h.problems(page), []);
  await h.closePage(page);
});
