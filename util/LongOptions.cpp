#include "util/LongOptions.h"

namespace ferrolite {

std::vector<std::string> ParseLongOptions(std::string_view program, std::span<const std::string> args,
                                          const char* shortOptions, const option* longOptions,
                                          const LongOptionHandler& take) {
  // getopt_long wants a writable argv with the program's name first; it only reorders the pointers
  // (options before the operands), never the strings.
  std::vector<std::string> storage{std::string(program)};
  storage.insert(storage.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& s : storage) argv.push_back(s.data());
  argv.push_back(nullptr);
  const int argc = static_cast<int>(storage.size());
  optind = 0;  // glibc: a full reset, so a second parse in one process starts afresh
  opterr = 0;  // the messages are the program's own
  for (;;) {
    const int code = getopt_long(argc, argv.data(), shortOptions, longOptions, nullptr);
    if (code == -1) break;
    const std::string_view current =
        optind > 0 && optind <= argc ? argv[static_cast<std::size_t>(optind - 1)] : std::string_view();
    take(code, optarg, current);
  }
  std::vector<std::string> operands;
  for (int i = optind; i < argc; ++i) operands.emplace_back(argv[static_cast<std::size_t>(i)]);
  return operands;
}

}  // namespace ferrolite
