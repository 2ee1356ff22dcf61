// A minimal Chrome DevTools Protocol client for driving the app's own web view
// (Qt WebEngine, Chromium 102) over its remote-debugging port. Node 20's
// WebSocket needs --experimental-websocket.

export async function targets(port) {
  // A stopped or hung engine accepts the connection and never answers.
  const res = await fetch(`http://127.0.0.1:${port}/json`, { signal: AbortSignal.timeout(5000) });
  return res.json();
}

export async function connect(port, pick = (t) => t.type === 'page') {
  let target;
  // A cold engine start on a loaded machine can take well over ten seconds.
  for (let i = 0; i < 400 && !target; i++) {
    try {
      target = (await targets(port)).find(pick);
    } catch {}
    if (!target) await sleep(100);
  }
  if (!target) throw new Error('no page on the debugging port');
  const ws = new WebSocket(target.webSocketDebuggerUrl);
  await new Promise((ok, bad) => {
    ws.onopen = ok;
    ws.onerror = bad;
  });
  let next = 1;
  const waiting = new Map();
  const listeners = [];
  // A page whose process ended never answers what was asked of it.
  let closed = null;
  ws.onclose = () => {
    closed = new Error('the page connection closed');
    for (const { bad } of waiting.values()) bad(closed);
    waiting.clear();
  };
  ws.onmessage = (m) => {
    const msg = JSON.parse(m.data);
    if (msg.id && waiting.has(msg.id)) {
      const { ok, bad } = waiting.get(msg.id);
      waiting.delete(msg.id);
      msg.error ? bad(new Error(msg.error.message)) : ok(msg.result);
    } else if (msg.method) {
      for (const l of listeners) l(msg);
    }
  };
  const send = (method, params = {}) =>
    new Promise((ok, bad) => {
      if (closed) return bad(closed);
      const id = next++;
      waiting.set(id, { ok, bad });
      ws.send(JSON.stringify({ id, method, params }));
    });
  // Evaluates an expression in the page; promises are awaited, values returned by value.
  const evaluate = async (expression) => {
    const r = await send('Runtime.evaluate', { expression, awaitPromise: true, returnByValue: true });
    if (r.exceptionDetails) throw new Error(r.exceptionDetails.exception?.description || r.exceptionDetails.text);
    return r.result.value;
  };
  const waitFor = async (expression, timeoutMs = 15000) => {
    const until = Date.now() + timeoutMs;
    for (;;) {
      let timer;
      try {
        // Each try ends with the wait: a page that stops answering must not hold it.
        const v = await Promise.race([evaluate(expression),
          new Promise((_, bad) => (timer = setTimeout(() => bad(new Error('no answer')), Math.max(1000, until - Date.now()))))]);
        if (v) return v;
      } catch {} finally {
        clearTimeout(timer);
      }
      if (Date.now() > until) throw new Error('timed out waiting for: ' + expression);
      await sleep(100);
    }
  };
  const screenshot = async (file) => {
    const { data } = await send('Page.captureScreenshot', { format: 'png' });
    const fs = await import('node:fs');
    fs.writeFileSync(file, Buffer.from(data, 'base64'));
  };
  return { send, evaluate, waitFor, screenshot, on: (f) => listeners.push(f), close: () => ws.close() };
}

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
