/*
  Side-bar current-entry tab. The current entry is drawn as a tab that opens
  into the main area: a rounded shape from the entry's left edge to the side
  bar's right edge, filled with the main area's colour, with two concave
  flares where it meets the page above and below. It is one SVG path that is
  re-measured whenever the current entry or the side bar's size changes.

    var tab = MVTabs.attach(sideElement, { current: '.is-current' });
    tab.measure();          // after changing which entry is current
*/
(function () {
  'use strict';
  var NS = 'http://www.w3.org/2000/svg';
  var FLARE = 14; // concave corner radius where the tab meets the page
  var ROUND = 12; // convex corner radius on the entry's left side

  function tabPath(w, h, r, rr) {
    // The box is w wide and h + 2r tall: r of flare above and below the entry.
    var top = r;
    var bottom = r + h;
    return [
      'M', w, 0,
      'A', r, r, 0, 0, 1, w - r, top,
      'L', rr, top,
      'A', rr, rr, 0, 0, 0, 0, top + rr,
      'L', 0, bottom - rr,
      'A', rr, rr, 0, 0, 0, rr, bottom,
      'L', w - r, bottom,
      'A', r, r, 0, 0, 1, w, bottom + r,
      'Z'
    ].join(' ');
  }

  function attach(side, opts) {
    opts = opts || {};
    var selector = opts.current || '.is-current';
    var svg = document.createElementNS(NS, 'svg');
    svg.setAttribute('class', 'mv-tab is-hidden');
    svg.setAttribute('aria-hidden', 'true');
    svg.setAttribute('focusable', 'false');
    var path = document.createElementNS(NS, 'path');
    svg.appendChild(path);
    var accent = document.createElementNS(NS, 'rect');
    accent.setAttribute('class', 'mv-tab__accent');
    accent.setAttribute('width', '3');
    accent.setAttribute('rx', '1.5');
    svg.appendChild(accent);
    side.insertBefore(svg, side.firstChild);

    var frame = 0;

    function measure() {
      cancelAnimationFrame(frame);
      frame = requestAnimationFrame(draw);
    }

    function draw() {
      var entry = side.querySelector(selector);
      // No current entry, the side bar hidden, or the drawer layout (where the
      // side bar floats over the page): no tab, the entry's own fill shows.
      var floating = getComputedStyle(side).position === 'fixed';
      if (!entry || !side.offsetWidth || !entry.offsetHeight || floating) {
        svg.classList.add('is-hidden');
        return;
      }
      var sideBox = side.getBoundingClientRect();
      var box = entry.getBoundingClientRect();
      var left = box.left - sideBox.left;
      // Reach one pixel past the side bar so no seam shows against the page.
      var w = Math.round(sideBox.width - left + 1);
      var h = Math.round(box.height);
      var r = Math.min(FLARE, Math.floor(h / 2));
      var y = Math.round(box.top - sideBox.top) - r;
      svg.setAttribute('width', String(w));
      svg.setAttribute('height', String(h + 2 * r));
      svg.setAttribute('viewBox', '0 0 ' + w + ' ' + (h + 2 * r));
      svg.style.left = left + 'px';
      svg.style.transform = 'translateY(' + y + 'px)';
      path.setAttribute('d', tabPath(w, h, r, ROUND));
      accent.setAttribute('x', '0');
      accent.setAttribute('y', String(r + 12));
      accent.setAttribute('height', String(Math.max(0, h - 24)));
      svg.classList.remove('is-hidden');
    }

    if (typeof ResizeObserver === 'function') {
      new ResizeObserver(measure).observe(side);
    }
    window.addEventListener('resize', measure);
    if (document.fonts && document.fonts.ready) document.fonts.ready.then(measure);
    measure();
    return { measure: measure, element: svg };
  }

  window.MVTabs = { attach: attach, path: tabPath };
})();
