// A window process that stops answering is noticed and replaced: the user's
// "show" must never land on a window that cannot show itself.
import test from 'node:test';
import assert from 'node:assert/strict';
import { alive, exitWithin, freePort, freshHome, launch, launchAgain, sleep, windowProcess } from './app.mjs';

const shown = `document.body.innerText.includes('Bienvenido a MV Cuentra') && document.visibilityState === 'visible'`;

// Pings every half second and gives up on a window 5 s after an unanswered
// ping, or 15 s after its start before its first answer (the app: 2, 8 and 45 s).
// Not less: a window that ends younger than 5 s is taken for one that cannot
// start, and only the user's next request would start another.
const WATCH_MS = '500,5000,15000';

test('a stopped window is killed and replaced, and the new one shows', async () => {
  const { home } = freshHome();
  const app = await launch({ home, debugPort: await freePort(), env: { MV_WINDOW_WATCH_MS: WATCH_MS } });
  try {
    let page = await app.page();
    await page.waitFor(shown, 30000);
    page.close();
    const stopped = windowProcess(app);
    assert.ok(stopped, 'the window has its own process');
    process.kill(stopped, 'SIGSTOP');

    const again = await launchAgain(app); // the user asks for the window
    assert.equal(again.code, 0, 'the app itself still answers\n' + again.output);
    let replacement;
    for (let i = 0; i < 600 && !replacement; i++) {
      const now = windowProcess(app);
      if (!alive(stopped) && now && now !== stopped) replacement = now;
      else await sleep(100);
    }
    assert.ok(!alive(stopped), 'the stopped window is killed\n' + app.output().slice(-1500));
    assert.ok(replacement, 'another window process takes its place\n' + app.output().slice(-1500));
    page = await app.page();
    await page.waitFor(shown, 30000);
    page.close();

    app.child.kill('SIGTERM');
    assert.deepEqual(await exitWithin(app, 10000), { code: 0, signal: null }, app.output().slice(-1500));
  } finally {
    await app.stop();
  }
});
