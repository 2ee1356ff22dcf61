// The phone screen's firewall line: shown, in full and without overflow, when
// the core says Windows Firewall turns phones away; gone when it lets them in,
// when nothing is known (null: Linux, or a development run) and when the PC has
// no network at all (the screen then says so instead).
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import * as h from './helpers.mjs';
import { overview } from './helpers.mjs';

let env;
before(async () => { env = await h.setup(); });
after(async () => { await env.close(); });

const LAN = { lan_url: 'http://192.168.0.23:8000' };
const LINE = 'El firewall de Windows no deja entrar a los celulares. Para permitirlo hace falta la clave de un ' +
  'administrador de esta PC: en Seguridad de Windows > Firewall y protección de red > Permitir una aplicación a ' +
  'través del firewall, tocá Cambiar la configuración y tildá Privada en Python. Si Python no está en la lista, ' +
  'instalá de nuevo MV Cuentra y tocá Sí cuando Windows pida permiso.';

async function phone(size, ov) {
  const page = await h.openPage(env, { size, fake: { overview: ov } });
  await h.waitView(page, 'home');
  // on a phone the side bar is a drawer
  if (size === h.SIZES.phone) await page.click('#menu-open');
  await page.click('[data-nav="phone"]');
  await h.waitView(page, 'phone');
  return page;
}

const shown = (page) => page.$eval('#phone-firewall', (el) => !el.hidden && el.offsetParent !== null);

test('the line follows what the core says, and only with a network', async () => {
  const rows = [
    { name: 'blocked', ov: overview({ ...LAN, platform: 'windows', firewall: 'blocked' }), shown: true },
    { name: 'allowed', ov: overview({ ...LAN, platform: 'windows', firewall: 'allowed' }), shown: false },
    { name: 'not known', ov: overview({ ...LAN, platform: 'windows', firewall: null }), shown: false },
    { name: 'linux', ov: overview({ ...LAN, platform: 'linux', firewall: null }), shown: false },
    { name: 'no network', ov: overview({ lan_url: null, platform: 'windows', firewall: 'blocked' }), shown: false }
  ];
  for (const r of rows) {
    const page = await phone(h.SIZES.wide, r.ov);
    assert.equal(await shown(page), r.shown, r.name);
    assert.deepEqual(await h.problems(page), [], r.name);
    await h.closePage(page);
  }
  // A rule added while the screen is open: the line goes at the next refresh.
  const page = await phone(h.SIZES.wide, overview({ ...LAN, platform: 'windows', firewall: 'blocked' }));
  assert.equal(await shown(page), true);
  await h.pushOverview(page, overview({ ...LAN, platform: 'windows', firewall: 'allowed' }));
  await page.waitForFunction(() => document.getElementById('phone-firewall').hidden);
  await h.closePage(page);
});

for (const [label, size] of Object.entries(h.SIZES)) {
  test(`${label}: the firewall line reads in full, inside the card`, async () => {
    const page = await phone(size, overview({ ...LAN, platform: 'windows', firewall: 'blocked' }));
    await h.waitText(page, '#phone-firewall-text', LINE);
    const fits = await page.$eval('#phone-firewall', (el) => {
      const card = el.closest('.phone-card').getBoundingClientRect();
      const r = el.getBoundingClientRect();
      return r.width > 0 && r.left >= card.left && r.right <= card.right && el.scrollWidth <= el.clientWidth + 1;
    });
    assert.ok(fits, 'the line overflows its card');
    await page.$eval('#phone-firewall', (el) => el.scrollIntoView({ block: 'center' }));
    await h.shot(page, 'phone-firewall');
    assert.deepEqual(await h.problems(page), []);
    await h.closePage(page);
  });
}
