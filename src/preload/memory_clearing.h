#pragma once
#include <windows.h>

// Makes the system supply 1280 MiB of freshly written page-file-backed
// memory, holds it all until the last MiB is written, then releases it.
// Reports no failure: it stops quietly at the first view it cannot map or
// write, and before the system's spare commit falls below a reserve.
void ClearMemory(HWND window);

// MiB that the system can commit beyond the reserve, from its commit limit
// and total in pages; 0 when the reserve is reached.
DWORD SpareCommitMiB(SIZE_T commitLimit, SIZE_T commitTotal, SIZE_T pageSize);

// Views to write before asking again, with spareMiB above the reserve: half
// of it, at least 1 and at most 64.
DWORD ViewsBeforeNextCheck(DWORD spareMiB);
