// The public live-video pages offered as test cameras, in the order they are
// shown. The core is built from this same file (src/core/CMakeLists.txt reads
// it), so the pages offer exactly the addresses the core accepts. Keep one entry
// per line in this form; the first is the restaurant scene.
window.MV_TEST_STREAMS = [
  { name: 'Restaurante de prueba', url: 'https://www.youtube.com/@restaurante-en-vivo/live' },
  { name: 'Bar de prueba', url: 'https://www.youtube.com/@bar-en-vivo/live' }
];
