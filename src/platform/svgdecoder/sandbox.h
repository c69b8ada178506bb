// The decoder's sandbox, put in place once it has loaded all it needs and before it reads
// a document. Where the kernel has Landlock, nothing may be opened but for reading below
// the font folders, fontconfig's configuration and caches and the system's libraries
// (image loaders, character set modules), and no TCP port bound or
// connected, nor a signal sent or an abstract socket reached outside the decoder; where it
// has seccomp, no socket may be made, no program run, no process made but threads, no
// other process traced. Either holds alone where the kernel has only one; where it has
// neither, the decoder still gets only the document's bytes, a clean environment and its
// memory limit, and the library its deadline.
#pragma once

namespace platform::svgdecoder {

// Puts in place what the kernel has of the above; the process can then not leave it.
void EnterSandbox();

// Enters the sandbox, then tries what it must refuse (open a file outside the fonts, make
// a socket, run a program, make a process) and what it must allow (read fontconfig's
// configuration), printing a line for each on standard output. 0 when all held.
int ProbeSandbox();

}  // namespace platform::svgdecoder
