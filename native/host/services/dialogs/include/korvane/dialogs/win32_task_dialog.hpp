#pragma once

// Windows only: the call that puts a task dialog up, replaceable so that a
// test can see what the dialogs do where it fails (a process without common
// controls 6).

#include <windows.h>
#include <commctrl.h>

namespace korvane::dialogs {

using TaskDialogCall = HRESULT(WINAPI*)(TASKDIALOGCONFIG const*, int*, int*, BOOL*);

// Every task dialog shown from now on goes through `call`; nullptr restores
// TaskDialogIndirect. Returns the call in use before.
TaskDialogCall use_task_dialog_call(TaskDialogCall call);

}
