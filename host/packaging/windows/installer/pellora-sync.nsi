; The per-user installer: Pellora Sync into %LOCALAPPDATA%\Programs\Pellora Sync,
; no administrator rights needed. make-installers.sh builds it with makensis and
; these defines: VERSION (MAJOR.MINOR.PATCH), OUTFILE, FILES (the generated
; files.nsh: the macros InstallFiles and RemoveFiles) and ICON.
;
; Command line, beside NSIS's own /S (silent) and /D=FOLDER:
;   /P            passive: progress only, no questions, closes when done
;   /R            start Pellora Sync when the installation is done
;   /UPDATE       an update of a running copy: wait until that copy has ended
;   /ARGS ...     everything after it goes to Pellora Sync when /R starts it
; The updater passes "/P /R /UPDATE /ARGS <its own arguments>".
;
; Uninstaller: /S removes the program and keeps the user's data; the box on its
; components page (or /REMOVEUSERDATA) removes that data too.

Unicode true
Target amd64-unicode
ManifestDPIAware true
ManifestSupportedOS all
RequestExecutionLevel user
SetCompressor /SOLID lzma
!ifdef SIGN_COMMAND
  ; The uninstaller is written by the installer; it is signed as it is made.
  !uninstfinalize '${SIGN_COMMAND} "%1"' = 0
!endif

!include MUI2.nsh
!include LogicLib.nsh
!include FileFunc.nsh
!include StrFunc.nsh
${StrLoc}

!define PRODUCT "Pellora Sync"
!define PUBLISHER "Pellora"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\PelloraSync"
!define APP_EXE "pellora-sync.exe"
!define SHORTCUT "$SMPROGRAMS\${PRODUCT}.lnk"
; The Evergreen WebView2 runtime's client key: its "pv" value is the installed
; version, per machine (32-bit registry view) or per user.
!define WEBVIEW2_CLIENT "Microsoft\EdgeUpdate\Clients\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"
!define WEBVIEW2_PAGE "https://developer.microsoft.com/microsoft-edge/webview2/"

Name "${PRODUCT}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\${PRODUCT}"
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "${PRODUCT} ${VERSION}"

VIProductVersion "${VERSION}.0"
VIFileVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "${PRODUCT}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "FileDescription" "${PRODUCT} ${VERSION} setup"
VIAddVersionKey "CompanyName" "${PUBLISHER}"
VIAddVersionKey "LegalCopyright" "${PUBLISHER}"

Var Passive
Var Relaunch
Var Updating
Var AppArguments

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING

!define MUI_PAGE_CUSTOMFUNCTION_PRE SkipWhenPassive
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!define MUI_PAGE_CUSTOMFUNCTION_PRE SkipWhenPassive
!define MUI_FINISHPAGE_RUN "$INSTDIR\${APP_EXE}"
!define MUI_FINISHPAGE_RUN_TEXT "Start ${PRODUCT}"
!insertmacro MUI_PAGE_FINISH

!define MUI_COMPONENTSPAGE_TEXT_TOP "${PRODUCT} will be removed from this computer. Your settings, logs and the window's web data stay unless you tick the box below."
!insertmacro MUI_UNPAGE_COMPONENTS
!insertmacro MUI_UNPAGE_INSTFILES

!insertmacro MUI_LANGUAGE "English"

!include "${FILES}"

; Where the application keeps the user's data: its log folder, the window state
; in the configuration folder named by the application's identifier, and the web
; view's profile, which wxWidgets keeps in the local data folder of that name.
!macro RemoveUserData
  RMDir /r "$LOCALAPPDATA\PelloraSync"
  RMDir /r "$APPDATA\app.pellora.sync"
  RMDir /r "$LOCALAPPDATA\app.pellora.sync"
!macroend

; A running copy keeps its executable locked; the updater ends it right after
; starting this installer, so wait (at most 30 s) until the file can be written.
!macro WaitForApplicationEnd un
  Function ${un}WaitForApplicationEnd
    Push $0
    Push $1
    StrCpy $1 0
    ${DoWhile} $1 < 300
      ${IfNot} ${FileExists} "$INSTDIR\${APP_EXE}"
        ${Break}
      ${EndIf}
      ClearErrors
      FileOpen $0 "$INSTDIR\${APP_EXE}" a
      ${IfNot} ${Errors}
        FileClose $0
        ${Break}
      ${EndIf}
      Sleep 100
      IntOp $1 $1 + 1
    ${Loop}
    Pop $1
    Pop $0
  FunctionEnd
!macroend
!insertmacro WaitForApplicationEnd ""
!insertmacro WaitForApplicationEnd "un."

Function SkipWhenPassive
  ${If} $Passive == 1
    Abort
  ${EndIf}
FunctionEnd

; The options before "/ARGS", and the application's arguments after it.
Function .onInit
  ${GetParameters} $0
  ${StrLoc} $1 $0 "/ARGS" ">"
  ${If} $1 != ""
    IntOp $2 $1 + 6
    StrCpy $AppArguments $0 "" $2
    StrCpy $0 $0 $1
  ${EndIf}
  ClearErrors
  ${GetOptions} $0 "/P" $1
  ${IfNot} ${Errors}
    StrCpy $Passive 1
    SetAutoClose true
  ${EndIf}
  ClearErrors
  ${GetOptions} $0 "/R" $1
  ${IfNot} ${Errors}
    StrCpy $Relaunch 1
  ${EndIf}
  ClearErrors
  ${GetOptions} $0 "/UPDATE" $1
  ${IfNot} ${Errors}
    StrCpy $Updating 1
  ${EndIf}
FunctionEnd

Function CheckWebView2Runtime
  SetRegView 32
  ReadRegStr $0 HKLM "SOFTWARE\${WEBVIEW2_CLIENT}" "pv"
  SetRegView lastused
  ${If} $0 == ""
  ${OrIf} $0 == "0.0.0.0"
    ReadRegStr $0 HKCU "Software\${WEBVIEW2_CLIENT}" "pv"
  ${EndIf}
  ${If} $0 != ""
  ${AndIf} $0 != "0.0.0.0"
    DetailPrint "Microsoft Edge WebView2 Runtime $0 found"
    Return
  ${EndIf}
  DetailPrint "The Microsoft Edge WebView2 Runtime is not installed"
  ${If} $Passive == 1
  ${OrIf} $Updating == 1
    Return
  ${EndIf}
  MessageBox MB_YESNO|MB_ICONINFORMATION "${PRODUCT} shows its window with the Microsoft Edge WebView2 Runtime, which is not installed on this computer.$\n$\nOpen the runtime's download page now?" /SD IDNO IDNO done
  ExecShell "open" "${WEBVIEW2_PAGE}"
  done:
FunctionEnd

Section "${PRODUCT}"
  SectionIn RO
  SetOutPath "$INSTDIR"
  ${If} $Updating == 1
    Call WaitForApplicationEnd
  ${EndIf}
  !insertmacro InstallFiles
  WriteUninstaller "$INSTDIR\uninstall.exe"
  CreateShortcut "${SHORTCUT}" "$INSTDIR\${APP_EXE}" "" "$INSTDIR\${APP_EXE}" 0 SW_SHOWNORMAL "" "${PRODUCT}"

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\${APP_EXE},0"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  IntFmt $0 "0x%08X" $0
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $0

  ; Last, so only a complete installation says how it was made; the updater reads
  ; it beside the executable to ask for the "-nsis" release.
  FileOpen $0 "$INSTDIR\install-kind" w
  FileWrite $0 "nsis"
  FileClose $0

  Call CheckWebView2Runtime
SectionEnd

; The installer runs with the user's own rights, so what it starts does too.
Function .onInstSuccess
  ${If} $Relaunch == 1
  ${AndIf} ${FileExists} "$INSTDIR\${APP_EXE}"
    Exec '"$INSTDIR\${APP_EXE}" $AppArguments'
  ${EndIf}
FunctionEnd

Section "un.${PRODUCT}" UnProgram
  SectionIn RO
  Call un.WaitForApplicationEnd
  Delete "$INSTDIR\install-kind"
  !insertmacro RemoveFiles
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  Delete "${SHORTCUT}"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd

Section /o "un.Also remove my settings, logs and web data" UnUserData
  !insertmacro RemoveUserData
SectionEnd

Function un.onInit
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/REMOVEUSERDATA" $1
  ${IfNot} ${Errors}
    SectionSetFlags ${UnUserData} ${SF_SELECTED}
  ${EndIf}
FunctionEnd
