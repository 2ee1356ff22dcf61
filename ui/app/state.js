// What the modules share about the page besides the store's overview and
// view (store.js); every module reads and writes these fields through this
// one object, so there is a single copy of each.
export const page = {
  backend: null, // the command bridge, or the sample back end outside the app
  // Bumped at sign-out: answers that were on their way are dropped, so nothing
  // from the signed-out store is drawn again.
  epoch: 0
};
