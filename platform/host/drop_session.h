// A call started from a drop file of today's BBSes: the kit's own records
// written from it into a private directory before the program starts, and
// the fields the door changed carried back into the drop file, in its own
// format, after the program ends.
#pragma once

#include <string>

#include "platform/host/drop_files.h"

namespace host {

class DropFileSession {
 public:
  DropFileSession() = default;
  // Removes the directory if End has not.
  ~DropFileSession();
  DropFileSession(const DropFileSession&) = delete;
  DropFileSession& operator=(const DropFileSession&) = delete;

  // Reads the drop file at `path` and writes the records the kit reads for
  // `kitNode` (its -N) into a new directory of mode 0700 under TMPDIR; the
  // records name the UART when `uart`, else the FOSSIL. False with one line
  // for the sysop in `error`, and nothing written, when the file cannot be
  // read or is no drop file.
  bool Begin(const std::string& path, int kitNode, bool uart, std::string& error);

  const DropCall& Call() const { return m_call; }
  // The records' directory, without a closing slash.
  const std::string& Directory() const { return m_dir; }

  // The fields the door changed into the drop file, every other byte of it
  // kept, and the directory removed. A failure is one line on standard error.
  void End();

 private:
  void RemoveDirectory();

  std::string m_path;
  std::string m_original;
  std::string m_dir;
  int m_kitNode = 0;
  DropCall m_call;
};

}  // namespace host
