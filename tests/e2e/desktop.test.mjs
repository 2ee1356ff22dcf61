// Desktops as users have them: started as root through scripts/run, a desktop
// with no tray at all, where a tray host may turn up later, a Wayland session
// on a system without Qt's Wayland plugin, and one whose compositor has no
// keyboard seat.
import test from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { spawn } from 'node:child_process';
import {
  APP, ARTIFACTS, ROOT, TRAYER_ARGS, alive, exitWithin, freePort, freshHome, launch, launchAgain, privateDisplay, sleep,
  windowProcess,
} from './app.mjs';

const visible = `document.visibilityState === 'visible'`;
const setupShown = `document.body.innerText.includes('Bienvenido a MV Cuentra')`;

test('scripts/run as root: one line about the sandbox, and the window shows', { skip: process.getuid() !== 0 }, async () => {
  const { home } = freshHome();
  const app = await launch({ home, debugPort: await freePort(), sandbox: 'auto',
                             command: ['bash', path.join(ROOT, 'scripts/run')] });
  try {
    const page = await app.page();
    await page.waitFor(`${setupShown} && ${visible}`, 30000);
    const lines = app.output().split('\n').filter((l) => l.includes('aislamiento'));
    assert.deepEqual(lines, ['MV Cuentra: el motor web corre sin aislamiento porque se ejecuta como root.']);
    page.close();
  } finally {
    await app.stop();
  }
});

test('scripts/run with no display at all: one Spanish line about what is missing, and code 1', async () => {
  const { home } = freshHome();
  const app = await launch({ home, debugPort: await freePort(), command: ['bash', path.join(ROOT, 'scripts/run')],
                             env: { DISPLAY: '', WAYLAND_DISPLAY: '', QT_QPA_PLATFORM: '', XDG_SESSION_TYPE: 'tty' } });
  try {
    const end = await exitWithin(app, 20000);
    assert.deepEqual(end, { code: 1, signal: null }, app.output());
    assert.equal(app.output().trim(), 'error al iniciar MV Cuentra: no hay una pantalla a la que conectarse (ni X11 ' +
      'ni Wayland): abrí MV Cuentra desde el escritorio de la PC, o en un servidor sin pantalla instalá xvfb ' +
      '(sudo apt install xvfb) y usá xvfb-run');
  } finally {
    await app.stop();
  }
});

// WM_STATE as the window manager sees it: Normal, Iconic (minimised), or 'none'
// once hidden (the manager drops the property of a withdrawn window).
async function wmState(d) {
  const { stdout } = await d.run('xdotool', ['search', '--name', 'MV Cuentra']);
  const states = [];
  for (const id of stdout.trim().split('\n').filter(Boolean)) {
    const { stdout: prop } = await d.run('xprop', ['-id', id, 'WM_STATE']);
    const m = /window state: (\w+)/.exec(prop);
    if (m) states.push(m[1]);
  }
  return states.join(',') || 'none';
}

async function waitForState(d, wanted, ms = 10000) {
  let last;
  for (const until = Date.now() + ms; Date.now() < until; await sleep(100)) {
    last = await wmState(d);
    if (last === wanted) return;
  }
  assert.equal(last, wanted);
}

async function closeWindow(d) {
  const { stdout } = await d.run('xdotool', ['search', '--name', 'MV Cuentra']);
  for (const id of stdout.trim().split('\n').filter(Boolean)) await d.run('wmctrl', ['-i', '-c', id]);
}

test('no tray: the window shows even with --minimized, closing minimises, the icon comes with the tray', async () => {
  const d = await privateDisplay();
  const { home } = freshHome();
  const app = await launch({ home, args: ['--minimized'], debugPort: await freePort(), env: { DISPLAY: d.display } });
  try {
    const page = await app.page();
    await page.waitFor(`${setupShown} && ${visible}`, 30000);
    await waitForState(d, 'Normal');
    await page.waitFor(`!!document.getElementById('mv-no-tray')`);
    const notice = await page.evaluate(`document.getElementById('mv-no-tray').innerText`);
    assert.match(notice, /^Este escritorio no tiene bandeja del sistema\. Por eso, al cerrar esta ventana se minimiza en vez de ocultarse: MV Cuentra sigue contando\.\s*Entendido$/);
    await sleep(500);
    await d.run('import', ['-window', 'root', path.join(ARTIFACTS, 'no-tray.png')]);

    await closeWindow(d);
    await waitForState(d, 'Iconic');
    assert.equal(app.child.exitCode, null, 'closing keeps the app running');

    // Told once: the page is loaded again, the notice does not come back.
    await page.evaluate(`document.getElementById('mv-no-tray').querySelector('button').click()`);
    await page.send('Page.reload');
    await page.waitFor(`performance.getEntriesByType('navigation')[0].type === 'reload' &&
      document.readyState === 'complete' && !!window.mv`);
    await sleep(800);
    assert.equal(await page.evaluate(`document.getElementById('mv-no-tray')`), null);

    // A tray host starts: the icon appears in it and closing hides the window again.
    d.start('trayer', TRAYER_ARGS);
    await sleep(3000);
    await d.run('xdotool', ['mousemove', '1266', '16', 'click', '1']);
    await waitForState(d, 'Normal');
    await sleep(1500); // a restored window shows its last frame until the page draws again
    await d.run('import', ['-window', 'root', path.join(ARTIFACTS, 'tray-arrived.png')]);
    assert.equal(await page.evaluate(`document.getElementById('mv-no-tray')`), null, 'told only once');
    await closeWindow(d);
    await waitForState(d, 'none');
    await page.waitFor(`document.visibilityState === 'hidden'`);
    await d.run('xdotool', ['mousemove', '1266', '16', 'click', '1']);
    await waitForState(d, 'Normal');
    page.close();
  } finally {
    await app.stop();
    await d.stop();
  }
});

// Qt's platform plugins on Debian. A private mount namespace shows the app a
// copy of that folder with only the X11 plugin, as a system without qt6-wayland has.
const QT_PLATFORMS = '/usr/lib/x86_64-linux-gnu/qt6/plugins/platforms';
const canHidePlugins = process.getuid() === 0 && fs.existsSync(path.join(QT_PLATFORMS, 'libqxcb.so'));

const WAYLAND = [
  { how: 'XWayland beside it: X11 is used, said once in Spanish', display: true },
  { how: 'no X11 either: one Spanish line on what to install and a clean end', display: false },
];

for (const c of WAYLAND) {
  test(`Wayland session without Qt's Wayland plugin, ${c.how}`, { skip: !canHidePlugins }, async () => {
    const only = fs.mkdtempSync(path.join(os.tmpdir(), 'mv-platforms-'));
    fs.copyFileSync(path.join(QT_PLATFORMS, 'libqxcb.so'), path.join(only, 'libqxcb.so'));
    const { home, data } = freshHome();
    const app = await launch({
      home, debugPort: await freePort(),
      command: ['unshare', '--mount', '--propagation', 'private', 'sh', '-c',
                'mount --bind "$0" "$1" && exec "$2" --minimized', only, QT_PLATFORMS, APP],
      env: { XDG_SESSION_TYPE: 'wayland', WAYLAND_DISPLAY: 'wayland-mv-sin-compositor', QT_QPA_PLATFORM: '',
             ...(c.display ? {} : { DISPLAY: '' }) },
    });
    try {
      if (c.display) {
        // The lock is taken right after the application object, platform and all, is up.
        const lock = path.join(data, '.instance.lock');
        for (let i = 0; i < 300 && !fs.existsSync(lock) && app.child.exitCode === null; i++) await sleep(100);
        assert.ok(fs.existsSync(lock), 'the app starts\n' + app.output());
        await sleep(500);
        assert.equal(app.child.exitCode, null, app.output());
        const about = app.output().split('\n').filter((l) => /wayland/i.test(l));
        assert.deepEqual(about, ['MV Cuentra: falta el complemento de Qt para Wayland (paquete qt6-wayland); ' +
                                 'se usa X11 en su lugar.']);
        app.child.kill('SIGTERM');
        assert.deepEqual(await exitWithin(app, 10000), { code: 0, signal: null }, app.output().slice(-1500));
      } else {
        const end = await exitWithin(app, 15000);
        assert.deepEqual(end, { code: 1, signal: null }, 'ends by itself, no abort\n' + app.output());
        assert.equal(app.output().trim(), 'error al iniciar MV Cuentra: esta sesión es Wayland y falta el ' +
          'complemento de Qt para Wayland: instalá el paquete qt6-wayland (sudo apt install qt6-wayland) o ' +
          'entrá con una sesión X11');
      }
    } finally {
      await app.stop();
      fs.rmSync(only, { recursive: true, force: true });
    }
  });
}

// A headless weston has no keyboard or pointer: Qt's Wayland plugin crashes
// the window process as soon as a web field takes focus (the setup card
// focuses its first field). With XWayland beside it the app moves its window
// to X11 after two such deaths and says so once.
const hasWeston = fs.existsSync('/usr/bin/weston');
test('Wayland compositor without a seat: after two deaths at start the window runs on X11', { skip: !hasWeston }, async () => {
  const d = await privateDisplay();
  const runtime = fs.mkdtempSync(path.join(os.tmpdir(), 'mv-xdg-'));
  fs.chmodSync(runtime, 0o700);
  const socket = 'mv-sin-asiento-' + process.pid;
  const weston = spawn('weston', ['--backend=headless-backend.so', '--socket=' + socket, '--idle-time=0'],
    { env: { ...process.env, XDG_RUNTIME_DIR: runtime }, stdio: 'ignore' });
  const { home } = freshHome();
  let app;
  try {
    for (let i = 0; i < 100 && !fs.existsSync(path.join(runtime, socket)); i++) await sleep(100);
    assert.ok(fs.existsSync(path.join(runtime, socket)), 'weston is up');
    app = await launch({
      home, debugPort: await freePort(),
      env: { DISPLAY: d.display, WAYLAND_DISPLAY: socket, XDG_RUNTIME_DIR: runtime, XDG_SESSION_TYPE: 'wayland',
             QT_QPA_PLATFORM: '' },
    });
    const said = () => app.output().split('\n').filter((l) => l.includes('X11 (XWayland)'));
    const deaths = () => app.output().split('\n').filter((l) => /la ventana terminó con el código/.test(l));
    // The owner asks again (a launch, a click) when a window that died young is not back by itself.
    const until = Date.now() + 150000;
    while (!said().length && Date.now() < until && app.child.exitCode === null) {
      const before = deaths().length;
      for (let i = 0; i < 200 && deaths().length === before && !said().length; i++) await sleep(100);
      if (!said().length) await launchAgain(app);
    }
    assert.deepEqual(said(), ['MV Cuentra: la ventana se cerró sola dos veces al abrir en Wayland; se abre con X11 ' +
                              '(XWayland) en su lugar.'], app.output().slice(-3000));
    assert.equal(deaths().length, 2, app.output().slice(-3000));
    let win;
    for (let i = 0; i < 300 && !win; i++) {
      win = windowProcess(app);
      if (!win) await sleep(100);
    }
    if (!win) await launchAgain(app);
    for (let i = 0; i < 300 && !win; i++) {
      win = windowProcess(app);
      if (!win) await sleep(100);
    }
    assert.ok(win, 'a window runs again');
    assert.match(fs.readFileSync(`/proc/${win}/environ`, 'utf8'), /(^|\0)QT_QPA_PLATFORM=xcb\0/);
    // On X11 the field takes its focus and the window stays.
    const page = await app.page();
    await page.waitFor(`${setupShown} && document.activeElement && document.activeElement.tagName === 'INPUT'`, 60000);
    await sleep(3000);
    assert.ok(alive(win), 'the X11 window lives on with a field focused\n' + app.output().slice(-2000));
    assert.equal(deaths().length, 2);
    page.close();
  } finally {
    if (app) await app.stop();
    weston.kill('SIGTERM');
    await d.stop();
    fs.rmSync(runtime, { recursive: true, force: true });
    fs.rmSync(home, { recursive: true, force: true });
  }
});
