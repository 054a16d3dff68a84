; The Windows installer of Korvane POS, built with makensis.
;
;   makensis -DPROGRAM_FILE=path\korvane-pos.exe -DICON_FILE=... -DVERSION=2.5.3 -DOUT_FILE=... installer.nsi
;
; Per-user install, no administrator rights. Command line:
;   /P          passive: no questions, progress only, closes by itself
;   /S          silent (NSIS's own)
;   /UPDATE     an update over an installed copy: shortcuts stay as they are
;   /R          start the program again when done
;   /ARGS ...   everything after /ARGS is handed to the program started by /R
; The updater starts it as "/P /UPDATE /R /ARGS" followed by the program's
; own arguments.

; The program is 64-bit only, and so is its installer.
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel user

!ifndef PROGRAM_FILE
  !error "PROGRAM_FILE: the korvane-pos.exe to install"
!endif
!ifndef OUT_FILE
  !define OUT_FILE "korvane-pos-setup.exe"
!endif
!ifndef VERSION
  !define VERSION "0.0.0"
!endif
!define PRODUCT "Korvane POS"
!define PROGRAM "korvane-pos.exe"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\com.korvane.pos"

Name "${PRODUCT}"
OutFile "${OUT_FILE}"
InstallDir "$LOCALAPPDATA\Programs\${PRODUCT}"
!ifdef ICON_FILE
  Icon "${ICON_FILE}"
  UninstallIcon "${ICON_FILE}"
!endif
ShowInstDetails nevershow
AutoCloseWindow true

!include "FileFunc.nsh"
!include "LogicLib.nsh"
!include "StrFunc.nsh"
${StrStr}

Var Passive
Var Update
Var Restart
Var ProgramArguments

Page directory SkipWhenPassive
Page instfiles

Function .onInit
  ${GetParameters} $0
  ; Only the text before /ARGS holds our own switches; the rest is the program's.
  ${StrStr} $1 $0 "/ARGS"
  StrCpy $ProgramArguments ""
  StrCpy $2 $0
  ${If} $1 != ""
    StrLen $3 $0
    StrLen $4 $1
    IntOp $3 $3 - $4
    StrCpy $2 $0 $3
    StrCpy $ProgramArguments $1 "" 5
    ; drop the one space after /ARGS
    StrCpy $5 $ProgramArguments 1
    ${If} $5 == " "
      StrCpy $ProgramArguments $ProgramArguments "" 1
    ${EndIf}
  ${EndIf}
  ClearErrors
  ${GetOptions} "$2 " "/P" $3
  ${IfNot} ${Errors}
    StrCpy $Passive 1
  ${EndIf}
  ClearErrors
  ${GetOptions} "$2 " "/UPDATE" $3
  ${IfNot} ${Errors}
    StrCpy $Update 1
  ${EndIf}
  ClearErrors
  ${GetOptions} "$2 " "/R" $3
  ${IfNot} ${Errors}
    StrCpy $Restart 1
  ${EndIf}
  ; An update goes where the running copy is installed.
  ReadRegStr $3 HKCU "${UNINSTALL_KEY}" "InstallLocation"
  ${If} $3 != ""
    StrCpy $INSTDIR $3
  ${EndIf}
FunctionEnd

Function SkipWhenPassive
  ${If} $Passive == 1
    Abort
  ${EndIf}
FunctionEnd

Section "Install"
  SetOutPath "$INSTDIR"
  ; The program that started an update may still be ending: wait for its file.
  StrCpy $R0 0
  retry:
    ClearErrors
    File "/oname=${PROGRAM}" "${PROGRAM_FILE}"
    ${If} ${Errors}
      IntOp $R0 $R0 + 1
      ${If} $R0 < 60
        Sleep 500
        Goto retry
      ${EndIf}
      Abort "${PROGRAM} could not be replaced in $INSTDIR"
    ${EndIf}

  WriteUninstaller "$INSTDIR\uninstall.exe"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "Korvane"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\${PROGRAM}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1

  ${If} $Update != 1
    CreateShortCut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\${PROGRAM}"
    CreateShortCut "$DESKTOP\${PRODUCT}.lnk" "$INSTDIR\${PROGRAM}"
  ${EndIf}

  ${If} $Restart == 1
    SetOutPath "$INSTDIR"
    Exec '"$INSTDIR\${PROGRAM}" $ProgramArguments'
  ${EndIf}
SectionEnd

Section "Uninstall"
  Delete "$INSTDIR\${PROGRAM}"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  Delete "$SMPROGRAMS\${PRODUCT}.lnk"
  Delete "$DESKTOP\${PRODUCT}.lnk"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd
