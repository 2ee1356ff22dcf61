// The client pages on their built-in sample data (no bridge), one case per
// query switch, plus the flows that run entirely in sample mode: sign-in,
// first-run setup, update install, sign-out and the small-screen drawer.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import * as h from './helpers.mjs';

let env;
before(async () => { env = await h.setup(); });
after(async () => { await env.close(); });

const SWITCH_CASES = [
  {
    query: '',
    view: 'home',
    expect: {
      '#fig-counting-value': '2de 2',
      '#fig-counting-detail': 'Una espera las zonas del instalador',
      '#fig-panel-value': 'En línea',
      '#fig-remote-value': 'Activo',
      '#fig-remote-detail': 'Sólo métricas',
      '#store-name': 'Almacén La Esquina',
      '#nav-count': '3'
    },
    alert: null
  },
  {
    query: 'falla',
    view: 'home',
    expect: {
      '#fig-counting-value': '1de 2',
      '#fig-counting-detail': 'Una no responde',
      '.cam-row[data-id="salon"] .mv-badge': 'Reconectando · 3 intentos'
    },
    alert: 'Revisá que la grabadora esté prendida y conectada al router. MV Cuentra reintenta solo.'
  },
  {
    query: 'vacio',
    view: 'home',
    expect: {
      '#fig-counting-value': '0',
      '#fig-counting-detail': 'Todavía no hay cámaras',
      '.empty__title': 'Conectemos las cámaras de Almacén La Esquina',
      '.empty__text': 'El asistente busca la grabadora o las cámaras en la red del local. Tarda menos de un minuto.',
      '#nav-count': ''
    },
    alert: null
  },
  {
    query: 'sin-remoto',
    view: 'home',
    expect: { '#fig-remote-value': 'Apagado', '#fig-remote-detail': 'Se activa con un código de MV Cuentra' },
    alert: null
  },
  { query: 'bloqueada', view: 'login', expect: { '#view-login h1': 'Ingresá a MV Cuentra' }, alert: null },
  { query: 'nuevo', view: 'setup', expect: { '#view-setup h1': 'Bienvenido a MV Cuentra' }, alert: null },
  {
    query: 'update',
    view: 'home',
    expect: { '.update-strip__text': 'Hay una versión nueva de MV Cuentra (0.2.0) · Búsqueda de cámaras más rápida y arreglos menores.' },
    alert: null
  }
];

for (const c of SWITCH_CASES) {
  test(`sample switch "${c.query || '(none)'}" opens ${c.view}`, async () => {
    const page = await h.openPage(env, { query: c.query });
    await h.waitView(page, c.view);
    assert.equal(await page.getAttribute('html', 'data-mode'), 'sample');
    for (const [sel, want] of Object.entries(c.expect)) await h.waitText(page, sel, want);
    if (c.view === 'home') {
      assert.equal(await page.isVisible('#alert-strip'), c.alert !== null);
      if (c.alert) assert.equal(await h.text(page, '#alert-text'), c.alert);
      assert.equal(await page.isVisible('#update-strip'), c.query === 'update');
    }
    assert.deepEqual(await h.problems(page), []);
    await h.closePage(page);
  });
}

test('sign-in: a refused password stays on the card with the text, the sample password gets in', async () => {
  const page = await h.openPage(env, { query: 'bloqueada' });
  await h.waitView(page, 'login');
  await page.fill('#login-email', 'duena@laesquina.example.com');
  await page.fill('#login-password', 'equivocada');
  await page.click('#login-submit');
  await h.waitText(page, '#login-msg', 'Email o clave incorrectos.');
  // the password is selected so typing replaces it
  assert.equal(await page.evaluate(() => {
    const el = document.activeElement;
    return el.id + ':' + el.selectionStart + '-' + el.selectionEnd;
  }), 'login-password:0-10');
  await page.fill('#login-password', 'muestra123');
  await page.click('#login-submit');
  await h.waitView(page, 'home');
  assert.equal(await page.inputValue('#login-password'), '');
  await h.waitText(page, '#page-title', 'Cámaras');
  assert.deepEqual(await h.problems(page), []);
  await h.closePage(page);
});

test('first-run setup: mismatch is refused, then the store is created, signed in and the panel opened', async () => {
  const page = await h.openPage(env, { query: 'nuevo' });
  await h.waitView(page, 'setup');
  await page.fill('#setup-form [name="name"]', 'Kiosco Sur');
  await page.selectOption('#setup-form [name="rubro"]', 'restaurante');
  await page.fill('#setup-form [name="owner_name"]', 'Ana');
  await page.fill('#setup-form [name="owner_email"]', 'ana@sur.example.com');
  await page.fill('#setup-form [name="password"]', 'clave-larga-1');
  await page.fill('#setup-form [name="repeat"]', 'clave-larga-2');
  await page.check('#setup-form [name="terminos"]');
  await page.click('#setup-submit');
  await h.waitText(page, '#setup-msg', 'Las claves no coinciden.');
  assert.deepEqual(await h.sampleCalls(page, 'setup_local'), []);

  await page.fill('#setup-form [name="repeat"]', 'clave-larga-1');
  await page.click('#setup-submit');
  await h.waitText(page, '#setup-submit', 'Preparando el panel…');
  await h.waitView(page, 'home');
  await h.waitText(page, '.empty__title', 'Conectemos las cámaras de Kiosco Sur');
  await h.waitText(page, '#store-rubro', 'Restaurante');
  const [form] = await h.sampleCalls(page, 'setup_local');
  assert.deepEqual(form, {
    form: {
      name: 'Kiosco Sur', rubro: 'restaurante', owner_email: 'ana@sur.example.com', owner_name: 'Ana',
      password: 'clave-larga-1', access_code: null, remote_video: false, terminos: true
    }
  });
  assert.deepEqual(await h.sampleCalls(page, 'login'), [{ email: 'ana@sur.example.com', password: 'clave-larga-1' }]);
  await page.waitForFunction(() => window.MVSample.active.calls.some((c) => c.name === 'open_dashboard'));
  // the form was reset for whoever sees it next
  assert.equal(await page.inputValue('#setup-form [name="password"]'), '');
  assert.deepEqual(await h.problems(page), []);
  await h.closePage(page);
});

test('update strip: install turns busy, shows the toast and calls install_update', async () => {
  // The next overview comes with the periodic refresh: a short one.
  const page = await h.openPage(env, { query: 'update', refreshMs: 200 });
  await h.waitView(page, 'home');
  await page.click('#update-install');
  await h.waitText(page, '#update-install', 'Instalando…');
  assert.equal(await page.isDisabled('#update-install'), true);
  await h.waitText(page, '.mv-toast[role="status"]', 'Se va a cerrar y volver a abrir sola. La cuenta sigue al reabrir.');
  await page.waitForFunction(() => window.MVSample.active.calls.some((c) => c.name === 'install_update'));
  // the pending update is gone from the next overview, but the strip stays with
  // the busy button until the application restarts
  await page.waitForFunction(() => {
    const calls = window.MVSample.active.calls.map((c) => c.name);
    return calls.lastIndexOf('overview') > calls.indexOf('install_update');
  });
  assert.equal(await page.isVisible('#update-strip'), true);
  await h.waitText(page, '#update-install', 'Instalando…');
  assert.deepEqual(await h.problems(page), []);
  await h.closePage(page);
});

test('sign-out erases everything drawn from the store and lands on the sign-in card', async () => {
  const page = await h.openPage(env, { query: '', refreshMs: 200 });
  await h.waitView(page, 'home');
  await page.click('.cam-row[data-id="puerta"] summary');
  await page.click('[data-nav="phone"]');
  await page.waitForSelector('#lan-qr svg');
  await page.click('[data-nav="home"]');
  await page.click('#add-camera');
  await h.waitView(page, 'wizard');
  await page.click('#scan-btn');
  await page.waitForSelector('.device');
  await page.click('.device >> nth=0');
  await page.fill('#probe-pass', 'secreta');
  await page.click('#probe-btn');
  await h.waitText(page, '#wiz-step-text', 'Paso 3 de 3');
  await page.click('#logout');
  await h.waitView(page, 'login');
  // Nothing comes back: not within refresh periods (five here), nor the
  // answers still on their way at sign-out (the sample's preview takes 700 ms).
  await page.waitForTimeout(1000);
  const leaked = await page.evaluate(() => {
    const words = ['Almacén La Esquina', 'Esquina', '192.168.0.', 'la-esquina.example.net', 'Hikvision (', 'Depósito', 'duena@', 'secreta', 'Conectá'];
    const html = document.body.innerHTML;
    const values = Array.from(document.querySelectorAll('input, select, textarea')).map((el) => el.value).join('\n');
    return words.filter((w) => html.includes(w) || values.includes(w));
  });
  assert.deepEqual(leaked, []);
  assert.equal(await page.locator('.cam-row, .qr-box svg, .device, [data-stream], #preview-img[src]').count(), 0);
  assert.equal(await page.inputValue('#login-password'), '');
  assert.equal(await h.text(page, '#login-msg'), '');
  assert.deepEqual(await h.problems(page), []);
  await h.closePage(page);
});

test('small screen: the menu button opens the side bar as a drawer, the backdrop closes it', async () => {
  const page = await h.openPage(env, { size: h.SIZES.phone });
  await h.waitView(page, 'home');
  assert.equal(await page.isVisible('#side .mv-nav__item'), false);
  const menu = page.getByRole('button', { name: 'Abrir el menú' });
  await menu.click();
  await page.waitForSelector('#backdrop', { state: 'visible' });
  await page.waitForFunction(() => document.getElementById('side').getBoundingClientRect().left >= 0);
  assert.equal(await menu.getAttribute('aria-expanded'), 'true');
  await page.mouse.click(370, 400); // on the backdrop, right of the drawer
  await page.waitForSelector('#backdrop', { state: 'hidden' });
  // choosing an entry also closes it
  await menu.click();
  await page.waitForSelector('#backdrop', { state: 'visible' });
  await page.click('[data-nav="phone"]');
  await h.waitView(page, 'phone');
  await page.waitForSelector('#backdrop', { state: 'hidden' });
  assert.deepEqual(await h.problems(page), []);
  await h.closePage(page);
});

test('layout: nothing overflows sideways and the version line follows the 900 px rule', async () => {
  for (const [size, versionShown] of [[h.SIZES.wide, true], [{ width: 899, height: 700 }, false], [h.SIZES.phone, false]]) {
    const page = await h.openPage(env, { size });
    await h.waitView(page, 'home');
    await h.waitText(page, '#version-line', 'Versión 0.1.9');
    const m = await page.evaluate(() => ({
      scroll: document.documentElement.scrollWidth,
      width: window.innerWidth,
      version: getComputedStyle(document.getElementById('version-line')).display !== 'none'
    }));
    assert.ok(m.scroll <= m.width, `page is ${m.scroll}px wide in a ${m.width}px window`);
    assert.equal(m.version, versionShown, `version line at ${size.width}px`);
    await h.closePage(page);
  }
});

test('form checks speak the page\'s own Spanish, whatever the browser\'s language', async () => {
  const cases = [
    {
      query: 'bloqueada', view: 'login', form: '#login-form', submit: '#login-submit',
      fill: {},
      expect: { '#login-email': 'Escribí tu email.', '#login-password': 'Escribí tu clave.' },
      focus: 'login-email'
    },
    {
      query: 'bloqueada', view: 'login', form: '#login-form', submit: '#login-submit',
      fill: { '#login-email': 'dueno@', '#login-password': 'x' },
      expect: { '#login-email': 'Escribí un email completo, por ejemplo nombre@ejemplo.com.' },
      focus: 'login-email'
    },
    {
      query: 'nuevo', view: 'setup', form: '#setup-form', submit: '#setup-submit',
      fill: { '[name="name"]': 'Kiosco', '[name="owner_email"]': 'a@b.com', '[name="password"]': 'corta', '[name="repeat"]': '' },
      expect: {
        '[name="owner_name"]': 'Escribí tu nombre.',
        '[name="password"]': 'La clave tiene que tener al menos 8 caracteres.',
        '[name="repeat"]': 'Repetí la clave.',
        '[name="terminos"]': 'Para seguir, aceptá las condiciones.'
      },
      focus: null
    }
  ];
  for (const locale of ['en-US', 'es-ES']) {
    for (const c of cases) {
      const page = await h.openPage(env, { query: c.query, locale });
      await h.waitView(page, c.view);
      for (const [sel, v] of Object.entries(c.fill)) await page.fill(`${c.form} ${sel}`, v);
      await page.click(c.submit);
      const shown = await page.$$eval(`${c.form} [aria-invalid="true"]`, (els) => els.map((el) => {
        const line = document.getElementById(el.getAttribute('aria-describedby'));
        return [el.id ? '#' + el.id : `[name="${el.name}"]`, line && line.textContent, el.validationMessage];
      }));
      assert.deepEqual(shown.map((s) => [s[0], s[1]]), Object.entries(c.expect), `${locale} ${c.query}`);
      // whatever the engine would show for the field is the same text
      shown.forEach((s) => assert.equal(s[2], s[1]));
      if (c.focus) assert.equal(await page.evaluate(() => document.activeElement.id), c.focus);
      assert.deepEqual(await sampleCallsSafe(page, c.view === 'login' ? 'login' : 'setup_local'), []);
      assert.deepEqual(await h.problems(page), []);
      await h.closePage(page);
    }
  }
  // the line goes as soon as the field is put right
  const page = await h.openPage(env, { query: 'bloqueada' });
  await h.waitView(page, 'login');
  await page.click('#login-submit');
  await page.waitForSelector('#login-form-login-email-check');
  await page.fill('#login-email', 'dueno@local.com');
  await page.waitForSelector('#login-form-login-email-check', { state: 'detached' });
  assert.equal(await page.getAttribute('#login-email', 'aria-invalid'), null);
  await h.closePage(page);
});

async function sampleCallsSafe(page, name) {
  return page.evaluate((n) => (window.MVSample.active ? window.MVSample.active.calls.filter((c) => c.name === n) : []), name);
}
