// The two panel suites a test can run the real app against. The app finds the
// panel side in the source tree's dashboard/ and the counting package where the
// configuration's hub_dir says (a development run), so the contract-only suite
// under tests/contract_suite/ comes in through the panel's interpreter
// (MV_DASH_PYTHON, a wrapper that works in that suite's dashboard/) and hub_dir,
// without touching the source tree.
import path from 'node:path';
import fs from 'node:fs';
import { execFileSync } from 'node:child_process';
import { ROOT } from './app.mjs';

const CONTRACT = path.join(ROOT, 'tests/contract_suite');

export const SUITES = [
  {
    key: 'standin',
    name: 'the stand-in suite',
    hub: path.join(ROOT, 'hub'),
    env: { MV_DASH_PYTHON: '/usr/bin/python3' },
    config: {},
    // The slugs of the cameras the panel was sent, from its own storage.
    panelCameras: (data) => JSON.parse(execFileSync('/usr/bin/python3', ['-c',
      'import json, sqlite3, sys; con = sqlite3.connect(sys.argv[1]); ' +
      'print(json.dumps([r[0] for r in con.execute("SELECT slug FROM cameras ORDER BY position")]))',
      path.join(data, 'dashboard/panel.sqlite3')], { encoding: 'utf8' })),
  },
  {
    key: 'contract',
    name: 'the contract-only suite',
    hub: path.join(CONTRACT, 'hub'),
    env: { MV_DASH_PYTHON: path.join(CONTRACT, 'panel-python') },
    config: { hub_dir: path.join(CONTRACT, 'hub'), python: '/usr/bin/python3' },
    panelCameras: (data) =>
      JSON.parse(fs.readFileSync(path.join(data, 'dashboard/camaras.json'), 'utf8')).map((c) => c.slug),
  },
];

// The suites a test that runs once per suite takes now: all of them, or the one
// whose key MV_E2E_SUITE holds (CTest runs such a file once per suite, side by side).
export function suitesToRun() {
  const key = process.env.MV_E2E_SUITE;
  if (!key) return SUITES;
  const picked = SUITES.filter((s) => s.key === key);
  if (!picked.length) throw new Error(`MV_E2E_SUITE=${key}: no such suite (${SUITES.map((s) => s.key).join(', ')})`);
  return picked;
}
