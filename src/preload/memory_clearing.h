#pragma once
#include <windows.h>
#include <psapi.h>

// Makes the system supply 1280 MiB of freshly written page-file-backed
// memory, holds it all until the last MiB is written, then releases it.
// Reports no failure: it stops quietly at the first view it cannot map or
// write, and before what the system can still supply falls below a reserve.
void ClearMemory(HWND window);

// MiB that the system can still supply beyond the reserve, from its figures
// in pages: what it can still commit, and with physicalOnly no more than the
// physical memory available; 0 when the reserve is reached.
DWORD SpareMiB(const PERFORMANCE_INFORMATION &info, bool physicalOnly);

// Views to write before asking again, with spareMiB above the reserve: half
// of it, at least 1 and at most 64.
DWORD ViewsBeforeNextCheck(DWORD spareMiB);
