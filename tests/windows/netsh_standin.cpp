// Takes netsh.exe's place in a test's own wine prefix: appends the command
// line it was started with, as one UTF-8 line, to the file named by
// MV_TEST_NETSH_LOG, and prints the UTF-8 file named by MV_TEST_NETSH_SHOW
// (what "show rule" would list) when there is one, in the OEM code page.
#include <windows.h>

#include <cstdio>
#include <string>

int main() {
  std::wstring line = GetCommandLineW();
  // What came after the program's own name.
  std::size_t at = 0;
  if (!line.empty() && line[0] == L'"') {
    at = line.find(L'"', 1);
    at = at == std::wstring::npos ? line.size() : at + 1;
  } else {
    at = line.find(L' ');
    if (at == std::wstring::npos) at = line.size();
  }
  while (at < line.size() && line[at] == L' ') ++at;
  std::wstring args = line.substr(at);
  int n = WideCharToMultiByte(CP_UTF8, 0, args.c_str(), static_cast<int>(args.size()), nullptr, 0, nullptr, nullptr);
  std::string text(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
  if (n > 0)
    WideCharToMultiByte(CP_UTF8, 0, args.c_str(), static_cast<int>(args.size()), text.data(), n, nullptr, nullptr);
  wchar_t log[MAX_PATH], show[MAX_PATH];
  if (GetEnvironmentVariableW(L"MV_TEST_NETSH_LOG", log, MAX_PATH) > 0) {
    if (FILE* f = _wfopen(log, L"ab")) {
      std::fprintf(f, "%s\n", text.c_str());
      std::fclose(f);
    }
  }
  if (GetEnvironmentVariableW(L"MV_TEST_NETSH_SHOW", show, MAX_PATH) > 0) {
    if (FILE* f = _wfopen(show, L"rb")) {
      std::string utf8;
      char buf[4096];
      std::size_t got;
      while ((got = std::fread(buf, 1, sizeof buf, f)) > 0) utf8.append(buf, got);
      std::fclose(f);
      // Into a pipe netsh writes in the console's (OEM) code page, as console programs do.
      int wn = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
      std::wstring wide(static_cast<std::size_t>(wn > 0 ? wn : 0), L'\0');
      if (wn > 0) MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), wn);
      int on = WideCharToMultiByte(CP_OEMCP, 0, wide.data(), wn, nullptr, 0, nullptr, nullptr);
      std::string oem(static_cast<std::size_t>(on > 0 ? on : 0), '\0');
      if (on > 0) WideCharToMultiByte(CP_OEMCP, 0, wide.data(), wn, oem.data(), on, nullptr, nullptr);
      std::fwrite(oem.data(), 1, oem.size(), stdout);
      return 0;
    }
  }
  // As netsh answers for a rule that is not there.
  std::printf("No rules match the specified criteria.\n");
  return 1;
}
