#pragma once

// Self-tests run by flags of the application, synchronously on the message thread inside its
// start-up. Each prints its own lines on standard output.

// "--changelog-smoke": builds the changelog view (snapshot at build/changelog-view.png under the
// working folder) and opens the changelog dialog of a windowless editor; true when both were fast
// enough. Needs a display.
bool runChangelogSmoke();
