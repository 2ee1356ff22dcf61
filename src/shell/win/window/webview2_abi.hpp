#pragma once
// The WebView2 COM interfaces this program uses, declared by hand: there is no
// WebView2 SDK to build against. Each interface is a pointer to a table of
// functions whose order is fixed by Microsoft's published WebView2 IDL, so the
// tables below are written out slot by slot, every slot before the last one this
// program calls included (as `Slot`, an entry it never calls). The IIDs are the
// IDL's. The static_asserts pin each called method to its slot number, so a
// slip in the order fails the build instead of calling the wrong method.
//
// Written in the C form of COM (a struct holding its table pointer, the object
// passed first) so that the slot of every method is a plain offsetof.
#include <windows.h>

#include <objidl.h>

#include <cstddef>
#include <cstdint>

namespace mv::wv2 {

// An entry of a table that this program never calls.
using Slot = void*;
static_assert(sizeof(Slot) == sizeof(void (*)()), "a table entry is one pointer wide");

// EventRegistrationToken.
struct EventToken {
  std::int64_t value;
};

// The three IUnknown entries that open every table.
template <class Self>
struct UnknownSlots {
  HRESULT(STDMETHODCALLTYPE* QueryInterface)(Self*, REFIID, void**);
  ULONG(STDMETHODCALLTYPE* AddRef)(Self*);
  ULONG(STDMETHODCALLTYPE* Release)(Self*);
};

#define MV_WV2_SLOT(Table, method, index)                               \
  static_assert(offsetof(Table, method) == (index) * sizeof(void*), \
                #Table "::" #method " is slot " #index " of the WebView2 IDL")
#define MV_WV2_LENGTH(Table, slots) \
  static_assert(sizeof(Table) == (slots) * sizeof(void*), #Table " has " #slots " slots in the WebView2 IDL")

// COREWEBVIEW2_* enumerations (32-bit, v1_enum).
inline constexpr std::int32_t kResourceContextAll = 0;           // COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL
inline constexpr std::int32_t kMoveFocusProgrammatic = 0;        // COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC
inline constexpr std::int32_t kBrowserProcessExited = 0;         // COREWEBVIEW2_PROCESS_FAILED_KIND_...
inline constexpr std::int32_t kRenderProcessExited = 1;
inline constexpr std::int32_t kRenderProcessUnresponsive = 2;
inline constexpr std::int32_t kSameSiteNone = 0;                 // COREWEBVIEW2_COOKIE_SAME_SITE_KIND_...
inline constexpr std::int32_t kSameSiteLax = 1;
inline constexpr std::int32_t kSameSiteStrict = 2;

// COREWEBVIEW2_COLOR.
struct Color {
  BYTE A, R, G, B;
};

struct ICoreWebView2;
struct ICoreWebView2Controller;
struct ICoreWebView2Cookie;
struct ICoreWebView2CookieList;
struct ICoreWebView2CookieManager;
struct ICoreWebView2Environment;
struct ICoreWebView2NavigationCompletedEventArgs;
struct ICoreWebView2NavigationStartingEventArgs;
struct ICoreWebView2NewWindowRequestedEventArgs;
struct ICoreWebView2ProcessFailedEventArgs;
struct ICoreWebView2Settings;
struct ICoreWebView2WebMessageReceivedEventArgs;
struct ICoreWebView2WebResourceRequest;
struct ICoreWebView2WebResourceRequestedEventArgs;
struct ICoreWebView2WebResourceResponse;
// Handlers are implemented by this program (see com_callback.hpp); the runtime
// only ever sees them through these opaque types.
struct Handler;

// ---- ICoreWebView2Environment ----------------------------------------------
inline constexpr IID kIID_ICoreWebView2Environment = {
    0xb96d755e, 0x0319, 0x4e92, {0xa2, 0x96, 0x23, 0x43, 0x6f, 0x46, 0xa1, 0xfc}};
struct ICoreWebView2EnvironmentVtbl {
  UnknownSlots<ICoreWebView2Environment> unknown;
  HRESULT(STDMETHODCALLTYPE* CreateCoreWebView2Controller)(ICoreWebView2Environment*, HWND parent, Handler*);
  HRESULT(STDMETHODCALLTYPE* CreateWebResourceResponse)(ICoreWebView2Environment*, IStream* content, int status,
                                                         LPCWSTR reason, LPCWSTR headers,
                                                         ICoreWebView2WebResourceResponse** response);
};
struct ICoreWebView2Environment {
  const ICoreWebView2EnvironmentVtbl* vtbl;
};
MV_WV2_SLOT(ICoreWebView2EnvironmentVtbl, CreateCoreWebView2Controller, 3);
MV_WV2_SLOT(ICoreWebView2EnvironmentVtbl, CreateWebResourceResponse, 4);

// ---- ICoreWebView2EnvironmentOptions (implemented here, read by the runtime) -
inline constexpr IID kIID_ICoreWebView2EnvironmentOptions = {
    0x2fde08a8, 0x1e9a, 0x4766, {0x8c, 0x05, 0x95, 0xa9, 0xce, 0xb9, 0xd1, 0xc5}};
struct EnvironmentOptions;
struct ICoreWebView2EnvironmentOptionsVtbl {
  UnknownSlots<EnvironmentOptions> unknown;
  HRESULT(STDMETHODCALLTYPE* get_AdditionalBrowserArguments)(EnvironmentOptions*, LPWSTR*);
  HRESULT(STDMETHODCALLTYPE* put_AdditionalBrowserArguments)(EnvironmentOptions*, LPCWSTR);
  HRESULT(STDMETHODCALLTYPE* get_Language)(EnvironmentOptions*, LPWSTR*);
  HRESULT(STDMETHODCALLTYPE* put_Language)(EnvironmentOptions*, LPCWSTR);
  HRESULT(STDMETHODCALLTYPE* get_TargetCompatibleBrowserVersion)(EnvironmentOptions*, LPWSTR*);
  HRESULT(STDMETHODCALLTYPE* put_TargetCompatibleBrowserVersion)(EnvironmentOptions*, LPCWSTR);
  HRESULT(STDMETHODCALLTYPE* get_AllowSingleSignOnUsingOSPrimaryAccount)(EnvironmentOptions*, BOOL*);
  HRESULT(STDMETHODCALLTYPE* put_AllowSingleSignOnUsingOSPrimaryAccount)(EnvironmentOptions*, BOOL);
};
MV_WV2_SLOT(ICoreWebView2EnvironmentOptionsVtbl, get_AdditionalBrowserArguments, 3);
MV_WV2_SLOT(ICoreWebView2EnvironmentOptionsVtbl, put_AdditionalBrowserArguments, 4);
MV_WV2_SLOT(ICoreWebView2EnvironmentOptionsVtbl, get_Language, 5);
MV_WV2_SLOT(ICoreWebView2EnvironmentOptionsVtbl, put_Language, 6);
MV_WV2_SLOT(ICoreWebView2EnvironmentOptionsVtbl, get_TargetCompatibleBrowserVersion, 7);
MV_WV2_SLOT(ICoreWebView2EnvironmentOptionsVtbl, put_TargetCompatibleBrowserVersion, 8);
MV_WV2_SLOT(ICoreWebView2EnvironmentOptionsVtbl, get_AllowSingleSignOnUsingOSPrimaryAccount, 9);
MV_WV2_SLOT(ICoreWebView2EnvironmentOptionsVtbl, put_AllowSingleSignOnUsingOSPrimaryAccount, 10);
MV_WV2_LENGTH(ICoreWebView2EnvironmentOptionsVtbl, 11);

// ---- ICoreWebView2Controller -----------------------------------------------
inline constexpr IID kIID_ICoreWebView2Controller = {
    0x4d00c0d1, 0x9434, 0x4eb6, {0x80, 0x78, 0x86, 0x97, 0xa5, 0x60, 0x33, 0x4f}};
struct ICoreWebView2ControllerVtbl {
  UnknownSlots<ICoreWebView2Controller> unknown;
  Slot get_IsVisible;
  HRESULT(STDMETHODCALLTYPE* put_IsVisible)(ICoreWebView2Controller*, BOOL);
  Slot get_Bounds;
  HRESULT(STDMETHODCALLTYPE* put_Bounds)(ICoreWebView2Controller*, RECT);
  Slot get_ZoomFactor;
  Slot put_ZoomFactor;
  Slot add_ZoomFactorChanged;
  Slot remove_ZoomFactorChanged;
  Slot SetBoundsAndZoomFactor;
  HRESULT(STDMETHODCALLTYPE* MoveFocus)(ICoreWebView2Controller*, std::int32_t reason);
  Slot add_MoveFocusRequested;
  Slot remove_MoveFocusRequested;
  Slot add_GotFocus;
  Slot remove_GotFocus;
  Slot add_LostFocus;
  Slot remove_LostFocus;
  Slot add_AcceleratorKeyPressed;
  Slot remove_AcceleratorKeyPressed;
  Slot get_ParentWindow;
  Slot put_ParentWindow;
  HRESULT(STDMETHODCALLTYPE* NotifyParentWindowPositionChanged)(ICoreWebView2Controller*);
  HRESULT(STDMETHODCALLTYPE* Close)(ICoreWebView2Controller*);
  HRESULT(STDMETHODCALLTYPE* get_CoreWebView2)(ICoreWebView2Controller*, ICoreWebView2**);
};
struct ICoreWebView2Controller {
  const ICoreWebView2ControllerVtbl* vtbl;
};
MV_WV2_SLOT(ICoreWebView2ControllerVtbl, put_IsVisible, 4);
MV_WV2_SLOT(ICoreWebView2ControllerVtbl, put_Bounds, 6);
MV_WV2_SLOT(ICoreWebView2ControllerVtbl, MoveFocus, 12);
MV_WV2_SLOT(ICoreWebView2ControllerVtbl, NotifyParentWindowPositionChanged, 23);
MV_WV2_SLOT(ICoreWebView2ControllerVtbl, Close, 24);
MV_WV2_SLOT(ICoreWebView2ControllerVtbl, get_CoreWebView2, 25);
MV_WV2_LENGTH(ICoreWebView2ControllerVtbl, 26);

// ---- ICoreWebView2Controller2 : ICoreWebView2Controller ----------------------
inline constexpr IID kIID_ICoreWebView2Controller2 = {
    0xc979903e, 0xd4ca, 0x4228, {0x92, 0xeb, 0x47, 0xee, 0x3f, 0xa9, 0x6e, 0xab}};
struct ICoreWebView2Controller2;
struct ICoreWebView2Controller2Vtbl {
  ICoreWebView2ControllerVtbl base;
  Slot get_DefaultBackgroundColor;
  HRESULT(STDMETHODCALLTYPE* put_DefaultBackgroundColor)(ICoreWebView2Controller2*, Color);
};
struct ICoreWebView2Controller2 {
  const ICoreWebView2Controller2Vtbl* vtbl;
};
MV_WV2_SLOT(ICoreWebView2Controller2Vtbl, put_DefaultBackgroundColor, 27);

// ---- ICoreWebView2 ---------------------------------------------------------
inline constexpr IID kIID_ICoreWebView2 = {
    0x76eceacb, 0x0462, 0x4d94, {0xac, 0x83, 0x42, 0x3a, 0x67, 0x93, 0x77, 0x5e}};
struct ICoreWebView2Vtbl {
  UnknownSlots<ICoreWebView2> unknown;
  HRESULT(STDMETHODCALLTYPE* get_Settings)(ICoreWebView2*, ICoreWebView2Settings**);
  HRESULT(STDMETHODCALLTYPE* get_Source)(ICoreWebView2*, LPWSTR* uri);
  HRESULT(STDMETHODCALLTYPE* Navigate)(ICoreWebView2*, LPCWSTR uri);
  Slot NavigateToString;
  HRESULT(STDMETHODCALLTYPE* add_NavigationStarting)(ICoreWebView2*, Handler*, EventToken*);
  Slot remove_NavigationStarting;
  Slot add_ContentLoading;
  Slot remove_ContentLoading;
  HRESULT(STDMETHODCALLTYPE* add_SourceChanged)(ICoreWebView2*, Handler*, EventToken*);
  Slot remove_SourceChanged;
  Slot add_HistoryChanged;
  Slot remove_HistoryChanged;
  HRESULT(STDMETHODCALLTYPE* add_NavigationCompleted)(ICoreWebView2*, Handler*, EventToken*);
  Slot remove_NavigationCompleted;
  Slot add_FrameNavigationStarting;
  Slot remove_FrameNavigationStarting;
  Slot add_FrameNavigationCompleted;
  Slot remove_FrameNavigationCompleted;
  Slot add_ScriptDialogOpening;
  Slot remove_ScriptDialogOpening;
  Slot add_PermissionRequested;
  Slot remove_PermissionRequested;
  HRESULT(STDMETHODCALLTYPE* add_ProcessFailed)(ICoreWebView2*, Handler*, EventToken*);
  Slot remove_ProcessFailed;
  HRESULT(STDMETHODCALLTYPE* AddScriptToExecuteOnDocumentCreated)(ICoreWebView2*, LPCWSTR script, Handler*);
  Slot RemoveScriptToExecuteOnDocumentCreated;
  HRESULT(STDMETHODCALLTYPE* ExecuteScript)(ICoreWebView2*, LPCWSTR script, Handler*);
  Slot CapturePreview;
  HRESULT(STDMETHODCALLTYPE* Reload)(ICoreWebView2*);
  HRESULT(STDMETHODCALLTYPE* PostWebMessageAsJson)(ICoreWebView2*, LPCWSTR json);
  Slot PostWebMessageAsString;
  HRESULT(STDMETHODCALLTYPE* add_WebMessageReceived)(ICoreWebView2*, Handler*, EventToken*);
  Slot remove_WebMessageReceived;
  Slot CallDevToolsProtocolMethod;
  Slot get_BrowserProcessId;
  Slot get_CanGoBack;
  Slot get_CanGoForward;
  Slot GoBack;
  Slot GoForward;
  Slot GetDevToolsProtocolEventReceiver;
  Slot Stop;
  HRESULT(STDMETHODCALLTYPE* add_NewWindowRequested)(ICoreWebView2*, Handler*, EventToken*);
  Slot remove_NewWindowRequested;
  Slot add_DocumentTitleChanged;
  Slot remove_DocumentTitleChanged;
  Slot get_DocumentTitle;
  Slot AddHostObjectToScript;
  Slot RemoveHostObjectFromScript;
  Slot OpenDevToolsWindow;
  Slot add_ContainsFullScreenElementChanged;
  Slot remove_ContainsFullScreenElementChanged;
  Slot get_ContainsFullScreenElement;
  HRESULT(STDMETHODCALLTYPE* add_WebResourceRequested)(ICoreWebView2*, Handler*, EventToken*);
  Slot remove_WebResourceRequested;
  HRESULT(STDMETHODCALLTYPE* AddWebResourceRequestedFilter)(ICoreWebView2*, LPCWSTR uri, std::int32_t context);
  Slot RemoveWebResourceRequestedFilter;
  Slot add_WindowCloseRequested;
  Slot remove_WindowCloseRequested;
};
struct ICoreWebView2 {
  const ICoreWebView2Vtbl* vtbl;
};
MV_WV2_SLOT(ICoreWebView2Vtbl, get_Settings, 3);
MV_WV2_SLOT(ICoreWebView2Vtbl, get_Source, 4);
MV_WV2_SLOT(ICoreWebView2Vtbl, Navigate, 5);
MV_WV2_SLOT(ICoreWebView2Vtbl, add_NavigationStarting, 7);
MV_WV2_SLOT(ICoreWebView2Vtbl, add_SourceChanged, 11);
MV_WV2_SLOT(ICoreWebView2Vtbl, add_NavigationCompleted, 15);
MV_WV2_SLOT(ICoreWebView2Vtbl, add_ProcessFailed, 25);
MV_WV2_SLOT(ICoreWebView2Vtbl, AddScriptToExecuteOnDocumentCreated, 27);
MV_WV2_SLOT(ICoreWebView2Vtbl, ExecuteScript, 29);
MV_WV2_SLOT(ICoreWebView2Vtbl, Reload, 31);
MV_WV2_SLOT(ICoreWebView2Vtbl, PostWebMessageAsJson, 32);
MV_WV2_SLOT(ICoreWebView2Vtbl, add_WebMessageReceived, 34);
MV_WV2_SLOT(ICoreWebView2Vtbl, add_NewWindowRequested, 44);
MV_WV2_SLOT(ICoreWebView2Vtbl, add_WebResourceRequested, 55);
MV_WV2_SLOT(ICoreWebView2Vtbl, AddWebResourceRequestedFilter, 57);
MV_WV2_LENGTH(ICoreWebView2Vtbl, 61);

// ---- ICoreWebView2_2 : ICoreWebView2 ---------------------------------------
inline constexpr IID kIID_ICoreWebView2_2 = {
    0x9e8f0cf8, 0xe670, 0x4b5e, {0xb2, 0xbc, 0x73, 0xe0, 0x61, 0xe3, 0x18, 0x4c}};
struct ICoreWebView2_2;
struct ICoreWebView2_2Vtbl {
  ICoreWebView2Vtbl base;
  Slot add_WebResourceResponseReceived;
  Slot remove_WebResourceResponseReceived;
  Slot NavigateWithWebResourceRequest;
  Slot add_DOMContentLoaded;
  Slot remove_DOMContentLoaded;
  HRESULT(STDMETHODCALLTYPE* get_CookieManager)(ICoreWebView2_2*, ICoreWebView2CookieManager**);
};
struct ICoreWebView2_2 {
  const ICoreWebView2_2Vtbl* vtbl;
};
MV_WV2_SLOT(ICoreWebView2_2Vtbl, get_CookieManager, 66);

// ---- ICoreWebView2Settings, and ICoreWebView2Settings3 (runtimes since 1.0.864) -
inline constexpr IID kIID_ICoreWebView2Settings = {
    0xe562e4f0, 0xd7fa, 0x43ac, {0x8d, 0x71, 0xc0, 0x51, 0x50, 0x49, 0x9f, 0x00}};
struct ICoreWebView2SettingsVtbl {
  UnknownSlots<ICoreWebView2Settings> unknown;
  Slot get_IsScriptEnabled;
  Slot put_IsScriptEnabled;
  Slot get_IsWebMessageEnabled;
  HRESULT(STDMETHODCALLTYPE* put_IsWebMessageEnabled)(ICoreWebView2Settings*, BOOL);
  Slot get_AreDefaultScriptDialogsEnabled;
  Slot put_AreDefaultScriptDialogsEnabled;
  Slot get_IsStatusBarEnabled;
  HRESULT(STDMETHODCALLTYPE* put_IsStatusBarEnabled)(ICoreWebView2Settings*, BOOL);
  Slot get_AreDevToolsEnabled;
  HRESULT(STDMETHODCALLTYPE* put_AreDevToolsEnabled)(ICoreWebView2Settings*, BOOL);
  Slot get_AreDefaultContextMenusEnabled;
  HRESULT(STDMETHODCALLTYPE* put_AreDefaultContextMenusEnabled)(ICoreWebView2Settings*, BOOL);
  Slot get_AreHostObjectsAllowed;
  HRESULT(STDMETHODCALLTYPE* put_AreHostObjectsAllowed)(ICoreWebView2Settings*, BOOL);
  Slot get_IsZoomControlEnabled;
  HRESULT(STDMETHODCALLTYPE* put_IsZoomControlEnabled)(ICoreWebView2Settings*, BOOL);
  Slot get_IsBuiltInErrorPageEnabled;
  Slot put_IsBuiltInErrorPageEnabled;
};
struct ICoreWebView2Settings {
  const ICoreWebView2SettingsVtbl* vtbl;
};
MV_WV2_SLOT(ICoreWebView2SettingsVtbl, put_IsWebMessageEnabled, 6);
MV_WV2_SLOT(ICoreWebView2SettingsVtbl, put_IsStatusBarEnabled, 10);
MV_WV2_SLOT(ICoreWebView2SettingsVtbl, put_AreDevToolsEnabled, 12);
MV_WV2_SLOT(ICoreWebView2SettingsVtbl, put_AreDefaultContextMenusEnabled, 14);
MV_WV2_SLOT(ICoreWebView2SettingsVtbl, put_AreHostObjectsAllowed, 16);
MV_WV2_SLOT(ICoreWebView2SettingsVtbl, put_IsZoomControlEnabled, 18);
MV_WV2_LENGTH(ICoreWebView2SettingsVtbl, 21);

// ICoreWebView2Settings2 adds UserAgent; 3 adds the browser's own accelerator keys.
inline constexpr IID kIID_ICoreWebView2Settings3 = {
    0xfdb5ab74, 0xaf33, 0x4854, {0x84, 0xf0, 0x0a, 0x63, 0x1d, 0xeb, 0x5e, 0xba}};
struct ICoreWebView2Settings3;
struct ICoreWebView2Settings3Vtbl {
  ICoreWebView2SettingsVtbl base;
  Slot get_UserAgent;
  Slot put_UserAgent;
  Slot get_AreBrowserAcceleratorKeysEnabled;
  HRESULT(STDMETHODCALLTYPE* put_AreBrowserAcceleratorKeysEnabled)(ICoreWebView2Settings3*, BOOL);
};
struct ICoreWebView2Settings3 {
  const ICoreWebView2Settings3Vtbl* vtbl;
};
MV_WV2_SLOT(ICoreWebView2Settings3Vtbl, put_AreBrowserAcceleratorKeysEnabled, 24);
MV_WV2_LENGTH(ICoreWebView2Settings3Vtbl, 25);

// ---- ICoreWebView2CookieManager, ICoreWebView2Cookie, ICoreWebView2CookieList -
struct ICoreWebView2CookieManagerVtbl {
  UnknownSlots<ICoreWebView2CookieManager> unknown;
  HRESULT(STDMETHODCALLTYPE* CreateCookie)(ICoreWebView2CookieManager*, LPCWSTR name, LPCWSTR value, LPCWSTR domain,
                                            LPCWSTR path, ICoreWebView2Cookie**);
  Slot CopyCookie;
  HRESULT(STDMETHODCALLTYPE* GetCookies)(ICoreWebView2CookieManager*, LPCWSTR uri, Handler*);
  HRESULT(STDMETHODCALLTYPE* AddOrUpdateCookie)(ICoreWebView2CookieManager*, ICoreWebView2Cookie*);
  Slot DeleteCookie;
  HRESULT(STDMETHODCALLTYPE* DeleteCookies)(ICoreWebView2CookieManager*, LPCWSTR name, LPCWSTR uri);
  HRESULT(STDMETHODCALLTYPE* DeleteCookiesWithDomainAndPath)(ICoreWebView2CookieManager*, LPCWSTR name,
                                                              LPCWSTR domain, LPCWSTR path);
};
struct ICoreWebView2CookieManager {
  const ICoreWebView2CookieManagerVtbl* vtbl;
};
MV_WV2_SLOT(ICoreWebView2CookieManagerVtbl, CreateCookie, 3);
MV_WV2_SLOT(ICoreWebView2CookieManagerVtbl, GetCookies, 5);
MV_WV2_SLOT(ICoreWebView2CookieManagerVtbl, AddOrUpdateCookie, 6);
MV_WV2_SLOT(ICoreWebView2CookieManagerVtbl, DeleteCookies, 8);
MV_WV2_SLOT(ICoreWebView2CookieManagerVtbl, DeleteCookiesWithDomainAndPath, 9);

struct ICoreWebView2CookieVtbl {
  UnknownSlots<ICoreWebView2Cookie> unknown;
  HRESULT(STDMETHODCALLTYPE* get_Name)(ICoreWebView2Cookie*, LPWSTR*);
  HRESULT(STDMETHODCALLTYPE* get_Value)(ICoreWebView2Cookie*, LPWSTR*);
  Slot put_Value;
  HRESULT(STDMETHODCALLTYPE* get_Domain)(ICoreWebView2Cookie*, LPWSTR*);
  HRESULT(STDMETHODCALLTYPE* get_Path)(ICoreWebView2Cookie*, LPWSTR*);
  HRESULT(STDMETHODCALLTYPE* get_Expires)(ICoreWebView2Cookie*, double*);
  HRESULT(STDMETHODCALLTYPE* put_Expires)(ICoreWebView2Cookie*, double);
  HRESULT(STDMETHODCALLTYPE* get_IsHttpOnly)(ICoreWebView2Cookie*, BOOL*);
  HRESULT(STDMETHODCALLTYPE* put_IsHttpOnly)(ICoreWebView2Cookie*, BOOL);
  HRESULT(STDMETHODCALLTYPE* get_SameSite)(ICoreWebView2Cookie*, std::int32_t*);
  HRESULT(STDMETHODCALLTYPE* put_SameSite)(ICoreWebView2Cookie*, std::int32_t);
  HRESULT(STDMETHODCALLTYPE* get_IsSecure)(ICoreWebView2Cookie*, BOOL*);
  HRESULT(STDMETHODCALLTYPE* put_IsSecure)(ICoreWebView2Cookie*, BOOL);
  HRESULT(STDMETHODCALLTYPE* get_IsSession)(ICoreWebView2Cookie*, BOOL*);
};
struct ICoreWebView2Cookie {
  const ICoreWebView2CookieVtbl* vtbl;
};
MV_WV2_SLOT(ICoreWebView2CookieVtbl, get_Name, 3);
MV_WV2_SLOT(ICoreWebView2CookieVtbl, get_Value, 4);
MV_WV2_SLOT(ICoreWebView2CookieVtbl, get_Domain, 6);
MV_WV2_SLOT(ICoreWebView2CookieVtbl, get_Path, 7);
MV_WV2_SLOT(ICoreWebView2CookieVtbl, get_Expires, 8);
MV_WV2_SLOT(ICoreWebView2CookieVtbl, put_Expires, 9);
MV_WV2_SLOT(ICoreWebView2CookieVtbl, get_IsHttpOnly, 10);
MV_WV2_SLOT(ICoreWebView2CookieVtbl, put_IsHttpOnly, 11);
MV_WV2_SLOT(ICoreWebView2CookieVtbl, get_SameSite, 12);
MV_WV2_SLOT(ICoreWebView2CookieVtbl, put_SameSite, 13);
MV_WV2_SLOT(ICoreWebView2CookieVtbl, get_IsSecure, 14);
MV_WV2_SLOT(ICoreWebView2CookieVtbl, put_IsSecure, 15);
MV_WV2_SLOT(ICoreWebView2CookieVtbl, get_IsSession, 16);
MV_WV2_LENGTH(ICoreWebView2CookieVtbl, 17);

struct ICoreWebView2CookieListVtbl {
  UnknownSlots<ICoreWebView2CookieList> unknown;
  HRESULT(STDMETHODCALLTYPE* get_Count)(ICoreWebView2CookieList*, UINT*);
  HRESULT(STDMETHODCALLTYPE* GetValueAtIndex)(ICoreWebView2CookieList*, UINT, ICoreWebView2Cookie**);
};
struct ICoreWebView2CookieList {
  const ICoreWebView2CookieListVtbl* vtbl;
};
MV_WV2_SLOT(ICoreWebView2CookieListVtbl, get_Count, 3);
MV_WV2_SLOT(ICoreWebView2CookieListVtbl, GetValueAtIndex, 4);
MV_WV2_LENGTH(ICoreWebView2CookieListVtbl, 5);

// ---- event arguments ---------------------------------------------------------
struct ICoreWebView2NavigationStartingEventArgsVtbl {
  UnknownSlots<ICoreWebView2NavigationStartingEventArgs> unknown;
  HRESULT(STDMETHODCALLTYPE* get_Uri)(ICoreWebView2NavigationStartingEventArgs*, LPWSTR*);
  Slot get_IsUserInitiated;
  Slot get_IsRedirected;
  Slot get_RequestHeaders;
  Slot get_Cancel;
  HRESULT(STDMETHODCALLTYPE* put_Cancel)(ICoreWebView2NavigationStartingEventArgs*, BOOL);
};
struct ICoreWebView2NavigationStartingEventArgs {
  const ICoreWebView2NavigationStartingEventArgsVtbl* vtbl;
};
MV_WV2_SLOT(ICoreWebView2NavigationStartingEventArgsVtbl, get_Uri, 3);
MV_WV2_SLOT(ICoreWebView2NavigationStartingEventArgsVtbl, put_Cancel, 8);

struct ICoreWebView2NavigationCompletedEventArgsVtbl {
  UnknownSlots<ICoreWebView2NavigationCompletedEventArgs> unknown;
  HRESULT(STDMETHODCALLTYPE* get_IsSuccess)(ICoreWebView2NavigationCompletedEventArgs*, BOOL*);
  HRESULT(STDMETHODCALLTYPE* get_WebErrorStatus)(ICoreWebView2NavigationCompletedEventArgs*, std::int32_t*);
};
struct ICoreWebView2NavigationCompletedEventArgs {
  const ICoreWebView2NavigationCompletedEventArgsVtbl* vtbl;
};
MV_WV2_SLOT(ICoreWebView2NavigationCompletedEventArgsVtbl, get_IsSuccess, 3);
MV_WV2_SLOT(ICoreWebView2NavigationCompletedEventArgsVtbl, get_WebErrorStatus, 4);

struct ICoreWebView2WebMessageReceivedEventArgsVtbl {
  UnknownSlots<ICoreWebView2WebMessageReceivedEventArgs> unknown;
  HRESULT(STDMETHODCALLTYPE* get_Source)(ICoreWebView2WebMessageReceivedEventArgs*, LPWSTR*);
  HRESULT(STDMETHODCALLTYPE* get_WebMessageAsJson)(ICoreWebView2WebMessageReceivedEventArgs*, LPWSTR*);
};
struct ICoreWebView2WebMessageReceivedEventArgs {
  const ICoreWebView2WebMessageReceivedEventArgsVtbl* vtbl;
};
MV_WV2_SLOT(ICoreWebView2WebMessageReceivedEventArgsVtbl, get_Source, 3);
MV_WV2_SLOT(ICoreWebView2WebMessageReceivedEventArgsVtbl, get_WebMessageAsJson, 4);

struct ICoreWebView2WebResourceRequestedEventArgsVtbl {
  UnknownSlots<ICoreWebView2WebResourceRequestedEventArgs> unknown;
  HRESULT(STDMETHODCALLTYPE* get_Request)(ICoreWebView2WebResourceRequestedEventArgs*,
                                           ICoreWebView2WebResourceRequest**);
  Slot get_Response;
  HRESULT(STDMETHODCALLTYPE* put_Response)(ICoreWebView2WebResourceRequestedEventArgs*,
                                            ICoreWebView2WebResourceResponse*);
};
struct ICoreWebView2WebResourceRequestedEventArgs {
  const ICoreWebView2WebResourceRequestedEventArgsVtbl* vtbl;
};
MV_WV2_SLOT(ICoreWebView2WebResourceRequestedEventArgsVtbl, get_Request, 3);
MV_WV2_SLOT(ICoreWebView2WebResourceRequestedEventArgsVtbl, put_Response, 5);

struct ICoreWebView2WebResourceRequestVtbl {
  UnknownSlots<ICoreWebView2WebResourceRequest> unknown;
  HRESULT(STDMETHODCALLTYPE* get_Uri)(ICoreWebView2WebResourceRequest*, LPWSTR*);
  Slot put_Uri;
  HRESULT(STDMETHODCALLTYPE* get_Method)(ICoreWebView2WebResourceRequest*, LPWSTR*);
};
struct ICoreWebView2WebResourceRequest {
  const ICoreWebView2WebResourceRequestVtbl* vtbl;
};
MV_WV2_SLOT(ICoreWebView2WebResourceRequestVtbl, get_Uri, 3);
MV_WV2_SLOT(ICoreWebView2WebResourceRequestVtbl, get_Method, 5);

// Only handed from CreateWebResourceResponse to put_Response, then released.
struct ICoreWebView2WebResourceResponseVtbl {
  UnknownSlots<ICoreWebView2WebResourceResponse> unknown;
};
struct ICoreWebView2WebResourceResponse {
  const ICoreWebView2WebResourceResponseVtbl* vtbl;
};

struct ICoreWebView2ProcessFailedEventArgsVtbl {
  UnknownSlots<ICoreWebView2ProcessFailedEventArgs> unknown;
  HRESULT(STDMETHODCALLTYPE* get_ProcessFailedKind)(ICoreWebView2ProcessFailedEventArgs*, std::int32_t*);
};
struct ICoreWebView2ProcessFailedEventArgs {
  const ICoreWebView2ProcessFailedEventArgsVtbl* vtbl;
};
MV_WV2_SLOT(ICoreWebView2ProcessFailedEventArgsVtbl, get_ProcessFailedKind, 3);

struct ICoreWebView2NewWindowRequestedEventArgsVtbl {
  UnknownSlots<ICoreWebView2NewWindowRequestedEventArgs> unknown;
  HRESULT(STDMETHODCALLTYPE* get_Uri)(ICoreWebView2NewWindowRequestedEventArgs*, LPWSTR*);
  Slot put_NewWindow;
  Slot get_NewWindow;
  HRESULT(STDMETHODCALLTYPE* put_Handled)(ICoreWebView2NewWindowRequestedEventArgs*, BOOL);
};
struct ICoreWebView2NewWindowRequestedEventArgs {
  const ICoreWebView2NewWindowRequestedEventArgsVtbl* vtbl;
};
MV_WV2_SLOT(ICoreWebView2NewWindowRequestedEventArgsVtbl, get_Uri, 3);
MV_WV2_SLOT(ICoreWebView2NewWindowRequestedEventArgsVtbl, put_Handled, 6);

// ---- handlers: one Invoke after IUnknown, two arguments ----------------------
// The shape every completion and event handler interface shares.
template <class Self, class A, class B>
struct HandlerVtbl {
  UnknownSlots<Self> unknown;
  HRESULT(STDMETHODCALLTYPE* Invoke)(Self*, A, B);
};
using AnyHandlerVtbl = HandlerVtbl<Handler, HRESULT, void*>;
MV_WV2_SLOT(AnyHandlerVtbl, Invoke, 3);
MV_WV2_LENGTH(AnyHandlerVtbl, 4);

// ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler: Invoke(HRESULT, ICoreWebView2Environment*)
inline constexpr IID kIID_EnvironmentCompletedHandler = {
    0x4e8a3389, 0xc9d8, 0x4bd2, {0xb6, 0xb5, 0x12, 0x4f, 0xee, 0x6c, 0xc1, 0x4d}};
// ICoreWebView2CreateCoreWebView2ControllerCompletedHandler: Invoke(HRESULT, ICoreWebView2Controller*)
inline constexpr IID kIID_ControllerCompletedHandler = {
    0x6c4819f3, 0xc9b7, 0x4260, {0x81, 0x27, 0xc9, 0xf5, 0xbd, 0xe7, 0xf6, 0x8c}};
// ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler: Invoke(HRESULT, LPCWSTR id)
inline constexpr IID kIID_AddScriptCompletedHandler = {
    0xb99369f3, 0x9b11, 0x47b5, {0xbc, 0x6f, 0x8e, 0x78, 0x95, 0xfc, 0xea, 0x17}};
// ICoreWebView2ExecuteScriptCompletedHandler: Invoke(HRESULT, LPCWSTR resultAsJson)
inline constexpr IID kIID_ExecuteScriptCompletedHandler = {
    0x49511172, 0xcc67, 0x4bca, {0x99, 0x23, 0x13, 0x71, 0x12, 0xf4, 0xc4, 0xcc}};
// ICoreWebView2GetCookiesCompletedHandler: Invoke(HRESULT, ICoreWebView2CookieList*)
inline constexpr IID kIID_GetCookiesCompletedHandler = {
    0x5a4f5069, 0x5c15, 0x47c3, {0x86, 0x46, 0xf4, 0xde, 0x1c, 0x11, 0x66, 0x70}};
// Event handlers: Invoke(ICoreWebView2* sender, <event>EventArgs*)
inline constexpr IID kIID_NavigationStartingEventHandler = {
    0x9adbe429, 0xf36d, 0x432b, {0x9d, 0xdc, 0xf8, 0x88, 0x1f, 0xbd, 0x76, 0xe3}};
inline constexpr IID kIID_NavigationCompletedEventHandler = {
    0xd33a35bf, 0x1c49, 0x4f98, {0x93, 0xab, 0x00, 0x6e, 0x05, 0x33, 0xfe, 0x1c}};
inline constexpr IID kIID_SourceChangedEventHandler = {
    0x3c067f9f, 0x5388, 0x4772, {0x8b, 0x48, 0x79, 0xf7, 0xef, 0x1a, 0xb3, 0x7c}};
inline constexpr IID kIID_WebMessageReceivedEventHandler = {
    0x57213f19, 0x00e6, 0x49fa, {0x8e, 0x07, 0x89, 0x8e, 0xa0, 0x1e, 0xcb, 0xd2}};
inline constexpr IID kIID_WebResourceRequestedEventHandler = {
    0xab00b74c, 0x15f1, 0x4646, {0x80, 0xe8, 0xe7, 0x63, 0x41, 0xd2, 0x5d, 0x71}};
inline constexpr IID kIID_ProcessFailedEventHandler = {
    0x79e0aea4, 0x990b, 0x42d9, {0xaa, 0x1d, 0x0f, 0xcc, 0x2e, 0x5b, 0xc7, 0xf1}};
inline constexpr IID kIID_NewWindowRequestedEventHandler = {
    0xd4c185fe, 0xc81c, 0x4989, {0x97, 0xaf, 0x2d, 0x3f, 0xa7, 0xab, 0x56, 0x51}};

// ---- the runtime's client library --------------------------------------------
// EmbeddedBrowserWebView.dll's own entry point, which Microsoft's loader library
// calls (open-source loaders call it the same way): (check for a running
// instance, runtime kind 0 = installed Evergreen runtime, user data folder,
// ICoreWebView2EnvironmentOptions*, completion handler).
inline constexpr const char* kCreateEnvironmentExport = "CreateWebViewEnvironmentWithOptionsInternal";
using CreateEnvironmentFn = HRESULT(STDAPICALLTYPE*)(bool, std::int32_t runtime_kind, PCWSTR user_data_folder,
                                                     IUnknown* options, Handler* completed);
inline constexpr std::int32_t kInstalledRuntime = 0;

#undef MV_WV2_SLOT
#undef MV_WV2_LENGTH

}  // namespace mv::wv2
