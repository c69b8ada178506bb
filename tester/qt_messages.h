// What the window toolkit prints on standard error, made plain for a user of the program:
// - While the application object is made, the toolkit's messages are held back. When it
//   cannot start (no display to open, or no such platform), one line says so and how to run
//   without a display, and the program exits with status 1 instead of aborting. When it
//   starts, the held messages are printed as they were.
// - When the toolkit cannot paint on the display (an 8-bit X11 display), one line says so,
//   and the warnings it would print for every paint are left out.
// Messages from other threads are not expected; the handler keeps no lock.
#pragma once

namespace tester {

// Call before the application object is made.
void HoldToolkitMessagesWhileStarting();
// Call once the application object is made, with the bits per pixel of its screen.
void ToolkitStarted(int displayBitsPerPixel);

}  // namespace tester
