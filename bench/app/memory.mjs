// The figures behind bench/memory (see there); kept apart from bench/*.mjs,
// which bench/run starts without a tray host. Drives the app the way a user
// would: a start at logon with --minimized, a tray click, the close button.
import fs from 'node:fs';
import path from 'node:path';
import { freePort, freshHome, launch, run, sleep, trayClick, windowId } from '../../tests/e2e/app.mjs';
import { connect } from '../../tests/e2e/cdp.mjs';

const RELEASE_SECONDS = 5;
const SETTLE_MS = 3000;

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
// stamped by the page on the same wall clock as the click.
// The window itself (mapped, in the page's background colour) comes well
// before the page: both are printed.
async function clickToDrawn(label, debugPort) {
  const clicked = Date.now();
  await trayClick(1);
  const mapped = onScreen('MV Cuentra');
  const page = await connect(debugPort, (t) => t.type === 'page');
  await page.waitFor(`document.visibilityState === 'visible' && document.body.innerText.includes('Bienvenido a MV Cuentra')`, 60000);
  const drawn = await page.evaluate(`new Promise((done) => requestAnimationFrame(() => done(Date.now())))`);
  console.log(`${label}: window on screen ${(await mapped) - clicked} ms, setup screen drawn ${drawn - clicked} ms after the tray click`);
  return page;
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

  let page = await clickToDrawn('first show', debugPort);
  await sleep(SETTLE_MS);
  report('after the first show', app.child.pid);

  page.close();
  await run('wmctrl', ['-i', '-c', await windowId('MV Cuentra')]);
  await sleep(RELEASE_SECONDS * 1000 + SETTLE_MS);
  report(`after hiding and the release delay (${RELEASE_SECONDS} s)`, app.child.pid);

  page = await clickToDrawn('show after the release', debugPort);
  page.close();
} finally {
  app.child.kill('SIGTERM');
  await app.exited;
  fs.rmSync(home, { recursive: true, force: true });
}
