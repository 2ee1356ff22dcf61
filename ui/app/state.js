// What the views share about the page; every module reads and writes these
// fields through this one object, so there is a single copy of each.
export const page = {
  backend: null, // the command bridge, or the sample back end outside the app
  view: null, // "login" | "setup" | "home" | "phone" | "wizard"
  last: null, // last overview answer
  // Bumped at sign-out: answers that were on their way are dropped, so nothing
  // from the signed-out store is drawn again.
  epoch: 0
};
