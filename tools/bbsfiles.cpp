// bbsfiles: stands in for the BBS by writing, showing and comparing the
// record files a door reads: the two per-node ones, BBS.DAT and CONFER.CFG.
#include <algorithm>
#include <iostream>
#include <string>
#include <vector>

#include "platform/records/bbs_records.h"

namespace {

using bbs_records::UsageError;

constexpr char kUsage[] =
    "usage: bbsfiles write DIR --node N [--from DESCRIPTION] [--only caller|config] [--fresh]\n"
    "                      [Field=Value ...]\n"
    "       bbsfiles write DIR --stats|--conference R [--from DESCRIPTION] [--fresh]\n"
    "                      [Field=Value ...]\n"
    "       bbsfiles show FILE\n"
    "       bbsfiles diff A B\n"
    "write  sets fields of DIR/PCEDOOR.DA<N> and DIR/EXPRESS.CF<N>, starting from the\n"
    "       existing bytes unless --fresh; arguments win over the DESCRIPTION file\n"
    "       (one 'Field = value' a line, # comments). Strings take \\e \\\\ \\xNN and quotes.\n"
    "       The first argument that is not an option is DIR; after -- none is an option.\n"
    "       --stats writes DIR/BBS.DAT instead, --conference R record R (0 to 255) of\n"
    "       DIR/CONFER.CFG, adding zeroed records up to it; --fresh zeroes only that\n"
    "       record, and a description's '# conference record R' part is the one read\n"
    "show   prints every known field of a record in the format write reads;\n"
    "       CONFER.CFG is known by its name and shown record by record\n"
    "diff   prints the fields that differ; exit 0 same, 1 different, 2 error\n";

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  try {
    if (args.empty() || std::find(args.begin(), args.end(), "--help") != args.end())
      throw UsageError{};
    const std::string command = args.front();
    args.erase(args.begin());
    if (command == "write") return bbs_records::Write(args, std::cout);
    if (command == "show") return bbs_records::Show(args, std::cout);
    if (command == "diff") return bbs_records::Diff(args, std::cout);
    throw UsageError{};
  } catch (const bbs_records::UsageError&) {
    std::cerr << kUsage;
  } catch (const bbs_records::Failure& f) {
    std::cerr << "bbsfiles: " << f.message << '\n';
  } catch (const std::exception& e) {
    std::cerr << "bbsfiles: " << e.what() << '\n';
  }
  return bbs_records::kExitError;
}
