// The add-camera wizard: scan results, manual entry, probing, test streams,
// preview, saving and the "Volver" rules.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import * as h from './helpers.mjs';
import { overview } from './helpers.mjs';

let env;
before(async () => { env = await h.setup(); });
after(async () => { await env.close(); });

const STREAMS = [
  { name: 'Restaurante de prueba', url: 'https://video.example.com/restaurante' },
  { name: 'Bar de prueba', url: 'https://video.example.com/bar' }
];
const JPEG = 'data:image/jpeg;base64,/9j/4AAQSkZJRgABAQEASABIAAD/2wBDAP//////////////////////////////////////////////////////////////////////////////////////wAALCAABAAEBAREA/8QAFAABAAAAAAAAAAAAAAAAAAAACv/EABQQAQAAAAAAAAAAAAAAAAAAAAD/2gAIAQEAAD8AN//Z';

async function wizard(fake = {}, query = '') {
  const page = await h.openPage(env, fake === null ? { query } : {
    fake: Object.assign({ overview: overview(), answers: { test_cameras: STREAMS } }, fake, {
      answers: Object.assign({ test_cameras: STREAMS }, fake.answers || {})
    })
  });
  await h.waitView(page, 'home');
  await page.click('#add-camera');
  await h.waitView(page, 'wizard');
  await h.waitText(page, '#wiz-step-text', 'Paso 1 de 3');
  return page;
}

async function step(page, n, name) {
  await h.waitText(page, '#wiz-step-text', `Paso ${n} de 3`);
  assert.equal(await h.text(page, '#wiz-step-name'), name);
  assert.equal(await page.locator('.wiz-progress span.is-done').count(), n);
  assert.equal(await page.isVisible(`#wiz-step-${n}`), true);
}

test('step 1 in sample mode: scan results with hints and badges, test streams, header', async () => {
  const page = await wizard(null);
  assert.equal(await h.text(page, '#page-title'), 'Agregar cámara');
  assert.equal(await page.getAttribute('[data-nav="home"]', 'aria-current'), 'page');
  await step(page, 1, 'Buscar');
  assert.equal(await h.text(page, '#wiz-step-1 h2'), 'Buscá las cámaras del local');
  await page.waitForSelector('[data-stream]');
  assert.deepEqual(await page.$$eval('[data-stream]', (b) => b.map((x) => x.textContent.trim())), ['Restaurante de prueba', 'Bar de prueba']);
  await page.click('#scan-btn');
  await h.waitText(page, '#scan-btn', 'Buscando…');
  assert.equal(await h.text(page, '#scan-msg'), 'Revisando la red del local. Tarda unos segundos.');
  await h.waitText(page, '#scan-msg', 'Encontramos 3 equipos con video. Elegí uno.');
  const devices = await page.$$eval('.device', (els) => els.map((e) => ({
    ip: e.querySelector('.device__ip').textContent,
    hint: e.querySelector('.device__hint').textContent,
    badges: Array.from(e.querySelectorAll('.mv-badge')).map((b) => b.textContent)
  })));
  assert.deepEqual(devices, [
    { ip: '192.168.0.64', hint: 'Hikvision', badges: ['ONVIF', 'RTSP 554'] },
    { ip: '192.168.0.108', hint: 'Dahua', badges: ['ONVIF', 'RTSP 554'] },
    { ip: '192.168.0.120', hint: 'Marca desconocida', badges: ['RTSP 8554'] }
  ]);
  assert.equal(await h.text(page, '#scan-btn'), 'Buscar cámaras');
  assert.deepEqual(await h.problems(page), []);
  await h.closePage(page);
});

test('scan messages: one result, none, and a failure that clears the line', async () => {
  const page = await wizard();
  const cases = [
    { answer: [{ ip: '10.1.1.5', port: 554, onvif: false, hint: null }], msg: 'Encontramos 1 equipo con video. Elegí uno.', n: 1 },
    { answer: [], msg: 'No encontramos cámaras. Fijate que esta PC esté en la misma red que la grabadora, o cargala a mano.', n: 0 },
    { fail: 'No encontramos la red de esta PC. ¿Está conectada al router del local?', msg: '', n: 0 }
  ];
  for (const c of cases) {
    await page.evaluate((x) => (x.fail ? window.__fake.fail('scan_network', x.fail) : window.__fake.answer('scan_network', x.answer)), c);
    await page.click('#scan-btn');
    await h.waitText(page, '#scan-btn', 'Buscar cámaras');
    await h.waitText(page, '#scan-msg', c.msg);
    assert.equal(await page.locator('.device').count(), c.n);
    if (c.fail) await h.waitText(page, '.mv-toast[role="alert"]', c.fail);
  }
  assert.deepEqual(await h.problems(page), []);
  await h.closePage(page);
});

test('manual entry: the address pattern, port fallback, then probing with the typed values', async () => {
  const page = await wizard({ answers: { probe_camera: { ok: false, brand: null, path: null, tried: 44, message: 'La cámara no responde (tiempo agotado)' } } });
  await page.click('#manual-fold summary');
  for (const bad of ['192.168.1', '192.168.1.64.5', 'cam.local', '1.2.3.4 x']) {
    await page.fill('#manual-ip', bad);
    await page.click('#manual-use');
    await h.waitText(page, '.mv-toast[role="alert"]:last-child', 'Escribí una IP como 192.168.1.64');
    await step(page, 1, 'Buscar');
  }
  const cases = [
    { ip: ' 999.1.1.1 ', port: '', channel: 'x', path: '', want: { ip: '999.1.1.1', port: 554, hint: null, channel: 1, path: null } },
    { ip: '10.0.0.7', port: 'abc', channel: '12', path: ' Streaming/Channels/1202 ', want: { ip: '10.0.0.7', port: 554, hint: null, channel: 12, path: 'Streaming/Channels/1202' } },
    { ip: '10.0.0.8', port: '8554', channel: '', path: '', want: { ip: '10.0.0.8', port: 8554, hint: null, channel: 1, path: null } }
  ];
  for (const c of cases) {
    await page.fill('#manual-ip', c.ip);
    await page.fill('#manual-port', c.port);
    await page.click('#manual-use');
    await step(page, 2, 'Conectar');
    assert.equal(await h.text(page, '#connect-title'), 'Conectá ' + c.want.ip);
    assert.equal(await page.evaluate(() => document.activeElement.id), 'probe-pass');
    await page.fill('#probe-user', ' admin ');
    await page.fill('#probe-pass', ' p@ss ');
    await page.fill('#probe-channel', c.channel === 'x' ? '' : c.channel);
    await page.$eval('#wiz-step-2 details', (d) => { d.open = true; });
    await page.fill('#probe-path', c.path);
    await page.click('#probe-btn');
    // a probe that answers ok false stays on step 2 with its message in the bad style
    await h.waitText(page, '#probe-msg', 'La cámara no responde (tiempo agotado)');
    assert.match(await page.getAttribute('#probe-msg', 'class'), /mv-msg--bad/);
    await step(page, 2, 'Conectar');
    const calls = await h.fakeCalls(page, 'probe_camera');
    assert.deepEqual(calls[calls.length - 1], Object.assign({ user: 'admin', pass: ' p@ss ' }, c.want));
    await page.click('#wiz-back');
    await step(page, 1, 'Buscar');
  }
  await page.click('#wiz-back');
  await h.waitView(page, 'home');
  assert.deepEqual(await h.problems(page), []);
  await h.closePage(page);
});

test('probe: busy text, message while probing, a failed call clears the line', async () => {
  const page = await wizard({
    answers: { scan_network: [{ ip: '192.168.0.64', port: 554, onvif: true, hint: 'Hikvision' }] },
    failures: { probe_camera: 'No se pudo conectar: Connection refused' },
    delays: { probe_camera: 2500 }
  });
  await page.click('#scan-btn');
  await page.click('.device');
  await step(page, 2, 'Conectar');
  assert.equal(await h.text(page, '#connect-title'), 'Conectá Hikvision (192.168.0.64)');
  await page.click('#probe-btn');
  await h.waitText(page, '#probe-btn', 'Probando…');
  assert.equal(await h.text(page, '#probe-msg'), 'Probando las rutas habituales de cada marca…');
  await h.waitText(page, '.mv-toast[role="alert"]', 'No se pudo conectar: Connection refused');
  await h.waitText(page, '#probe-msg', '');
  await h.waitText(page, '#probe-btn', 'Probar conexión');
  await step(page, 2, 'Conectar');
  assert.deepEqual(await h.problems(page), []);
  await h.closePage(page);
});

test('device path: probe ok → preview → save with the probe result, brand falling back to the hint', async () => {
  const cases = [
    { name: 'probe brand', hint: 'Dahua', probeBrand: 'Dahua', brand: 'Dahua', preview: JPEG },
    { name: 'hint only', hint: 'HIKVISION DS-7608', probeBrand: null, brand: 'HIKVISION DS-7608', preview: null },
    { name: 'neither', hint: null, probeBrand: null, brand: null, preview: null }
  ];
  for (const c of cases) {
    const page = await wizard({
      overview: overview({ local: { name: 'Gym', rubro: 'gimnasio', owner_email: 'a@b.c' } }),
      answers: {
        scan_network: [{ ip: '192.168.0.9', port: 554, onvif: false, hint: c.hint }],
        probe_camera: { ok: true, brand: c.probeBrand, path: '/cam/realmonitor?channel=2&subtype=1', tried: 3, message: 'Conectado (Dahua)' },
        save_camera: {},
        ...(c.preview ? { preview: c.preview } : {})
      },
      failures: c.preview ? {} : { preview: 'La cámara tardó demasiado en mandar imagen.' },
      delays: { preview: 4000 }
    });
    await page.click('#scan-btn');
    await page.click('.device');
    await page.fill('#probe-channel', '2');
    await page.fill('#probe-pass', 'clave1');
    await page.click('#probe-btn');
    await step(page, 3, 'Confirmar');
    assert.equal(await h.text(page, '#probe-msg'), 'Conectado (Dahua)', c.name);
    assert.match(await page.getAttribute('#probe-msg', 'class'), /mv-msg--ok/);
    assert.equal(await h.text(page, '#preview-msg'), 'Pidiendo imagen…');
    assert.equal(await h.text(page, '#wiz-step-3 h2'), '¿Es esta?');
    if (c.preview) {
      await page.waitForSelector('#preview-img:not([hidden])');
      assert.equal(await page.getAttribute('#preview-img', 'src'), JPEG);
    } else {
      await h.waitText(page, '#preview-msg', 'No llegó la imagen (La cámara tardó demasiado en mandar imagen). Igual podés guardarla y revisarla después.');
      assert.equal(await page.locator('.mv-toast').count(), 0, 'preview failures are not toasts');
    }
    await page.waitForFunction(() => document.activeElement && document.activeElement.id === 'cam-name');
    assert.deepEqual(await h.fakeCalls(page, 'preview'), [{ ip: '192.168.0.9', port: 554, path: '/cam/realmonitor?channel=2&subtype=1', user: 'admin', pass: 'clave1', url: null }]);
    assert.equal(await page.inputValue('#cam-rubro'), 'gimnasio');
    await page.fill('#cam-name', '  Entrada  ');
    await page.click('#save-btn');
    await h.waitView(page, 'home');
    await h.waitText(page, '.mv-toast[role="status"]', '"Entrada" quedó conectada.');
    assert.deepEqual(await h.fakeCalls(page, 'save_camera'), [{
      cam: {
        name: 'Entrada', ip: '192.168.0.9', port: 554, path: '/cam/realmonitor?channel=2&subtype=1',
        user: 'admin', pass: 'clave1', brand: c.brand, rubro: 'gimnasio'
      }
    }], c.name);
    assert.equal(await page.inputValue('#probe-pass'), '');
    assert.deepEqual(await h.problems(page), []);
    await h.closePage(page);
  }
});

test('test streams: straight to step 3, rubro preset, "Volver" back to step 1, save_test_camera', async () => {
  const cases = [
    { stream: 0, storeRubro: 'gimnasio', rubro: 'restaurante' },
    { stream: 1, storeRubro: 'gimnasio', rubro: 'gimnasio' },
    { stream: 1, storeRubro: null, rubro: 'tienda' }
  ];
  for (const c of cases) {
    const local = c.storeRubro ? { name: 'Gym', rubro: c.storeRubro, owner_email: 'a@b.c' } : { name: 'Gym', rubro: '', owner_email: 'a@b.c' };
    const page = await wizard({ overview: overview({ local }), answers: { save_test_camera: {}, preview: JPEG } });
    const s = STREAMS[c.stream];
    await page.click(`[data-stream="${c.stream}"]`);
    await step(page, 3, 'Confirmar');
    assert.equal(await page.inputValue('#cam-name'), s.name);
    assert.equal(await page.inputValue('#cam-rubro'), c.rubro);
    await page.waitForSelector('#preview-img:not([hidden])');
    assert.deepEqual(await h.fakeCalls(page, 'preview'), [{ ip: '', port: 0, path: '', user: '', pass: '', url: s.url }]);
    await page.click('#wiz-back');
    await step(page, 1, 'Buscar');
    await page.click(`[data-stream="${c.stream}"]`);
    await step(page, 3, 'Confirmar');
    await page.click('#save-btn');
    await h.waitView(page, 'home');
    await h.waitText(page, '.mv-toast[role="status"]', `"${s.name}" quedó conectada. Para que cuente, el instalador marca las zonas.`);
    assert.deepEqual(await h.fakeCalls(page, 'save_test_camera'), [{ name: s.name, url: s.url, rubro: c.rubro }]);
    assert.deepEqual(await h.fakeCalls(page, 'save_camera'), []);
    assert.deepEqual(await h.problems(page), []);
    await h.closePage(page);
  }
});

test('the manual fold stays where it is when the test streams arrive late, on the first entry and again', async () => {
  const page = await wizard({ delays: { test_cameras: 700 } });
  const top = () => page.$eval('#manual-fold summary', (e) => e.getBoundingClientRect().top);
  for (let entry = 0; entry < 2; entry++) {
    if (entry) {
      await page.click('#wiz-back');
      await h.waitView(page, 'home');
      await page.click('#add-camera');
      await h.waitText(page, '#wiz-step-text', 'Paso 1 de 3');
    }
    const before = await top();
    await page.waitForSelector('[data-stream]', { state: 'visible' });
    await page.waitForTimeout(800); // past the answer of this entry too
    assert.equal(await top(), before, `entry ${entry + 1}`);
  }
  assert.deepEqual(await h.problems(page), []);
  await h.closePage(page);
});

test('save: an empty name is refused; a failed save stays on step 3; no test streams when the call fails', async () => {
  const page = await wizard({ failures: { test_cameras: 'x', save_camera: 'Rubro inválido' }, answers: { scan_network: [{ ip: '10.0.0.2', port: 554, onvif: false, hint: null }], probe_camera: { ok: true, brand: 'Reolink', path: '/h264Preview_01_sub', tried: 1, message: 'Conectado (Reolink)' } } });
  await page.waitForTimeout(200);
  assert.equal(await page.isVisible('#test-streams'), false);
  assert.equal(await page.locator('[data-stream]').count(), 0);
  await page.click('#scan-btn');
  await page.click('.device');
  await page.fill('#probe-pass', 'x');
  await page.click('#probe-btn');
  await step(page, 3, 'Confirmar');
  await page.fill('#cam-name', '   ');
  await page.click('#save-btn');
  await h.waitText(page, '.mv-toast[role="alert"]', 'Ponele un nombre, por ejemplo "Puerta".');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'cam-name');
  assert.deepEqual(await h.fakeCalls(page, 'save_camera'), []);
  await page.fill('#cam-name', 'Caja');
  await page.click('#save-btn');
  await h.waitText(page, '.mv-toast[role="alert"]:last-child', 'Rubro inválido');
  await step(page, 3, 'Confirmar');
  assert.equal(await page.inputValue('#probe-pass'), 'x', 'the password stays for a retry');
  // "Volver" from a device's step 3 goes one step back
  await page.click('#wiz-back');
  await step(page, 2, 'Conectar');
  assert.deepEqual(await h.problems(page), []);
  await h.closePage(page);
});

test('sample mode: preview always fails there and saving still works', async () => {
  const page = await wizard(null);
  await page.click('[data-stream="0"]');
  await step(page, 3, 'Confirmar');
  await h.waitText(page, '#preview-msg', 'No llegó la imagen (No se pudo sacar una imagen). Igual podés guardarla y revisarla después.');
  await page.click('#save-btn');
  await h.waitView(page, 'home');
  await page.waitForSelector('.cam-row[data-id="restaurante-de-prueba"]');
  assert.equal(await h.text(page, '.cam-row[data-id="restaurante-de-prueba"] .cam-row__meta'), 'Prueba (YouTube) · Transmisión de prueba · Restaurante');
  assert.deepEqual(await h.problems(page), []);
  await h.closePage(page);
});

test('late answers apply only to the step and the choice that asked: probe after "Volver", scan after a test stream, preview of an earlier stream', async () => {
  const DEVICE = { ip: '192.168.0.64', port: 554, onvif: true, hint: 'Hikvision' };
  const page = await wizard({
    answers: {
      scan_network: [DEVICE],
      probe_camera: { ok: true, brand: 'Hikvision', path: '/Streaming/Channels/102', tried: 2, message: 'Conectado (Hikvision)' }
    },
    delays: { probe_camera: 1200, scan_network: 1200 }
  });
  await page.click('#scan-btn');
  await page.waitForSelector('.device');
  await page.click('.device');
  await page.click('#probe-btn');
  await h.waitText(page, '#probe-btn', 'Probando…');
  await page.click('#wiz-back');
  await step(page, 1, 'Buscar');
  // the abandoned call gives its button back at once
  assert.equal(await page.isDisabled('#probe-btn'), false);
  assert.equal(await h.text(page, '#probe-btn'), 'Probar conexión');
  await page.waitForTimeout(1800);
  await step(page, 1, 'Buscar');
  assert.deepEqual(await h.fakeCalls(page, 'preview'), [], 'no preview for a probe nobody waits for');

  // a scan still running when a test stream is chosen draws nothing
  await page.click('#scan-btn');
  await h.waitText(page, '#scan-btn', 'Buscando…');
  await page.click('[data-stream="1"]');
  await step(page, 3, 'Confirmar');
  await page.waitForTimeout(1800);
  await step(page, 3, 'Confirmar');
  await page.click('#wiz-back');
  await step(page, 1, 'Buscar');
  assert.equal(await h.text(page, '#scan-msg'), '');
  assert.equal(await h.text(page, '#scan-btn'), 'Buscar cámaras');

  // the preview of the first stream answers after the second was chosen
  await page.evaluate(() => {
    window.__fake.delays.preview = 1200;
    window.__fake.fail('preview', 'Primera transmisión.');
  });
  await page.click('[data-stream="0"]');
  await step(page, 3, 'Confirmar');
  await page.click('#wiz-back');
  await page.evaluate(() => {
    window.__fake.delays.preview = 100;
    window.__fake.fail('preview', 'Segunda transmisión.');
  });
  await page.click('[data-stream="1"]');
  await h.waitText(page, '#preview-msg', 'No llegó la imagen (Segunda transmisión). Igual podés guardarla y revisarla después.');
  await page.waitForTimeout(1600);
  assert.equal(await h.text(page, '#preview-msg'), 'No llegó la imagen (Segunda transmisión). Igual podés guardarla y revisarla después.');
  assert.deepEqual(await h.problems(page), []);
  await h.closePage(page);
});

test('a save that fails after storing the camera is not repeated: the wizard recognises it and goes home with a warning', async () => {
  const PROBE = { ok: true, brand: 'Dahua', path: '/cam/realmonitor?channel=1&subtype=1', tried: 1, message: 'Conectado (Dahua)' };
  const SYNC = 'No se pudo avisar al panel: tiempo agotado.';
  const cases = [
    { name: 'device', command: 'save_camera', pick: async (p) => { await p.click('#scan-btn'); await p.click('.device'); await p.fill('#probe-pass', 'k'); await p.click('#probe-btn'); } },
    { name: 'test stream', command: 'save_test_camera', pick: (p) => p.click('[data-stream="1"]') }
  ];
  for (const c of cases) {
    const page = await wizard({
      answers: { scan_network: [{ ip: '192.168.0.108', port: 554, onvif: true, hint: 'Dahua' }], probe_camera: PROBE },
      delays: { save_camera: 1500, save_test_camera: 1500 }
    });
    // the core stores the camera, then the panel synchronisation fails
    await page.evaluate(([command, text]) => {
      window.__fake.fail(command, text);
      window.__fake.hooks[command] = (args) => {
        const cam = args.cam || { name: args.name, url: args.url, ip: '', port: 0, path: '', user: '', brand: 'Prueba (YouTube)', rubro: args.rubro };
        window.__fake.overview.cameras.push(Object.assign({ id: 'puerta', enabled: true, url: null }, cam, { name: cam.name.trim() }));
      };
    }, [c.command, SYNC]);
    await c.pick(page);
    await step(page, 3, 'Confirmar');
    await page.fill('#cam-name', 'Puerta');
    await page.click('#save-btn');
    await h.waitText(page, '#save-btn', 'Guardando…');
    assert.equal(await page.isDisabled('#wiz-back'), true, c.name + ': no walking back while saving');
    await h.waitView(page, 'home');
    await h.waitText(page, '.mv-toast--warn', '"Puerta" quedó guardada y ya cuenta, pero hubo un problema: No se pudo avisar al panel: tiempo agotado.');
    assert.equal(await page.getAttribute('.mv-toast--warn', 'role'), 'alert');
    await page.waitForSelector('.cam-row[data-id="puerta"]');
    assert.equal((await h.fakeCalls(page, c.command)).length, 1, c.name);
    assert.equal(await page.locator('.mv-toast--error').count(), 0, c.name);
    assert.deepEqual(await h.problems(page), []);
    await h.closePage(page);
  }

  // a failure before anything was stored keeps the step, and the retry saves once
  const page = await wizard({ failures: { save_test_camera: 'Rubro inválido' } });
  await page.click('[data-stream="0"]');
  await step(page, 3, 'Confirmar');
  await page.click('#save-btn');
  await h.waitText(page, '.mv-toast--error', 'Rubro inválido');
  await step(page, 3, 'Confirmar');
  assert.equal(await page.isDisabled('#wiz-back'), false);
  await page.evaluate(() => window.__fake.answer('save_test_camera', {}));
  await page.click('#save-btn');
  await h.waitView(page, 'home');
  assert.equal((await h.fakeCalls(page, 'save_test_camera')).length, 2);
  await h.closePage(page);
});

test('every new device or test stream starts with the fields as they first appear', async () => {
  const page = await wizard({
    answers: {
      scan_network: [{ ip: '192.168.0.64', port: 554, onvif: true, hint: 'Hikvision' }, { ip: '192.168.0.65', port: 554, onvif: true, hint: 'Hikvision' }],
      probe_camera: { ok: true, brand: 'Hikvision', path: '/Streaming/Channels/102', tried: 1, message: 'Conectado (Hikvision)' },
      save_camera: {}
    }
  });
  const fresh = async (what) => ({
    what,
    user: await page.inputValue('#probe-user'),
    pass: await page.inputValue('#probe-pass'),
    channel: await page.inputValue('#probe-channel'),
    path: await page.inputValue('#probe-path')
  });
  await page.click('#scan-btn');
  await page.click('.device[data-device="0"]');
  await page.fill('#probe-user', 'operador');
  await page.fill('#probe-pass', 'clave-vieja');
  await page.fill('#probe-channel', '7');
  await page.$eval('#advanced-fold', (d) => { d.open = true; });
  await page.fill('#probe-path', '/vieja');
  await page.click('#probe-btn');
  await step(page, 3, 'Confirmar');
  await page.fill('#cam-name', 'Puerta');
  await page.click('#save-btn');
  await h.waitView(page, 'home');

  await page.click('#add-camera');
  await page.click('#scan-btn');
  await page.click('.device[data-device="1"]');
  await step(page, 2, 'Conectar');
  assert.deepEqual(await fresh('next device'), { what: 'next device', user: 'admin', pass: '', channel: '1', path: '' });
  assert.equal(await page.evaluate(() => document.getElementById('advanced-fold').open), false);
  await page.fill('#probe-pass', 'otra');
  await page.click('#probe-btn');
  await step(page, 3, 'Confirmar');
  assert.equal(await page.inputValue('#cam-name'), '', 'no name carried over from the camera saved before');
  await page.fill('#cam-name', 'Salón');
  // a test stream chosen after a device: its own name, nothing else
  await page.click('#wiz-back');
  await page.click('#wiz-back');
  await page.click('[data-stream="1"]');
  await step(page, 3, 'Confirmar');
  assert.equal(await page.inputValue('#cam-name'), 'Bar de prueba');
  assert.deepEqual(await fresh('after a stream'), { what: 'after a stream', user: 'admin', pass: '', channel: '1', path: '' });
  assert.deepEqual(await h.problems(page), []);
  await h.closePage(page);
});

test('the preview shows the whole frame of a 4:3 camera inside the 16:9 area', async () => {
  const page = await wizard({ answers: { preview: 'pending' } });
  // a 704×576 picture whose first and last rows are red: both must be on screen
  const still = await page.evaluate(() => {
    const c = document.createElement('canvas');
    c.width = 704;
    c.height = 576;
    const g = c.getContext('2d');
    g.fillStyle = '#303030';
    g.fillRect(0, 0, 704, 576);
    g.fillStyle = '#ff0000';
    g.fillRect(0, 0, 704, 24);
    g.fillRect(0, 552, 704, 24);
    return c.toDataURL('image/png');
  });
  await page.evaluate((s) => window.__fake.answer('preview', s), still);
  await page.click('[data-stream="0"]');
  await page.waitForSelector('#preview-img:not([hidden])');
  await page.waitForFunction(() => document.getElementById('preview-img').complete);
  const area = await page.locator('#preview').boundingBox();
  assert.ok(Math.abs(area.width / area.height - 16 / 9) < 0.02, 'the area stays 16:9');
  const png = (await page.locator('#preview').screenshot()).toString('base64');
  // rows of the area's picture that are mostly red
  const red = await page.evaluate(async (b64) => {
    const img = new Image();
    img.src = 'data:image/png;base64,' + b64;
    await img.decode();
    const c = document.createElement('canvas');
    c.width = img.width;
    c.height = img.height;
    const g = c.getContext('2d');
    g.drawImage(img, 0, 0);
    const d = g.getImageData(0, 0, c.width, c.height).data;
    const rows = [];
    for (let y = 0; y < c.height; y++) {
      let n = 0;
      for (let x = 0; x < c.width; x++) {
        const i = (y * c.width + x) * 4;
        if (d[i] > 200 && d[i + 1] < 60 && d[i + 2] < 60) n++;
      }
      if (n > c.width * 0.3) rows.push(y);
    }
    return { rows, height: c.height };
  }, png);
  assert.ok(red.rows.length > 0, 'the red bands are shown');
  const top = red.rows.filter((y) => y < red.height / 2);
  const bottom = red.rows.filter((y) => y >= red.height / 2);
  assert.ok(top.length >= 5 && bottom.length >= 5, `both the top and the bottom band are on screen: ${top.length} / ${bottom.length} rows`);
  await h.closePage(page);
});
