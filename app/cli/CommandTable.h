#pragma once
// Every command of ferrolite-cli in one table: its name, what runs it and its help text. The
// parser, `help COMMAND` and the dispatch in main all read it, so a new command is one row.
#include <span>
#include <string_view>

#include "app/cli/Options.h"

namespace ferrolite::cli {

struct CommandContext;

struct CommandEntry {
  std::string_view name;
  Command command;
  int (*run)(const CommandContext&);  // nullptr: answered by main itself (help)
  std::string_view synopsis;          // "dump --out FILE.QST"
  std::string_view summary;           // what it does, lines of at most 56 columns
  std::string_view options;           // its own options, as in the usage text (may be empty)
};

std::span<const CommandEntry> CommandTable();
const CommandEntry* FindCommand(std::string_view name);
const CommandEntry& EntryOf(Command command);

}  // namespace ferrolite::cli
