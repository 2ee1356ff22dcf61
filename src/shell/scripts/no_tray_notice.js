// Shown once in the first page while the desktop has no tray: the user would
// otherwise wonder why closing the window does not put it away.
if (document.getElementById('mv-no-tray')) return;
var box = document.createElement('div');
box.id = 'mv-no-tray';
box.setAttribute('role', 'status');
box.setAttribute('style', 'position:fixed;left:14px;right:14px;top:14px;z-index:99999;display:flex;gap:12px;' +
  'align-items:center;padding:10px 14px;border-radius:10px;background:#1d2e48;color:#eef2f7;' +
  'font:500 13px system-ui,sans-serif;box-shadow:0 6px 18px rgba(0,0,0,.35)');
var text = document.createElement('span');
text.style.flex = '1';
text.textContent = 'Este escritorio no tiene bandeja del sistema. Por eso, al cerrar esta ventana se ' +
  'minimiza en vez de ocultarse: MV Cuentra sigue contando.';
var ok = document.createElement('button');
ok.type = 'button';
ok.textContent = 'Entendido';
ok.setAttribute('style', 'padding:6px 12px;border-radius:999px;border:1px solid rgba(255,255,255,.3);' +
  'background:transparent;color:inherit;font:inherit;cursor:pointer');
ok.addEventListener('click', function () { box.remove(); });
box.appendChild(text);
box.appendChild(ok);
document.body.appendChild(box);
