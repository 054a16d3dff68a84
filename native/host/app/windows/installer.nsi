; The Windows installer of Korvane POS, built with makensis.
;
;   makensis -DPROGRAM_FILE=path\korvane-pos.exe -DICON_FILE=... -DVERSION=2.5.3 -DOUT_FILE=... installer.nsi
;
; Per-user install, no administrator rights. Command line:
;   /P          passive: no questions, progress only, closes by itself (also
;               when a running copy keeps it from installing: exit code 2)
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
; The class of the program's windows: closing them ends the program.
!define WINDOW_CLASS "KorvanePosWindow"
!define RUNNING_TEXT "${PRODUCT} is still running. Close it and try again."
; The program file could not be written although no copy of the program runs (a
; virus scanner that is reading the file holds it like this).
!define NOT_WRITTEN_TEXT "${PROGRAM} could not be written to $INSTDIR, so ${PRODUCT} was not installed. Another program may be using the file: try again later."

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
!include "WinMessages.nsh"
!include "LogicLib.nsh"
!include "StrFunc.nsh"
${StrStr}

Var Passive
Var Update
Var Restart
Var ProgramArguments

Page directory SkipWhenPassive
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

; Waits until no running copy holds the program file, as an updating copy
; does while it ends: the file can then be opened for writing. After five
; seconds the program's windows are asked to close, as the user would close
; them; the request is posted, so a window that does not answer holds up
; nothing. The whole wait ends after WAIT_LIMIT_MS, measured on the clock
; around every step. Sets the error flag when the file is still held then.
!define WAIT_LIMIT_MS 20000
!define CLOSE_AFTER_MS 5000
!macro WAIT_FOR_PROGRAM_FILE un
Function ${un}WaitForProgramFile
  Push $0
  Push $1
  Push $2
  Push $3
  ; $1: the start on the clock; $2: whether the windows were asked to close
  ; (while asking, how many were);
  ; $3: the time waited so far.
  System::Call "kernel32::GetTickCount() i .r1"
  StrCpy $2 0
  check:
    ClearErrors
    IfFileExists "$INSTDIR\${PROGRAM}" 0 free
    FileOpen $0 "$INSTDIR\${PROGRAM}" a
    IfErrors held
    FileClose $0
    Goto free
  held:
    System::Call "kernel32::GetTickCount() i .r3"
    IntOp $3 $3 - $1
    ${If} $3 >= ${WAIT_LIMIT_MS}
      Goto gave_up
    ${EndIf}
    ${If} $2 = 0
    ${AndIf} $3 >= ${CLOSE_AFTER_MS}
      ; Not a copy that is ending by itself: each of the program's windows
      ; (a bounded number of them) is asked once.
      StrCpy $2 0
      FindWindow $0 "${WINDOW_CLASS}"
      close_next:
        ${If} $0 <> 0
        ${AndIf} $2 < 10
          System::Call "user32::PostMessageW(p r0, i ${WM_CLOSE}, p 0, p 0)"
          IntOp $2 $2 + 1
          FindWindow $0 "${WINDOW_CLASS}" "" 0 $0
          Goto close_next
        ${EndIf}
      StrCpy $2 1
    ${EndIf}
    Sleep 250
    Goto check
  gave_up:
    Pop $3
    Pop $2
    Pop $1
    Pop $0
    SetErrors
    Return
  free:
    Pop $3
    Pop $2
    Pop $1
    Pop $0
    ClearErrors
FunctionEnd
!macroend
!insertmacro WAIT_FOR_PROGRAM_FILE ""
!insertmacro WAIT_FOR_PROGRAM_FILE "un."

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

; Starts the installed program with the arguments after /ARGS (for /R).
Function StartProgram
  SetOutPath "$INSTDIR"
  Exec '"$INSTDIR\${PROGRAM}" $ProgramArguments'
FunctionEnd

; The program file could not be replaced (the text on the stack says why):
; the installer ends at once with 2 rather than showing a page: by hand after
; saying why; passive and silent without a word (nobody is there to answer a
; box in an update), and with /R the installed program is started again, so
; that an unattended till does not stay closed.
Function GiveUp
  Exch $0
  ${IfNot} ${Silent}
  ${AndIf} $Passive != 1
    MessageBox MB_OK|MB_ICONSTOP "$0"
  ${EndIf}
  ${If} $Restart == 1
    Call StartProgram
  ${EndIf}
  SetErrorLevel 2
  Quit
FunctionEnd

Section "Install"
  SetOutPath "$INSTDIR"
  ; The program that started an update may still be ending: wait for its
  ; file. "try" sets the error flag where a held file would otherwise bring
  ; up Abort/Retry/Ignore, which only silent mode answers by itself.
  Call WaitForProgramFile
  ${If} ${Errors}
    Push "${RUNNING_TEXT}"
    Call GiveUp
  ${EndIf}
  SetOverwrite try
  ClearErrors
  File "/oname=${PROGRAM}" "${PROGRAM_FILE}"
  ${If} ${Errors}
    ; The running copy has ended, yet the file cannot be written: the same end
    ; as a copy that keeps running.
    Push "${NOT_WRITTEN_TEXT}"
    Call GiveUp
  ${EndIf}
  SetOverwrite on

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
    Call StartProgram
  ${EndIf}
SectionEnd

Section "Uninstall"
  ; Nothing is removed while the program runs: it is asked to close, and
  ; when it does not, the uninstaller ends with the reason.
  Call un.WaitForProgramFile
  ${If} ${Errors}
    ; As the installer: ends with 2 and no finished page.
    MessageBox MB_OK|MB_ICONSTOP "${RUNNING_TEXT}" /SD IDOK
    SetErrorLevel 2
    Quit
  ${EndIf}
  Delete "$INSTDIR\${PROGRAM}"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  Delete "$SMPROGRAMS\${PRODUCT}.lnk"
  Delete "$DESKTOP\${PRODUCT}.lnk"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd
