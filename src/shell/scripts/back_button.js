// Evaluated in panel pages to offer the way back. The app puts the client
// pages' address, as a JSON string literal, in place of __APP__.
if (document.getElementById('mv-app-btn')) return;
var a = document.createElement('a');
a.id = 'mv-app-btn';
a.href = __APP__;
a.textContent = 'Cámaras y configuración';
a.setAttribute('style', 'position:fixed;right:14px;bottom:76px;z-index:99999;padding:8px 14px;border-radius:999px;' +
  'background:#1d2e48;color:#eef2f7;font:600 13px system-ui,sans-serif;text-decoration:none;' +
  'border:1px solid rgba(255,255,255,.15);box-shadow:0 6px 18px rgba(0,0,0,.35)');
document.body.appendChild(a);
