// CPU cost of the pages' animated background, where it hurts most: no GPU,
// so the browser draws the shader and composites the page in software.
//
//   1. Chromium (Debian's) with software WebGL forced on, serving ui/ in
//      sample mode: the setup card (gate background) and the cameras screen
//      (top of the main area), each shown and hidden, plus reduced motion.
//      Chromium on X11 keeps a minimised window "visible" to the page, so the
//      hidden case hands the page the visibility change the window shell
//      sends when the window hides. For comparison, the same screens with
//      the page told it has a GPU, so it animates although the drawing is
//      still done in software: what the background cost before it went still
//      on software renderers.
//   2. The real app (build/mv-cuentra, Qt WebEngine) on its first-run setup
//      card, shown, minimised and closed to the tray (really hidden).
//
// Each figure is the CPU time of the whole process tree (browser, renderer,
// GPU process) over a 30 s window, also as a share of one core. Prints
// figures only; never fails on them. Needs an X display with a window
// manager for part 2 (bench/run provides one); without the app binary or a
// display, part 2 is skipped with a line saying so.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { spawn, execFileSync } from 'node:child_process';
import { chromium } from 'playwright-core';
import { startServer, pretendGpu } from '../tests/ui/helpers.mjs';

const ROOT = path.resolve(path.dirname(new URL(import.meta.url).pathname), '..');
const APP = path.join(ROOT, 'build/mv-cuentra');
const WINDOW_S = Number(process.env.MV_BENCH_WINDOW_S || 30);
const TICK = Number(execFileSync('getconf', ['CLK_TCK']).toString().trim()) || 100;

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// utime + stime of pid and all its descendants, in seconds.
function treeCpu(root) {
  const parent = new Map();
  const cpu = new Map();
  for (const d of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(d)) continue;
    let stat;
    try {
      stat = fs.readFileSync(`/proc/${d}/stat`, 'utf8');
    } catch {
      continue;
    }
    // the command name may hold spaces and parentheses: fields follow the last ")"
    const f = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
    parent.set(Number(d), Number(f[1]));
    cpu.set(Number(d), (Number(f[11]) + Number(f[12])) / TICK);
  }
  let sum = 0;
  for (const [pid, s] of cpu) {
    for (let p = pid; p > 1; p = parent.get(p)) {
      if (p === root) {
        sum += s;
        break;
      }
      if (!parent.has(p)) break;
    }
  }
  return sum;
}

async function measure(pid, settleMs = 6000) {
  await sleep(settleMs);
  const a = treeCpu(pid);
  await sleep(WINDOW_S * 1000);
  const b = treeCpu(pid);
  return b - a;
}

function line(what, seconds) {
  const pct = (100 * seconds) / WINDOW_S;
  console.log(`${what.padEnd(58)} ${seconds.toFixed(2).padStart(6)} s CPU / ${WINDOW_S} s  (${pct.toFixed(1)} % of a core)`);
}

async function chromiumPart() {
  const exe = process.env.MV_CHROMIUM || '/usr/bin/chromium';
  const version = execFileSync(exe, ['--version'], { stdio: ['ignore', 'pipe', 'ignore'] }).toString().trim();
  console.log('-- ' + version + ', software WebGL (SwiftShader), no GPU, 1040x720');
  const server = await startServer();
  const browserServer = await chromium.launchServer({
    executablePath: exe,
    headless: true,
    args: ['--no-sandbox', '--disable-gpu', '--use-angle=swiftshader', '--enable-unsafe-swiftshader',
      '--disable-background-networking', '--disable-component-update', '--no-first-run']
  });
  const pid = browserServer.process().pid;
  const browser = await chromium.connect(browserServer.wsEndpoint());
  try {
    const cases = [
      { what: 'setup card (gate background), shown', query: 'nuevo', canvas: 'gate-grain' },
      { what: 'setup card (gate background), hidden', query: 'nuevo', canvas: 'gate-grain', hide: true },
      { what: 'cameras screen (top of the main area), shown', query: '', canvas: 'main-grain' },
      { what: 'cameras screen (top of the main area), hidden', query: '', canvas: 'main-grain', hide: true },
      { what: 'setup card, reduced motion', query: 'nuevo', canvas: 'gate-grain', motion: 'reduce' },
      { what: 'for comparison, animated in software: setup card', query: 'nuevo', canvas: 'gate-grain', gpu: true },
      { what: 'for comparison, animated in software: cameras screen', query: '', canvas: 'main-grain', gpu: true }
    ];
    for (const c of cases) {
      const context = await browser.newContext({ viewport: { width: 1040, height: 720 }, reducedMotion: c.motion || 'no-preference' });
      const page = await context.newPage();
      if (c.gpu) await page.addInitScript(pretendGpu);
      await page.goto(server.url + 'index.html' + (c.query ? '?' + c.query : ''));
      await page.waitForFunction((id) => ['running', 'still'].includes(document.getElementById(id).dataset.grain), c.canvas);
      if (c.hide) {
        await page.evaluate(() => {
          Object.defineProperty(document, 'hidden', { configurable: true, get: () => true });
          Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => 'hidden' });
          document.dispatchEvent(new Event('visibilitychange'));
        });
      }
      line(c.what, await measure(pid));
      await context.close();
    }
  } finally {
    await browser.close();
    await browserServer.close();
    await server.close();
  }
}

async function appPart() {
  if (!fs.existsSync(APP)) {
    console.log('-- real app: skipped, build/mv-cuentra is not built');
    return;
  }
  if (!process.env.DISPLAY) {
    console.log('-- real app: skipped, no X display (run through bench/run)');
    return;
  }
  console.log('-- real app (Qt WebEngine), first-run setup card, rendering without a GPU');
  const home = fs.mkdtempSync(path.join(os.tmpdir(), 'mv-bench-grain-'));
  const env = {
    ...process.env,
    HOME: home,
    XDG_DATA_HOME: path.join(home, '.local/share'),
    XDG_CONFIG_HOME: path.join(home, '.config'),
    QTWEBENGINE_DISABLE_SANDBOX: '1'
  };
  const child = spawn(APP, [], { env, stdio: 'ignore' });
  const exited = new Promise((ok) => child.on('exit', ok));
  const run = (cmd, args) => {
    try {
      return execFileSync(cmd, args, { timeout: 10000 }).toString();
    } catch {
      return '';
    }
  };
  try {
    let id = '';
    for (let i = 0; i < 100 && !id; i++) {
      id = run('xdotool', ['search', '--onlyvisible', '--name', 'MV Cuentra']).trim().split('\n').filter(Boolean).pop() || '';
      if (!id) await sleep(200);
    }
    if (!id) {
      console.log('   no window appeared; skipped');
      return;
    }
    await sleep(5000); // page load and first pictures
    line('setup card, shown', await measure(child.pid));
    run('xdotool', ['windowminimize', id]);
    line('setup card, window minimised', await measure(child.pid));
    run('wmctrl', ['-i', '-a', id]);
    await sleep(1500);
    run('wmctrl', ['-i', '-c', id]); // closing only hides the window: the app lives in the tray
    line('setup card, window closed to the tray', await measure(child.pid));
  } finally {
    child.kill('SIGKILL');
    await exited;
    fs.rmSync(home, { recursive: true, force: true });
  }
}

await chromiumPart();
await appPart();
