#pragma once
// One pass of glibc's getopt_long over a command line, for every program's parser: the argument
// vector it wants, its reset, and the operands it leaves. The programs keep their own tables and
// messages.
#include <getopt.h>

#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ferrolite {

// Called for each option getopt_long returns (also ':' for a missing value and '?' for an unknown
// option, with `optopt` set as glibc sets it); `value` is the option's value or nullptr, `current`
// the argument the option came in (for the messages of unknown long options).
using LongOptionHandler = std::function<void(int code, const char* value, std::string_view current)>;

// `args` excludes the program's name. Returns the operands: the arguments that are not options, and
// everything after "--".
std::vector<std::string> ParseLongOptions(std::string_view program, std::span<const std::string> args,
                                          const char* shortOptions, const option* longOptions,
                                          const LongOptionHandler& take);

}  // namespace ferrolite
