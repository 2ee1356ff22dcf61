// The static imports among the page's modules and the circles they form.
// The import statements are read by V8's own module parser (node:vm), so an
// import inside a string or a comment, or a dynamic import(), is told apart
// exactly as the browser tells it. Needs node's --experimental-vm-modules.
//   node --experimental-vm-modules tests/ui/module_graph.mjs [folder]
// prints the graph of the folder's modules (ui/app by default) and their
// circles, and ends with 1 when there is one.
import vm from 'node:vm';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

export function specifiers(source, file) {
  return new vm.SourceTextModule(source, { identifier: file }).dependencySpecifiers;
}

// Every .js file of `dir` and what they import, followed to files outside it
// too. Names are relative to `root`. Imports that name no file of the tree
// (bare names, URLs, missing files) are listed in `unresolved`.
export function readGraph(dir, root = dir) {
  const graph = new Map();
  const unresolved = [];
  const name = (file) => path.relative(root, file).split(path.sep).join('/');
  const queue = fs.readdirSync(dir).filter((f) => f.endsWith('.js')).sort().map((f) => path.join(dir, f));
  while (queue.length) {
    const file = queue.shift();
    if (graph.has(name(file))) continue;
    const edges = [];
    graph.set(name(file), edges);
    for (const specifier of specifiers(fs.readFileSync(file, 'utf8'), file)) {
      const target = path.resolve(path.dirname(file), specifier);
      if (!/^\.\.?\//.test(specifier) || !fs.existsSync(target)) {
        unresolved.push(`${name(file)}: ${specifier}`);
        continue;
      }
      if (!edges.includes(name(target))) edges.push(name(target));
      queue.push(target);
    }
  }
  return { graph, unresolved };
}

// The circles: for every module of a group that reach one another (Tarjan's
// strongly connected components), the shortest circle through it, written
// from its first module in name order back to that module; each circle once.
export function cycles(graph) {
  const index = new Map();
  const low = new Map();
  const stack = [];
  const onStack = new Set();
  const groups = [];
  let next = 0;
  const visit = (v) => {
    index.set(v, next);
    low.set(v, next);
    next++;
    stack.push(v);
    onStack.add(v);
    for (const w of graph.get(v) || []) {
      if (!index.has(w)) {
        visit(w);
        low.set(v, Math.min(low.get(v), low.get(w)));
      } else if (onStack.has(w)) {
        low.set(v, Math.min(low.get(v), index.get(w)));
      }
    }
    if (low.get(v) === index.get(v)) {
      const group = [];
      let w;
      do {
        w = stack.pop();
        onStack.delete(w);
        group.push(w);
      } while (w !== v);
      if (group.length > 1 || (graph.get(v) || []).includes(v)) groups.push(new Set(group));
    }
  };
  [...graph.keys()].sort().forEach((v) => { if (!index.has(v)) visit(v); });

  const found = new Map();
  for (const group of groups) {
    for (const start of [...group].sort()) {
      const circle = shortestCircle(graph, group, start);
      const body = circle.slice(0, -1);
      const first = body.indexOf([...body].sort()[0]);
      const canonical = body.slice(first).concat(body.slice(0, first), body[first]);
      found.set(canonical.join(' -> '), canonical);
    }
  }
  return [...found.keys()].sort().map((k) => found.get(k));
}

// Breadth first inside the group, from `start` back to it.
function shortestCircle(graph, group, start) {
  const from = new Map();
  const queue = [start];
  const seen = new Set();
  while (queue.length) {
    const v = queue.shift();
    for (const w of graph.get(v) || []) {
      if (!group.has(w)) continue;
      if (w === start) {
        const circle = [start];
        for (let u = v; u !== start; u = from.get(u)) circle.splice(1, 0, u);
        return circle.concat(start);
      }
      if (!seen.has(w)) {
        seen.add(w);
        from.set(w, v);
        queue.push(w);
      }
    }
  }
  return [start, start];
}

// Every module reached from `entry`.
export function reached(graph, entry) {
  const seen = new Set([entry]);
  const queue = [entry];
  while (queue.length) {
    for (const w of graph.get(queue.shift()) || []) {
      if (!seen.has(w)) {
        seen.add(w);
        queue.push(w);
      }
    }
  }
  return seen;
}

export function formatGraph(graph) {
  return [...graph.keys()].sort()
    .map((v) => `${v} -> ${graph.get(v).length ? [...graph.get(v)].sort().join(', ') : '(nothing)'}`)
    .join('\n');
}

if (process.argv[1] && path.resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  const here = path.dirname(fileURLToPath(import.meta.url));
  const ui = path.resolve(here, '..', '..', 'ui');
  const dir = path.resolve(process.argv[2] || path.join(ui, 'app'));
  const { graph, unresolved } = readGraph(dir, path.dirname(dir));
  console.log(formatGraph(graph));
  unresolved.forEach((u) => console.log('unresolved import: ' + u));
  const found = cycles(graph);
  found.forEach((c) => console.log('circle: ' + c.join(' -> ')));
  process.exitCode = found.length || unresolved.length ? 1 : 0;
}
