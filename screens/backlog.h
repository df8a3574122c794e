// The backlog: the ring of past messages and choices.
#pragma once

// Empties the store and sets its control block to the defaults.
void ResetBacklog();
