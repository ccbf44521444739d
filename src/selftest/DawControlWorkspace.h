#pragma once

#include <juce_core/juce_core.h>

// The shell scripts of the DAW-control self-test's workspace-tool rows, in the shell that
// agent_command runs on this platform (bash here, PowerShell on Windows): each row keeps its
// intent and the texts its check looks for.
struct DawWorkspaceCommands
{
    juce::String writesFile;      // writes "agent executed" to command-output.txt, prints COMMAND_OK
    juce::String writesJapanese;  // writes 日本語OK to 日本語.txt, prints 日本語OK
    juce::String fails;           // prints "failure evidence", exits with 7
    juce::String sleeps;          // sleeps 30 s in a grandchild and waits for it
    // Writes ASYNC_OK to the file (a full path, quoted by the shell's rules) and prints ASYNC_OK.
    juce::String (*writesAsyncEvidence) (const juce::File& file);
};

const DawWorkspaceCommands& dawWorkspaceCommands();

// The file, below the workspace, where the sleeping command notes its process group id.
inline constexpr const char* dawCommandGroupFile = "command-group.txt";
