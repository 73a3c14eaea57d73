; Offers Welinor under Explorer's "Open with" for element files (.dat) without taking
; .dat over: its own file type (ProgID) named among the extension's choices, and the
; program's own entry under Applications. The extension's default program is never
; written, so whatever opened .dat files before still does. Written in the install mode's
; part of the registry (SHCTX: the machine's for all users, else the user's).

!ifndef WELINOR_OPEN_WITH_NSH
!define WELINOR_OPEN_WITH_NSH
!include "Integration.nsh"

!define WELINOR_PROGID "Welinor.ElementFile"
!define WELINOR_CLASSES "Software\Classes"

!macro WelinorRegisterOpenWith
  WriteRegStr SHCTX "${WELINOR_CLASSES}\${WELINOR_PROGID}" "" "Element file"
  WriteRegStr SHCTX "${WELINOR_CLASSES}\${WELINOR_PROGID}\DefaultIcon" "" "$INSTDIR\Welinor.exe,0"
  WriteRegStr SHCTX "${WELINOR_CLASSES}\${WELINOR_PROGID}\shell\open\command" "" \
    '"$INSTDIR\Welinor.exe" "%1"'
  WriteRegNone SHCTX "${WELINOR_CLASSES}\.dat\OpenWithProgids" "${WELINOR_PROGID}"
  WriteRegStr SHCTX "${WELINOR_CLASSES}\Applications\Welinor.exe\shell\open\command" "" \
    '"$INSTDIR\Welinor.exe" "%1"'
  WriteRegStr SHCTX "${WELINOR_CLASSES}\Applications\Welinor.exe\SupportedTypes" ".dat" ""
  ; The name "Open with" shows; without it Windows falls back on the program's description.
  WriteRegStr SHCTX "${WELINOR_CLASSES}\Applications\Welinor.exe" "FriendlyAppName" "Welinor"
  ${NotifyShell_AssocChanged}
!macroend

; Takes away exactly what the install wrote: the extension's key keeps every other
; program's choice and its default, and goes only if nothing is left in it.
!macro WelinorUnregisterOpenWith
  DeleteRegKey SHCTX "${WELINOR_CLASSES}\${WELINOR_PROGID}"
  DeleteRegKey SHCTX "${WELINOR_CLASSES}\Applications\Welinor.exe"
  DeleteRegKey /ifempty SHCTX "${WELINOR_CLASSES}\Applications"
  DeleteRegValue SHCTX "${WELINOR_CLASSES}\.dat\OpenWithProgids" "${WELINOR_PROGID}"
  DeleteRegKey /ifempty SHCTX "${WELINOR_CLASSES}\.dat\OpenWithProgids"
  DeleteRegKey /ifempty SHCTX "${WELINOR_CLASSES}\.dat"
  ${NotifyShell_AssocChanged}
!macroend
!endif
