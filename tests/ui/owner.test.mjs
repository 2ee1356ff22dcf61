// What a store owner reads and where the page leaves them, at the three window
// sizes: failures in plain words with the technical words under "Detalle
// técnico"; folds, focus and marks that stay put; actions within reach.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import * as h from './helpers.mjs';
import { overview, camera, entry } from './helpers.mjs';

let env;
before(async () => { env = await h.setup(); });
after(async () => { await env.close(); });

const SIZES = Object.entries(h.SIZES);
const DEVICE = { ip: '192.168.0.64', port: 554, onvif: true, hint: 'Hikvision' };
const PROBE_OK = { ok: true, brand: 'Hikvision', path: '/Streaming/Channels/102', tried: 1, message: 'Conectado (Hikvision)' };
// As the core words them: the exchange's own sentence, what to do on its own
// line, then the system's or ffmpeg's own words after "Detalle técnico: ".
const UNREACHABLE = 'La cámara no responde (tiempo agotado)\nRevisá que la cámara esté prendida, conectada a la misma red que esta PC y que la IP sea la correcta.';
const UNREACHABLE_SHOWN = UNREACHABLE.replace('\n', ' ');
const DETAIL = '\nDetalle técnico: ';
const PREVIEW_DETAIL = 'rtsp://admin:***@192.168.1.64:554/cam/realmonitor?channel=1&subtype=1&unicast=true&proto=Onvif: Server returned 404 Not Found';
const SYNC_RUNNER = 'El panel tardó demasiado en responder.';
const SYNC = 'El panel no recibió la lista de cámaras. Se la vuelve a mandar cuando agregues una cámara; si en el panel falta alguna, llamá a soporte.';

async function home(size, ov, more = {}) {
  const page = await h.openPage(env, { size, fake: Object.assign({ overview: ov }, more) });
  await h.waitView(page, 'home');
  return page;
}

async function toStep2(page) {
  await page.click('#add-camera');
  await h.waitView(page, 'wizard');
  await page.click('#scan-btn');
  await page.click('.device');
  await h.waitText(page, '#wiz-step-text', 'Paso 2 de 3');
}

// True when the element is wholly inside the window as it is now, unscrolled.
function inView(page, sel) {
  return page.$eval(sel, (el) => {
    const r = el.getBoundingClientRect();
    return r.width > 0 && r.top >= 0 && r.left >= 0 && r.bottom <= window.innerHeight && r.right <= window.innerWidth;
  });
}

function overflowsSideways(page, sel) {
  return page.$eval(sel, (el) => el.scrollWidth > el.clientWidth + 1 || el.getBoundingClientRect().right > window.innerWidth);
}

for (const [label, size] of SIZES) {
  test(`${label}: probe and preview failures read plain, their technical words only under "Detalle técnico"`, async () => {
    const page = await home(size, overview(), {
      answers: {
        test_cameras: [],
        scan_network: [DEVICE],
        probe_camera: { ok: false, brand: null, path: null, tried: 1, message: UNREACHABLE + DETAIL + 'No route to host' }
      },
      failures: { preview: 'La cámara no tiene video en esa ruta' + DETAIL + PREVIEW_DETAIL }
    });
    await toStep2(page);
    await page.click('#probe-btn');
    await h.waitText(page, '#probe-msg', UNREACHABLE_SHOWN);
    // the sentence and the advice each on a line of their own
    assert.equal(await page.$eval('#probe-msg', (e) => e.innerText), UNREACHABLE);
    assert.equal(await page.isVisible('#probe-detail'), true);
    await page.click('#probe-detail summary');
    await h.waitText(page, '#probe-detail-box', 'No route to host');

    // a failed call (a typed path): the toast reads plain, the detail is kept
    await page.evaluate((t) => window.__fake.fail('probe_camera', t), UNREACHABLE + DETAIL + 'Network is unreachable');
    await page.click('#probe-btn');
    await h.waitText(page, '.mv-toast[role="alert"]:last-child', UNREACHABLE_SHOWN);
    await h.waitText(page, '#probe-detail-box', 'Network is unreachable');

    // the preview: a sentence in plain words, ffmpeg's line folded away, nothing wider than the window
    await page.evaluate((p) => window.__fake.answer('probe_camera', p), PROBE_OK);
    await page.click('#probe-btn');
    await h.waitText(page, '#preview-msg', 'No llegó la imagen (La cámara no tiene video en esa ruta). Igual podés guardarla y revisarla después.');
    assert.equal(await page.isVisible('#preview-detail'), true);
    assert.equal(await page.$eval('#preview-detail', (d) => d.open), false);
    await page.click('#preview-detail summary');
    assert.equal(await h.text(page, '#preview-detail-box'), PREVIEW_DETAIL);
    assert.equal(await overflowsSideways(page, '#preview-detail-box'), false, 'the address wraps inside its box');
    assert.equal(await overflowsSideways(page, '#preview-msg'), false);
    const w = await page.evaluate(() => [document.documentElement.scrollWidth, window.innerWidth]);
    assert.ok(w[0] <= w[1], `page ${w[0]} wider than the window ${w[1]}`);
    // a later choice starts without the old detail
    await page.click('#wiz-back');
    await h.waitText(page, '#wiz-step-text', 'Paso 2 de 3');
    await page.evaluate(() => window.__fake.answer('preview', 'data:image/jpeg;base64,/9j/'));
    await page.click('#probe-btn');
    await h.waitText(page, '#wiz-step-text', 'Paso 3 de 3');
    await page.waitForFunction(() => document.getElementById('preview-detail').hidden);
    assert.deepEqual(await h.problems(page), []);
    await h.closePage(page);
  });

  test(`${label}: a failed panel sync and a panel that did not start: plain toasts, no paths or program words`, async () => {
    const page = await home(size, overview(), {
      answers: { test_cameras: [{ name: 'Bar de prueba', url: 'https://video.example.com/bar' }] },
      failures: {
        open_dashboard: 'El panel no arrancó. Terminó (3).\nMV Cuentra lo vuelve a intentar solo; si sigue así, reiniciá la PC o llamá a soporte.',
        save_test_camera: SYNC_RUNNER + '\n' + SYNC
      }
    });
    // on a phone the button lives in the drawer
    if (label === 'phone') await page.click('#menu-open');
    await page.click('#open-dashboard');
    await h.waitText(page, '.mv-toast[role="alert"]', 'El panel no arrancó. Terminó (3). MV Cuentra lo vuelve a intentar solo; si sigue así, reiniciá la PC o llamá a soporte.');
    await page.evaluate(() => {
      window.__fake.hooks.save_test_camera = (args) => {
        window.__fake.overview.cameras.push({ id: 'bar', name: args.name, ip: '', port: 0, path: '', user: '', brand: 'Prueba', rubro: args.rubro, enabled: true, url: args.url });
      };
    });
    if (await page.isVisible('#backdrop')) await page.click('#menu-close');
    await page.click('#add-camera');
    await page.click('[data-stream="0"]');
    await h.waitText(page, '#wiz-step-text', 'Paso 3 de 3');
    await page.click('#save-btn');
    await h.waitView(page, 'home');
    const warn = page.locator('.mv-toast--warn');
    await warn.waitFor();
    const said = (await warn.textContent()).trim();
    assert.equal(said, '"Bar de prueba" quedó guardada y ya cuenta, pero hubo un problema: ' + SYNC_RUNNER + '\n' + SYNC);
    assert.deepEqual(await h.problems(page), []);
    await h.closePage(page);
  });

  test(`${label}: "Detalle técnico" stays open and the focus stays on a switch while the list changes under it`, async () => {
    const ov = overview({
      cameras: [camera('a', { name: 'Puerta' }), camera('b', { name: 'Salón' })],
      status: { 'cam:a': entry({ running: false, restarts: 1, log: ['Conectando…'] }), 'cam:b': entry() }
    });
    const page = await home(size, ov);
    await page.click('.cam-row[data-id="a"] summary');
    // the overview poll brings a reconnecting camera, new lines, a badge that changes
    for (let i = 2; i <= 3; i++) {
      const next = JSON.parse(JSON.stringify(ov));
      next.status['cam:a'] = entry({ running: false, restarts: i, log: ['Conectando…', 'Terminó (1).'.repeat(i - 1)] });
      await h.pushOverview(page, next);
      await h.waitText(page, '.cam-row[data-id="a"] .mv-badge', `Reconectando · ${i} intentos`);
      assert.equal(await page.$eval('.cam-row[data-id="a"] .cam-row__log', (d) => d.open), true, `open after refresh ${i}`);
    }
    // the owner switches "Salón" off from the keyboard; the list comes back changed
    await page.focus('.cam-row[data-id="b"] [data-action="toggle"]');
    await page.evaluate((o) => {
      const off = JSON.parse(JSON.stringify(o));
      off.cameras[1].enabled = false;
      window.__fake.hooks.set_camera_enabled = () => { window.__fake.overview = off; };
    }, ov);
    await page.keyboard.press('Space');
    await h.waitText(page, '.cam-row[data-id="b"] .mv-badge', 'Apagada');
    assert.equal(await page.evaluate(() => document.activeElement.getAttribute('aria-label')), 'Contar con Salón');
    await h.pushOverview(page, await page.evaluate(() => window.__fake.overview));
    await page.waitForTimeout(200);
    assert.equal(await page.evaluate(() => document.activeElement.getAttribute('aria-label')), 'Contar con Salón');
    assert.equal(await page.$eval('.cam-row[data-id="a"] .cam-row__log', (d) => d.open), true);
    // a camera that goes away takes only its own row
    await h.pushOverview(page, overview({ cameras: [camera('b', { name: 'Salón', enabled: false })], status: {} }));
    await page.waitForFunction(() => !document.querySelector('.cam-row[data-id="a"]'));
    assert.equal(await page.evaluate(() => document.activeElement.getAttribute('aria-label')), 'Contar con Salón');
    assert.deepEqual(await h.problems(page), []);
    await h.closePage(page);
  });

  test(`${label}: the cursor lands where the owner types next`, async () => {
    // the setup card opens in its first field; a mismatch marks and focuses "Repetila"
    let page = await h.openPage(env, { query: 'nuevo', size });
    await h.waitView(page, 'setup');
    await page.waitForFunction(() => document.activeElement && document.activeElement.name === 'name');
    await page.fill('#setup-form [name="name"]', 'Kiosco Sur');
    await page.fill('#setup-form [name="owner_name"]', 'Ana');
    await page.fill('#setup-form [name="owner_email"]', 'ana@sur.example.com');
    await page.fill('#setup-form [name="password"]', 'clave-larga-1');
    await page.fill('#setup-form [name="repeat"]', 'clave-larga-2');
    await page.check('#setup-form [name="terminos"]');
    await page.click('#setup-submit');
    await h.waitText(page, '#setup-msg', 'Las claves no coinciden.');
    const repeat = await page.evaluate(() => {
      const el = document.querySelector('#setup-form [name="repeat"]');
      return { focused: document.activeElement === el, invalid: el.getAttribute('aria-invalid'), said: el.getAttribute('aria-describedby') };
    });
    assert.deepEqual([repeat.focused, repeat.invalid, repeat.said], [true, 'true', 'setup-msg']);
    // marked in the style too: the red border of a field that needs fixing (after its short transition)
    await page.waitForFunction(() => getComputedStyle(document.querySelector('#setup-form [name="repeat"]')).borderColor === 'rgba(255, 107, 125, 0.6)');
    // what was typed is selected: typing the right one replaces it and takes the mark off
    await page.keyboard.type('clave-larga-1');
    assert.equal(await page.inputValue('#setup-form [name="repeat"]'), 'clave-larga-1');
    assert.equal(await page.getAttribute('#setup-form [name="repeat"]', 'aria-invalid'), null);
    await h.closePage(page);

    // sign-in opens in the e-mail field
    page = await h.openPage(env, { query: 'bloqueada', size });
    await h.waitView(page, 'login');
    await page.waitForFunction(() => document.activeElement && document.activeElement.id === 'login-email');
    await h.closePage(page);

    // the camera refuses the password: the cursor goes to "Clave", selected; a
    // failed call gives the focus back to the button that was pressed
    page = await home(size, overview(), {
      answers: { test_cameras: [], scan_network: [DEVICE], probe_camera: { ok: false, brand: null, path: null, tried: 2, message: 'La cámara rechaza el usuario o la clave.' } }
    });
    await toStep2(page);
    await page.fill('#probe-pass', 'vieja');
    await page.focus('#probe-btn');
    await page.keyboard.press('Enter');
    await h.waitText(page, '#probe-msg', 'La cámara rechaza el usuario o la clave.');
    assert.equal(await page.evaluate(() => {
      const el = document.activeElement;
      return el.id + ':' + el.selectionStart + '-' + el.selectionEnd;
    }), 'probe-pass:0-5');
    await page.evaluate((t) => window.__fake.fail('probe_camera', t), UNREACHABLE + DETAIL + 'No route to host');
    await page.focus('#probe-btn');
    await page.keyboard.press('Enter');
    await h.waitText(page, '.mv-toast[role="alert"]', UNREACHABLE_SHOWN);
    await page.waitForFunction(() => !document.getElementById('probe-btn').disabled);
    assert.equal(await page.evaluate(() => document.activeElement.id), 'probe-btn');
    assert.deepEqual(await h.problems(page), []);
    await h.closePage(page);
  });

  test(`${label}: the wizard's actions are in reach without scrolling`, async () => {
    const page = await home(size, overview(), {
      answers: { test_cameras: [], scan_network: [DEVICE], probe_camera: PROBE_OK },
      failures: { preview: 'La cámara no respondió' + DETAIL + 'Connection timed out' }
    });
    await toStep2(page);
    assert.equal(await inView(page, '#probe-btn'), true, '"Probar conexión" on screen');
    await page.fill('#probe-pass', 'x');
    await page.click('#probe-btn');
    await h.waitText(page, '#wiz-step-text', 'Paso 3 de 3');
    await h.waitText(page, '#preview-msg', 'No llegó la imagen (La cámara no respondió). Igual podés guardarla y revisarla después.');
    await page.waitForFunction(() => document.activeElement && document.activeElement.id === 'cam-name');
    assert.equal(await inView(page, '#save-btn'), true, '"Guardar cámara" on screen');
    assert.equal(await inView(page, '#cam-name'), true, 'the name field that has the cursor is not under the bar');
    const covered = await page.evaluate(() => {
      const r = document.getElementById('cam-name').getBoundingClientRect();
      const top = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
      return top && top.id;
    });
    assert.equal(covered, 'cam-name');
    await h.shot(page, 'owner-wizard-3');
    await h.closePage(page);
  });
}

test('"Mirá el detalle" opens the panel\'s own technical detail', async () => {
  const down = entry({ running: false, restarts: 2, log: ['ERROR:    [Errno 98] address already in use', 'Terminó (1).'] });
  for (const [label, size] of SIZES) {
    const page = await home(size, overview({ status: { 'svc:dashboard': down } }));
    await h.waitText(page, '#fig-panel-detail', 'Mirá el detalle o llamá a soporte');
    assert.equal(await page.isVisible('#panel-log'), true, label);
    await page.click('#fig-panel-detail [data-action="panel-detail"]');
    assert.equal(await page.$eval('#panel-log', (d) => d.open), true, label);
    assert.equal(await page.evaluate(() => document.activeElement.closest('#panel-log') !== null), true, label);
    assert.equal(await h.text(page, '#panel-log-box'), 'ERROR: [Errno 98] address already in useTerminó (1).', label);
    // the panel is back: no detail to point at, no fold
    await h.pushOverview(page, overview({ status: { 'svc:dashboard': entry() } }));
    await h.waitText(page, '#fig-panel-value', 'En línea');
    assert.equal(await page.isVisible('#panel-log'), false, label);
    assert.deepEqual(await h.problems(page), [], label);
    await h.closePage(page);
  }
});

test('the terms tick box comes with the terms, and the phone help fits the system the app runs on', async () => {
  for (const [label, size] of SIZES) {
    let page = await h.openPage(env, { query: 'nuevo', size });
    await h.waitView(page, 'setup');
    await page.click('#terms-fold summary');
    await page.waitForSelector('#terms-text', { state: 'visible' });
    const terms = await h.text(page, '#terms-text');
    assert.match(terms, /El video se queda en el local/, label);
    assert.match(terms, /Durante los primeros 3 días después de instalar, tus cámaras le mandan a MV Zovi una foto por hora/, label);
    assert.equal(await page.isChecked('#setup-form [name="terminos"]'), false, 'reading them ticks nothing');
    await h.closePage(page);

    for (const c of [
      { platform: 'linux', want: /cortafuegos \(firewall\).*al puerto 8000\./, not: /Windows/ },
      { platform: 'windows', want: /Configuración de Windows > Red e Internet/, not: /cortafuegos/ }
    ]) {
      page = await home(size, overview({ platform: c.platform, lan_url: 'http://192.168.1.20:8000' }));
      if (label === 'phone') await page.click('#menu-open');
      await page.click('[data-nav="phone"]');
      await h.waitView(page, 'phone');
      await page.click('.phone-help summary');
      const help = await h.text(page, '#phone-help-text');
      assert.match(help, c.want, `${label} ${c.platform}: ${help}`);
      assert.doesNotMatch(help, c.not, `${label} ${c.platform}`);
      await h.closePage(page);
    }
  }
});

test('a preview failure that says what to do: its sentence inside ours, the advice on a line of its own', async () => {
  const page = await home(h.SIZES.wide, overview(), {
    answers: { test_cameras: [], scan_network: [DEVICE], probe_camera: PROBE_OK },
    failures: { preview: 'No se pudo ejecutar Python: No such file or directory\nFalta una parte de MV Cuentra en esta PC. Volvé a instalarla o llamá a soporte.' }
  });
  await toStep2(page);
  await page.fill('#probe-pass', 'x');
  await page.click('#probe-btn');
  await h.waitText(page, '#wiz-step-text', 'Paso 3 de 3');
  await page.waitForFunction(() => document.getElementById('preview-msg').textContent !== '');
  assert.equal(await page.$eval('#preview-msg', (e) => e.innerText),
    'No llegó la imagen (No se pudo ejecutar Python: No such file or directory). Igual podés guardarla y revisarla después.\n' +
    'Falta una parte de MV Cuentra en esta PC. Volvé a instalarla o llamá a soporte.');
  assert.equal(await page.isVisible('#preview-detail'), false, 'no technical words to fold');
  assert.deepEqual(await h.problems(page), []);
  await h.closePage(page);
});
