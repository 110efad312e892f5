#include "app/langtool/Commands.h"

namespace ferrolite::langtool {

std::string_view UsageText() {
  return R"(Usage: ferrolite-langtool [OPTIONS] COMMAND ARGS

Makes Ferrolite language packs (.SPK files) from a text form that translators edit.

Commands:
  export-base OUT.SPK               the base file: the English texts of every window and dialog
  english OUT.SPK                   the English pack (FL00000409.SPK): the same texts, marked
                                    translated, so that English can be chosen again
  to-text FILE.SPK [--base B.SPK]   the text form of any language file on standard output;
                                    "# en:" comments show the English text above each value
                                    (taken from FILE itself when it is a base file, or from B)
  build TEXT.txt OUT.SPK            a language pack from the text form (revision 2, every
                                    non-empty value marked translated)
  site OUTDIR PACK.SPK...            the folder an update server publishes: every pack as
                                    FL0000<langid>.SPK and the list FLALL.SPK of them with
                                    their versions (one pack per language)
  help                              this text

Options:
  -b, --base B.SPK    (to-text) the base file whose English texts become comments
  -q, --quiet         no "wrote FILE" line on standard error
  -v, --verbose       also the files read
  -h, --help          this text
  -V, --version       the program's version
  --                  ends the options: what follows are files, even one named "-x.txt"
Options may come anywhere on the line. Standard output carries only to-text's text and the help;
what the tool did and every error go to standard error.

A translation starts as: export-base, to-text, translate every quoted value, build. Install the
pack as FL<variant><langid>.SPK (e.g. FL0000040C.SPK) next to the program or in
~/.local/share/ferrolite/lang.

Text form (UTF-8, one statement per line; blanks around a line are ignored):
  # comment
  langid: 040C            Windows language identifier, 1-4 hexadecimal digits (required)
  name: "Français"        the language's own name (required)
  altname: "French"       its English name
  subtitle: "..."         shown after the name in the language list
  notes: "..."            one line of notes; repeat the key for more lines
  version: 0.1.0.0        the program version the pack was made for
  charset: 0              Windows character set (0 ANSI, 204 Russian, 238 East Europe, ...);
                          every text must fit its code page
  font: "DejaVu Sans"     ime: ""     extravalue: 0     extratext1: ""     extratext2: ""
  flag: vstripes 0055A4 FFFFFF EF4135    a 21x14 flag of 1-8 stripes, left to right
                                         (hstripes: top to bottom); or none; or bmp BASE64
  [Fm_Main.Ts]            a component, by its path; then its values:
  caption: "..."          caption (or text)
  hint: "..."             hint ("shownhint:" when the component shows it)
  item: "..."             the next line of its item list
Header fields come before the first component. Values are quoted, with \\ \" \n \r \t and \xHH
escapes, so leading and trailing blanks stay visible; an empty value is left untranslated.

Exit status: 0 done; 1 a file could not be read or written; 2 bad usage or malformed input
(the message names the line). Ctrl-C (SIGINT) ends the tool at once, as the signal's default
has it: a shell reports status 130.
)";
}

}  // namespace ferrolite::langtool
