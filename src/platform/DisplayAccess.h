#pragma once

// Whether a window can be opened at all: DISPLAY names an X server that accepts a connection.
// The toolkit itself would crash in the first window's constructor without one. Message thread,
// before any window exists; opens and closes a connection of its own.
bool isWindowDisplayAvailable();
