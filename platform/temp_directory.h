// A place for a DOS program's temporary files on this host. DOS programs
// look in TMP and TEMP (the kit's swap file among them) and otherwise write
// into their current directory, here the board's; a Linux host rarely sets
// either, but has its own place for such files.
#pragma once

#include <string>
#include <vector>

#include "platform/host/bridges.h"

// When the environment sets neither TMP nor TEMP: TEMP naming the host's
// temporary directory, as it is when drive C: is the host's root, else
// through the drive that reaches it with the longest root. Nothing when no
// drive reaches it.
void OfferHostTempDirectory(std::vector<std::string>& environment, const host::DriveMap& drives,
                            const std::string& hostTempDir);

// The host's place for temporary files: TMPDIR when set, else /tmp.
std::string HostTempDirectory(const std::vector<std::string>& environment);
