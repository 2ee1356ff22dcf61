// A long run of the real app with faults, sampling the overview every 3 s as the
// cameras screen does. Two cameras on GStreamer's RTSP server; over the run the
// soak freezes a camera's server (SIGSTOP: the connection stays, frames stop),
// kills and restarts a server, locks the keyring while a camera restarts, fills
// the data disk, stops (hangs) and kills the window process, and stops (hangs)
// and kills the panel. A stopped panel is left alone: the app must see that it
// does not answer, say so and restart it.
// It prints one line per fault with the time to recover and, at the end, the
// figures. It fails (exit 1) when a sample claims a frozen camera counts, when a
// fault does not recover, or when the app ends.
//   SOAK_MINUTES (default 20)
import { spawn, execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import readline from 'node:readline';
import {
  ROOT, alive, descendants, fillSetupForm, freePort, freshHome, launch, launchAgain, programOf, sleep, trayMenuUntil,
  windowProcess, writeConfig,
} from '../../tests/e2e/app.mjs';

const MINUTES = Number(process.env.SOAK_MINUTES || 20);
const SAMPLE_MS = 3000;
const GRACE_MS = 8000; // the agent says within 4 s that frames stopped; one refresh later the screen knows
const RECOVER_MS = 120000;
const COLLECTION = '/org/freedesktop/secrets/collection/login';

const log = (...a) => console.log(new Date().toISOString().slice(11, 19), ...a);
const within = (p, ms) => Promise.race([p, sleep(ms).then(() => { throw new Error('no answer in ' + ms + ' ms'); })]);

function rtspServer(port, user, password) {
  const child = spawn('/usr/bin/python3', [path.join(ROOT, 'tests/cameras/peers/gst_rtsp_server.py'), '--auth', 'basic',
    '--user', user, '--password', password, '--path', '/stream', '--port', String(port), '--keyframe-every', '25'],
  { stdio: ['ignore', 'pipe', 'ignore'] });
  const ready = new Promise((ok, bad) => {
    readline.createInterface({ input: child.stdout }).once('line', (l) => ok(Number(l)));
    child.once('exit', () => bad(new Error('the RTSP server ended')));
  });
  return { child, ready };
}

// Faults of the data disk need a disk of its own: a small tmpfs over the data folder.
function mountSmallDisk(dir) {
  fs.mkdirSync(dir, { recursive: true });
  execFileSync('mount', ['-t', 'tmpfs', '-o', 'size=96m,mode=0700', 'tmpfs', dir]);
}

function pss(pid) {
  try {
    const m = /^Pss:\s+(\d+)/m.exec(fs.readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8'));
    return m ? Number(m[1]) : 0;
  } catch {
    return 0;
  }
}
const fds = (pid) => fs.readdirSync(`/proc/${pid}/fd`).length;
const threads = (pid) => Number(/^Threads:\s+(\d+)/m.exec(fs.readFileSync(`/proc/${pid}/status`, 'utf8'))[1]);

async function main() {
  if (process.getuid() !== 0) throw new Error('the soak mounts a small disk for the data folder: run it as root');
  const users = { a: ['admin', 'clave-a'], b: ['admin', 'clave-b'] };
  const ports = { a: await freePort(), b: await freePort() };
  const servers = {};
  for (const k of ['a', 'b']) {
    servers[k] = rtspServer(ports[k], ...users[k]);
    await servers[k].ready;
  }
  const panelPort = await freePort();
  const { home, data } = freshHome();
  mountSmallDisk(data);
  writeConfig(data, { dashboard_port: panelPort });
  const app = await launch({ home, debugPort: await freePort(), env: { MV_DASH_PYTHON: '/usr/bin/python3' } });
  const failures = [];
  const figures = { samples: 0, missed: 0, frozenCounting: 0, faults: [] };
  let page;
  let stopSampling = false;
  const frozen = new Map(); // camera id -> time its server was stopped
  let latest = null;

  const openAppPage = async () => {
    if (page) try { page.close(); } catch {}
    page = await app.page();
    // A second launch opens the store's panel: come back the way the owner would.
    try {
      await page.waitFor(`location.href === 'mv://app/' && !!window.mv`, 5000);
    } catch {
      await trayMenuUntil(page, 2, `location.href === 'mv://app/' && !!window.mv`);
    }
  };

  // One overview every 3 s, like the cameras screen; the page may be gone for a
  // moment (a replaced window), which counts as a missed sample.
  const sampler = (async () => {
    while (!stopSampling) {
      const started = Date.now();
      try {
        const o = await within(page.evaluate(`window.mv.invoke('overview').then((o) => {
          // What the cameras screen shows for the panel, as the owner reads it.
          const f = document.getElementById('fig-panel-value');
          o.__panelFigure = f && f.offsetParent !== null ? f.textContent : null;
          return o;
        })`), 2500);
        figures.samples++;
        latest = { at: Date.now(), o };
        for (const [id, since] of frozen) {
          const s = o.status?.['cam:' + id];
          if (s?.counting && Date.now() - since > GRACE_MS) {
            figures.frozenCounting++;
            failures.push(`a sample ${Math.round((Date.now() - since) / 1000)} s into the freeze says cam:${id} counts`);
          }
        }
      } catch {
        figures.missed++;
        try { await within(openAppPage(), 20000); } catch {}
      }
      await sleep(Math.max(0, SAMPLE_MS - (Date.now() - started)));
    }
  })();

  const until = async (what, check, ms = RECOVER_MS) => {
    const start = Date.now();
    while (Date.now() - start < ms) {
      if (latest && latest.at >= start && check(latest.o)) return Date.now() - start;
      await sleep(250);
    }
    failures.push('no recovery: ' + what);
    return null;
  };
  const fault = async (name, make, recover, what, check) => {
    log('fault:', name);
    const started = Date.now();
    await make();
    const during = await until(name + ' shown', what, 60000);
    await recover();
    const back = await until(name + ' recovered', check);
    figures.faults.push({ name, shownAfterMs: during, recoveredAfterMs: back, totalMs: Date.now() - started });
    log(`  shown after ${during} ms, recovered ${back} ms after the fault was removed`);
  };
  const counting = (id) => (o) => o.status?.['cam:' + id]?.counting === true;
  const bothCounting = (o) => counting('puerta')(o) && counting('caja')(o);

  try {
    // The store and its two cameras, as the owner makes them.
    page = await app.page();
    await page.waitFor(`document.body.innerText.includes('Bienvenido a MV Cuentra')`, 60000);
    await fillSetupForm(page);
    await page.waitFor(`location.href === 'http://127.0.0.1:${panelPort}/panel/'`, 90000);
    await trayMenuUntil(page, 2, `location.href === 'mv://app/' && !!window.mv`);
    for (const [name, k] of [['Puerta', 'a'], ['Caja', 'b']]) {
      const r = await page.evaluate(`window.mv.invoke('save_camera', { cam: { name: ${JSON.stringify(name)},
        ip: '127.0.0.1', port: ${ports[k]}, path: '/stream', user: ${JSON.stringify(users[k][0])},
        pass: ${JSON.stringify(users[k][1])}, brand: null, rubro: 'tienda' } }).then((x) => x, (e) => 'error: ' + e)`);
      if (typeof r === 'string' && r.startsWith('error')) throw new Error('save_camera ' + name + ': ' + r);
    }
    const firstCount = await until('both cameras count', bothCounting, 90000);
    if (firstCount === null) throw new Error('the cameras never counted');
    const app0 = { pss: pss(app.child.pid), fds: fds(app.child.pid), threads: threads(app.child.pid) };
    log('both cameras count; app', app0);

    const end = Date.now() + MINUTES * 60000;
    const serverPid = (k) => servers[k].child.pid;
    const round = async () => {
      await fault('frozen camera (server stopped 60 s)',
        async () => { process.kill(serverPid('a'), 'SIGSTOP'); frozen.set('puerta', Date.now()); },
        async () => { await sleep(60000 - GRACE_MS); frozen.delete('puerta'); process.kill(serverPid('a'), 'SIGCONT'); },
        (o) => o.status?.['cam:puerta']?.counting === false, bothCounting);
      await fault('camera server killed 30 s',
        async () => { servers.b.child.kill('SIGKILL'); },
        async () => { await sleep(30000); servers.b = rtspServer(ports.b, ...users.b); await servers.b.ready; },
        (o) => o.status?.['cam:caja']?.counting === false, bothCounting);
      await fault('keyring locked while a camera restarts',
        async () => {
          execFileSync('busctl', ['--user', 'call', 'org.freedesktop.secrets', '/org/freedesktop/secrets',
            'org.freedesktop.Secret.Service', 'Lock', 'ao', '1', COLLECTION]);
          // The agent reads its password when it starts: switched off and on, as after a reboot.
          for (const on of [false, true])
            await within(page.evaluate(`window.mv.invoke('set_camera_enabled', { id: 'caja', enabled: ${on} })`), 10000);
        },
        async () => { await sleep(10000); execFileSync('/usr/bin/python3', [path.join(ROOT, 'tests/keyring/unlock.py'), COLLECTION, 'pw']); },
        (o) => !!o.status?.['cam:caja']?.waiting, bothCounting);
      const filler = path.join(data, 'relleno');
      await fault('data disk full',
        async () => { try { execFileSync('dd', ['if=/dev/zero', 'of=' + filler, 'bs=1M', 'count=200'], { stdio: 'ignore' }); } catch {} },
        async () => { await sleep(20000); fs.rmSync(filler, { force: true }); },
        (o) => o.disk_full === true, (o) => o.disk_full === false && bothCounting(o));
      await fault('window stopped (hung)',
        async () => { process.kill(windowProcess(app), 'SIGSTOP'); await launchAgain(app); },
        async () => {},
        () => true, () => true);
      const hung = windowProcess(app);
      await fault('window killed',
        async () => { const w = windowProcess(app); if (w) process.kill(w, 'SIGKILL'); await launchAgain(app); },
        async () => {},
        () => true, (o) => bothCounting(o) && !!windowProcess(app) && (!hung || !alive(hung)));
      const panelProcess = () => descendants(app.child.pid).find((p) => {
        try { return fs.readFileSync(`/proc/${p}/cmdline`, 'utf8').includes('uvicorn\0app.main:app'); } catch { return false; }
      });
      const dash = (o) => o.status?.['svc:dashboard'] || {};
      const stopped = panelProcess();
      const hungRestarts = latest?.o.status?.['svc:dashboard']?.restarts ?? 0;
      await fault('panel stopped (hung)',
        async () => { if (!stopped) throw new Error('no panel process to stop'); process.kill(stopped, 'SIGSTOP'); },
        async () => {},
        (o) => dash(o).running === true && dash(o).not_answering === true && o.__panelFigure === 'No responde',
        (o) => (dash(o).restarts ?? 0) > hungRestarts && dash(o).running === true && dash(o).not_answering === false &&
          !alive(stopped) && bothCounting(o));
      if (stopped && alive(stopped)) {
        failures.push('the stopped panel was never ended');
        try { process.kill(stopped, 'SIGKILL'); } catch {}
      }
      const panel = panelProcess();
      const restarts = latest?.o.status?.['svc:dashboard']?.restarts ?? 0;
      await fault('panel killed',
        async () => { if (!panel) throw new Error('no panel process to kill'); process.kill(panel, 'SIGKILL'); },
        async () => {},
        (o) => (o.status?.['svc:dashboard']?.restarts ?? 0) > restarts,
        (o) => o.status?.['svc:dashboard']?.running === true && bothCounting(o));
    };
    let rounds = 0;
    while (Date.now() < end) {
      await round();
      rounds++;
      if (app.child.exitCode !== null) throw new Error('the app ended: ' + app.output().slice(-2000));
    }
    const app1 = { pss: pss(app.child.pid), fds: fds(app.child.pid), threads: threads(app.child.pid) };
    stopSampling = true;
    await sampler;
    console.log(JSON.stringify({ minutes: MINUTES, rounds, ...figures, appAtStart: app0, appAtEnd: app1 }, null, 2));
  } catch (e) {
    failures.push(String(e.stack || e));
  } finally {
    stopSampling = true;
    if (page) try { page.close(); } catch {}
    await app.stop();
    for (const k of ['a', 'b']) { try { servers[k].child.kill('SIGCONT'); servers[k].child.kill('SIGKILL'); } catch {} }
    try { execFileSync('umount', ['-l', data]); } catch {}
    fs.rmSync(home, { recursive: true, force: true });
  }
  if (failures.length) {
    console.log('FAILED:\n' + failures.join('\n'));
    process.exit(1);
  }
  console.log('soak: every fault recovered; no sample claimed a frozen camera counts');
}

main();
