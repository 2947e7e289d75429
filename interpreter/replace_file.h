#pragma once
// Replacing a file's contents without ever leaving it half written.
//
// The bytes go to a new temporary file in the target's directory, which is
// renamed over the target only once every byte was written and the file was
// closed without error. Whatever stops the program or the write on the way
// (a kill, a full disk, a size limit) leaves the target as it was: its old
// contents, or no file when there was none. A failed write removes its
// temporary file.
//
// The temporary file is named "." + the target's name + ".tmp-<pid>-<n>":
// hidden, and ending in digits, so that no name a caller builds for a file
// of its own ("*.dat", "*.txt") can ever be one left behind by a killed run.
//
// A target that exists keeps its permission bits, and one that could not be
// written before (no write permission) still cannot be. A symbolic link is
// followed: the file it points to is replaced and the link stays. A target
// that exists and is no regular file (a device such as /dev/null, a pipe)
// is written in place, since it cannot be replaced.
//
// Nothing is flushed to the disk before the rename (no fsync): a process
// that dies keeps what the kernel already holds, and the rename is what
// makes the new contents appear at once.

#include <cstddef>
#include <string>
#include <string_view>

// True when the file now holds exactly the bytes. On false the file is as it
// was, no temporary file is left, and errno tells why.
bool ReplaceFileContents(const std::string& path, const void* data, size_t size);
inline bool ReplaceFileContents(const std::string& path, std::string_view bytes)
{
    return ReplaceFileContents(path, bytes.data(), bytes.size());
}

