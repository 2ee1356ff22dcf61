// A stand-in for the WebView2 runtime's client library
// (EBWebView\x64\EmbeddedBrowserWebView.dll), for checking how the window
// process finds and calls it. Built twice: with the runtime's entry point, and
// without it (MV_FAKE_WITHOUT_ENTRY).
//
// The entry point does what the real one does with its arguments before it can
// fail: reads the environment options through their table and answers the
// completion handler, here with "file not found". What it saw is kept for the
// check program (fake_client_report).
#include <windows.h>

#include <string>

#include "webview2_abi.hpp"

#ifndef MV_FAKE_WITHOUT_ENTRY
namespace {

using namespace mv::wv2;

std::wstring g_report;

std::wstring take(LPWSTR s) {
  if (!s) return L"(null)";
  std::wstring out(s);
  CoTaskMemFree(s);
  return out;
}

}  // namespace

extern "C" __declspec(dllexport) const wchar_t* fake_client_report() { return g_report.c_str(); }

extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE CreateWebViewEnvironmentWithOptionsInternal(
    bool check_running, std::int32_t runtime_kind, PCWSTR user_data, IUnknown* options, Handler* completed) {
  auto* o = reinterpret_cast<EnvironmentOptions*>(options);
  const auto* table = *reinterpret_cast<const ICoreWebView2EnvironmentOptionsVtbl* const*>(o);
  LPWSTR language = nullptr, target = nullptr, arguments = nullptr;
  table->get_Language(o, &language);
  table->get_TargetCompatibleBrowserVersion(o, &target);
  table->get_AdditionalBrowserArguments(o, &arguments);
  void* same = nullptr;
  const HRESULT as_options = table->unknown.QueryInterface(o, kIID_ICoreWebView2EnvironmentOptions, &same);
  if (same) table->unknown.Release(o);
  void* other = nullptr;
  const HRESULT as_other = table->unknown.QueryInterface(o, kIID_ICoreWebView2, &other);
  g_report = L"check=" + std::to_wstring(check_running ? 1 : 0) + L";kind=" + std::to_wstring(runtime_kind) +
             L";data=" + (user_data ? user_data : L"(null)") + L";language=" + take(language) + L";target=" +
             take(target) + L";arguments=" + take(arguments) + L";options=" + (as_options == S_OK ? L"yes" : L"no") +
             L";other=" + (as_other == E_NOINTERFACE && !other ? L"refused" : L"accepted");
  const auto* handler = *reinterpret_cast<const HandlerVtbl<Handler, HRESULT, void*>* const*>(completed);
  handler->Invoke(completed, HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), nullptr);
  return S_OK;
}
#endif

BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
