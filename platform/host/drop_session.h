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

  // Reads the drop file at `path`. False with one line for the sysop in
  // `error` when the file cannot be read or is no drop file.
  bool Read(const std::string& path, std::string& error);
  // Writes the records the kit reads for `kitNode` (its -N) from the drop
  // file read into a new directory of mode 0700 under TMPDIR; they name
  // the UART when `uart`, else the FOSSIL. False with one line in `error`,
  // and nothing left, when they cannot be written.
  bool WriteRecords(int kitNode, bool uart, std::string& error);
  // Both, one after the other.
  bool Begin(const std::string& path, int kitNode, bool uart, std::string& error) {
    return Read(path, error) && WriteRecords(kitNode, uart, error);
  }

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
