// The installed application and its update, end to end: scripts/package makes
// 0.1.9 and 0.2.0 installers whose feed address is a loopback HTTPS host and
// whose key is a test key; 0.1.9 is installed into a fresh HOME, started from
// its desktop entry, set up and signed in; the feed then offers 0.2.0, signed
// by minisign; the client's update strip installs it and the application comes
// back as 0.2.0 with its configuration and credentials.
import test from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { connect, sleep } from '../e2e/cdp.mjs';
import { ARTIFACTS, ROOT, freePort } from '../e2e/app.mjs';
import { clickCentre, diagnose, execArgv, pageOf, processesOf, releaseFolders, sh, within } from './helpers.mjs';

test('install from the package, then update through the signed feed', { timeout: 2_200_000 }, async () => {
  // A key whose public file is shorter than most: the build, the package and
  // the updater take every key minisign makes.
  const { work, www, home, pubkey } = releaseFolders('mv-package-', { shortKey: true });
  let server, app, page, debugPort;
  let output = '';
  try {
    // The release host.
    const feed = (status, body = '') => {
      fs.writeFileSync(path.join(www, 'feed.tmp'), JSON.stringify({ status, body }));
      fs.renameSync(path.join(www, 'feed.tmp'), path.join(www, 'feed.json'));
    };
    feed(204);
    server = spawn('/usr/bin/python3', [path.join(ROOT, 'tests/updates/peers/feed_server.py'), '--cert',
      path.join(work, 'cert.pem'), '--key', path.join(work, 'key.pem'), '--root', www], { stdio: ['ignore', 'pipe', 'inherit'] });
    const port = await within(new Promise((ok) => server.stdout.once('data', (d) => ok(String(d).trim()))), 30000);
    const endpoint = `https://127.0.0.1:${port}/api/descargas/latest.json`;

    // Two packages of the same sources: 0.1.9 to install, 0.2.0 to offer.
    const pkg = (version, out, ...more) => sh('bash', [path.join(ROOT, 'scripts/package'), '--version', version,
      '--endpoint', endpoint, '--pubkey', pubkey, '--out', out, ...more], { stdio: ['ignore', 'pipe', 'inherit'] });
    const first = path.join(work, 'mv-cuentra-0.1.9.run');
    // A key line cut short is refused before anything is packed.
    const cut = Buffer.from(Buffer.from(pubkey, 'base64').toString().replace(/\n(.*)\n$/, (_, k) => `\n${k.slice(4)}\n`))
      .toString('base64');
    assert.throws(() => sh('bash', [path.join(ROOT, 'scripts/package'), '--version', '0.1.9', '--endpoint', endpoint,
      '--pubkey', cut, '--out', first], { stdio: ['ignore', 'pipe', 'pipe'] }),
    (e) => e.status === 2 && /clave inválida/.test(e.stderr));
    assert.ok(!fs.existsSync(first));
    pkg('0.1.9', first);
    // Signed as a release is: the trusted comment names the file and the version.
    const second = path.join(www, 'mv-cuentra-0.2.0-linux-x86_64.run');
    pkg('0.2.0', second, '--sign', path.join(work, 'test.key'));

    // Install 0.1.9 into the fresh HOME: no root, no questions.
    const env = { PATH: process.env.PATH, DISPLAY: process.env.DISPLAY, XAUTHORITY: process.env.XAUTHORITY ?? '',
      DBUS_SESSION_BUS_ADDRESS: process.env.DBUS_SESSION_BUS_ADDRESS, HOME: home, LANG: 'C.UTF-8' };
    sh('sh', [first, '--quiet', '--nox11'], { env, stdio: ['ignore', 'pipe', 'inherit'] });
    const installed = path.join(home, '.local/share/mv-cuentra');
    const entryFile = path.join(home, '.local/share/applications/com.mvdevs.morvask.desktop');
    const entry = fs.readFileSync(entryFile, 'utf8');
    assert.match(entry, /^Icon=com\.mvdevs\.morvask$/m);
    assert.ok(fs.existsSync(path.join(home, '.local/share/icons/hicolor/scalable/apps/com.mvdevs.morvask.svg')));
    const argv = execArgv(entry);
    assert.deepEqual(argv, [path.join(installed, 'mv-cuentra')]);

    // Start it from the desktop entry's command.
    debugPort = await freePort();
    const panelPort = await freePort();
    const data = path.join(home, '.local/share/com.mvdevs.morvask');
    fs.mkdirSync(data, { recursive: true });
    fs.writeFileSync(path.join(data, 'config.json'), JSON.stringify({ dashboard_port: panelPort }));
    const tmp = path.join(work, 'tmp');
    fs.mkdirSync(tmp);
    const appEnv = { ...env, TMPDIR: tmp, CURL_CA_BUNDLE: path.join(work, 'cert.pem'), QTWEBENGINE_DISABLE_SANDBOX: '1',
      QTWEBENGINE_REMOTE_DEBUGGING: `127.0.0.1:${debugPort}` };
    app = spawn(argv[0], argv.slice(1), { env: appEnv, stdio: ['ignore', 'pipe', 'pipe'] });
    app.stdout.on('data', (d) => (output += d));
    app.stderr.on('data', (d) => (output += d));
    const pid = app.pid;
    // A wait that fails says so; the catch below tells what was seen instead.
    const waitOn = (p, condition, ms) => p.waitFor(condition, ms);

    page = await pageOf(debugPort, app, () => output);
    await waitOn(page, `document.body.innerText.includes('Bienvenido a MV Cuentra')`, 60000);
    const before = await within(page.evaluate(`window.mv.invoke('overview')`), 30000);
    assert.equal(before.bundled, true);
    assert.equal(before.version, '0.1.9');
    assert.equal(before.update, null);

    // First-run setup: the store, the panel with the bundle's interpreter, signed in.
    await within(page.evaluate(`(() => {
      const f = document.getElementById('setup-form');
      const set = (n, v) => { f.elements[n].value = v; f.elements[n].dispatchEvent(new Event('input', { bubbles: true })); };
      set('name', 'Kiosco Centro'); set('owner_name', 'Ana Pérez'); set('owner_email', 'ana@example.com');
      set('password', 'clave-segura-1'); set('repeat', 'clave-segura-1');
      f.elements.terminos.checked = true;
      document.getElementById('setup-submit').click();
    })()`), 30000);
    // The panel opener gives up after about 30 s and leaves the client pages; on a
    // loaded machine the first start of the panel can take longer, and the user
    // then opens it again from the client.
    const panelSignedIn = `location.href === 'http://127.0.0.1:${panelPort}/panel/' && document.body.innerText.includes('Sesión iniciada')`;
    for (let tries = 1; ; tries++) {
      try {
        await page.waitFor(panelSignedIn, 60000);
        break;
      } catch {}
      if (tries === 3) await waitOn(page, panelSignedIn, 1000);
      await within(page.evaluate(`(() => { const b = document.getElementById('open-dashboard');
        if (location.href === 'mv://app/' && b && !b.disabled && b.offsetParent) b.click(); })()`), 30000).catch(() => {});
    }
    const bundlePython = path.join(installed, 'python/bin/python3');
    const panel = processesOf(bundlePython).find((p) => p.args.includes('uvicorn') || p.args.join(' ').includes('app.main'));
    assert.ok(panel, 'the panel runs with the bundle interpreter: ' + JSON.stringify(processesOf(bundlePython)));
    const secret = () => sh('secret-tool', ['lookup', 'service', 'Morvask', 'username', 'app:dashboard-secret']);
    const secretBefore = secret();
    assert.ok(secretBefore.length > 0);

    // The automatic check has asked the feed on its own (20 s after start).
    const asked = () => (fs.existsSync(path.join(www, 'requests.log')) ? fs.readFileSync(path.join(www, 'requests.log'), 'utf8') : '');
    for (let i = 0; i < 600 && asked() === ''; i++) await sleep(100);
    assert.ok(asked().length > 0, 'the installed application checks the feed by itself');

    // A newer release appears; a check finds it and the client's strip shows it.
    const signature = fs.readFileSync(second + '.minisig').toString('base64');
    feed(200, JSON.stringify({ version: '0.2.0', notes: 'Mejoras de conteo', pub_date: '2026-12-14T12:00:00Z',
      platforms: { 'linux-x86_64-makeself': { url: `https://127.0.0.1:${port}/${path.basename(second)}`, signature } } }));
    await within(page.evaluate(`document.getElementById('mv-app-btn').click()`), 30000);
    await waitOn(page, `location.href === 'mv://app/' && !!window.mv`, 15000);
    page.close();
    page = await pageOf(debugPort, app, () => output);
    await waitOn(page, `!!window.mv`, 60000);
    const found = await within(page.evaluate(`window.mv.invoke('check_update')`), 60000);
    assert.deepEqual(found, { version: '0.2.0', notes: 'Mejoras de conteo' });
    await waitOn(page, `!document.getElementById('update-strip').hidden && document.getElementById('update-strip').innerText.includes('(0.2.0)')`, 15000);
    const strip = await within(page.evaluate(`document.getElementById('update-strip').innerText`), 30000);
    assert.match(strip, /Hay una versión nueva de MV Cuentra/);
    assert.match(strip, /· Mejoras de conteo/);
    await within(page.screenshot(path.join(ARTIFACTS, 'update-strip.png')), 30000);

    // Install: the same process comes back as the new version. The old one keeps
    // its page (and debugging port) while it downloads and installs; the new one
    // has no page until it wants its window. Signed in again, it opens the panel,
    // whose button must lead back to the client as in any other start.
    const configBefore = JSON.parse(fs.readFileSync(path.join(data, 'config.json'), 'utf8'));
    await clickCentre(page, '#update-install');
    page.close();
    page = null;
    const seen = [];
    const until = Date.now() + 600_000;
    while (Date.now() < until && app.exitCode === null) {
      let p;
      try {
        p = await connect(debugPort);
        const where = await within(p.evaluate(`(window.mv ? window.mv.invoke('overview').then((o) => 'client ' + o.version)
          : Promise.resolve(document.getElementById('mv-app-btn') ? 'panel' : 'other')).then((w) => w + ' ' + location.href)`), 5000);
        if (seen.at(-1) !== where) seen.push(where);
        if (where.startsWith('client 0.2.0')) {
          page = p;
          break;
        }
        if (where.startsWith('panel')) await within(clickCentre(p, '#mv-app-btn'), 5000);
        // The panel's sign-in page: the update lost the session it had kept.
        if (where.includes(`127.0.0.1:${panelPort}/login`)) {
          p.close();
          break;
        }
      } catch {}
      p?.close();
      await sleep(500);
    }
    assert.ok(page, 'the new version shows its client pages, signed in; seen: ' + JSON.stringify(seen) + '\n' + output);
    console.log('pages after the install: ' + JSON.stringify(seen));
    // Signed in: a locked overview would carry only `locked`, `version` and `update`.
    await waitOn(page, `window.mv.invoke('overview').then((o) => o.locked === false && o.local && o.local.name === 'Kiosco Centro')`, 60000);
    const after = await within(page.evaluate(`window.mv.invoke('overview')`), 30000);
    assert.equal(after.version, '0.2.0', output);
    assert.equal(after.bundled, true);
    assert.equal(after.update, null);
    assert.equal(app.exitCode, null, 'restarted in place: ' + output);
    assert.equal(fs.readlinkSync(`/proc/${pid}/exe`), path.join(installed, 'mv-cuentra'));
    assert.equal(fs.readFileSync(path.join(installed, 'VERSION'), 'utf8').trim(), '0.2.0');
    assert.match(fs.readFileSync(entryFile, 'utf8'), /^X-MV-Version=0\.2\.0$/m);
    // Configuration, credentials and the session survive the update.
    assert.equal(secret(), secretBefore);
    // The photo loop may note its own progress in `fotos`; nothing else may change.
    const withoutFotos = ({ fotos, ...rest }) => rest;
    const configAfter = JSON.parse(fs.readFileSync(path.join(data, 'config.json'), 'utf8'));
    assert.deepEqual(withoutFotos(configAfter), withoutFotos(configBefore));
    assert.equal(configAfter.dashboard_port, panelPort);
    // No half-installed leftovers beside the application, no download left behind,
    // once the installer's watch (which holds the install lock) has seen 0.2.0 report in.
    sh('flock', ['-w', '60', path.join(home, '.local/share/.mv-cuentra.install-lock'), 'true'], { timeout: 90_000 });
    assert.deepEqual(fs.readdirSync(path.join(home, '.local/share')).filter((n) => n.startsWith('.mv-cuentra.') && !n.endsWith('lock')), []);
    assert.deepEqual(fs.readdirSync(tmp).filter((n) => n.startsWith('mv-update-')), []);
    await within(page.screenshot(path.join(ARTIFACTS, 'after-update.png')), 30000);
    page.close();
    page = null;

    // The menu entry's action runs the uninstaller beside the program; asked
    // for everything, it ends the running app and leaves nothing of it.
    const entryNow = fs.readFileSync(entryFile, 'utf8');
    const uninstaller = path.join(installed, 'uninstall.sh');
    assert.match(entryNow, /^Actions=uninstall;$/m);
    assert.ok(entryNow.split('\n').includes(`Exec="${uninstaller}" --ask`), entryNow);
    const autostart = path.join(home, '.config/autostart/com.mvdevs.morvask.desktop');
    const icon = path.join(home, '.local/share/icons/hicolor/scalable/apps/com.mvdevs.morvask.svg');
    for (const there of [autostart, icon, data]) assert.ok(fs.existsSync(there), there);
    const ended = new Promise((ok) => app.once('exit', ok));
    sh('sh', [uninstaller, '--all'], { env, timeout: 120_000, stdio: ['ignore', 'pipe', 'inherit'] });
    await within(ended, 30000);
    // Nothing runs from the removed folder: the window and the services ended too.
    const leftOver = fs.readdirSync('/proc').filter((d) => /^\d+$/.test(d)).filter((d) => {
      try {
        return fs.readlinkSync(`/proc/${d}/exe`).startsWith(installed + '/');
      } catch {
        return false;
      }
    });
    assert.deepEqual(leftOver, []);
    for (const gone of [installed, entryFile, icon, autostart, data]) assert.ok(!fs.existsSync(gone), 'still there: ' + gone);
    assert.throws(() => secret(), 'the keyring credentials are gone');
  } catch (e) {
    const exited = app && app.exitCode !== null ? `app ended: code ${app.exitCode}, signal ${app.signalCode}\n` : '';
    throw await diagnose(exited + (e?.stack ?? e), { page, output: () => output, debugPort });
  } finally {
    if (app && app.exitCode === null) {
      app.kill('SIGKILL');
      await within(new Promise((ok) => app.once('exit', ok)), 30000).catch(() => {});
    }
    server?.kill();
    fs.rmSync(work, { recursive: true, force: true });
  }
});
