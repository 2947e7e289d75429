#pragma once
// Replacing a file's contents without ever leaving it half written, and
// keeping what the user had: the file's owner, group and permission bits,
// its links, and where a symbolic link points.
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
// When that name would pass the 255 bytes a file name may have, the
// target's name in it is cut short (at a character's start), never the
// ending. The first write into a directory removes the temporaries that
// killed runs of the program left there: names of exactly that form, of
// regular files owned by this user, whose process no longer runs. One of a
// running process, this one included, is never touched.
//
// A target that exists keeps its permission bits, its owner and its group,
// and one that could not be written before (no write permission) still
// cannot be. A symbolic link is followed: the file it points to is
// replaced, or created when it does not exist yet, and the link stays.
//
// Three targets are written in place instead (opened, cut to length 0 and
// written), which promises less: a write that fails on the way leaves the
// file short. They are a file with several hard links (so that every name
// sees the new contents), a file in a directory where no temporary file can
// be made (a read-only directory), and a file whose owner or group the new
// file could not be given (another user's file that this user may write).
//
// A target that exists and is no regular file (a directory, a FIFO, a
// device) is refused (EISDIR, EINVAL) and never opened in a way that waits.
//
// Nothing is flushed to the disk before the rename (no fsync): a process
// that dies keeps what the kernel already holds, and the rename is what
// makes the new contents appear at once.

#include <cstddef>
#include <string>
#include <string_view>

// True when the file now holds exactly the bytes. On false the file is as it
// was (but see the in-place cases above), no temporary file is left, and
// errno tells why.
bool ReplaceFileContents(const std::string& path, const void* data, size_t size);
inline bool ReplaceFileContents(const std::string& path, std::string_view bytes)
{
    return ReplaceFileContents(path, bytes.data(), bytes.size());
}

// The name of the temporary file for the target with this process id and
// number, as described above.
std::string TemporaryFileName(const std::string& target, long pid, unsigned number);
// True when the file name (no directory) has the form of a temporary file,
// with the process id it carries.
bool IsTemporaryFileName(const std::string& name, long& pid);
