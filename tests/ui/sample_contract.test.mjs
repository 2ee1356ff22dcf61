// The sample back end (ui-dev/sample.js) answers the pages opened outside the
// app; its overview must have the shape of the real core's, or the screens
// reviewed with it are not the screens the app shows. The real one comes from
// the core itself (overview_dump.cpp). And no bundle may carry it: bundles are
// made from ui/ alone.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import * as h from './helpers.mjs';
import { UI_DIR } from './helpers.mjs';

let env;
before(async () => { env = await h.setup(); });
after(async () => { await env.close(); });

function realOverview(locked) {
  const dump = process.env.MV_OVERVIEW_DUMP;
  assert.ok(dump, 'MV_OVERVIEW_DUMP names the program that prints the core\'s overview');
  return JSON.parse(execFileSync(dump, locked ? ['--locked'] : [], { encoding: 'utf8' }));
}

const kind = (v) => (v === null ? 'null' : Array.isArray(v) ? 'array' : typeof v);
// Members keyed by data (a service key, a camera id), not by name.
const MAPS = new Set(['status', 'fotos.ultimas']);

// Where the sample differs from the core: missing or extra members, other JSON
// types. A null on either side is a value the member may take.
function differences(real, sample, where = '', out = []) {
  if (real === null || sample === null) return out;
  if (kind(real) !== kind(sample)) {
    out.push(`${where}: ${kind(real)} in the core, ${kind(sample)} in the sample`);
    return out;
  }
  if (Array.isArray(real)) {
    if (real.length > 0) sample.forEach((s, i) => differences(real[0], s, `${where}[${i}]`, out));
    return out;
  }
  if (kind(real) !== 'object') return out;
  if (MAPS.has(where)) {
    const first = Object.values(real)[0];
    if (first !== undefined) for (const [k, v] of Object.entries(sample)) differences(first, v, `${where}.${k}`, out);
    return out;
  }
  for (const k of Object.keys(real)) if (!(k in sample)) out.push(`${where ? where + '.' : ''}${k}: missing in the sample`);
  for (const k of Object.keys(sample)) if (!(k in real)) out.push(`${where ? where + '.' : ''}${k}: not in the core's overview`);
  for (const k of Object.keys(real)) if (k in sample) differences(real[k], sample[k], where ? `${where}.${k}` : k, out);
  return out;
}

test('the contract check itself tells a missing member, an extra one and another type', () => {
  assert.deepEqual(differences({ a: 1, b: { c: 'x' }, status: { k: { r: true } } },
    { a: '1', b: {}, d: 2, status: { z: { r: 1 } } }), [
    'd: not in the core\'s overview', 'a: number in the core, string in the sample', 'b.c: missing in the sample',
    'status.z.r: boolean in the core, number in the sample'
  ]);
});

test('every case of the sample back end answers an overview of the core\'s shape', async () => {
  const real = realOverview(false);
  const locked = realOverview(true);
  assert.equal(real.locked, false);
  assert.ok(real.cameras.length > 0 && Object.keys(real.status).length > 0 && Object.keys(real.fotos.ultimas).length > 0);
  for (const query of ['', 'falla', 'vacio', 'sin-remoto', 'update', 'linux', 'nuevo', 'bloqueada']) {
    const page = await h.openPage(env, { query });
    await page.waitForFunction(() => !!(window.MVSample && window.MVSample.active));
    const sample = await page.evaluate(() => window.MVSample.active.invoke('overview'));
    const diffs = differences(sample.locked ? locked : real, sample);
    assert.deepEqual(diffs, [], `?${query}`);
    await h.closePage(page);
  }
});

test('no bundle carries the sample back end', () => {
  const found = [];
  const walk = (dir) => {
    for (const e of fs.readdirSync(dir, { withFileTypes: true })) {
      const p = path.join(dir, e.name);
      if (e.isDirectory()) walk(p);
      else if (/sample/i.test(e.name) || (/\.(js|html)$/.test(e.name) && /MVSample\s*=|window\.MVSample\s*=/.test(fs.readFileSync(p, 'utf8'))))
        found.push(path.relative(UI_DIR, p));
    }
  };
  walk(UI_DIR);
  assert.deepEqual(found, [], 'sample data in ui/, which every bundle is made of');
});
