// Command-line options: the option scanner, the option handler that checks
// each option and stores its setting, the -E parser, the -O / -i / -W
// selections and the help text.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

struct Player;

// The option letters; a ':' after a letter means it takes an argument.
inline constexpr const char* OPTION_STRING =
    "4A:aB:b:C:c:D:d:E:eFfg:hI:i:jk:L:M:m:n:O:o:P:p:Q:q:R:rS:s:t:UW:w:x:Z:";

// The scanner's position.  `index` starts at 1; after the scan it is the
// index of the first argument that is not an option.
struct OptionScanner {
  int index = 1;
  int position = 0;                // within a word of grouped letters; 0 = at a new word
  const char* argument = nullptr;  // the argument of the last option returned
  // After '?': the letter that is not an option, or that lacks its
  // argument (`missing_argument`).
  char bad_letter = '\0';
  bool missing_argument = false;
  // The scan ended at a lone "--" (skipped): every word after it is a file.
  bool ended_by_marker = false;
};

// The next option letter, '?' for an error (the caller reports it from
// `bad_letter`), or -1 at the end of the options.
int next_option(OptionScanner& scanner, int argc, char* const* argv, const char* options);

// The interface letter that the command line `words` (words[0] is the
// program) chooses with -i, the last one given, or '\0' when none does.
// Scanned the way the options are, so a file name or an option argument
// is never taken for an -i.
char interface_on_command_line(const std::vector<std::string>& words);

// What handle_option made of one option.
enum class OptionStatus {
  Ok,           // accepted and stored
  Error,        // rejected; the message, if any, has been given
  ExitSuccess,  // -h: the help text is printed; the run ends now with status 0
};

struct OptionResult {
  OptionStatus status = OptionStatus::Ok;
  int errors = 0;  // with Error: how many errors the argument held (at least 1)

  static constexpr OptionResult ok() { return {}; }
  static constexpr OptionResult error(int errors = 1) {
    return {OptionStatus::Error, errors > 1 ? errors : 1};
  }
  static constexpr OptionResult exit_success() { return {OptionStatus::ExitSuccess, 0}; }
  // A count of errors from a helper: none is Ok.
  static constexpr OptionResult counted(int errors) { return errors == 0 ? ok() : error(errors); }

  bool accepted() const { return status == OptionStatus::Ok; }
};

// Checks and stores one option.  -h prints the help text on standard output
// and asks the caller to end the run with status 0.
OptionResult handle_option(Player& player, int letter, const char* argument);

// The -E argument; returns the number of errors.
int parse_extension_modes(Player& player, const char* modes);

// -O, -i, -W: 0, or 1 after an error message.
int select_output_mode(Player& player, const char* text);
int select_interface(Player& player, const char* text);
int select_wrd_tracer(Player& player, const char* text);

// The help text, each line ended by "\r\n".
void print_help(Player& player, FILE* out);

// The -x text with its escapes translated (\a \b \f \n \r \t \v \\; a
// backslash before another character is dropped; "\0" or a final backslash
// ends the text).
std::string expand_config_text(const char* text);
