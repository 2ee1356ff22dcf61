// What the installer end-to-end tests share: bounded steps and what a failed
// one leaves for whoever reads the log.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { connect } from '../e2e/cdp.mjs';
import { ARTIFACTS } from '../e2e/app.mjs';

// Every step has a limit: on a loaded machine a step that cannot finish must
// fail with what was seen, not hang the run.
export const sh = (cmd, args, opts = {}) => execFileSync(cmd, args, { encoding: 'utf8', timeout: 900_000, killSignal: 'SIGKILL', ...opts });

// The Exec key of a desktop entry, unquoted as the desktop entry rules say.
// A scratch folder for one release test: the release host's files (`www`),
// the user's home the installer and the app write to (`home`), and in `work`
// the host's self-signed certificate (cert.pem, key.pem) and a test signing
// key (test.key; `pubkey` is its public half as the build takes it).
// minisign writes the key id in the public file's comment without leading
// zeros, so about one key in 256 makes a file shorter than the usual 152 Base64
// characters; `shortKey` draws keys until it has such a one.
export function releaseFolders(prefix, { shortKey = false } = {}) {
  const work = fs.mkdtempSync(path.join(os.tmpdir(), prefix));
  const www = path.join(work, 'www');
  const home = path.join(work, 'home');
  fs.mkdirSync(www);
  fs.mkdirSync(home);
  sh('openssl', ['req', '-x509', '-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1', '-nodes', '-days', '2',
    '-subj', '/CN=127.0.0.1', '-addext', 'subjectAltName=IP:127.0.0.1',
    '-keyout', path.join(work, 'key.pem'), '-out', path.join(work, 'cert.pem')], { stdio: 'ignore' });
  let pubkey;
  for (let draws = 1; ; draws++) {
    sh('minisign', ['-G', '-f', '-W', '-p', path.join(work, 'test.pub'), '-s', path.join(work, 'test.key')]);
    pubkey = fs.readFileSync(path.join(work, 'test.pub')).toString('base64');
    if (!shortKey || pubkey.length < 152) break;
    if (draws === 5000) throw new Error('minisign made no key with leading zeros in its id in 5000 draws');
  }
  return { work, www, home, pubkey };
}

export function execArgv(entry) {
  const line = entry.split('\n').find((l) => l.startsWith('Exec='));
  const value = line.slice(5).replace(/\\\\/g, '\\');
  const argv = [];
  for (const m of value.matchAll(/"((?:[^"\\]|\\.)*)"|(\S+)/g)) argv.push(m[1] !== undefined ? m[1].replace(/\\(.)/g, '$1') : m[2]);
  return argv;
}

// Processes whose program file is the given one.
export function processesOf(program) {
  const out = [];
  for (const pid of fs.readdirSync('/proc').filter((d) => /^\d+$/.test(d))) {
    try {
      if (fs.readlinkSync(`/proc/${pid}/exe`) === program)
        out.push({ pid: Number(pid), args: fs.readFileSync(`/proc/${pid}/cmdline`, 'utf8').split('\0') });
    } catch {}
  }
  return out;
}

// The web view's page; a loaded machine may take a while to start WebEngine.
export async function pageOf(debugPort, app, output, ms = 90000) {
  const until = Date.now() + ms;
  for (;;) {
    try {
      return await connect(debugPort);
    } catch (e) {
      if (Date.now() > until || app.exitCode !== null) throw new Error(e.message + '\n' + output());
    }
  }
}

// A CDP call on a page whose process is replaced by a new program never answers.
export function within(promise, ms) {
  let timer;
  return Promise.race([promise, new Promise((_, bad) => (timer = setTimeout(() => bad(new Error('timed out')), ms)))])
    .finally(() => clearTimeout(timer));
}

// What a failed step leaves for whoever reads the log: the screen, the page,
// the app's own output and every process of the run.
export async function diagnose(reason, { page, output, debugPort }) {
  const lines = [String(reason?.stack ?? reason)];
  const stamp = Date.now();
  try {
    sh('import', ['-window', 'root', path.join(ARTIFACTS, `package-failure-${stamp}-screen.png`)], { timeout: 20000 });
    lines.push(`screen: package-failure-${stamp}-screen.png`);
  } catch (e) {
    lines.push('screen: ' + e.message);
  }
  try {
    const p = await within(connect(debugPort), 10000);
    lines.push('page: ' + (await within(p.evaluate(`location.href + '\\n' + document.body.innerText.slice(0, 600)`), 5000)));
    await within(p.screenshot(path.join(ARTIFACTS, `package-failure-${stamp}-page.png`)), 10000);
    lines.push(`page picture: package-failure-${stamp}-page.png`);
    p.close();
  } catch (e) {
    lines.push('page: ' + e.message);
  }
  try {
    lines.push('processes:\n' + sh('ps', ['-eo', 'pid,ppid,pgid,stat,etime,time,args', '--forest'], { timeout: 20000 }));
  } catch (e) {
    lines.push('processes: ' + e.message);
  }
  lines.push('app:\n' + output());
  const text = lines.join('\n');
  fs.writeFileSync(path.join(ARTIFACTS, `package-failure-${stamp}.txt`), text);
  return new Error(text);
}

export async function clickCentre(page, selector) {
  const box = await within(page.evaluate(`(() => { const r = document.querySelector(${JSON.stringify(selector)}).getBoundingClientRect();
    return { x: r.left + r.width / 2, y: r.top + r.height / 2 }; })()`), 30000);
  for (const type of ['mousePressed', 'mouseReleased'])
    await within(page.send('Input.dispatchMouseEvent', { type, x: box.x, y: box.y, button: 'left', clickCount: 1 }), 30000);
}

