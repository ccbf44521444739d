#pragma once

// The Node.js client script of the Codex route: reads the request file named by its first
// argument, runs Codex and prints one JSON object per line.
const char* codexClientScriptText();
