// Both scripts of the Qt window first check that their document is the client
// pages' own: `location` in a running script is the committed document's
// address, and no page can change it for another world. The window injects them
// into top frames only.
if (location.protocol !== 'mv:' || location.host !== 'app') return;
