; The per-user Windows installer of MV Cuentra. Built by scripts/package --windows:
;   makensis -DVERSION=X.Y.Z -DBUNDLE=<folder> -DAPP_EXE=<name.exe> -DICON=<file.ico>
;            -DOUTFILE=<setup.exe> [-DCODESIGN="<command that signs a file in place>"]
;            [-DTEMPLATES_NSH=<file>] installer.nsi
; TEMPLATES_NSH deletes the bundle's templates (hub\configs\<rubro>.yaml) by name.
; BUNDLE holds the installed layout: the program(s), python\, hub\, dashboard\
; and cloudflared.exe side by side.
;
; No administrator rights: it installs into the user's own programs folder
; (%LOCALAPPDATA%\Programs\MV Cuentra) and registers itself in the user's part of
; the registry only.
;
; A double-clicked installation ends on a page whose "Iniciar MV Cuentra" is
; ticked: the app then starts as the user who ran the installer (this program
; is never elevated), and its first start registers the start at logon.
;
; Phones on the store's Wi-Fi reach the panel, which the bundled python.exe
; serves: an inbound rule lets it in on private networks. Only an
; administrator can add one, so a double-clicked installation asks Windows for
; that one step (netsh, elevated); refused, the installation goes on and the
; app's phone screen says what to do. Without a window (/S, /PASSIVE) nothing
; is asked: the rule is added only when the installer already runs elevated.
;
; Switches:
;   /S          silent: nothing is shown, nothing is asked
;   /PASSIVE    progress only, nothing is asked, the window closes at the end
;   /UPDATE     started by the app for an update: the app is started again at
;               the end (also after a failure, so the old version keeps running)
;   /WAITPID=N  wait (up to 30 s) for process N, the app that started this
;               installer, to end before any file is replaced
;   /D=folder   another installation folder (NSIS's own; must be last)
Unicode true
Target amd64-unicode
ManifestDPIAware true
RequestExecutionLevel user
SetCompressor /SOLID lzma

!include "FileFunc.nsh"
!include "LogicLib.nsh"
!include "MUI2.nsh"
!include "StrFunc.nsh"
${StrStr}
${UnStrStr}

!define PRODUCT "MV Cuentra"
!define APP_ID "com.mvdevs.morvask"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${APP_ID}"
!define RUN_KEY "Software\Microsoft\Windows\CurrentVersion\Run"
!define APPROVED_KEY "Software\Microsoft\Windows\CurrentVersion\Explorer\StartupApproved\Run"
!define FIREWALL_RULE "MV Cuentra (panel)"

Name "${PRODUCT}"
Caption "Instalar ${PRODUCT} ${VERSION}"
UninstallCaption "Desinstalar ${PRODUCT}"
OutFile "${OUTFILE}"
!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
InstallDir "$LOCALAPPDATA\Programs\${PRODUCT}"
BrandingText "${PRODUCT} ${VERSION}"
ShowInstDetails nevershow
ShowUninstDetails nevershow

VIProductVersion "${VERSION_QUAD}"
VIAddVersionKey /LANG=0 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=0 "FileDescription" "Instalador de ${PRODUCT}"
VIAddVersionKey /LANG=0 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "LegalCopyright" "MV Devs"

Var Passive
Var Update
Var WaitPid

!ifdef CODESIGN
  ; The uninstaller is written into the installer: signed before it goes in.
  !uninstfinalize '${CODESIGN} "%1"' = 0
!endif

!define MUI_PAGE_CUSTOMFUNCTION_PRE SkipWhenPassive
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!define MUI_PAGE_CUSTOMFUNCTION_PRE SkipWhenPassive
!define MUI_FINISHPAGE_RUN
!define MUI_FINISHPAGE_RUN_TEXT "Iniciar ${PRODUCT}"
!define MUI_FINISHPAGE_RUN_FUNCTION StartApp
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "Spanish"

Function .onInit
  SetShellVarContext current
  ${GetParameters} $R0
  StrCpy $Passive 0
  StrCpy $Update 0
  StrCpy $WaitPid ""
  ClearErrors
  ${GetOptions} $R0 "/PASSIVE" $R1
  ${IfNot} ${Errors}
    StrCpy $Passive 1
    SetAutoClose true
  ${EndIf}
  ClearErrors
  ${GetOptions} $R0 "/UPDATE" $R1
  ${IfNot} ${Errors}
    StrCpy $Update 1
  ${EndIf}
  ClearErrors
  ${GetOptions} $R0 "/WAITPID=" $R1
  ${IfNot} ${Errors}
    StrCpy $WaitPid $R1
  ${EndIf}
FunctionEnd

Function SkipWhenPassive
  ${If} $Passive == 1
    Abort
  ${EndIf}
FunctionEnd

; From the finish page, as the user who ran the installer: its first start
; registers the start at logon.
Function StartApp
  SetOutPath "$INSTDIR"
  Exec '"$INSTDIR\${APP_EXE}"'
FunctionEnd

; The inbound rule for the bundled interpreter, unless this folder's is there
; already (an installation over an earlier one). Reading the rules needs no
; rights; adding one does. netsh writes in the console's code page.
Function AllowPanelThroughFirewall
  StrCpy $R2 "$INSTDIR\python\python.exe"
  nsExec::ExecToStack /OEM '"$SYSDIR\netsh.exe" advfirewall firewall show rule name="${FIREWALL_RULE}" verbose'
  Pop $0
  Pop $1
  ${If} $0 == 0
    ${StrStr} $2 $1 $R2
    ${If} $2 != ""
      Return
    ${EndIf}
  ${EndIf}
  StrCpy $R3 'advfirewall firewall add rule name="${FIREWALL_RULE}" dir=in action=allow program="$R2" profile=private'
  ${If} ${Silent}
  ${OrIf} $Passive == 1
    ; Works only when this installer already runs as an administrator.
    nsExec::Exec '"$SYSDIR\netsh.exe" $R3'
    Pop $0
  ${Else}
    ; One elevation prompt for the one step that needs it; a refusal (or no
    ; administrator at hand) leaves the rest of the installation as it is.
    ClearErrors
    ExecShellWait "runas" "$SYSDIR\netsh.exe" $R3 SW_HIDE
    ClearErrors
  ${EndIf}
FunctionEnd

; The app that started an update ends by itself; a copy still open (a manual
; installation over a running one) is closed. Only this user's copies can be.
!macro CloseRunningApp
  ${If} $WaitPid != ""
    ; SYNCHRONIZE: wait for the process named on the command line to end.
    System::Call 'kernel32::OpenProcess(i 0x00100000, i 0, i $WaitPid) p.r1'
    ${If} $1 P<> 0
      System::Call 'kernel32::WaitForSingleObject(p r1, i 30000) i.r2'
      System::Call 'kernel32::CloseHandle(p r1)'
    ${EndIf}
  ${EndIf}
  ; Ended by force, and waited for (up to 10 s): a program still on its way
  ; out keeps its file, which then could be neither replaced nor removed.
  ; taskkill answers 0 while it still finds one to end.
  StrCpy $R8 0
  ${Do}
    nsExec::Exec '"$SYSDIR\taskkill.exe" /F /IM mv-cuentra.exe'
    Pop $0
    nsExec::Exec '"$SYSDIR\taskkill.exe" /F /IM mv-cuentra-window.exe'
    Pop $1
    ${If} $0 != 0
    ${AndIf} $1 != 0
      ${Break}
    ${EndIf}
    IntOp $R8 $R8 + 1
    ${If} $R8 >= 40
      ${Break}
    ${EndIf}
    Sleep 250
  ${Loop}
  Sleep 200
!macroend

; Versions that kept the business-type templates in hub\configs\rubros had the
; zones of a camera whose id is a template's name (a camera named "Gimnasio")
; at hub\configs\<name>.yaml, where this version's template goes: they move to
; hub\configs\zonas, where the app reads them. The names are this bundle's
; templates, unpacked aside first.
!macro KeepZonesOfTemplateNames
  ${If} ${FileExists} "$INSTDIR\hub\configs\rubros\*.*"
    InitPluginsDir
    SetOutPath "$PLUGINSDIR\plantillas"
    File "${BUNDLE}\hub\configs\*.yaml"
    FindFirst $0 $1 "$PLUGINSDIR\plantillas\*.yaml"
    ${DoWhile} $1 != ""
      ${If} ${FileExists} "$INSTDIR\hub\configs\$1"
      ${AndIfNot} ${FileExists} "$INSTDIR\hub\configs\zonas\$1"
        CreateDirectory "$INSTDIR\hub\configs\zonas"
        Rename "$INSTDIR\hub\configs\$1" "$INSTDIR\hub\configs\zonas\$1"
      ${EndIf}
      FindNext $0 $1
    ${Loop}
    FindClose $0
  ${EndIf}
!macroend

; What an earlier version installed and this one replaces whole. The user's
; zone files (hub\configs\*.yaml, hub\configs\zonas) stay; the templates
; (hub\configs\<rubro>.yaml, earlier hub\configs\rubros) come with each version.
!macro RemoveProgramFiles
  Delete "$INSTDIR\mv-cuentra.exe"
  Delete "$INSTDIR\mv-cuentra-window.exe"
  Delete "$INSTDIR\cloudflared.exe"
  Delete "$INSTDIR\VERSION"
  Delete "$INSTDIR\*.dll"
  RMDir /r "$INSTDIR\python"
  RMDir /r "$INSTDIR\dashboard"
  RMDir /r "$INSTDIR\hub\configs\rubros"
  FindFirst $0 $1 "$INSTDIR\hub\*"
  ${DoWhile} $1 != ""
    ${If} $1 != "."
    ${AndIf} $1 != ".."
    ${AndIf} $1 != "configs"
      RMDir /r "$INSTDIR\hub\$1"
      Delete "$INSTDIR\hub\$1"
    ${EndIf}
    FindNext $0 $1
  ${Loop}
  FindClose $0
!macroend

Section "Programa"
  SetShellVarContext current
  !insertmacro CloseRunningApp
  !insertmacro KeepZonesOfTemplateNames
  !insertmacro RemoveProgramFiles
  SetOutPath "$INSTDIR"
  SetOverwrite on
  File /r "${BUNDLE}\*"
  WriteUninstaller "$INSTDIR\desinstalar.exe"

  CreateShortCut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\${APP_EXE}" "" "$INSTDIR\${APP_EXE}" 0

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "MV Devs"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\${APP_EXE},0"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\desinstalar.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\desinstalar.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  IntFmt $0 "0x%08X" $0
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" "$0"

  Call AllowPanelThroughFirewall

  ${If} $Update == 1
    Exec '"$INSTDIR\${APP_EXE}"'
  ${EndIf}
SectionEnd

Function .onInstFailed
  ; An update that could not finish: whatever is there starts again.
  ${If} $Update == 1
  ${AndIf} ${FileExists} "$INSTDIR\${APP_EXE}"
    Exec '"$INSTDIR\${APP_EXE}"'
  ${EndIf}
FunctionEnd

Function un.onInit
  SetShellVarContext current
FunctionEnd

; This folder's rule goes with the program (one elevation prompt, only when
; there is one); another installation's stays.
Function un.RemoveFirewallRule
  StrCpy $R2 "$INSTDIR\python\python.exe"
  nsExec::ExecToStack /OEM '"$SYSDIR\netsh.exe" advfirewall firewall show rule name="${FIREWALL_RULE}" verbose'
  Pop $0
  Pop $1
  ${If} $0 != 0
    Return
  ${EndIf}
  ${UnStrStr} $2 $1 $R2
  ${If} $2 == ""
    Return
  ${EndIf}
  StrCpy $R3 'advfirewall firewall delete rule name="${FIREWALL_RULE}" program="$R2"'
  ${If} ${Silent}
    nsExec::Exec '"$SYSDIR\netsh.exe" $R3'
    Pop $0
  ${Else}
    ClearErrors
    ExecShellWait "runas" "$SYSDIR\netsh.exe" $R3 SW_HIDE
    ClearErrors
  ${EndIf}
FunctionEnd

; The program, its shortcut and its registry entries go; the user's data
; (%APPDATA%\com.mvdevs.morvask: configuration, panel data, counts), the
; credentials in the Credential Manager and the zone files stay.
Section "Uninstall"
  SetShellVarContext current
  StrCpy $WaitPid ""
  !insertmacro CloseRunningApp
  Call un.RemoveFirewallRule
  !insertmacro RemoveProgramFiles
  Delete "$SMPROGRAMS\${PRODUCT}.lnk"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
  DeleteRegValue HKCU "${RUN_KEY}" "${APP_ID}"
  DeleteRegValue HKCU "${APPROVED_KEY}" "${APP_ID}"
  Delete "$INSTDIR\desinstalar.exe"
  !ifdef TEMPLATES_NSH
    !include "${TEMPLATES_NSH}"
  !endif
  ; Left only where zone files remain.
  RMDir "$INSTDIR\hub\configs"
  RMDir "$INSTDIR\hub"
  RMDir "$INSTDIR"
SectionEnd
