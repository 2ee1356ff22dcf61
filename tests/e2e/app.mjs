// Starts the real app binary for end-to-end tests: its own HOME and data
// folder, the remote-debugging port on loopback, output captured for failures.
import { spawn, execFile } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import net from 'node:net';
import { connect, sleep, targets } from './cdp.mjs';

export const ROOT = path.resolve(path.dirname(new URL(import.meta.url).pathname), '../..');
export const APP = path.join(ROOT, 'build/mv-cuentra');
export const ARTIFACTS = path.join(ROOT, 'build/e2e-artifacts');
fs.mkdirSync(ARTIFACTS, { recursive: true });

export function freePort() {
  return new Promise((ok) => {
    const s = net.createServer();
    s.listen(0, '127.0.0.1', () => {
      const { port } = s.address();
      s.close(() => ok(port));
    });
  });
}

export function freshHome() {
  const home = fs.mkdtempSync(path.join(os.tmpdir(), 'mv-e2e-'));
  return { home, data: path.join(home, '.local/share/com.mvdevs.morvask') };
}

export function writeConfig(data, config) {
  fs.mkdirSync(data, { recursive: true });
  fs.writeFileSync(path.join(data, 'config.json'), JSON.stringify(config, null, 2));
}

// `command` defaults to the binary itself; `sandbox: 'auto'` leaves the web
// engine's sandbox choice to the app, as a user's start would.
export async function launch({ home, args = [], debugPort, env: extra = {}, command = [APP], sandbox = 'off' }) {
  const env = {
    ...process.env,
    HOME: home,
    XDG_DATA_HOME: path.join(home, '.local/share'),
    XDG_CONFIG_HOME: path.join(home, '.config'),
    QTWEBENGINE_DISABLE_SANDBOX: '1',
    QTWEBENGINE_REMOTE_DEBUGGING: `127.0.0.1:${debugPort}`,
    ...extra,
  };
  if (sandbox === 'auto') delete env.QTWEBENGINE_DISABLE_SANDBOX;
  const child = spawn(command[0], [...command.slice(1), ...args], { env, stdio: ['ignore', 'pipe', 'pipe'] });
  let output = '';
  child.stdout.on('data', (d) => (output += d));
  child.stderr.on('data', (d) => (output += d));
  const exited = new Promise((ok) => child.on('exit', (code, signal) => ok({ code, signal })));
  const app = { child, exited, env, output: () => output, debugPort };
  app.page = async () => connect(debugPort, (t) => t.type === 'page');
  app.stop = async () => {
    if (child.exitCode === null && child.signalCode === null) child.kill('SIGKILL');
    await exited;
  };
  return app;
}

// A second launch with the same HOME: it must hand over and end on its own.
// A launch the timeout ends reads 'killed' even when it ends with 0 on that
// SIGTERM, as the app does: it stayed, so it never handed over.
export function launchAgain(app) {
  return new Promise((ok) => {
    const started = Date.now();
    const child = execFile(APP, [], { env: app.env, timeout: 20000 }, (err, stdout, stderr) =>
      ok({
        code: child.killed ? 'killed' : err ? err.code ?? 'killed' : 0,
        ms: Date.now() - started,
        output: String(stdout) + String(stderr),
      }),
    );
  });
}

// Resolves with the app's end, or null if it is still running after `ms`.
export function exitWithin(app, ms) {
  return Promise.race([app.exited, sleep(ms).then(() => null)]);
}

export function run(cmd, args, env = process.env, timeout = 10000) {
  return new Promise((ok) => execFile(cmd, args, { timeout, env }, (err, stdout) => ok({ err, stdout })));
}

// A private X display of its own (no tray host unless the test starts one),
// with a window manager, for tests that change what the desktop offers.
export async function privateDisplay() {
  const xvfb = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1280x800x24', '-nolisten', 'tcp'],
    { stdio: ['ignore', 'ignore', 'ignore', 'pipe'] });
  const number = await new Promise((ok, bad) => {
    let text = '';
    xvfb.stdio[3].on('data', (d) => {
      text += d;
      if (text.includes('\n')) ok(text.trim());
    });
    xvfb.on('exit', () => bad(new Error('Xvfb ended before it chose a display')));
  });
  const display = ':' + number;
  const env = { ...process.env, DISPLAY: display };
  const started = [xvfb];
  const start = (cmd, args) => {
    const p = spawn(cmd, args, { env, stdio: 'ignore' });
    started.push(p);
    return p;
  };
  start('openbox', []);
  await sleep(500);
  return {
    display, env, start,
    run: (cmd, args) => run(cmd, args, env, 30000), // a whole-screen capture is slow on a loaded machine
    stop: async () => {
      for (const p of started.reverse()) {
        if (p.exitCode === null && p.signalCode === null) {
          const ended = new Promise((ok) => p.on('exit', ok));
          p.kill('SIGTERM');
          await ended;
        }
      }
    },
  };
}

export const TRAYER_ARGS = ['--edge', 'top', '--align', 'right', '--widthtype', 'request', '--height', '32',
  '--SetDockType', 'true', '--transparent', 'false'];

// The processes below `pid` (children, grandchildren...), from /proc.
export function descendants(pid) {
  const parents = new Map();
  for (const name of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${name}/stat`, 'utf8');
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      parents.set(Number(name), ppid);
    } catch {}
  }
  const out = [];
  const walk = (p) => {
    for (const [child, parent] of parents) if (parent === p) { out.push(child); walk(child); }
  };
  walk(pid);
  return out;
}

// The program a process was started as (its first argument).
export function programOf(pid) {
  return fs.readFileSync(`/proc/${pid}/cmdline`, 'utf8').split('\0')[0];
}

// The app's window process, if it has one now.
export function windowProcess(app) {
  return descendants(app.child.pid).find((pid) => {
    try {
      return path.basename(programOf(pid)) === 'mv-cuentra-window';
    } catch {
      return false;
    }
  });
}

// Alive and not a zombie waiting for its parent.
export function alive(pid) {
  try {
    const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
    return stat.slice(stat.lastIndexOf(')') + 2)[0] !== 'Z';
  } catch {
    return false;
  }
}

// The X window of the app's main window, by its title.
export async function windowId(title) {
  for (let i = 0; i < 50; i++) {
    const { stdout } = await run('xdotool', ['search', '--name', title]);
    const id = stdout.trim().split('\n').filter(Boolean).pop();
    if (id) return id;
    await sleep(100);
  }
  throw new Error('no window titled ' + title);
}

export { sleep };

// The tray host sits in the top right corner of the 1280-pixel screen. Its menu:
// 1 "Abrir el panel", 2 "Configuración y cámaras", 3 "Salir (deja de contar)".
export async function trayClick(button) {
  await run('xdotool', ['mousemove', '1266', '16', 'click', String(button)]);
}

export async function trayMenu(item) {
  await trayClick(3);
  await sleep(700);
  await run('xdotool', ['key', ...Array(item).fill('Down'), 'Return']);
}

// A tray menu item, chosen again if the page does not reach `condition`: on a
// loaded machine the menu can open after the keys were already sent.
export async function trayMenuUntil(page, item, condition, tries = 3) {
  for (let i = 1; ; i++) {
    await trayMenu(item);
    try {
      return await page.waitFor(condition, 10000);
    } catch (e) {
      if (i >= tries) throw e;
      await run('xdotool', ['key', 'Escape']);
      await sleep(500);
    }
  }
}

export async function quitFromTray(app, tries = 3) {
  for (let i = 1; ; i++) {
    await trayMenu(3);
    const end = await Promise.race([app.exited, sleep(8000).then(() => null)]);
    if (end || i >= tries) return end;
    await run('xdotool', ['key', 'Escape']);
    await sleep(500);
  }
}

// What the app holds of the web engine: pages on its debugging port, the window
// process and the engine's processes under it, and of those the renderers (forked
// by the engine's zygote, so below another engine process). All zero until the
// window is first wanted, and again once it has been released.
export async function engineAtRest(app) {
  let pages = 0;
  try {
    pages = (await targets(app.debugPort)).filter((t) => t.type === 'page').length;
  } catch {} // no engine, no debugging server
  const engine = new Set(descendants(app.child.pid).filter((pid) => {
    try {
      return ['mv-cuentra-window', 'QtWebEngineProcess'].includes(path.basename(programOf(pid)));
    } catch {
      return false;
    }
  }));
  const parent = (pid) => {
    const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
    return Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
  };
  const renderers = [...engine].filter((pid) => {
    try {
      return engine.has(parent(pid));
    } catch {
      return false;
    }
  }).length;
  return { pages, processes: engine.size, renderers };
}

// The first-run form of the client, filled and sent as a user would.
export async function fillSetupForm(page) {
  await page.evaluate(`(() => {
    const f = document.getElementById('setup-form');
    const set = (n, v) => { f.elements[n].value = v; f.elements[n].dispatchEvent(new Event('input', { bubbles: true })); };
    set('name', 'Kiosco Centro'); set('owner_name', 'Ana Pérez'); set('owner_email', 'Ana@Example.com');
    set('password', 'clave-segura-1'); set('repeat', 'clave-segura-1');
    f.elements.terminos.checked = true;
    document.getElementById('setup-submit').click();
  })()`);
}
