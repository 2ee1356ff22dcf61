#pragma once
// Small COM helpers over the hand-declared WebView2 interfaces: a reference
// that releases itself, QueryInterface, strings the runtime allocates, and
// handler objects around a function.
#include <windows.h>

#include <functional>
#include <string>
#include <type_traits>
#include <utility>

#include "webview2_abi.hpp"

namespace mv::wv2 {

template <class T>
  requires requires(T* p) { p->vtbl->unknown; }
void release(T* p) { p->vtbl->unknown.Release(p); }
// The derived interfaces are their base interface with more slots.
inline void release(ICoreWebView2_2* p) { release(reinterpret_cast<ICoreWebView2*>(p)); }
inline void release(ICoreWebView2Controller2* p) { release(reinterpret_cast<ICoreWebView2Controller*>(p)); }
inline void release(ICoreWebView2Settings3* p) { release(reinterpret_cast<ICoreWebView2Settings*>(p)); }

// One reference to an interface, released with the holder.
template <class T>
struct Ref {
  T* p = nullptr;

  Ref() = default;
  explicit Ref(T* taken) : p(taken) {}
  Ref(const Ref&) = delete;
  Ref& operator=(const Ref&) = delete;
  Ref(Ref&& other) noexcept : p(std::exchange(other.p, nullptr)) {}
  Ref& operator=(Ref&& other) noexcept {
    if (this != &other) {
      reset();
      p = std::exchange(other.p, nullptr);
    }
    return *this;
  }
  ~Ref() { reset(); }

  void reset() {
    if (p) release(std::exchange(p, nullptr));
  }
  // For an out parameter: whatever was held is released first.
  T** put() {
    reset();
    return &p;
  }
  T* get() const { return p; }
  T* operator->() const { return p; }
  explicit operator bool() const { return p != nullptr; }
};

// The interface `iid` of the object behind p, or nothing.
template <class Wanted, class T>
Ref<Wanted> query(T* p, const IID& iid) {
  Ref<Wanted> out;
  if (p && FAILED(p->vtbl->unknown.QueryInterface(p, iid, reinterpret_cast<void**>(out.put())))) out.p = nullptr;
  return out;
}

// A string the runtime handed out (CoTaskMemAlloc), taken and freed.
inline std::wstring take_string(LPWSTR s) {
  std::wstring out = s ? std::wstring(s) : std::wstring();
  if (s) CoTaskMemFree(s);
  return out;
}

// A handler object for one handler interface (all of them are IUnknown plus
// Invoke(a, b)). It lives as long as the runtime holds a reference to it.
template <class A, class B>
struct Callback {
  const HandlerVtbl<Callback, A, B>* vtbl;
  LONG refs;
  IID iid;
  std::function<HRESULT(A, B)>* fn;
};

template <class A, class B>
HRESULT STDMETHODCALLTYPE callback_query(Callback<A, B>* self, REFIID riid, void** out) {
  if (!out) return E_POINTER;
  if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, self->iid)) {
    InterlockedIncrement(&self->refs);
    *out = self;
    return S_OK;
  }
  *out = nullptr;
  return E_NOINTERFACE;
}

template <class A, class B>
ULONG STDMETHODCALLTYPE callback_add_ref(Callback<A, B>* self) {
  return static_cast<ULONG>(InterlockedIncrement(&self->refs));
}

template <class A, class B>
ULONG STDMETHODCALLTYPE callback_release(Callback<A, B>* self) {
  const LONG left = InterlockedDecrement(&self->refs);
  if (left == 0) {
    delete self->fn;
    delete self;
  }
  return static_cast<ULONG>(left);
}

template <class A, class B>
HRESULT STDMETHODCALLTYPE callback_invoke(Callback<A, B>* self, A a, B b) {
  return *self->fn ? (*self->fn)(a, b) : S_OK;
}

template <class A, class B>
inline constexpr HandlerVtbl<Callback<A, B>, A, B> kCallbackVtbl = {
    {&callback_query<A, B>, &callback_add_ref<A, B>, &callback_release<A, B>}, &callback_invoke<A, B>};

// Makes a handler for the interface `iid` around f, hands it to `use` (which
// registers it with the runtime, which keeps its own reference) and lets go of
// this side's reference. Answers what `use` answers.
template <class A, class B, class F, class Use>
HRESULT with_handler(const IID& iid, F&& f, Use&& use) {
  static_assert(std::is_standard_layout_v<Callback<A, B>>, "the table pointer must open the object");
  auto* cb = new Callback<A, B>{&kCallbackVtbl<A, B>, 1, iid, new std::function<HRESULT(A, B)>(std::forward<F>(f))};
  const HRESULT hr = use(reinterpret_cast<Handler*>(cb));
  callback_release(cb);
  return hr;
}

}  // namespace mv::wv2
