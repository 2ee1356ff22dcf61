// The owner's hands on the real app's page: clicks at an element's centre once
// it stands still and is what the pointer would hit, and text typed into the
// field the click reached.
export async function click(page, selector) {
  const box = await page.waitFor(`new Promise((done) => {
    let el = document.querySelector(${JSON.stringify(selector)});
    if (el && !el.getClientRects().length) el = el.closest('label');
    if (!el || !el.getClientRects().length) return done(null);
    el.scrollIntoView({ block: 'center' });
    const a = el.getBoundingClientRect();
    requestAnimationFrame(() => requestAnimationFrame(() => {
      const r = el.getBoundingClientRect();
      if (r.left !== a.left || r.top !== a.top || !r.width || !r.height) return done(null);
      const x = r.left + r.width / 2, y = r.top + r.height / 2;
      const hit = document.elementFromPoint(x, y);
      done(hit && el.contains(hit) ? { x, y } : null);
    }));
  })`);
  await page.send('Input.dispatchMouseEvent', { type: 'mouseMoved', x: box.x, y: box.y });
  for (const type of ['mousePressed', 'mouseReleased'])
    await page.send('Input.dispatchMouseEvent', { type, x: box.x, y: box.y, button: 'left', clickCount: 1 });
}

// Clicks until `condition` holds, as an owner clicks again when a toast that
// slid in at that moment took the first click; at most three times.
export async function clickUntil(page, selector, condition) {
  for (let attempt = 1; ; attempt++) {
    await click(page, selector);
    try {
      await page.waitFor(condition, attempt < 3 ? 3000 : 15000);
      return;
    } catch (e) {
      if (attempt >= 3) throw e;
    }
  }
}

export async function type(page, selector, text) {
  await click(page, selector);
  await page.waitFor(`document.activeElement === document.querySelector(${JSON.stringify(selector)})`);
  await page.evaluate(`document.querySelector(${JSON.stringify(selector)}).select()`);
  await page.send('Input.insertText', { text });
}

// The first-run set-up of a store, signed in, back on the client pages.
export async function setUpStore(page, panelPort, trayMenuUntil) {
  await page.waitFor(`document.body.innerText.includes('Bienvenido a MV Cuentra')`);
  await type(page, '#setup-form [name=name]', 'Kiosco Centro');
  await type(page, '#setup-form [name=owner_name]', 'Ana Pérez');
  await type(page, '#setup-form [name=owner_email]', 'ana@example.com');
  await type(page, '#setup-form [name=password]', 'clave-segura-1');
  await type(page, '#setup-form [name=repeat]', 'clave-segura-1');
  await click(page, '#setup-form [name=terminos]');
  await click(page, '#setup-submit');
  await page.waitFor(`location.href === 'http://127.0.0.1:${panelPort}/panel/'`, 60000);
  await trayMenuUntil(page, 2, `location.href === 'mv://app/' && !!window.mv`);
  await page.waitFor(`document.body.innerText.includes('Conectemos las cámaras de Kiosco Centro')`);
}
