/*
  MV icon sprite. The symbols live in the document itself (not in an external
  .svg referenced by <use href="file#id">) because external <use> references
  are not loaded from file:// pages nor reliably from the app's own scheme;
  an in-document sprite works the same everywhere and needs no request.
  Icons are drawn on a 24 px grid with strokes in currentColor; use them as
    <svg class="mv-icon"><use href="#i-camera"></use></svg>
*/
(function () {
  'use strict';
  var S = {
    'i-camera':
      '<path d="M3 8.5A2.5 2.5 0 0 1 5.5 6h8A2.5 2.5 0 0 1 16 8.5v7a2.5 2.5 0 0 1-2.5 2.5h-8A2.5 2.5 0 0 1 3 15.5z"/>' +
      '<path d="M16 10.2l4.2-2.4a.5.5 0 0 1 .8.4v7.6a.5.5 0 0 1-.8.4L16 13.8"/><circle cx="7" cy="10" r="1" fill="currentColor" stroke="none"/>',
    'i-phone':
      '<rect x="6.5" y="2.5" width="11" height="19" rx="2.8"/><path d="M10.5 5.5h3"/><path d="M11 18.5h2"/>',
    'i-plus': '<path d="M12 5v14M5 12h14"/>',
    'i-panel':
      '<rect x="3" y="4" width="18" height="16" rx="3"/><path d="M3 9h18"/><path d="M8 14h3M8 17h6"/><path d="M15 13.5l2 2-2 2"/>',
    'i-external':
      '<path d="M14 4h6v6"/><path d="M20 4l-8.5 8.5"/><path d="M18 14v4a2 2 0 0 1-2 2H6a2 2 0 0 1-2-2V8a2 2 0 0 1 2-2h4"/>',
    'i-logout':
      '<path d="M15 4h2.5A2.5 2.5 0 0 1 20 6.5v11a2.5 2.5 0 0 1-2.5 2.5H15"/><path d="M10 16l-4-4 4-4"/><path d="M6 12h10"/>',
    'i-menu': '<path d="M4 7h16M4 12h16M4 17h10"/>',
    'i-close': '<path d="M6 6l12 12M18 6L6 18"/>',
    'i-back': '<path d="M15 5l-7 7 7 7"/>',
    'i-chevron': '<path d="M9 5l7 7-7 7"/>',
    'i-search': '<circle cx="11" cy="11" r="6.5"/><path d="M16 16l4.5 4.5"/>',
    'i-wifi':
      '<path d="M2.5 9a14 14 0 0 1 19 0"/><path d="M5.5 12.3a9.5 9.5 0 0 1 13 0"/><path d="M8.6 15.6a5 5 0 0 1 6.8 0"/><circle cx="12" cy="19" r="1.1" fill="currentColor" stroke="none"/>',
    'i-globe':
      '<circle cx="12" cy="12" r="9"/><path d="M3 12h18"/><path d="M12 3c2.6 2.6 3.8 5.6 3.8 9s-1.2 6.4-3.8 9c-2.6-2.6-3.8-5.6-3.8-9S9.4 5.6 12 3z"/>',
    'i-trash':
      '<path d="M4 7h16"/><path d="M9.5 7V5a1.5 1.5 0 0 1 1.5-1.5h2A1.5 1.5 0 0 1 14.5 5v2"/><path d="M6.5 7l.8 11.2A2 2 0 0 0 9.3 20h5.4a2 2 0 0 0 2-1.8L17.5 7"/><path d="M10.2 11v5M13.8 11v5"/>',
    'i-alert':
      '<path d="M10.3 4.2L2.8 17.5A2 2 0 0 0 4.5 20.5h15a2 2 0 0 0 1.7-3L13.7 4.2a2 2 0 0 0-3.4 0z"/><path d="M12 9.5v4.5"/><circle cx="12" cy="17" r=".9" fill="currentColor" stroke="none"/>',
    'i-download':
      '<path d="M12 4v11"/><path d="M7.5 10.5L12 15l4.5-4.5"/><path d="M5 19.5h14"/>',
    'i-check': '<path d="M5 12.5l4.5 4.5L19 7.5"/>',
    'i-info':
      '<circle cx="12" cy="12" r="9"/><path d="M12 11v5.5"/><circle cx="12" cy="7.8" r=".9" fill="currentColor" stroke="none"/>',
    'i-lock':
      '<rect x="4.5" y="10.5" width="15" height="10" rx="2.5"/><path d="M8 10.5V8a4 4 0 0 1 8 0v2.5"/><path d="M12 14.5v2.5"/>',
    'i-store':
      '<path d="M4 9.5V19a1 1 0 0 0 1 1h14a1 1 0 0 0 1-1V9.5"/><path d="M3 9.5L5 4h14l2 5.5a3 3 0 0 1-6 0 3 3 0 0 1-6 0 3 3 0 0 1-6 0z"/><path d="M9.5 20v-5h5v5"/>',
    'i-play':
      '<rect x="2.5" y="5" width="19" height="14" rx="3.5"/><path d="M10 9.3v5.4a.4.4 0 0 0 .6.34l4.3-2.7a.4.4 0 0 0 0-.68l-4.3-2.7a.4.4 0 0 0-.6.34z" fill="currentColor"/>',
    'i-shield':
      '<path d="M12 3l7.5 3v5.5c0 4.6-3.2 8.2-7.5 9.5-4.3-1.3-7.5-4.9-7.5-9.5V6z"/><path d="M9 12l2.2 2.2L15.5 10"/>',
    'i-image':
      '<rect x="3" y="4.5" width="18" height="15" rx="3"/><circle cx="9" cy="10" r="1.8"/><path d="M21 16l-5-5-8.5 8.5"/>',
    'i-router':
      '<rect x="3" y="13" width="18" height="7" rx="2.5"/><path d="M7 16.5h.01M10.5 16.5h.01"/><path d="M15 13l2-7"/><path d="M14.5 4.5a4 4 0 0 1 5 1.5"/>',
    'i-edit': '<path d="M4 20h4L19 9a2.8 2.8 0 0 0-4-4L4 16z"/><path d="M13.5 6.5l4 4"/>',
    'i-spark':
      '<path d="M12 3v3M12 18v3M3 12h3M18 12h3M5.6 5.6l2.1 2.1M16.3 16.3l2.1 2.1M5.6 18.4l2.1-2.1M16.3 7.7l2.1-2.1"/>',
    'i-clock': '<circle cx="12" cy="12" r="9"/><path d="M12 7v5l3 2"/>',
    'i-copy': '<rect x="8" y="8" width="12" height="12" rx="2.5"/><path d="M16 8V6.5A2.5 2.5 0 0 0 13.5 4h-7A2.5 2.5 0 0 0 4 6.5v7A2.5 2.5 0 0 0 6.5 16H8"/>'
  };

  // The brand mark: a doorway with someone walking through it, on the
  // gradient tile. Drawn with fills and thick strokes so it reads at 28-40 px.
  var MARK =
    '<symbol id="mv-mark" viewBox="0 0 40 40">' +
    '<defs><linearGradient id="mv-mark-g" x1="0" y1="0" x2="1" y2="1">' +
    '<stop offset="0" stop-color="#6aa0ff"/><stop offset=".55" stop-color="#3f73f0"/><stop offset="1" stop-color="#7a5cff"/></linearGradient>' +
    '<linearGradient id="mv-mark-h" x1="0" y1="0" x2="0" y2="1"><stop offset="0" stop-color="#fff" stop-opacity=".35"/><stop offset="1" stop-color="#fff" stop-opacity="0"/></linearGradient></defs>' +
    '<rect width="40" height="40" rx="12" fill="url(#mv-mark-g)"/>' +
    '<rect x=".5" y=".5" width="39" height="20" rx="11.5" fill="url(#mv-mark-h)" opacity=".55"/>' +
    '<path d="M12.5 29.5V18a7.5 7.5 0 0 1 15 0v11.5" fill="none" stroke="#fff" stroke-width="3" stroke-linecap="round"/>' +
    '<path d="M8 30h24" stroke="#fff" stroke-width="3" stroke-linecap="round" opacity=".55"/>' +
    '<circle cx="20" cy="18.5" r="2.6" fill="#9ef0ff"/>' +
    '<path d="M20 23.5v3.2" stroke="#9ef0ff" stroke-width="3" stroke-linecap="round"/>' +
    '</symbol>';

  var parts = [];
  for (var id in S) {
    if (Object.prototype.hasOwnProperty.call(S, id)) {
      parts.push('<symbol id="' + id + '" viewBox="0 0 24 24">' + S[id] + '</symbol>');
    }
  }
  var markup =
    '<svg xmlns="http://www.w3.org/2000/svg" aria-hidden="true" focusable="false" ' +
    'style="position:absolute;width:0;height:0;overflow:hidden">' + MARK + parts.join('') + '</svg>';

  function inject() {
    if (document.getElementById('mv-sprite')) return;
    var holder = document.createElement('div');
    holder.id = 'mv-sprite';
    holder.setAttribute('aria-hidden', 'true');
    holder.innerHTML = markup;
    document.body.insertBefore(holder, document.body.firstChild);
  }

  if (document.body) inject();
  else document.addEventListener('DOMContentLoaded', inject);

  window.MVIcons = { names: Object.keys(S) };
})();
