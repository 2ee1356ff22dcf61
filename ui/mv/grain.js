/*
  Animated grain gradient: slow night-blue colour fields with film grain,
  drawn by a WebGL fragment shader into a <canvas>.

    MVGrain.mount(canvas, { intensity: 1 })

  - The GL context is created only when the canvas comes near the screen
    (IntersectionObserver with a margin), so hidden views cost nothing.
  - Drawing pauses while the canvas is off screen or the page is hidden
    (a hidden or minimised window), and then costs nothing: no timer runs.
  - Under prefers-reduced-motion one still frame is drawn and nothing moves.
  - Without WebGL the canvas stays empty and the CSS gradient behind it shows.

  Cost: store PCs often have no GPU, and then the browser runs WebGL in
  software. Measured (bench/grain_cpu.mjs): any animation there keeps the
  software GL busy far beyond the pictures themselves, about a fifth of a
  core at ten pictures a second and still a tenth at one a second, while one
  still picture costs nothing afterwards. So on a software renderer (the
  browser says so through the major-performance-caveat flag, or the
  renderer's name) the background is one still picture, as under reduced
  motion. With a GPU it moves: the colour fields are soft, so they are
  rendered on a tiny canvas (about 12 000 pixels whatever the window size;
  the browser's smooth upscaling hides it) ten times a second, slow enough
  for their drift. The film grain is not drawn per picture: a small noise
  tile, made once, lies over the canvas as a still layer, sharp at any size.
*/
(function () {
  'use strict';

  var VERT =
    'attribute vec2 p;' +
    'void main(){gl_Position=vec4(p,0.0,1.0);}';

  var FRAG = [
    'precision mediump float;',
    'uniform vec2 uRes;',
    'uniform float uTime;',
    'uniform float uIntensity;',
    'float hash(vec2 p){p=fract(p*vec2(123.34,456.21));p+=dot(p,p+45.32);return fract(p.x*p.y);}',
    'float noise(vec2 p){vec2 i=floor(p);vec2 f=fract(p);',
    '  float a=hash(i),b=hash(i+vec2(1.,0.)),c=hash(i+vec2(0.,1.)),d=hash(i+vec2(1.,1.));',
    '  vec2 u=f*f*(3.-2.*f);return mix(mix(a,b,u.x),mix(c,d,u.x),u.y);}',
    'float fbm(vec2 p){float v=0.;float a=.5;for(int i=0;i<3;i++){v+=a*noise(p);p*=2.02;a*=.5;}return v;}',
    'void main(){',
    '  vec2 uv=gl_FragCoord.xy/uRes.xy;',
    '  float asp=uRes.x/max(uRes.y,1.);',
    '  vec2 q=vec2(uv.x*asp,uv.y);',
    '  float t=uTime*.035;',
    '  vec2 w=vec2(fbm(q*1.4+vec2(t,-t*.7)),fbm(q*1.4+vec2(-t*.6,t)+5.2));',
    '  float f=fbm(q*1.1+w*1.6+vec2(t*.4,0.));',
    '  vec3 deep=vec3(.027,.055,.110);',
    '  vec3 blue=vec3(.105,.245,.560);',
    '  vec3 violet=vec3(.290,.200,.640);',
    '  vec3 cyan=vec3(.090,.420,.560);',
    '  vec3 col=mix(deep,blue,smoothstep(.25,.85,f));',
    '  col=mix(col,violet,smoothstep(.55,.95,w.x)*.55);',
    '  col=mix(col,cyan,smoothstep(.6,1.,w.y)*.35);',
    '  float glow=smoothstep(1.2,.0,length((uv-vec2(.78,1.05))*vec2(asp*.8,1.4)));',
    '  col+=vec3(.10,.16,.34)*glow;',
    '  col=mix(deep,col,uIntensity);',
    '  gl_FragColor=vec4(col,1.);',
    '}'
  ].join('\n');

  var PIXELS = 12000; // the canvas's pixel budget
  var FRAME_MS = 100; // ten pictures a second
  var reduced = window.matchMedia ? window.matchMedia('(prefers-reduced-motion: reduce)') : null;
  var all = [];
  var noiseUrl = null;

  // A 128-pixel tile of light and dark specks, the grain the shader used to
  // add per frame (about ±3 % brightness), made once per page.
  function noiseTile() {
    if (noiseUrl !== null) return noiseUrl;
    noiseUrl = '';
    var c = document.createElement('canvas');
    c.width = 128;
    c.height = 128;
    var ctx = c.getContext('2d');
    if (!ctx) return noiseUrl;
    var img = ctx.createImageData(128, 128);
    var d = img.data;
    for (var i = 0; i < d.length; i += 4) {
      var g = Math.random() - 0.5;
      var v = g > 0 ? 255 : 0;
      d[i] = v;
      d[i + 1] = v;
      d[i + 2] = v;
      d[i + 3] = Math.round(Math.abs(g) * 0.11 * 255);
    }
    ctx.putImageData(img, 0, 0);
    noiseUrl = c.toDataURL('image/png');
    return noiseUrl;
  }

  function addNoise(canvas) {
    var layer = document.createElement('div');
    layer.className = 'mv-grain-noise';
    layer.setAttribute('aria-hidden', 'true');
    var url = noiseTile();
    if (url) layer.style.backgroundImage = 'url("' + url + '")';
    canvas.insertAdjacentElement('afterend', layer);
  }

  function softwareRenderer(gl) {
    var name = '';
    try {
      var info = gl.getExtension('WEBGL_debug_renderer_info');
      name = String((info && gl.getParameter(info.UNMASKED_RENDERER_WEBGL)) || gl.getParameter(gl.RENDERER) || '');
    } catch (e) {
      name = '';
    }
    return /swiftshader|llvmpipe|softpipe|software|basic render/i.test(name);
  }

  function compile(gl, type, src) {
    var s = gl.createShader(type);
    gl.shaderSource(s, src);
    gl.compileShader(s);
    if (!gl.getShaderParameter(s, gl.COMPILE_STATUS)) {
      gl.deleteShader(s);
      return null;
    }
    return s;
  }

  function Grain(canvas, opts) {
    this.canvas = canvas;
    this.pixels = opts.pixels || PIXELS;
    this.frameMs = opts.frameMs || FRAME_MS;
    this.intensity = opts.intensity == null ? 1 : opts.intensity;
    this.gl = null;
    this.software = false;
    this.failed = false;
    this.visible = false;
    this.running = false;
    this.raf = 0;
    this.timer = 0;
    this.last = 0;
    // A fixed phase per canvas so two canvases never look identical.
    this.t0 = Math.random() * 400;
    this.clock = this.t0;
    canvas.setAttribute('aria-hidden', 'true');
    canvas.dataset.grain = 'waiting';
  }

  Grain.prototype.init = function () {
    if (this.gl || this.failed) return !!this.gl;
    var gl = null;
    var attrs = { alpha: false, antialias: false, depth: false, stencil: false, powerPreference: 'low-power', preserveDrawingBuffer: false };
    try {
      // Refused where the browser would render in software; then a plain
      // context, kept for still pictures only.
      attrs.failIfMajorPerformanceCaveat = true;
      gl = this.canvas.getContext('webgl', attrs);
      if (!gl) {
        attrs.failIfMajorPerformanceCaveat = false;
        gl = this.canvas.getContext('webgl', attrs) || this.canvas.getContext('experimental-webgl', attrs);
        this.software = true;
      }
    } catch (e) {
      gl = null;
    }
    if (!gl) return this.fail();
    if (softwareRenderer(gl)) this.software = true;
    var vs = compile(gl, gl.VERTEX_SHADER, VERT);
    var fs = compile(gl, gl.FRAGMENT_SHADER, FRAG);
    if (!vs || !fs) return this.fail();
    var prog = gl.createProgram();
    gl.attachShader(prog, vs);
    gl.attachShader(prog, fs);
    gl.linkProgram(prog);
    if (!gl.getProgramParameter(prog, gl.LINK_STATUS)) return this.fail();
    gl.useProgram(prog);
    var buf = gl.createBuffer();
    gl.bindBuffer(gl.ARRAY_BUFFER, buf);
    gl.bufferData(gl.ARRAY_BUFFER, new Float32Array([-1, -1, 3, -1, -1, 3]), gl.STATIC_DRAW);
    var loc = gl.getAttribLocation(prog, 'p');
    gl.enableVertexAttribArray(loc);
    gl.vertexAttribPointer(loc, 2, gl.FLOAT, false, 0, 0);
    this.uRes = gl.getUniformLocation(prog, 'uRes');
    this.uTime = gl.getUniformLocation(prog, 'uTime');
    this.uIntensity = gl.getUniformLocation(prog, 'uIntensity');
    this.gl = gl;
    var self = this;
    this.canvas.addEventListener('webglcontextlost', function (e) {
      e.preventDefault();
      self.stop();
      self.gl = null;
      self.canvas.dataset.grain = 'lost';
    });
    this.canvas.dataset.grain = 'ready';
    return true;
  };

  Grain.prototype.fail = function () {
    this.failed = true;
    this.canvas.dataset.grain = 'unsupported';
    return false;
  };

  Grain.prototype.resize = function () {
    var c = this.canvas;
    var cw = Math.max(1, c.clientWidth);
    var ch = Math.max(1, c.clientHeight);
    var scale = Math.min(1, Math.sqrt(this.pixels / (cw * ch)));
    var w = Math.max(1, Math.round(cw * scale));
    var h = Math.max(1, Math.round(ch * scale));
    if (c.width !== w || c.height !== h) {
      c.width = w;
      c.height = h;
    }
  };

  Grain.prototype.frame = function (time) {
    var gl = this.gl;
    if (!gl) return;
    this.resize();
    gl.viewport(0, 0, this.canvas.width, this.canvas.height);
    gl.uniform2f(this.uRes, this.canvas.width, this.canvas.height);
    gl.uniform1f(this.uTime, time);
    gl.uniform1f(this.uIntensity, this.intensity);
    gl.drawArrays(gl.TRIANGLES, 0, 3);
  };

  // One picture, then sleep until the next is due. The timer only wakes the
  // page ten times a second (an animation-frame loop wakes it at the screen's
  // rate even when it skips drawing); the picture itself is drawn in an
  // animation frame so the browser never draws for a page nobody sees.
  Grain.prototype.tick = function (now) {
    this.raf = 0;
    if (!this.running) return;
    var dt = this.last ? Math.min(now - this.last, 250) : 0;
    this.last = now;
    this.clock += dt / 1000;
    this.frame(this.clock);
    this.schedule();
  };

  Grain.prototype.schedule = function () {
    var self = this;
    this.timer = setTimeout(function () {
      self.timer = 0;
      if (!self.running) return;
      self.raf = requestAnimationFrame(function (t) { self.tick(t); });
    }, this.frameMs);
  };

  Grain.prototype.update = function () {
    var shouldShow = this.visible && !document.hidden;
    if (!shouldShow) {
      this.stop();
      return;
    }
    if (!this.init()) return;
    var why = reduced && reduced.matches ? 'reduced-motion' : this.software ? 'software' : '';
    if (why) {
      this.stop();
      this.frame(this.t0); // one still picture
      this.canvas.dataset.grain = 'still';
      this.canvas.dataset.still = why;
      return;
    }
    this.start();
  };

  Grain.prototype.start = function () {
    if (this.running) return;
    this.running = true;
    this.last = 0;
    this.canvas.dataset.grain = 'running';
    var self = this;
    this.raf = requestAnimationFrame(function (t) { self.tick(t); });
  };

  Grain.prototype.stop = function () {
    if (!this.running) return;
    this.running = false;
    cancelAnimationFrame(this.raf);
    clearTimeout(this.timer);
    this.raf = 0;
    this.timer = 0;
    if (this.gl) this.canvas.dataset.grain = 'paused';
  };

  var observer = null;
  if (typeof IntersectionObserver === 'function') {
    observer = new IntersectionObserver(function (entries) {
      entries.forEach(function (entry) {
        var g = entry.target.__mvGrain;
        if (!g) return;
        g.visible = entry.isIntersecting;
        g.update();
      });
    }, { rootMargin: '160px' });
  }

  function mount(canvas, opts) {
    if (canvas.__mvGrain) return canvas.__mvGrain;
    var g = new Grain(canvas, opts || {});
    canvas.__mvGrain = g;
    addNoise(canvas);
    all.push(g);
    if (observer) {
      observer.observe(canvas);
    } else {
      g.visible = true;
      g.update();
    }
    return g;
  }

  function updateAll() {
    all.forEach(function (g) { g.update(); });
  }
  document.addEventListener('visibilitychange', updateAll);
  // A resized canvas is cleared: redraw the still picture (running ones redraw anyway).
  window.addEventListener('resize', updateAll);
  if (reduced) {
    if (reduced.addEventListener) reduced.addEventListener('change', updateAll);
    else if (reduced.addListener) reduced.addListener(updateAll);
  }

  window.MVGrain = { mount: mount };
})();
