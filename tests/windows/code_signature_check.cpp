// Who signed a file, as the updater asks before it runs an installer:
//   code_signature_check FILE EXPECTED
// EXPECTED is the signer certificate's SHA-256 in hex, "sin-firma" for a file
// that carries no signature, or "error" for one whose signature does not
// match its contents. Prints one ok/FAIL line; the exit code says which.
#include <cstdio>
#include <string>

#include "base/path_text.hpp"
#include "platform/platform.hpp"

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  const std::string expected = argv[2];
  auto signer = mv::platform::code_signer(mv::utf8_to_path(argv[1]));
  std::string got = !signer ? "error (" + signer.error() + ")" : *signer ? **signer : "sin-firma";
  bool ok = expected == "error" ? !signer : got == expected;
  std::printf("%s %s: %s\n", ok ? "ok  " : "FAIL", argv[1], got.c_str());
  return ok ? 0 : 1;
}
