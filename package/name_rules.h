// The rules for the names that a package stores, and the bounded joining of paths.
//
// A stored name carries its own leading backslash and is appended to the staging directory's
// path unchanged, so a name could reach outside that directory through a ".." component, or
// stand for a different place altogether without its leading backslash. Such names are passed
// over. Every path is built in a 260-byte buffer and refused, never cut, when it does not fit.
#pragma once

namespace zorva {

// True when the stored name begins with a backslash and no component of it (between
// backslashes or slashes) is "..". Checked on the name as stored, before any conversion.
bool IsSafeEntryName(const char* name);

// Joins `root` and a stored name with "%s%s" into the 260-byte buffer `out`; on a host whose
// separator is '/', the name's backslashes become '/'. False when the path would need more than
// 259 bytes; `out` then holds an empty string.
bool JoinEntryPath(char* out, const char* root, const char* name);

// Joins a directory and an entry's name with the platform's separator ("%s\%s") into the
// 260-byte buffer `out`. False, and `out` empty, when the path would need more than 259 bytes.
bool JoinPath(char* out, const char* directory, const char* name);

}  // namespace zorva
