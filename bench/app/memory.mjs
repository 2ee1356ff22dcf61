// The figures behind bench/memory (see there); kept apart from bench/*.mjs,
// which bench/run starts without a tray host. Drives the app the way a user
// would: a start at logon with --minimized, a tray click, the close button.
import fs from 'node:fs';
import path from 'node:path';
import { freePort, freshHome, launch, run, sleep, trayClick, windowId, windowProcess } from '../../tests/e2e/app.mjs';
import { connect } from '../../tests/e2e/cdp.mjs';

const RELEASE_SECONDS = 5;
const SETTLE_MS = 3000;
const SHOWS = 5;
const CLOCK_TICKS = 100; // USER_HZ, the same on every Linux this runs on

// The app's process, its window process and the web engine's processes under it; the supervised
// services (own process groups, other programs) and their trees are not the app.
function appTree(pid) {
  const procs = new Map();
  for (const name of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${name}/stat`, 'utf8');
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      procs.set(Number(name), { ppid, exe: fs.readlinkSync(`/proc/${name}/exe`) });
    } catch {}
  }
  const app = procs.get(pid)?.exe;
  const out = [pid];
  const walk = (p) => {
    for (const [child, info] of procs)
      if (info.ppid === p && (info.exe === app || ['mv-cuentra-window', 'QtWebEngineProcess'].includes(path.basename(info.exe)))) {
        out.push(child);
        walk(child);
      }
  };
  walk(pid);
  return out;
}

function pssKiB(pid) {
  try {
    const m = /^Pss:\s+(\d+) kB/m.exec(fs.readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8'));
    return m ? Number(m[1]) : 0;
  } catch {
    return 0;
  }
}

function report(label, pid) {
  const tree = appTree(pid);
  const total = tree.reduce((sum, p) => sum + pssKiB(p), 0);
  console.log(`${label}: ${(total / 1024).toFixed(1)} MiB PSS in ${tree.length} process(es)`);
}

// From the click to the client page drawn: polled over CDP every 100 ms until the
// setup screen's text is in a visible page, then the next frame that page draws,
// stamped by the page on the same wall clock as the click. The steps between:
// the window process started (from /proc, in 10 ms steps), the page's navigation
// started (the toolkit and the web engine are up), its document parsed and its
// modules run (DOMContentLoaded), its first paint, the window mapped.
async function clickToDrawn(debugPort) {
  const clicked = Date.now();
  const clickedSinceBoot = sinceBoot();
  await trayClick(1);
  const mapped = onScreen('MV Cuentra');
  const page = await connect(debugPort, (t) => t.type === 'page');
  await page.waitFor(`document.visibilityState === 'visible' && document.body.innerText.includes('Bienvenido a MV Cuentra')`, 60000);
  const drawn = await page.evaluate(`new Promise((done) => requestAnimationFrame(() => done(Date.now())))`);
  const t = JSON.parse(await page.evaluate(`JSON.stringify({
    origin: performance.timeOrigin,
    ready: performance.getEntriesByType('navigation')[0].domContentLoadedEventEnd,
    paint: (performance.getEntriesByType('paint').find((e) => e.name === 'first-paint') || {}).startTime })`));
  const windowPid = windowProcess(app);
  const steps = {
    'window process started': windowPid ? startedSinceBoot(windowPid) - clickedSinceBoot : NaN,
    'navigation started': t.origin - clicked,
    'modules run': t.origin + t.ready - clicked,
    'first paint': t.origin + t.paint - clicked,
    'window on screen': (await mapped) - clicked,
    'setup screen drawn': drawn - clicked,
  };
  return { page, steps };
}

// Since boot, in ms: the clock a process's start is counted on (10 ms steps).
function sinceBoot() {
  return Number(fs.readFileSync('/proc/uptime', 'utf8').split(' ')[0]) * 1000;
}

function startedSinceBoot(pid) {
  const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
  return (Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[19]) * 1000) / CLOCK_TICKS;
}

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

// When a window with the title is first mapped, polled every 50 ms.
async function onScreen(title) {
  for (const until = Date.now() + 60000; Date.now() < until; await sleep(50)) {
    const { stdout } = await run('xdotool', ['search', '--onlyvisible', '--name', title]);
    if (stdout.trim()) return Date.now();
  }
  throw new Error('no window titled ' + title + ' came on screen');
}

const { home } = freshHome();
const debugPort = await freePort();
const app = await launch({ home, args: ['--minimized'], debugPort,
                           env: { MV_WINDOW_RELEASE_SECONDS: String(RELEASE_SECONDS) } });
try {
  await sleep(SETTLE_MS + 1000);
  report('after a --minimized start', app.child.pid);

  // Every show starts a window process: the first one and each after the release.
  const shows = [];
  for (let n = 1; n <= SHOWS; n++) {
    const { page, steps } = await clickToDrawn(debugPort);
    shows.push(steps);
    console.log(`show ${n}: ` + Object.entries(steps).map(([k, v]) => `${k} ${Math.round(v)} ms`).join(', '));
    if (n === 1) {
      await sleep(SETTLE_MS);
      report('after the first show', app.child.pid);
    }
    page.close();
    await run('wmctrl', ['-i', '-c', await windowId('MV Cuentra')]);
    await sleep(RELEASE_SECONDS * 1000 + SETTLE_MS);
    if (n === 1) report(`after hiding and the release delay (${RELEASE_SECONDS} s)`, app.child.pid);
  }
  console.log(`tray click to the window on screen: median ${Math.round(median(shows.map((s) => s['window on screen'])))} ms of ${SHOWS}`);
  console.log(`tray click to the setup screen drawn: median ${Math.round(median(shows.map((s) => s['setup screen drawn'])))} ms of ${SHOWS}`);
} finally {
  app.child.kill('SIGTERM');
  await app.exited;
  fs.rmSync(home, { recursive: true, force: true });
}
