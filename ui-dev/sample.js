/*
  Sample back end: answers the client's commands with fixed sample data when
  the page is opened outside the app (no command bridge), so the screens can
  be reviewed in an ordinary browser. It lives here, beside ui/, so that no
  bundle carries it: the page loads it only when it was opened from a file or
  from a development server on this machine (ui/app/bridge.js), and inside
  the app never. Its overview keeps the core's shape
  (tests/ui/sample_contract.test.mjs).

  Query switches (any combination, e.g. index.html?falla&update):
    bloqueada   signed out; the sample password below signs in
    nuevo       no store yet: the first-run setup
    vacio       a store with no cameras
    falla       one camera failing with three restarts and an error line
    sin-remoto  remote access off (its public address is still known)
    update      a new version is waiting
    linux       the app runs on Linux (its phone-access help), not Windows
    firewall    Windows Firewall turns phones away from the panel
  `preview` always fails here: there is no camera to take a picture from.
*/
(function () {
  'use strict';

  var PASSWORD = 'muestra123';
  var VERSION = '0.1.9';
  var PUBLIC_URL = 'https://la-esquina.example.net';
  var LAN_URL = 'http://192.168.0.23:8000';
  var LAN_QR = "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" viewBox=\"0 0 198 198\" width=\"198\" height=\"198\" shape-rendering=\"crispEdges\"><rect width=\"100%\" height=\"100%\" fill=\"#ffffff\"/><path fill=\"#0c1522\" d=\"M24,24h42v6h-42zM78,24h18v6h-18zM108,24h6v6h-6zM132,24h42v6h-42zM24,30h6v6h-6zM60,30h6v6h-6zM78,30h30v6h-30zM114,30h6v6h-6zM132,30h6v6h-6zM168,30h6v6h-6zM24,36h6v6h-6zM36,36h18v6h-18zM60,36h6v6h-6zM72,36h18v6h-18zM120,36h6v6h-6zM132,36h6v6h-6zM144,36h18v6h-18zM168,36h6v6h-6zM24,42h6v6h-6zM36,42h18v6h-18zM60,42h6v6h-6zM72,42h6v6h-6zM84,42h24v6h-24zM132,42h6v6h-6zM144,42h18v6h-18zM168,42h6v6h-6zM24,48h6v6h-6zM36,48h18v6h-18zM60,48h6v6h-6zM72,48h6v6h-6zM84,48h12v6h-12zM108,48h6v6h-6zM132,48h6v6h-6zM144,48h18v6h-18zM168,48h6v6h-6zM24,54h6v6h-6zM60,54h6v6h-6zM72,54h6v6h-6zM84,54h24v6h-24zM114,54h6v6h-6zM132,54h6v6h-6zM168,54h6v6h-6zM24,60h42v6h-42zM72,60h6v6h-6zM84,60h6v6h-6zM96,60h6v6h-6zM108,60h6v6h-6zM120,60h6v6h-6zM132,60h42v6h-42zM72,66h6v6h-6zM90,66h6v6h-6zM108,66h12v6h-12zM24,72h6v6h-6zM36,72h30v6h-30zM78,72h12v6h-12zM96,72h12v6h-12zM114,72h12v6h-12zM132,72h30v6h-30zM24,78h6v6h-6zM48,78h6v6h-6zM66,78h18v6h-18zM90,78h24v6h-24zM126,78h6v6h-6zM162,78h6v6h-6zM30,84h12v6h-12zM60,84h12v6h-12zM84,84h6v6h-6zM102,84h6v6h-6zM114,84h6v6h-6zM132,84h12v6h-12zM150,84h6v6h-6zM162,84h12v6h-12zM24,90h6v6h-6zM42,90h12v6h-12zM66,90h6v6h-6zM78,90h18v6h-18zM120,90h6v6h-6zM144,90h6v6h-6zM168,90h6v6h-6zM36,96h6v6h-6zM48,96h6v6h-6zM60,96h12v6h-12zM78,96h6v6h-6zM90,96h6v6h-6zM102,96h6v6h-6zM132,96h18v6h-18zM156,96h18v6h-18zM24,102h6v6h-6zM36,102h6v6h-6zM54,102h6v6h-6zM66,102h24v6h-24zM96,102h18v6h-18zM150,102h6v6h-6zM162,102h6v6h-6zM24,108h6v6h-6zM36,108h6v6h-6zM48,108h6v6h-6zM60,108h12v6h-12zM114,108h6v6h-6zM126,108h6v6h-6zM138,108h6v6h-6zM150,108h6v6h-6zM162,108h12v6h-12zM24,114h6v6h-6zM42,114h12v6h-12zM78,114h6v6h-6zM96,114h6v6h-6zM114,114h6v6h-6zM150,114h6v6h-6zM168,114h6v6h-6zM24,120h6v6h-6zM36,120h6v6h-6zM60,120h6v6h-6zM72,120h6v6h-6zM84,120h6v6h-6zM96,120h12v6h-12zM120,120h30v6h-30zM156,120h6v6h-6zM72,126h12v6h-12zM108,126h6v6h-6zM120,126h6v6h-6zM144,126h18v6h-18zM24,132h42v6h-42zM90,132h12v6h-12zM120,132h6v6h-6zM132,132h6v6h-6zM144,132h30v6h-30zM24,138h6v6h-6zM60,138h6v6h-6zM72,138h6v6h-6zM90,138h6v6h-6zM114,138h12v6h-12zM144,138h12v6h-12zM168,138h6v6h-6zM24,144h6v6h-6zM36,144h18v6h-18zM60,144h6v6h-6zM72,144h6v6h-6zM84,144h24v6h-24zM114,144h48v6h-48zM24,150h6v6h-6zM36,150h18v6h-18zM60,150h6v6h-6zM72,150h18v6h-18zM96,150h6v6h-6zM108,150h18v6h-18zM132,150h18v6h-18zM156,150h18v6h-18zM24,156h6v6h-6zM36,156h18v6h-18zM60,156h6v6h-6zM72,156h6v6h-6zM84,156h6v6h-6zM96,156h6v6h-6zM126,156h6v6h-6zM156,156h6v6h-6zM168,156h6v6h-6zM24,162h6v6h-6zM60,162h6v6h-6zM96,162h6v6h-6zM120,162h6v6h-6zM132,162h24v6h-24zM168,162h6v6h-6zM24,168h42v6h-42zM72,168h6v6h-6zM84,168h6v6h-6zM102,168h6v6h-6zM114,168h6v6h-6zM126,168h48v6h-48z\"/></svg>";
  var REMOTE_QR = "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" viewBox=\"0 0 185 185\" width=\"185\" height=\"185\" shape-rendering=\"crispEdges\"><rect width=\"100%\" height=\"100%\" fill=\"#ffffff\"/><path fill=\"#0c1522\" d=\"M20,20h35v5h-35zM65,20h10v5h-10zM80,20h15v5h-15zM105,20h20v5h-20zM130,20h35v5h-35zM20,25h5v5h-5zM50,25h5v5h-5zM60,25h15v5h-15zM90,25h5v5h-5zM100,25h15v5h-15zM120,25h5v5h-5zM130,25h5v5h-5zM160,25h5v5h-5zM20,30h5v5h-5zM30,30h15v5h-15zM50,30h5v5h-5zM60,30h5v5h-5zM75,30h10v5h-10zM100,30h5v5h-5zM110,30h5v5h-5zM120,30h5v5h-5zM130,30h5v5h-5zM140,30h15v5h-15zM160,30h5v5h-5zM20,35h5v5h-5zM30,35h15v5h-15zM50,35h5v5h-5zM65,35h5v5h-5zM80,35h5v5h-5zM90,35h5v5h-5zM100,35h10v5h-10zM115,35h5v5h-5zM130,35h5v5h-5zM140,35h15v5h-15zM160,35h5v5h-5zM20,40h5v5h-5zM30,40h15v5h-15zM50,40h5v5h-5zM65,40h10v5h-10zM95,40h5v5h-5zM115,40h10v5h-10zM130,40h5v5h-5zM140,40h15v5h-15zM160,40h5v5h-5zM20,45h5v5h-5zM50,45h5v5h-5zM65,45h5v5h-5zM75,45h5v5h-5zM85,45h40v5h-40zM130,45h5v5h-5zM160,45h5v5h-5zM20,50h35v5h-35zM60,50h5v5h-5zM70,50h5v5h-5zM80,50h5v5h-5zM90,50h5v5h-5zM100,50h5v5h-5zM110,50h5v5h-5zM120,50h5v5h-5zM130,50h35v5h-35zM65,55h5v5h-5zM75,55h5v5h-5zM85,55h10v5h-10zM100,55h10v5h-10zM120,55h5v5h-5zM25,60h15v5h-15zM45,60h10v5h-10zM70,60h5v5h-5zM80,60h10v5h-10zM105,60h15v5h-15zM150,60h10v5h-10zM35,65h5v5h-5zM45,65h5v5h-5zM65,65h10v5h-10zM85,65h15v5h-15zM110,65h10v5h-10zM125,65h20v5h-20zM160,65h5v5h-5zM25,70h15v5h-15zM50,70h10v5h-10zM65,70h10v5h-10zM85,70h5v5h-5zM95,70h5v5h-5zM105,70h10v5h-10zM130,70h5v5h-5zM145,70h15v5h-15zM20,75h5v5h-5zM45,75h5v5h-5zM55,75h5v5h-5zM70,75h10v5h-10zM90,75h5v5h-5zM110,75h15v5h-15zM145,75h5v5h-5zM160,75h5v5h-5zM25,80h5v5h-5zM40,80h5v5h-5zM50,80h35v5h-35zM105,80h5v5h-5zM125,80h5v5h-5zM135,80h5v5h-5zM150,80h15v5h-15zM20,85h15v5h-15zM40,85h5v5h-5zM55,85h5v5h-5zM65,85h5v5h-5zM90,85h10v5h-10zM105,85h15v5h-15zM130,85h10v5h-10zM145,85h10v5h-10zM160,85h5v5h-5zM35,90h25v5h-25zM65,90h20v5h-20zM90,90h10v5h-10zM110,90h10v5h-10zM125,90h5v5h-5zM135,90h15v5h-15zM155,90h10v5h-10zM20,95h20v5h-20zM45,95h5v5h-5zM70,95h10v5h-10zM85,95h5v5h-5zM100,95h5v5h-5zM120,95h5v5h-5zM140,95h10v5h-10zM155,95h10v5h-10zM25,100h5v5h-5zM35,100h5v5h-5zM45,100h10v5h-10zM75,100h15v5h-15zM95,100h10v5h-10zM110,100h20v5h-20zM135,100h15v5h-15zM155,100h10v5h-10zM25,105h10v5h-10zM45,105h5v5h-5zM55,105h5v5h-5zM65,105h5v5h-5zM75,105h5v5h-5zM85,105h10v5h-10zM100,105h5v5h-5zM110,105h5v5h-5zM120,105h10v5h-10zM135,105h5v5h-5zM150,105h5v5h-5zM20,110h5v5h-5zM50,110h10v5h-10zM70,110h5v5h-5zM80,110h5v5h-5zM90,110h25v5h-25zM130,110h5v5h-5zM140,110h5v5h-5zM150,110h5v5h-5zM30,115h10v5h-10zM55,115h10v5h-10zM70,115h15v5h-15zM105,115h10v5h-10zM125,115h30v5h-30zM160,115h5v5h-5zM25,120h10v5h-10zM40,120h15v5h-15zM65,120h5v5h-5zM80,120h5v5h-5zM100,120h15v5h-15zM120,120h40v5h-40zM60,125h5v5h-5zM70,125h15v5h-15zM100,125h5v5h-5zM120,125h5v5h-5zM140,125h10v5h-10zM155,125h10v5h-10zM20,130h35v5h-35zM65,130h10v5h-10zM80,130h5v5h-5zM100,130h25v5h-25zM130,130h5v5h-5zM140,130h5v5h-5zM150,130h10v5h-10zM20,135h5v5h-5zM50,135h5v5h-5zM60,135h10v5h-10zM75,135h5v5h-5zM85,135h5v5h-5zM120,135h5v5h-5zM140,135h5v5h-5zM155,135h10v5h-10zM20,140h5v5h-5zM30,140h15v5h-15zM50,140h5v5h-5zM65,140h15v5h-15zM95,140h5v5h-5zM110,140h5v5h-5zM120,140h45v5h-45zM20,145h5v5h-5zM30,145h15v5h-15zM50,145h5v5h-5zM60,145h5v5h-5zM75,145h20v5h-20zM100,145h10v5h-10zM115,145h5v5h-5zM140,145h20v5h-20zM20,150h5v5h-5zM30,150h15v5h-15zM50,150h5v5h-5zM60,150h5v5h-5zM75,150h5v5h-5zM85,150h20v5h-20zM120,150h5v5h-5zM135,150h5v5h-5zM160,150h5v5h-5zM20,155h5v5h-5zM50,155h5v5h-5zM60,155h10v5h-10zM80,155h10v5h-10zM100,155h5v5h-5zM120,155h10v5h-10zM140,155h10v5h-10zM155,155h5v5h-5zM20,160h35v5h-35zM65,160h5v5h-5zM75,160h5v5h-5zM85,160h20v5h-20zM110,160h15v5h-15zM135,160h5v5h-5zM145,160h5v5h-5zM155,160h5v5h-5z\"/></svg>";

  // Sample test streams: the app offers the ones its build was given, if any.
  var TEST_STREAMS = [
    { name: 'Restaurante de prueba', url: 'https://video.example.com/restaurante-en-vivo' },
    { name: 'Bar de prueba', url: 'https://video.example.com/bar-en-vivo' }
  ];
  var RUBROS = ['tienda', 'restaurante', 'gimnasio'];
  var GUARD = 'Tenés que ingresar con tu email y clave.';

  function copy(v) {
    return v === undefined ? null : JSON.parse(JSON.stringify(v));
  }

  function parseSwitches(search) {
    var on = {};
    String(search || '').replace(/^\?/, '').split('&').forEach(function (pair) {
      if (!pair) return;
      var key = decodeURIComponent(pair.split('=')[0]).trim().toLowerCase();
      if (key) on[key] = true;
    });
    return on;
  }

  function slug(name) {
    var s = name.normalize('NFD').replace(/[\u0300-\u036f]/g, '').toLowerCase()
      .replace(/[^a-z0-9]+/g, '-').replace(/^-+|-+$/g, '');
    return s || 'camara';
  }

  function create(search, opts) {
    opts = opts || {};
    var prefix = opts.accessPrefix || 'MV1.';
    var sw = parseSwitches(search);
    var now = Math.floor(Date.now() / 1000);
    var calls = [];
    var listeners = {};
    var timers = [];

    var db = {
      signedIn: !sw.bloqueada,
      password: PASSWORD,
      local: sw.nuevo ? null : { name: 'Almacén La Esquina', rubro: 'tienda', owner_email: 'duena@laesquina.example.com' },
      remote: sw.nuevo
        ? { enabled: false, public_url: '', video: false }
        : { enabled: !sw['sin-remoto'], public_url: PUBLIC_URL, video: false },
      tokenSet: !sw.nuevo,
      cameras: [],
      status: {},
      // "aviso": a line the app says once in the cameras screen.
      notices: sw.aviso ? [{ id: 1, text: 'La cámara "Puerta" cambió de dirección (ahora 192.168.1.70) y sigue contando.' }] : [],
      update: sw.update ? { version: '0.2.0', notes: 'Búsqueda de cámaras más rápida y arreglos menores.' } : null,
      // The three-day photo window opens with the first camera.
      fotos: sw.nuevo
        ? { aceptadas: null, desde: null, cortadas: null, motivo: null, ultimas: {}, error: null }
        : sw.vacio
        ? { aceptadas: '2024-05-02T10:14:03-03:00', desde: null, cortadas: null, motivo: null, ultimas: {}, error: null }
        : { aceptadas: '2024-05-02T10:14:03-03:00', desde: now - 20 * 3600, cortadas: null, motivo: null, ultimas: {}, error: null }
    };

    if (!sw.nuevo && !sw.vacio) {
      db.cameras = [
        { id: 'puerta', name: 'Puerta', ip: '192.168.0.64', port: 554, path: '/Streaming/Channels/102', user: 'admin', brand: 'Hikvision', rubro: 'tienda', enabled: true, url: null },
        { id: 'salon', name: 'Salón', ip: '192.168.0.108', port: 554, path: '/cam/realmonitor?channel=1&subtype=1', user: 'admin', brand: 'Dahua', rubro: 'tienda', enabled: true, url: null },
        { id: 'deposito', name: 'Depósito', ip: '192.168.0.120', port: 8554, path: '/stream1', user: 'admin', brand: null, rubro: 'tienda', enabled: false, url: null }
      ];
      db.status['cam:puerta'] = {
        running: true, counting: true, restarts: 0, needs_zones: false,
        check: { answers: true, failing_since: null, failure: null, refused: false },
        log: ['Conectado a rtsp://192.168.0.64:554/Streaming/Channels/102 (1280x720, 15 fps)', 'Contando con la configuración de la cámara.', '14:00 a 15:00: 38 entradas, 35 salidas']
      };
      db.status['cam:salon'] = sw.falla
        ? {
          running: false, counting: false, restarts: 3, needs_zones: false,
          check: { answers: false, failing_since: Math.floor(Date.now() / 1000) - 300, refused: false,
            failure: 'La cámara no responde (tiempo agotado)\nLa cámara no respondió en esa dirección. Revisá que esté prendida, conectada a la misma red que esta PC y que la IP sea la correcta.' },
          log: ['Conectando a rtsp://192.168.0.108:554/cam/realmonitor?channel=1&subtype=1', 'ERROR: la cámara no responde (tiempo agotado)', 'Terminó (código 1).']
        }
        : { running: true, counting: true, restarts: 0, needs_zones: true, log: ['Conectado a rtsp://192.168.0.108:554/cam/realmonitor?channel=1&subtype=1 (704x576, 12 fps)', 'Esperando las zonas del instalador.'] };
    }
    if (db.local) {
      db.status['svc:dashboard'] = { running: true, restarts: 0, needs_zones: false, log: ['Panel listo en el puerto 8000'] };
      db.status['svc:import'] = { running: true, restarts: 0, needs_zones: false, log: [] };
      if (db.remote.enabled) db.status['svc:tunnel'] = { running: true, restarts: 0, needs_zones: false, log: ['Túnel conectado'] };
    }

    function later(ms, fn) {
      timers.push(setTimeout(fn, ms));
    }

    function startCamera(id) {
      delete db.status['cam:' + id];
      later(2500, function () {
        var cam = db.cameras.filter(function (c) { return c.id === id; })[0];
        if (cam && cam.enabled) {
          db.status['cam:' + id] = { running: true, counting: true, restarts: 0, needs_zones: true, log: ['Conectado.', 'Esperando las zonas del instalador.'] };
        }
      });
    }

    function locked() {
      return !!db.local && !db.signedIn;
    }

    function fotosBlock() {
      var f = db.fotos;
      var t = Math.floor(Date.now() / 1000);
      var hasta = f.desde == null ? null : f.desde + 259200;
      var activa = f.cortadas == null && f.aceptadas != null && f.desde != null && t < hasta;
      return {
        aviso: 'Durante los primeros 3 días después de instalar, tus cámaras le mandan a MV Zovi una foto por hora para dejar todo bien configurado. Se borran solas al pasar a en marcha o a los 7 días.',
        aceptadas: f.aceptadas,
        activa: activa,
        esperando_camaras: f.aceptadas != null && f.desde == null && f.cortadas == null,
        desde: f.desde,
        hasta: hasta,
        horas_restantes: activa ? Math.floor((hasta - t + 3599) / 3600) : null,
        cortadas: f.cortadas,
        motivo: f.motivo,
        ultimas: f.ultimas,
        error: f.error
      };
    }

    // Every status entry with all the members the core sends.
    function statusEntries() {
      var out = {};
      Object.keys(db.status).forEach(function (key) {
        var e = db.status[key];
        out[key] = { check: e.check || null, counting: !!e.counting, log: e.log || [], needs_zones: !!e.needs_zones,
          not_answering: !!e.not_answering, restarts: e.restarts || 0, running: !!e.running, waiting: e.waiting || null };
      });
      return out;
    }

    function overview() {
      if (locked()) return { locked: true, update: db.update, version: VERSION };
      return {
        bundled: false,
        cameras: db.cameras,
        disk_full: false,
        elsewhere: null,
        firewall: sw.firewall && !sw.linux ? 'blocked' : null,
        fotos: fotosBlock(),
        lan_qr: LAN_QR,
        lan_url: LAN_URL,
        local: db.local,
        locked: false,
        notices: db.notices,
        platform: sw.linux ? 'linux' : 'windows',
        remote: db.remote,
        remote_qr: db.remote.public_url ? REMOTE_QR : null,
        status: statusEntries(),
        tunnel_token_set: db.tokenSet,
        update: db.update,
        update_error: null,
        version: VERSION
      };
    }

    function guard() {
      if (locked()) throw GUARD;
    }

    function badCode() {
      return 'El código de acceso no es válido: copialo completo, empieza con ' + prefix;
    }

    function validCode(code) {
      return code.indexOf(prefix) === 0 && code.length >= prefix.length + 20;
    }

    function addCamera(cam) {
      var base = slug(cam.name);
      var id = base;
      var n = 2;
      var used = function (x) { return db.cameras.some(function (c) { return c.id === x; }); };
      while (used(id)) id = base + '-' + n++;
      cam.id = id;
      db.cameras.push(cam);
      if (db.fotos.aceptadas && db.fotos.cortadas == null && db.fotos.desde == null) db.fotos.desde = Math.floor(Date.now() / 1000);
      startCamera(id);
      return cam;
    }

    var commands = {
      overview: [0, function () { return overview(); }],
      resume_session: [120, function () { return db.signedIn && !!db.local; }],
      login: [500, function (a) {
        if (!db.local) throw 'Todavía no hay un local creado en esta PC.';
        if (a.password !== db.password && a.password !== PASSWORD) throw 'Email o clave incorrectos.';
        db.signedIn = true;
        return null;
      }],
      logout: [150, function () { db.signedIn = false; return null; }],
      setup_local: [900, function (a) {
        var f = a.form || {};
        guard();
        if (!f.terminos) throw 'Para seguir tenés que aceptar las condiciones del servicio.';
        var code = (f.access_code || '').trim();
        if (code && !validCode(code)) throw badCode();
        db.local = { name: String(f.name || '').trim(), rubro: f.rubro, owner_email: String(f.owner_email || '').trim().toLowerCase() };
        if (f.password) db.password = f.password;
        if (code) {
          db.tokenSet = true;
          db.remote = { enabled: true, public_url: PUBLIC_URL, video: !!f.remote_video };
          db.status['svc:tunnel'] = { running: true, restarts: 0, needs_zones: false, log: [] };
        }
        db.fotos.aceptadas = '2024-05-02T10:14:03-03:00';
        db.status['svc:dashboard'] = { running: true, restarts: 0, needs_zones: false, log: [] };
        db.status['svc:import'] = { running: true, restarts: 0, needs_zones: false, log: [] };
        return null;
      }],
      open_dashboard: [300, function () { return null; }],
      set_remote: [0, function (a) {
        var f = a.form || {};
        guard();
        var url = db.remote.public_url;
        var code = (f.code || '').trim();
        if (code) {
          if (!validCode(code)) throw badCode();
          db.tokenSet = true;
          url = PUBLIC_URL;
        }
        if (f.enabled && (!url || !db.tokenSet)) throw 'Falta el código de acceso: lo genera el instalador de MV Cuentra.';
        db.remote = { enabled: !!f.enabled, public_url: url, video: !!f.video };
        if (f.enabled) db.status['svc:tunnel'] = { running: true, restarts: 0, needs_zones: false, log: ['Túnel conectado'] };
        else delete db.status['svc:tunnel'];
        return null;
      }],
      scan_network: [1200, function () {
        guard();
        return [
          { ip: '192.168.0.64', port: 554, onvif: true, hint: 'Hikvision' },
          { ip: '192.168.0.108', port: 554, onvif: true, hint: 'Dahua' },
          { ip: '192.168.0.120', port: 8554, onvif: false, hint: null }
        ];
      }],
      probe_camera: [800, function (a) {
        guard();
        var manual = a.path != null && String(a.path).trim() !== '';
        if (manual) {
          var target = String(a.path).trim();
          if (target.charAt(0) !== '/') target = '/' + target;
          if (!a.pass) return { ok: false, brand: null, path: null, tried: 1, message: 'La cámara rechaza el usuario o la clave.' };
          return { ok: true, brand: null, path: target, tried: 1, message: 'Conectado' };
        }
        if (String(a.ip).indexOf('192.168.0.') !== 0) {
          return { ok: false, brand: null, path: null, tried: 0, message: 'La cámara no responde (tiempo agotado)' };
        }
        if (!a.pass) return { ok: false, brand: null, path: null, tried: 2, message: 'La cámara rechaza el usuario o la clave.' };
        var brand = a.hint || 'Genérica';
        var ch = a.channel ? String(a.channel) : '1';
        var path = brand === 'Dahua' ? '/cam/realmonitor?channel=' + ch + '&subtype=1'
          : brand === 'Hikvision' ? '/Streaming/Channels/' + ch + '02' : '/stream1';
        return { ok: true, brand: brand, path: path, tried: 1, message: 'Conectado (' + brand + ')' };
      }],
      preview: [700, function () {
        guard();
        throw 'No se pudo sacar una imagen.';
      }],
      save_camera: [600, function (a) {
        guard();
        var c = a.cam || {};
        if (RUBROS.indexOf(c.rubro) < 0) throw 'Rubro inválido';
        return addCamera({
          id: '', name: String(c.name), ip: String(c.ip), port: c.port, path: String(c.path), user: String(c.user),
          brand: c.brand == null ? null : c.brand, rubro: c.rubro, enabled: true, url: null
        });
      }],
      save_test_camera: [600, function (a) {
        guard();
        if (!TEST_STREAMS.some(function (s) { return s.url === a.url; })) throw 'Esa no es una cámara de prueba.';
        if (RUBROS.indexOf(a.rubro) < 0) throw 'Rubro inválido';
        return addCamera({
          id: '', name: String(a.name), ip: '', port: 0, path: '', user: '',
          brand: 'Prueba (YouTube)', rubro: a.rubro, enabled: true, url: a.url
        });
      }],
      delete_camera: [400, function (a) {
        guard();
        db.cameras = db.cameras.filter(function (c) { return c.id !== a.id; });
        delete db.status['cam:' + a.id];
        return null;
      }],
      set_camera_enabled: [0, function (a) {
        guard();
        db.cameras.forEach(function (c) {
          if (c.id !== a.id) return;
          c.enabled = !!a.enabled;
          if (c.enabled) startCamera(c.id);
          else delete db.status['cam:' + c.id];
        });
        return null;
      }],
      test_cameras: [0, function () { return TEST_STREAMS; }],
      go_config: [0, function () { return null; }],
      open_link: [0, function (a) {
        var u = String(a.url || '');
        if (u.indexOf('https://') !== 0 && u.indexOf('http://127.0.0.1') !== 0 && u.indexOf('http://192.168.') !== 0) throw 'Dirección no permitida';
        return null;
      }],
      get_autostart: [0, function () { return false; }],
      set_autostart: [0, function () { guard(); return null; }],
      check_update: [300, function () { return db.update; }],
      probe_channels: [900, function (a) {
        guard();
        var m = /^(.*?)(\d+)(0[12])$/.exec(String(a.path || ''));
        if (!m) throw 'La ruta de esta cámara no lleva número de canal: es una cámara sola, no una grabadora.';
        var list = [];
        for (var n = 1; n <= 8; n++) list.push({ channel: n, path: m[1] + n + m[3] });
        return { channels: list, tried: 12, refused: false, message: 'Encontramos 8 canales.' };
      }],
      save_channels: [700, function (a) {
        guard();
        var b = a.base || {};
        if (RUBROS.indexOf(b.rubro) < 0) throw 'Rubro inválido';
        var saved = (a.channels || []).map(function (c) {
          return addCamera({ id: '', name: String(b.name).trim() + ' ' + c.channel, ip: b.ip, port: b.port, path: c.path,
            user: b.user, brand: b.brand == null ? null : b.brand, rubro: b.rubro, enabled: true, url: null });
        });
        return { saved: saved, already: [] };
      }],
      dismiss_notice: [0, function (a) {
        guard();
        db.notices = db.notices.filter(function (n) { return n.id !== a.id; });
        return null;
      }],
      diagnosis: [300, function () {
        guard();
        var lines = ['Diagnóstico de MV Cuentra (muestra)', 'Versión: ' + VERSION, 'Sistema: navegador', '', 'Cámaras: ' + db.cameras.length];
        db.cameras.forEach(function (c) { lines.push('- ' + c.name + ' [' + c.id + '] · ' + (c.url ? 'transmisión de prueba' : c.ip + ':' + c.port + c.path)); });
        return lines.join('\n');
      }],
      install_update: [600, function () {
        if (!db.update) throw 'No hay ninguna actualización pendiente.';
        db.update = null;
        return null;
      }]
    };

    function invoke(name, args) {
      args = copy(args || {});
      calls.push({ name: name, args: args });
      return new Promise(function (resolve, reject) {
        var entry = commands[name];
        if (!entry) {
          reject('Comando desconocido: ' + name);
          return;
        }
        setTimeout(function () {
          try {
            resolve(copy(entry[1](args)));
          } catch (err) {
            reject(typeof err === 'string' ? err : String(err && err.message || err));
          }
        }, entry[0]);
      });
    }

    function listen(event, cb) {
      (listeners[event] = listeners[event] || []).push(cb);
    }

    function emit(event, payload) {
      (listeners[event] || []).forEach(function (cb) { cb(payload); });
    }

    return { invoke: invoke, listen: listen, emit: emit, calls: calls, switches: sw, db: db };
  }

  window.MVSample = { create: create, password: PASSWORD };
})();
