// A signed release whose program answers --version but cannot start: the
// installed 0.2.0 installs 0.3.0 and restarts into it, the restart dies, and
// the installer's watch puts 0.2.0 back and starts it, which then says why:
// "No se pudo instalar: …". The store is never left with nothing running.
import test from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { connect, sleep } from '../e2e/cdp.mjs';
import { ROOT, freePort } from '../e2e/app.mjs';
import { diagnose, execArgv, pageOf, processesOf, releaseFolders, sh, within } from './helpers.mjs';

test('a release whose program cannot start is rolled back, and the old version says so', { timeout: 1_200_000 }, async () => {
  const { work, www, home, pubkey } = releaseFolders('mv-rollback-');
  const installed = path.join(home, '.local/share/mv-cuentra');
  let server, app, debugPort, env;
  let output = '';
  const t0 = Date.now();
  const mark = (what) => console.log(`${what}: ${((Date.now() - t0) / 1000).toFixed(1)} s`);
  try {
    fs.writeFileSync(path.join(www, 'feed.json'), JSON.stringify({ status: 204, body: '' }));
    server = spawn('/usr/bin/python3', [path.join(ROOT, 'tests/updates/peers/feed_server.py'), '--cert',
      path.join(work, 'cert.pem'), '--key', path.join(work, 'key.pem'), '--root', www], { stdio: ['ignore', 'pipe', 'inherit'] });
    const port = await within(new Promise((ok) => server.stdout.once('data', (d) => ok(String(d).trim()))), 30000);
    const endpoint = `https://127.0.0.1:${port}/api/descargas/latest.json`;
    const pkg = (version, out) => sh('bash', [path.join(ROOT, 'scripts/package'), '--version', version,
      '--endpoint', endpoint, '--pubkey', pubkey, '--out', out], { stdio: ['ignore', 'pipe', 'inherit'] });
    const first = path.join(work, 'mv-cuentra-0.2.0.run');
    pkg('0.2.0', first);

    // 0.3.0 as a broken build would ship: its program answers --version and
    // dies at start (as one missing a library does, with 127). Repacked and
    // signed the way scripts/package signs a release.
    const broken = path.join(www, 'mv-cuentra-0.3.0-linux-x86_64.run');
    const unpacked = path.join(work, 'unpacked');
    pkg('0.3.0', path.join(work, 'good-0.3.0.run'));
    sh('sh', [path.join(work, 'good-0.3.0.run'), '--noexec', '--quiet', '--target', unpacked]);
    fs.renameSync(path.join(unpacked, 'bundle/mv-cuentra'), path.join(unpacked, 'bundle/mv-cuentra.real'));
    fs.writeFileSync(path.join(unpacked, 'bundle/mv-cuentra'),
      '#!/bin/sh\n[ "$1" = --version ] && exec "$(dirname "$0")/mv-cuentra.real" --version\nexit 127\n', { mode: 0o755 });
    sh('makeself', ['--quiet', '--gzip', '--sha256', '--tar-quietly', '--nox11', unpacked, broken, 'MV Cuentra 0.3.0', './install.sh']);
    const comment = `timestamp:${Math.floor(Date.now() / 1000)}\tfile:${path.basename(broken)}\tversion:0.3.0`;
    sh('minisign', ['-S', '-s', path.join(work, 'test.key'), '-m', broken, '-x', broken + '.minisig', '-t', comment]);

    mark('packages made');
    env = { PATH: process.env.PATH, DISPLAY: process.env.DISPLAY, XAUTHORITY: process.env.XAUTHORITY ?? '',
      DBUS_SESSION_BUS_ADDRESS: process.env.DBUS_SESSION_BUS_ADDRESS, HOME: home, LANG: 'C.UTF-8' };
    sh('sh', [first, '--quiet', '--nox11'], { env, stdio: ['ignore', 'pipe', 'inherit'] });
    const entryFile = path.join(home, '.local/share/applications/com.mvdevs.morvask.desktop');
    const argv = execArgv(fs.readFileSync(entryFile, 'utf8'));
    debugPort = await freePort();
    const data = path.join(home, '.local/share/com.mvdevs.morvask');
    fs.mkdirSync(data, { recursive: true });
    fs.writeFileSync(path.join(data, 'config.json'), JSON.stringify({ dashboard_port: await freePort() }));
    // A temporary folder of its own: every app that starts clears the update
    // folders it finds in its temporary folder, and the apps of the tests
    // beside this one would clear this one's download before it is run.
    const tmp = path.join(work, 'tmp');
    fs.mkdirSync(tmp);
    const appEnv = { ...env, TMPDIR: tmp, CURL_CA_BUNDLE: path.join(work, 'cert.pem'), QTWEBENGINE_DISABLE_SANDBOX: '1',
      QTWEBENGINE_REMOTE_DEBUGGING: `127.0.0.1:${debugPort}` };
    app = spawn(argv[0], argv.slice(1), { env: appEnv, stdio: ['ignore', 'pipe', 'pipe'] });
    app.stdout.on('data', (d) => (output += d));
    app.stderr.on('data', (d) => (output += d));
    const ended = new Promise((ok) => app.once('exit', (code) => ok(code)));

    let page = await pageOf(debugPort, app, () => output);
    await page.waitFor(`document.body.innerText.includes('Bienvenido a MV Cuentra') && !!window.mv`, 60000);
    fs.writeFileSync(path.join(www, 'feed.json'), JSON.stringify({ status: 200, body: JSON.stringify({ version: '0.3.0',
      platforms: { 'linux-x86_64-makeself': { url: `https://127.0.0.1:${port}/${path.basename(broken)}`,
        signature: fs.readFileSync(broken + '.minisig').toString('base64') } } }) }));
    assert.deepEqual(await within(page.evaluate(`window.mv.invoke('check_update')`), 60000), { version: '0.3.0', notes: null });
    mark('0.3.0 found');
    // Its answer never comes: the process becomes 0.3.0, which dies.
    await within(page.evaluate(`(window.mv.invoke('install_update'), true)`), 30000);
    page.close();
    assert.equal(await within(ended, 300_000), 127, 'the restart ran the broken program\n' + output);

    mark('the restart into 0.3.0 ended');
    // The watch puts 0.2.0 back and starts it; it comes up at its welcome page.
    let overview = null;
    const until = Date.now() + 300_000;
    while (!overview && Date.now() < until) {
      try {
        const p = await within(connect(debugPort), 60000);
        overview = await within(p.evaluate(`window.mv ? window.mv.invoke('overview') : null`), 10000);
        p.close();
      } catch {}
      if (!overview) await sleep(500);
    }
    assert.ok(overview, 'the old version came back');
    mark('0.2.0 back');
    assert.equal(overview.version, '0.2.0');
    assert.equal(overview.update_error, 'No se pudo instalar: la versión 0.3.0 no llegó a abrirse en esta PC; se volvió a la versión 0.2.0.');
    assert.equal(fs.readFileSync(path.join(installed, 'VERSION'), 'utf8').trim(), '0.2.0');
    assert.match(fs.readFileSync(entryFile, 'utf8'), /^X-MV-Version=0\.2\.0$/m);
    assert.equal(processesOf(path.join(installed, 'mv-cuentra')).length, 1);
    assert.deepEqual(fs.readdirSync(path.join(home, '.local/share')).filter((n) => n.startsWith('.mv-cuentra.') && !n.endsWith('lock')), []);
    // The next install (or the uninstaller) is not kept waiting by the copy the watch started.
    sh('flock', ['-w', '20', path.join(home, '.local/share/.mv-cuentra.install-lock'), 'true'], { timeout: 60_000 });
    mark('the install lock is free');
  } catch (e) {
    throw await diagnose(e?.stack ?? e, { output: () => output, debugPort });
  } finally {
    if (app && app.exitCode === null) app.kill('SIGKILL');
    // The restarted copy is not ours to wait for: the uninstaller ends it and all it started.
    if (env && fs.existsSync(path.join(installed, 'uninstall.sh')))
      try {
        sh('sh', [path.join(installed, 'uninstall.sh'), '--all'], { env, timeout: 120_000, stdio: 'ignore' });
      } catch {}
    server?.kill();
    fs.rmSync(work, { recursive: true, force: true });
  }
});
