/*
 * Writes the program's help text and its version banner to a stream chosen by the caller.
 * print_help passes tables of fixed lines through help_line and puts between them lists built from
 * the player's own tables of tracers, output modes and interfaces. A single cursor into a small
 * value array is shared by those help_line calls, so the order of the tables decides which line
 * gets which value. The tracer and interface lists show only what is registered at the time, so
 * init_drivers has to run first. print_version_banner needs nothing but the stream.
 */
#include <cstring>
#include <string>
#include <vector>

#include "app/options.h"
#include "base/player.h"
#include "base/version.h"
#include "output/play_mode.h"
#include "wrd/wrd_state.h"
#include "wrd/wrd_tracer.h"

namespace {

// The lines of the help text up to the option list.  A line with a "%s" is
// printed with the next of: the version string, the program name.
const char* const HELP_HEAD[] = {
    "Sondrel version %s",
    "A MIDI player and MIDI-to-WAVE converter with a sample-based software synthesizer.",
    "This program is free software, distributed under the GNU General Public License",
    "version 2 or (at your option) any later version; it comes with NO WARRANTY.",
    "",
    "Usage:",
    "  %s [options] filename [...]",
    "",
    "Options:",
};

// clang-format off
const char* const HELP_OPTIONS[] = {
    "  -A n    Amplify volume by n percent (may cause clipping)",
    "  -a      Enable the antialiasing filter",
    "  -B n    Set number of buffer fragments",
    "  -C n    Set ratio of sampling and control frequencies",
    "  -c file Read extra configuration file",
    "  -D n    Play drums on channel n",
    "  -E mode Sondrel sequencer extensional modes:",
    "            mode = w/W : Enable/Disable Modulation wheel.",
    "                   p/P : Enable/Disable Portamento.",
    "                   v/V : Enable/Disable NRPN Vibrato.",
    "                   s/S : Enable/Disable Channel pressure.",
    "                   t/T : Enable/Disable Trace Text Meta Event at playing",
    "                   o/O : Enable/Disable Overlapped voice",
    "                   m<HH>: Define default Manufacture ID <HH> in two hex",
    "                   b<n>: Use tone bank <n> as the default",
    "                   B<n>: Always use tone bank <n>",
    "                   F<args>: For effect.  See below for effect options.              default: -E wpvSTo",
    "  -e      Increase thread priority (evil) - be careful!",
    "  -F      Disable/Enable fast panning (toggle on/off, default is on)",
    "  -f      Enable fast decay mode (toggle)",
    "  -h      Display this help message",
    "  -I n    Use program n as the default",
    "  -i mode Select user interface (see below for list)",
    "  -j      Realtime load instrument (toggle on/off)",
    "  -k msec Specify audio queue time limit to reduce voice",
    "  -L dir  Append dir to search path",
    "  -M name Specify PCM filename (*.wav or *.aiff) to be played or:",
    "          \"auto\": Play *.mid.wav or *.mid.aiff",
    "          \"none\": Disable this feature (default)",
    "  -m msec Minimum time for a full volume sustained note to decay, 0 disables",
    "  -O mode Select output mode and format (see below for list)",
    "  -o file Output to another file (or device/server)  (Use \"-\" for stdout)",
    "  -P file Use patch file for all programs",
    "  -p n(a) Allow n-voice polyphony.  Optional auto polyphony reduction toggle.",
    "  -p a    Toggle automatic polyphony reduction.  Enabled by default.",
    "  -Q n    Ignore channel n",
    "  -q m/n  Specify audio buffer in seconds",
    "            m:Maxmum buffer, n:Filled to start   (default is 5.0/100%%)",
    "            (size of 100%% equals device buffer size)",
    "  -R n    Pseudo Reveb (set every instrument's release to n ms",
    "            if n=0, n is set to 800(default)",
    "  -s f    Set sampling frequency to f (Hz or kHz)",
    "  -S n    Cache size (0 means no cache)",
    "  -t code Output text language code:",
    "              code=auto  : Auto conversion by `LANG' environment variable",
    "                           (UNIX only)",
    "                   ascii : Convert unreadable characters to '.'(0x2e)",
    "                   nocnv : No conversion",
    "                   euc   : EUC-japan",
    "                   jis   : JIS",
    "                   sjis  : shift JIS",
    "  -U      Unload instruments from memory between MIDI files",
    "  -W mode Select WRD interface (see below for list)",
    "  -w mode Windows extensional modes:",
    "              mode=r/R : Enable/Disable rcpcv dll",
    "  -x \"configuration-string\"",
    "          Read configuration from command line argument",
    "  -Z file Load frequency table",
};
// clang-format on

const char* const HELP_OUTPUT_FORMATS[] = {
    "Output format options (append to -O? option):",
    "   `8'    8-bit sample width",
    "   `1'    16-bit sample width",
    "   `U'    U-Law encoding",
    "   `A'    A-Law encoding",
    "   `l'    linear encoding",
    "   `M'    monophonic",
    "   `S'    stereo",
    "   `s'    signed output",
    "   `u'    unsigned output",
    "   `x'    byte-swapped output",
};

// These lines hold no percent sign, so help_line prints them as they are. On the playing side,
// pass_playing_list tests FlagRandom before FlagSort: a list with both flags set is shuffled, not
// sorted.
const char* const HELP_INTERFACE_OPTIONS[] = {
    "Interface options (append to -i? option):",
    "   `v'    more verbose (cumulative)",
    "   `q'    quieter (cumulative)",
    "   `t'    trace playing",
    "   `l'    loop playing (some interface ignore this option)",
    "   `r'    randomize file list arguments before playing",
    "   `s'    sorting file list arguments before playing",
};

// Printed last, when the value cursor already stands past the version and the program name. A "%s"
// added here would therefore print as neither of them.
const char* const HELP_EFFECTS[] = {
    "Effect options:",
    "  -EFdelay=l[,msec] : Left delay",
    "  -EFdelay=r[,msec] : Right delay",
    "  -EFdelay=b[,msec] : Rotate left & right",
    "                      msec is optional to specify the delay [0..2000], 25 by default",
    "  -EFdelay=0 : Disabled delay effect",
    "  -EFchorus=0 : Disable MIDI chorus effect control",
    "  -EFchorus=1[,level] : Enable MIDI chorus effect control",
    "                        level is optional to specify chorus level [0..127]",
    "  -EFchorus=2[,level] : Surround sound, chorus detuned to a lesser degree.",
    "                        level is optional to specify chorus level [0..127]",
    "  -EFreverb=0 : Disable MIDI reverb effect control",
    "  -EFreverb=1[,level] : Enable MIDI reverb effect control",
    "                        level is optional to specify reverb level [0..127]",
    "                        This effect is only available in stereo",
    "  -EFreverb=2 : Global reverb effect",
    "                over the whole mix at level 54 (as -EFreverb=1,54)",
    "  -EFns=n : Enable the n th degree noiseshaping filter. n:[0..4]",
    "            This effect is only available for 8-bit linear encoding",
};

// Prints one line: a "%s" takes the next value, "%%" alone prints as "%".
void help_line(FILE* out, const char* line, const char* const*& values) {
  // Tested before "%%" so that a line with both still gets its value; fprintf then reduces the
  // "%%" as well. The search is plain text: a "%%s" would match too and move the cursor although
  // fprintf takes no value for it.
  if (std::strstr(line, "%s")) {
    // The table line itself is the format and one value is passed, so a line may hold at most one
    // "%s" and no other conversion that takes an argument.
    std::fprintf(out, line, *values);
    // The cursor is a reference to the caller's pointer, so the step carries over to the next line
    // and the next table.
    values++;
  } else if (std::strstr(line, "%%")) {
    // Goes through fprintf only to halve the percent signs: "5.0/100%%)" comes out as "5.0/100%)".
    // The 0 is an extra argument that fprintf ignores.
    std::fprintf(out, line, 0);
  } else {
    // No format is applied here, so a single percent sign in such a line would print unchanged.
    std::fputs(line, out);
  }
  // The line end is added here, so table lines carry none, and an empty string in a table gives a
  // blank line.
  std::fputs(SONDREL_NEWLINE, out);
}

}  // namespace

// Sections go from general to specific: usage and options, then the letters for -W, -O and -i,
// with the suffixes for -O and -i right after their lists, and the effects at the end. It returns
// normally; ending the run is left to the caller.
void print_help(Player& p, FILE* out) {
  // program_name is empty when argument 0 is missing or empty and set_defaults has not filled it
  // in. The string must live to the end of the function, since the value array keeps a pointer
  // into it.
  const std::string name = p.core.program_name.empty() ? "Sondrel" : p.core.program_name;
  // Same order as the "%s" lines of HELP_HEAD: the version line takes entry 0, the usage line
  // entry 1, and the cursor stops at the empty string. One more "%s" line would print that empty
  // text; a second would read past the array.
  const char* values_list[] = {SONDREL_VERSION, name.c_str(), ""};
  const char* const* values = values_list;
  // Has to come before the other tables, because its two "%s" lines take the first two values.
  for (const char* line : HELP_HEAD) help_line(out, line, values);
  for (const char* line : HELP_OPTIONS) help_line(out, line, values);
  std::fputs(SONDREL_NEWLINE, out);
  std::fputs("Available WRD interfaces (-W option):" SONDREL_NEWLINE, out);
  for (auto& t : p.wrd.tracers) std::fprintf(out, "  -W%c     %s" SONDREL_NEWLINE, t->letter, t->display_name);
  std::fputs(SONDREL_NEWLINE, out);
  std::fputs("Available output modes (-O option):" SONDREL_NEWLINE, out);
  // Listed in table order; select_default_output takes the front mode unless SONDREL_OUTPUT_ID
  // names another one.
  for (PlayMode* m : play_mode_list(p))
    std::fprintf(out, "  -O%c     %s" SONDREL_NEWLINE, m->letter, m->display_name);
  std::fputs(SONDREL_NEWLINE, out);
  for (const char* line : HELP_OUTPUT_FORMATS) help_line(out, line, values);
  std::fputs(SONDREL_NEWLINE, out);
  std::fputs("Available interfaces (-i option):" SONDREL_NEWLINE, out);
  // Also in table order: init_drivers selects the front interface when none has been set before.
  for (auto& c : p.core.interfaces)
    std::fprintf(out, "  -i%c     %s" SONDREL_NEWLINE, c->letter, c->display_name);
  std::fputs(SONDREL_NEWLINE, out);
  for (const char* line : HELP_INTERFACE_OPTIONS) help_line(out, line, values);
  std::fputs(SONDREL_NEWLINE, out);
  for (const char* line : HELP_EFFECTS) help_line(out, line, values);
}

// entry calls this for a run without arguments whose interface needs files, before set_defaults
// and any configuration, so it must not depend on settings.
void print_version_banner(FILE* out) {
  std::fprintf(out, "Sondrel version %s" SONDREL_NEWLINE, SONDREL_VERSION);
  std::fputs(
      "A MIDI player and MIDI-to-WAVE converter with a sample-based software synthesizer." SONDREL_NEWLINE,
      out);
  // The licence sentences run on across several calls, each ending one output line, so the calls
  // must stay in this order.
  std::fputs("This program is free software; you can redistribute it and/or modify it under" SONDREL_NEWLINE,
             out);
  std::fputs("the terms of the GNU General Public License as published by the Free Software" SONDREL_NEWLINE,
             out);
  std::fputs(
      "Foundation; either version 2 of the License, or (at your option) any later version." SONDREL_NEWLINE,
      out);
  std::fputs("This program is distributed in the hope that it will be useful, but WITHOUT ANY" SONDREL_NEWLINE,
             out);
  std::fputs("WARRANTY; without even the implied warranty of MERCHANTABILITY or FITNESS FOR A" SONDREL_NEWLINE,
             out);
  std::fputs("PARTICULAR PURPOSE.  See the GNU General Public License for more details." SONDREL_NEWLINE, out);
}
