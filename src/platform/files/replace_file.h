// Saving into a file: new content for the file a path names, written whole or not at all.
//
// The bytes go to a temporary file beside the file that is meant, which then takes its
// place by a rename, and the folder is flushed after it: a failure or a crash at any point
// leaves the old content or the new, never part of either.
// - A symbolic link is followed to the file it names (a dangling one to the file it would
//   name), and that file gets the content; the link stays as it was.
// - An existing file keeps its permission bits and, where the process may set them, its
//   owner and group (a process that may not keeps the file under its own); a file that the
//   process could not open for writing is refused and left alone, as is anything that is
//   not a regular file. A new file gets the mode the umask allows.
// - The temporary name has a fixed length, so every legal file name can be saved. It holds
//   the target's name (cut short), a hash of that name and the saving process's id, so
//   that a save removes the temporaries of its own target left by a save that was killed,
//   once their process is gone.
// Other names of a file (hard links) keep the old content.
#pragma once

#ifndef CRVN_PLATFORM_INTERNAL
#error "this header is private to the platform libraries and their tests"
#endif

#include <cstdint>
#include <span>
#include <string>

namespace platform {

// `path` is a native path. On failure returns false with a message saying what failed
// and where (when `error` is not null) and the errno of the step that failed (when `cause`
// is not null): EISDIR for a folder in the file's place, EACCES for anything else that is
// not a regular file, ENOENT for no name.
[[nodiscard]] bool ReplaceFileContent(const std::string& path, std::span<const std::uint8_t> bytes,
                                      std::string* error, int* cause = nullptr);

}  // namespace platform
