// The release key check the build and both package scripts make
// (cmake/minisign_key.cmake): every public-key file minisign writes is taken,
// whatever the length its key id gives the comment, and nothing the updater
// would refuse (or that sed or a C string would have to escape) gets through.
import test from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

const ROOT = path.resolve(import.meta.dirname, '../..');
const CHECK = path.join(ROOT, 'cmake/minisign_key.cmake');

const accepted = (base64) =>
  spawnSync('cmake', [`-DMV_UPDATE_PUBKEY=${base64}`, '-P', CHECK], { encoding: 'utf8' }).status === 0;
const b64 = (text) => Buffer.from(text, 'latin1').toString('base64');

// Made by minisign 0.11. It prints the key id without leading zeros: 16, 14
// and 13 hexadecimal digits make files of 152, 148 and 148 Base64 characters.
const KEYS = {
  16: 'untrusted comment: minisign public key 65F57065E6F9C902\nRWQCyfnmZXD1ZWVztbAYJ2T2r25jpveNkZUJ/4ODvmwGreZxdndsUFPq\n',
  14: 'untrusted comment: minisign public key 35B8617A06A2AF\nRWSvogZ6Ybg1ADF8Nx5I/xQ0VjxWH1OeRoa5e74ZOLfgA4+J71PJZ8Xn\n',
  13: 'untrusted comment: minisign public key 5855A1BBEAF3A\nRWQ6r74bWoUFAJJ9b7U3idXgR36RiLzun5/ePXKSDPjn/w5qLB/SeAZ+\n',
};
const line = (file) => file.split('\n')[1];

test('every key file minisign writes is taken, and the forms the updater reads too', () => {
  assert.equal(b64(KEYS[16]).length, 152);
  assert.equal(b64(KEYS[14]).length, 148);
  const good = {
    'id of 16 digits': b64(KEYS[16]),
    'id of 14 digits': b64(KEYS[14]),
    'id of 13 digits': b64(KEYS[13]),
    // A file whose key id would print with 11 digits: 144 characters.
    'id of 11 digits': b64(KEYS[13].replace('5855A1BBEAF3A', '5A1BBEAF3A0')),
    'the key line alone': b64(line(KEYS[14])),
    'without the last line feed': b64(KEYS[14].slice(0, -1)),
    'Windows line ends': b64(KEYS[13].replaceAll('\n', '\r\n')),
    'an empty comment': b64(`untrusted comment: \n${line(KEYS[16])}\n`),
  };
  for (const [what, key] of Object.entries(good)) assert.ok(accepted(key), what);
});

test('a key made now by this machine\'s minisign is taken', () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'mv-release-key-'));
  try {
    execFileSync('minisign', ['-G', '-W', '-p', path.join(dir, 'k.pub'), '-s', path.join(dir, 'k.key')], { stdio: 'ignore' });
    const key = fs.readFileSync(path.join(dir, 'k.pub')).toString('base64');
    assert.ok(accepted(key), key);
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
});

test('what the updater would refuse is refused', () => {
  const key = line(KEYS[16]);
  const raw = Buffer.from(key, 'base64');
  const withRaw = (bytes) => b64(`untrusted comment: minisign public key 65F57065E6F9C902\n${bytes.toString('base64')}\n`);
  const outer = b64(KEYS[14]);
  const bad = {
    'empty': '',
    'no Base64': 'clave de prueba',
    'Base64 without its padding': b64(KEYS[13]).replace(/=+$/, ''),
    'bits set after the last byte': b64(KEYS[16]).replace(/o=$/, 'p='),
    'Base64 with a line break': outer.slice(0, 76) + '\n' + outer.slice(76),
    'a quote and a bar in it': outer.slice(0, -4) + '"|&\\',
    'a URL-safe key line': b64(KEYS[16].replace('UJ/4', 'UJ_4')),
    'no comment but two lines': b64(`minisign public key\n${key}\n`),
    'an empty first line': b64(`\n${key}\n`),
    'a third line': b64(`${KEYS[16]}\n`),
    'the key line cut short': withRaw(raw.subarray(0, 41)),
    'the key line too long': withRaw(Buffer.concat([raw, Buffer.from([0])])),
    'another algorithm': withRaw(Buffer.concat([Buffer.from('Ex'), raw.subarray(2)])),
    'the signatures\' "ED" instead of "Ed"': withRaw(Buffer.concat([Buffer.from('ED'), raw.subarray(2)])),
  };
  for (const [what, value] of Object.entries(bad)) assert.ok(!accepted(value), what);
});
