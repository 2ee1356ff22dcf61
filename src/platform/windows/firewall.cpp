// Windows Firewall through INetFwPolicy2, on a COM apartment of the calling
// worker thread's own (joined as multithreaded, left at the end).
#include <windows.h>

#include <netfw.h>
#include <oleauto.h>

#include <cstdio>

#include "platform/platform.hpp"
#include "platform/windows/win_text.hpp"

namespace mv::platform {

namespace {

constexpr long kAnyProtocol = 256;  // NET_FW_IP_PROTOCOL_ANY, which mingw's header lacks

// Holds one interface reference and releases it on scope exit, so an early return in read_policy
// leaks nothing. out() hands over the bare slot without releasing what is in it, so each instance
// is filled once.
template <class T>
struct Com {
  T* p = nullptr;
  ~Com() {
    if (p) p->Release();
  }
  T** out() { return &p; }
  T* operator->() const { return p; }
};

// Owns a string allocated by a getter. The length comes from SysStringLen, and a null BSTR, which
// COM treats as empty, becomes an empty wstring.
struct Bstr {
  BSTR b = nullptr;
  ~Bstr() { SysFreeString(b); }
  std::wstring text() const { return b ? std::wstring(b, SysStringLen(b)) : std::wstring(); }
};

// The two calls count differently: the expansion's result includes the terminating null, so 4096
// still fits, while GetFullPathNameW leaves it out on success and returns the needed size when the
// buffer is short. If a step fails, the text from before it is kept. For example,
// "%SystemRoot%\a.exe" becomes "C:\Windows\a.exe".
std::wstring expanded_full(const std::wstring& p) {
  wchar_t buf[4096];
  DWORD n = ExpandEnvironmentStringsW(p.c_str(), buf, 4096);
  std::wstring e = n > 0 && n <= 4096 ? std::wstring(buf) : p;
  n = GetFullPathNameW(e.c_str(), 4096, buf, nullptr);
  return n > 0 && n < 4096 ? std::wstring(buf, n) : e;
}

// Ordinal comparison ignoring case, independent of the user's locale. It compares text only, so
// both sides go through expanded_full first.
bool same_path(const std::wstring& a, const std::wstring& b) {
  return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(), static_cast<int>(b.size()), TRUE) ==
         CSTR_EQUAL;
}

Status com_failure(const char* what, HRESULT hr) {
  char code[16];
  std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(hr));
  return fail(std::string("no se pudo consultar el firewall de Windows (") + what + ", " + code + ")");
}

// Every interface obtained here is released by the time this returns, which firewall_picture
// relies on before it leaves COM.
Result<std::optional<FirewallPicture>> read_policy(const std::wstring& program) {
  Com<INetFwPolicy2> policy;
  HRESULT hr = CoCreateInstance(__uuidof(NetFwPolicy2), nullptr, CLSCTX_INPROC_SERVER, __uuidof(INetFwPolicy2),
                                reinterpret_cast<void**>(policy.out()));
  if (FAILED(hr)) return Error{com_failure("política", hr).error()};
  FirewallPicture picture;
  VARIANT_BOOL on = VARIANT_TRUE, block_all = VARIANT_FALSE;
  NET_FW_ACTION inbound = NET_FW_ACTION_BLOCK;
  // A profile setting that cannot be read keeps FirewallPicture's own default; only failing to
  // reach the policy or its rules is an error.
  if (SUCCEEDED(policy->get_FirewallEnabled(NET_FW_PROFILE2_PRIVATE, &on))) picture.private_on = on != VARIANT_FALSE;
  if (SUCCEEDED(policy->get_BlockAllInboundTraffic(NET_FW_PROFILE2_PRIVATE, &block_all)))
    picture.private_blocks_all = block_all != VARIANT_FALSE;
  if (SUCCEEDED(policy->get_DefaultInboundAction(NET_FW_PROFILE2_PRIVATE, &inbound)))
    picture.private_allows_by_default = inbound == NET_FW_ACTION_ALLOW;

  Com<INetFwRules> rules;
  hr = policy->get_Rules(rules.out());
  if (FAILED(hr)) return Error{com_failure("reglas", hr).error()};
  Com<IUnknown> enum_unknown;
  hr = rules->get__NewEnum(enum_unknown.out());
  if (FAILED(hr) || enum_unknown.p == nullptr) return Error{com_failure("lista de reglas", hr).error()};
  Com<IEnumVARIANT> each;
  hr = enum_unknown->QueryInterface(IID_IEnumVARIANT, reinterpret_cast<void**>(each.out()));
  if (FAILED(hr)) return Error{com_failure("lista de reglas", hr).error()};
  const std::wstring wanted = expanded_full(program);
  for (;;) {
    VARIANT item;
    VariantInit(&item);
    ULONG got = 0;
    if (each->Next(1, &item, &got) != S_OK || got == 0) break;
    Com<INetFwRule> rule;
    // QueryInterface takes a reference of its own, so the rule outlives the VariantClear that
    // drops the item's.
    if (item.vt == VT_DISPATCH && item.pdispVal != nullptr)
      item.pdispVal->QueryInterface(__uuidof(INetFwRule), reinterpret_cast<void**>(rule.out()));
    VariantClear(&item);
    if (rule.p == nullptr) continue;
    Bstr app;
    rule->get_ApplicationName(&app.b);
    FirewallRule r;
    const std::wstring name = app.text();
    // A rule without an application name is not tied to one program, so it stays, with
    // this_program unset; a rule naming another program is dropped.
    if (!name.empty()) {
      if (!same_path(expanded_full(name), wanted)) continue;
      r.this_program = true;
    }
    // These starting values fail the filter below, so a rule whose state, direction, profiles or
    // protocol cannot be read is left out.
    VARIANT_BOOL enabled = VARIANT_FALSE;
    NET_FW_RULE_DIRECTION direction = NET_FW_RULE_DIR_OUT;
    NET_FW_ACTION action = NET_FW_ACTION_BLOCK;
    long profiles = 0, protocol = 0;
    rule->get_Enabled(&enabled);
    rule->get_Direction(&direction);
    rule->get_Action(&action);
    rule->get_Profiles(&profiles);
    rule->get_Protocol(&protocol);
    r.enabled = enabled != VARIANT_FALSE;
    r.inbound = direction == NET_FW_RULE_DIR_IN;
    r.allow = action == NET_FW_ACTION_ALLOW;
    // Profiles are bit flags: 6 (private 2 plus public 4) passes, 1 (domain alone) does not.
    r.private_profile = (profiles & NET_FW_PROFILE2_PRIVATE) != 0;
    r.tcp = protocol == NET_FW_IP_PROTOCOL_TCP || protocol == kAnyProtocol;
    // The action is not tested here, so blocking rules are kept beside allowing ones.
    if (!(r.enabled && r.inbound && r.private_profile && r.tcp)) continue;
    Bstr ports;
    rule->get_LocalPorts(&ports.b);
    r.local_ports = win::narrow_lossy(ports.text());
    if (r.local_ports.empty()) r.local_ports = "*";
    picture.rules.push_back(std::move(r));
  }
  return std::optional<FirewallPicture>(std::move(picture));
}

}  // namespace

// RPC_E_CHANGED_MODE means the thread already has COM in another mode: the query can go ahead, but
// that call must not be balanced. S_FALSE, for a thread already joined in this mode, counts as
// success and does need its CoUninitialize.
Result<std::optional<FirewallPicture>> firewall_picture(const std::filesystem::path& program) {
  const HRESULT joined = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  if (FAILED(joined) && joined != RPC_E_CHANGED_MODE) return Error{com_failure("COM", joined).error()};
  auto out = read_policy(program.wstring());
  if (SUCCEEDED(joined)) CoUninitialize();
  return out;
}

}  // namespace mv::platform
