// The engine's message box: every question and error shown to the player. Returns IDOK, IDCANCEL,
// IDYES or IDNO. Until the engine-drawn box exists it goes to the system message box.
#pragma once

int ShowGameMessageBox(const char* text, const char* caption, unsigned style);
