// Writes that never raise SIGPIPE. A write to a pipe or terminal whose
// reader has gone fails with EPIPE as ever, but the signal the kernel
// raises for it is held back and taken, so the door never dies of a
// reader that went away, and no disposition changes for the programs it
// starts.
#pragma once

#include <sys/types.h>
#include <sys/uio.h>

#include <cstddef>

namespace host {

ssize_t WriteWithoutSigpipe(int fd, const iovec* runs, int count);
ssize_t WriteWithoutSigpipe(int fd, const void* bytes, std::size_t size);

}  // namespace host
