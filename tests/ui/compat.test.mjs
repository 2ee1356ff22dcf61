// The pages run in the app's embedded Chromium 102. Newer features would work
// in a current browser and silently break inside the app, so the sources are
// checked for the ones that are easy to reach for by habit.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { UI_DIR } from './helpers.mjs';

function files(dir, exts) {
  return fs.readdirSync(dir, { withFileTypes: true }).flatMap((d) => {
    const p = path.join(dir, d.name);
    if (d.isDirectory()) return files(p, exts);
    return exts.includes(path.extname(d.name)) ? [p] : [];
  });
}

const CSS_TOO_NEW = [
  [/:has\(/, ':has() (Chromium 105)'],
  [/@container\b|container-type\s*:/, 'container queries (105)'],
  [/\bcolor-mix\(/, 'color-mix() (111)'],
  [/\b\d+(\.\d+)?(dvh|svh|lvh|dvw|svw|lvw)\b/, 'dynamic viewport units (108)'],
  [/^\s*&/m, 'CSS nesting (112)'],
  [/text-wrap\s*:/, 'text-wrap (114)'],
  [/^\s*(translate|rotate|scale)\s*:/m, 'individual transform properties (104)'],
  [/@layer\b/, 'cascade layers (99, kept out to stay clear of ordering surprises)'],
  [/(^|[^-])mask-image\s*:/m, 'unprefixed mask-image (120): use -webkit-mask-image'],
  [/\blh\b|\brlh\b/, 'lh units (109)'],
  [/@scope\b|@starting-style\b/, '@scope / @starting-style']
];

const JS_TOO_NEW = [
  [/\bstructuredClone\(/, 'structuredClone (98, avoided on purpose)'],
  [/\.toSorted\(|\.toReversed\(|\.toSpliced\(|\.with\(/, 'change-array-by-copy (110)'],
  [/\bObject\.groupBy\(|\bMap\.groupBy\(/, 'groupBy (117)'],
  [/\bPromise\.withResolvers\(/, 'Promise.withResolvers (119)'],
  [/\.showPopover\(|\bpopover=/, 'popover (114)'],
  [/^\s*import\b[^;]*\bwith\s*\{/m, 'import attributes (123)'],
  [/\beval\(|new Function\(/, 'eval (refused by the content security policy)'],
  [/\bfetch\(/, 'fetch (refused for the app scheme in the embedded engine)']
];

test('style sheets use nothing newer than Chromium 102', () => {
  const hits = [];
  for (const f of files(UI_DIR, ['.css'])) {
    const src = fs.readFileSync(f, 'utf8').replace(/\/\*[\s\S]*?\*\//g, '');
    for (const [re, what] of CSS_TOO_NEW) if (re.test(src)) hits.push(`${path.relative(UI_DIR, f)}: ${what}`);
  }
  assert.deepEqual(hits, []);
});

test('scripts use nothing newer than Chromium 102 and nothing the policy refuses', () => {
  const hits = [];
  for (const f of files(UI_DIR, ['.js'])) {
    const src = fs.readFileSync(f, 'utf8').replace(/\/\*[\s\S]*?\*\//g, '').replace(/^\s*\/\/.*$/gm, '');
    for (const [re, what] of JS_TOO_NEW) if (re.test(src)) hits.push(`${path.relative(UI_DIR, f)}: ${what}`);
  }
  assert.deepEqual(hits, []);
});

test('the page loads nothing from outside and runs no inline script', () => {
  const html = fs.readFileSync(path.join(UI_DIR, 'index.html'), 'utf8');
  assert.doesNotMatch(html, /<script(?![^>]*\bsrc=)[^>]*>/, 'inline script');
  assert.doesNotMatch(html, /\son[a-z]+\s*=/i, 'inline event handler');
  const refs = [...html.matchAll(/\b(?:src|href)="([^"#][^"]*)"/g)].map((m) => m[1]);
  assert.ok(refs.length > 5);
  for (const r of refs) {
    assert.doesNotMatch(r, /^[a-z]+:|^\/\//i, `external reference ${r}`);
    assert.ok(fs.existsSync(path.join(UI_DIR, r)), `missing file ${r}`);
  }
  assert.match(html, /<html lang="es-AR">/);
});

// Without an import map the engine resolves only relative or absolute URLs,
// and a module that fails to load stops the whole page.
test('module imports name files of the page by relative path', () => {
  const bad = [];
  let seen = 0;
  for (const f of files(UI_DIR, ['.js'])) {
    const src = fs.readFileSync(f, 'utf8');
    for (const m of src.matchAll(/^\s*(?:import|export)\b[^;'"]*\bfrom\s*['"]([^'"]+)['"]|^\s*import\s*['"]([^'"]+)['"]/gm)) {
      seen++;
      const spec = m[1] || m[2];
      const target = path.resolve(path.dirname(f), spec);
      if (!/^\.\.?\//.test(spec) || !target.startsWith(UI_DIR + path.sep) || !fs.existsSync(target)) {
        bad.push(`${path.relative(UI_DIR, f)}: ${spec}`);
      }
    }
  }
  assert.ok(seen > 10, 'the page code is split into modules');
  assert.deepEqual(bad, []);
});

test('the shipped font comes with its licence', () => {
  const fonts = files(path.join(UI_DIR, 'mv'), ['.otf', '.ttf', '.woff2']);
  assert.ok(fonts.length > 0);
  const licence = fs.readFileSync(path.join(UI_DIR, 'mv', 'fonts', 'LICENSE-Inter.txt'), 'utf8');
  assert.match(licence, /SIL OPEN FONT LICENSE|OFL-1\.1/);
});
