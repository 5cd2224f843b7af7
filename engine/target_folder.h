// The folder choice of the target-folder resolution: the prompt, the shell's
// folder browser with its pre-selection callback, and the release of the
// item lists it returns. ResolveTargetFolder itself is an InstallJob
// operation (install_job.h).
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/step_result.h"
#include "kit/cstring.h"
#include "platform/services.h"

// Lets the user pick a folder, pre-selecting the drive root of `folder`.
// On kGoOn `folder` holds the chosen folder with a trailing backslash;
// kStop when the user gave up (`folder` then keeps its text).
StepResult AskForTargetFolder(CString& folder);

// Shows the browser once. 1: a folder was chosen and copied into
// `destination` (shorter than `capacity`); 2: nothing usable was chosen
// (cancelled, an item with no file-system path, or a path that does not fit).
int ShowFolderBrowser(platform::Window owner, const char* preselection, char* destination,
                      size_t capacity);

// The browser's callback: once the browser is up, selects the path passed
// as `data`. Always returns 0.
int FolderBrowserCallback(platform::Window browser, unsigned message, intptr_t param,
                          intptr_t data);

// Gives an item list from the browser back to the shell's allocator.
void FreeItemIdList(platform::ItemList items);
