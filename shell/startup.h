// The process: start-up, the main loop and shutdown.
#pragma once

// The entry function; returns the exit code.
int WinMain();
