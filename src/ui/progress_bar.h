#pragma once
#include <windows.h>

// Four drawings a second still read as steady progress, and cost the
// memory step about 1 % where 25 a second cost it 10 to 15 %.
const DWORD BAR_REPAINT_MS = 250;

// Makes the bar draw a new position at most every BAR_REPAINT_MS while
// positions come fast. Its PBM_GETPOS and PBM_GETRANGE still answer the last
// values set at once. Called once, when the bar is created.
void ThrottleBarPainting(HWND bar);

// Draws the bar as it stands now, leaving nothing to paint.
void PaintBarNow(HWND bar);
