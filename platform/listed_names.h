// The names a directory held when it was last listed, kept as a filter of
// fixed size (a Bloom filter): a temporary name that the directory surely
// did not hold needs no look for a file left behind under it, which on a
// large directory costs as much as making the file. A name the filter
// cannot rule out is looked for; so is every name once a directory of some
// hundred thousand entries has filled the filter. A file that another
// program puts under such a name after the listing is left alone.
#pragma once

namespace platform {

// A listing of `directory` ("" is the current one) begins: the names of the
// one before are forgotten.
void start_listing(const char* directory);
void note_listed(const char* name);
// The listing ended; `whole` when every entry was read.
void finish_listing(bool whole);

// True when `path` names an entry of the directory listed last, whose whole
// listing surely did not hold that name.
bool surely_absent(const char* path);

}  // namespace platform
