// The page's modules import one another without a circle: in a circle the
// order the browser runs them in depends on which one is reached first, and a
// binding used while its module has not run yet fails only on some paths.
// The screens take the overview from the store (store.js) instead of being
// called by whoever fetched it. Run with node's --experimental-vm-modules.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { readGraph, cycles, reached, formatGraph } from './module_graph.mjs';

const UI_DIR = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..', '..', 'ui');

test('the modules of ui/app form no circle, and main.js reaches every one of them', () => {
  const { graph, unresolved } = readGraph(path.join(UI_DIR, 'app'), UI_DIR);
  console.log(formatGraph(graph));
  assert.deepEqual(unresolved, []);
  assert.deepEqual(cycles(graph).map((c) => c.join(' -> ')), []);
  // Also what makes the two checks above mean something: the imports were read.
  const unreached = [...graph.keys()].filter((m) => !reached(graph, 'app/main.js').has(m));
  assert.deepEqual(unreached, []);
  assert.ok(graph.get('app/main.js').includes('app/store.js'), formatGraph(graph));
});

// Small trees of modules and the circles the check must name.
const CASES = [
  {
    name: 'no circle; imports in strings, comments and import() are no edges',
    files: {
      'a.js': "import { b } from './b.js';\nexport * from './c.js';\n// import { a } from './a.js';\nconst s = \"import x from './a.js'\";\nimport('./a.js');\n",
      'b.js': "import './c.js';\nexport const b = 1;\n",
      'c.js': 'export const c = `${"import \'./a.js\'"}`;\n'
    },
    edges: { 'a.js': ['b.js', 'c.js'], 'b.js': ['c.js'], 'c.js': [] },
    circles: []
  },
  {
    name: 'a circle of three, and one of two beside it',
    files: {
      'a.js': "import { b } from './b.js';\nexport const a = 1;\n",
      'b.js': "export { c } from './c.js';\nexport const b = 1;\n",
      'c.js': "import { a } from './a.js';\nexport const c = 1;\n",
      'd.js': "import { e } from './e.js';\nimport { a } from './a.js';\nexport const d = 1;\n",
      'e.js': "import { d } from './d.js';\nexport const e = 1;\n"
    },
    circles: ['a.js -> b.js -> c.js -> a.js', 'd.js -> e.js -> d.js']
  },
  {
    name: 'a module that imports itself; two circles through one module',
    files: {
      'a.js': "import { a } from './a.js';\nexport const x = 1;\n",
      'b.js': "import './c.js';\nimport './d.js';\n",
      'c.js': "import './b.js';\n",
      'd.js': "import './b.js';\n"
    },
    circles: ['a.js -> a.js', 'b.js -> c.js -> b.js', 'b.js -> d.js -> b.js']
  },
  {
    name: 'a circle through a folder outside the one read; a bare name and a missing file',
    files: {
      'app/a.js': "import { m } from '../mv/m.js';\nimport 'lodash';\nimport './gone.js';\n",
      'mv/m.js': "import { a } from '../app/a.js';\nexport const m = 1;\n"
    },
    dir: 'app',
    circles: ['app/a.js -> mv/m.js -> app/a.js'],
    unresolved: ['app/a.js: lodash', 'app/a.js: ./gone.js']
  }
];

for (const c of CASES) {
  test('the check: ' + c.name, () => {
    const root = fs.mkdtempSync(path.join(os.tmpdir(), 'mv-imports-'));
    try {
      for (const [name, body] of Object.entries(c.files)) {
        fs.mkdirSync(path.dirname(path.join(root, name)), { recursive: true });
        fs.writeFileSync(path.join(root, name), body);
      }
      const { graph, unresolved } = readGraph(path.join(root, c.dir || ''), root);
      if (c.edges) assert.deepEqual(Object.fromEntries(graph), c.edges);
      assert.deepEqual(cycles(graph).map((x) => x.join(' -> ')), c.circles);
      assert.deepEqual(unresolved, c.unresolved || []);
    } finally {
      fs.rmSync(root, { recursive: true, force: true });
    }
  });
}
