// The page's store (ui/app/store.js) on its own, in node: it touches no DOM.
// What the screens rely on: who is told, in which order, with what; and the
// view an overview answer puts on show before any screen draws it.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { overview, view, switchView, viewFor } from '../../ui/app/store.js';

test('subscribers are told in order, with the value and the one before, also when it is the same; until they unsubscribe', () => {
  const told = [];
  const offA = view.subscribe((next, before) => told.push(['a', next, before]));
  // One that ends another's subscription while being told: the rest of this
  // round is still told.
  let offC = null;
  const offB = view.subscribe((next) => { told.push(['b', next]); if (next === 'phone') offC(); });
  offC = view.subscribe((next) => told.push(['c', next]));
  switchView('home');
  switchView('home');
  switchView('phone');
  offA();
  switchView('wizard');
  offB();
  offA(); // twice is harmless
  switchView('home');
  assert.equal(view.get(), 'home');
  assert.deepEqual(told, [
    ['a', 'home', null], ['b', 'home'], ['c', 'home'],
    ['a', 'home', 'home'], ['b', 'home'], ['c', 'home'],
    ['a', 'phone', 'home'], ['b', 'phone'], ['c', 'phone'],
    ['b', 'wizard']
  ]);
});

const signedIn = { locked: false, local: { name: 'Gimnasio Norte' } };
const ROUTES = [
  // answer, view on show, view after the answer
  [signedIn, null, 'home'],
  [signedIn, 'login', 'home'],
  [signedIn, 'setup', 'home'],
  [signedIn, 'home', 'home'],
  [signedIn, 'phone', 'phone'],
  [signedIn, 'wizard', 'wizard'],
  [{ locked: true, local: { name: 'x' } }, 'phone', 'login'],
  [{ locked: true, local: null }, 'wizard', 'login'],
  [{ locked: true, local: null }, 'login', 'login'],
  [{ locked: false, local: null }, 'home', 'setup'],
  [{ locked: false }, null, 'setup'],
  [{ locked: false, local: null }, 'setup', 'setup']
];

test('an answer puts the view it asks for on show before the screens are told of it', () => {
  for (const [ov, shown, after] of ROUTES) {
    const where = `${JSON.stringify(ov)} over ${shown}`;
    assert.equal(viewFor(ov, shown), after, where);
    switchView(shown);
    const seen = [];
    const offView = view.subscribe((next) => seen.push('view ' + next));
    const offOv = overview.subscribe((got) => seen.push('overview on ' + view.get() + (got === ov ? '' : ' (another answer)')));
    overview.publish(ov);
    offView();
    offOv();
    assert.equal(view.get(), after, where);
    assert.equal(overview.get(), ov, where);
    assert.deepEqual(seen, (after === shown ? [] : ['view ' + after]).concat('overview on ' + after), where);
  }
});

test('clearing drops the answer without telling anyone', () => {
  overview.publish(signedIn);
  let told = 0;
  const off = overview.subscribe(() => told++);
  overview.clear();
  off();
  assert.equal(overview.get(), null);
  assert.equal(told, 0);
});
