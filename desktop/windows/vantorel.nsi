; The Windows installer of Vantorel, made on Linux with NSIS (makensis). Defines given by the build
; (cmake --build <build> --target windows-packages): VERSION, SOURCE (the deploy folder), OUTFILE.
; It installs the deploy folder into Program Files with a Start-menu entry and an entry in Programs
; and Features. The uninstaller removes what was installed and leaves the user's journal and lists
; (the keys under control, the blocked programs, the chosen language) unless the user asks for them
; to go too.
; A 64-bit installer, as the program is: it runs where the program runs, and also under a 64-bit
; Wine without 32-bit support.
Target amd64-unicode
!include "MUI2.nsh"
!include "x64.nsh"

Name "Vantorel ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\Vantorel"
InstallDirRegKey HKLM "Software\Vantorel" "InstallDir"
RequestExecutionLevel admin
SetCompressor /SOLID lzma
BrandingText "Vantorel ${VERSION}"

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Vantorel"
; The event source under which the program writes its reports to the Windows event log.
!define EVENT_SOURCE_KEY "SYSTEM\CurrentControlSet\Services\EventLog\Application\Vantorel"
!define MUI_ICON "${SOURCE}/icon1.ico"
!define MUI_UNICON "${SOURCE}/icon1.ico"
!define /file ESTIMATED_KB "${SOURCE}/../estimated-size.txt"
!define MUI_FINISHPAGE_RUN "$INSTDIR\vantorel.exe"
!define MUI_COMPONENTSPAGE_NODESC

!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_COMPONENTS
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

VIProductVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "Vantorel"
VIAddVersionKey "FileDescription" "Vantorel ${VERSION} setup"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "CompanyName" "Vantorel"
VIAddVersionKey "LegalCopyright" "Vantorel maintainers"

Function .onInit
  ${IfNot} ${RunningX64}
    MessageBox MB_ICONSTOP "Vantorel needs 64-bit Windows."
    Abort
  ${EndIf}
  SetRegView 64
FunctionEnd

Function un.onInit
  SetRegView 64
FunctionEnd

Section "Vantorel" SecProgram
  SectionIn RO
  SetOutPath "$INSTDIR"
  ; The files the program changes are the user's from the first run on: a new install over an old
  ; one keeps them.
  SetOverwrite ifnewer
  !include "${SOURCE}/../install-files.nsh"
  SetOverwrite on
  WriteUninstaller "$INSTDIR\uninstall.exe"
  ; In every user's Start menu, as the program in Program Files is every user's. Only around the
  ; shortcut: elsewhere $APPDATA and the like must stay the installing user's own.
  SetShellVarContext all
  CreateShortcut "$SMPROGRAMS\Vantorel.lnk" "$INSTDIR\vantorel.exe"
  SetShellVarContext current
  WriteRegStr HKLM "Software\Vantorel" "InstallDir" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "Vantorel"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "Vantorel"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$\"$INSTDIR\vantorel.exe$\""
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" "$\"$INSTDIR\uninstall.exe$\""
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" "$\"$INSTDIR\uninstall.exe$\" /S"
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" ${ESTIMATED_KB}
  ; Error, warning and information events; the fields are the events' insertion strings.
  WriteRegExpandStr HKLM "${EVENT_SOURCE_KEY}" "EventMessageFile" "$INSTDIR\vantorel.exe"
  WriteRegDWORD HKLM "${EVENT_SOURCE_KEY}" "TypesSupported" 7
SectionEnd

Section "un.Vantorel" UnSecProgram
  SectionIn RO
  !include "${SOURCE}/../uninstall-files.nsh"
  Delete "$INSTDIR\uninstall.exe"
  SetShellVarContext all
  Delete "$SMPROGRAMS\Vantorel.lnk"
  SetShellVarContext current
  ; The installing user's own entry, where an earlier version put it.
  Delete "$SMPROGRAMS\Vantorel.lnk"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
  DeleteRegKey HKLM "Software\Vantorel"
  DeleteRegKey HKLM "${EVENT_SOURCE_KEY}"
SectionEnd

; Unchecked unless the user checks it: the journal and the lists, in the program folder and in the
; user's own folder (where a user without the right to write Program Files keeps them).
Section /o "un.My journal and lists" UnSecUserData
  Delete "$INSTDIR\vantlog.log"
  Delete "$INSTDIR\vantevents.jsonl"
  Delete "$INSTDIR\vantevents.1.jsonl"
  Delete "$INSTDIR\adk.vkl"
  Delete "$INSTDIR\blocked.rec"
  Delete "$INSTDIR\main.lng"
  RMDir /r "$APPDATA\vantorel"
  RMDir /r "$LOCALAPPDATA\vantorel"
SectionEnd

Section "-un.folder"
  ; Gone only when nothing of the user's is left in it.
  RMDir "$INSTDIR"
SectionEnd
