// The built program: its help text byte for byte, its banner, and the
// start-up failures with their messages and exit statuses.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core_test_support.h"
#include "platform/platform.h"

namespace {

using test_support::home_env;
using test_support::sondrel_program_path;

// The program calls itself by the last component of its path.
const std::string PROGRAM_NAME = platform::WINDOWS ? "sondrel.exe" : "sondrel";

// clang-format off
const char* const EXPECTED_HELP[] = {
    "Sondrel version 0.1.0",
    "A MIDI player and MIDI-to-WAVE converter with a sample-based software synthesizer.",
    "This program is free software, distributed under the GNU General Public License",
    "version 2 or (at your option) any later version; it comes with NO WARRANTY.",
    "",
    "Usage:",
    "  {program} [options] filename [...]",
    "",
    "Options:",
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
    "            m:Maxmum buffer, n:Filled to start   (default is 5.0/100%)",
    "            (size of 100% equals device buffer size)",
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
    "",
    "Available WRD interfaces (-W option):",
    "  -Wt     TTY WRD tracer",
    "  -Wd     dumb WRD tracer",
    "  -W-     No WRD trace",
    "",
    "Available output modes (-O option):",
    "  -Od     {sound device driver}",
    "  -Ow     RIFF WAVE file",
    "  -Or     Raw waveform data",
    "  -Ou     Sun audio file",
    "  -Oa     AIFF file",
    "  -OF     FLAC file",
    "  -Ov     Ogg Vorbis file",
    "  -Ol     List MIDI event",
    "",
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
    "",
    "Available interfaces (-i option):",
    "  -id     dumb interface",
    "  -iT     {terminal interface}",
    "",
    "Interface options (append to -i? option):",
    "   `v'    more verbose (cumulative)",
    "   `q'    quieter (cumulative)",
    "   `t'    trace playing",
    "   `l'    loop playing (some interface ignore this option)",
    "   `r'    randomize file list arguments before playing",
    "   `s'    sorting file list arguments before playing",
    "",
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
// clang-format on

// The help text with this system's program name and sound device driver.
std::string expected_help() {
  // Builds the expected text by walking the table in order and swapping the four entries that hold
  // braces. A swap depends on the whole entry matching, leading spaces included, so an entry
  // reworded in the table alone would reach the expected text with its braces still in it.
  std::string text;
  for (const char* line : EXPECTED_HELP) {
    std::string l = line;
    if (l == "  {program} [options] filename [...]")
      l = "  " + PROGRAM_NAME + " [options] filename [...]";
    else if (l == "  -iT     {terminal interface}" && platform::WINDOWS)
      continue;  // built on Linux only
    else if (l == "  -iT     {terminal interface}")
      l = "  -iT     terminal interface";
    else if (l == "  -Od     {sound device driver}")
      l = platform::WINDOWS ? "  -Od     Windows audio driver" : "  -Od     ALSA audio driver";
    // The Windows program has the window interface, first in its table.
    if (platform::WINDOWS && l.rfind("  -id ", 0) == 0)
      text += std::string("  -iw     Win32 GUI interface") + SONDREL_NEWLINE;
    // On Windows the window interface's line has been added just before this point, so it lands
    // above the dumb interface's line. The prefix tested there ends in a space, which keeps it to
    // the "-id" entry. Every entry kept gets a newline, the last one too, and an empty entry
    // becomes a blank line.
    text += l + SONDREL_NEWLINE;
  }
  return text;
}

// An environment with a scratch home and nothing else that could select
// something.
std::vector<std::string> clean_env(const ScratchDir& dir) { return home_env(dir.path()); }

// The whole of standard output is compared, so a change to the program's help, even in spacing,
// needs the same change in EXPECTED_HELP. Asking for help counts as success: status 0 and nothing
// on standard error.
TEST(Program, HelpTextByteForByte) {
  ScratchDir dir;
  ProcessResult r = run_program({sondrel_program_path(), "-h"}, clean_env(dir));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, expected_help());
  EXPECT_EQ(r.err, "");
}

// The help option stands between valid options and a song name. The test writes neither a song nor
// a configuration, so the help has to come out, with status 0, without either being needed.
TEST(Program, HelpAfterOtherOptionsStillExitsZero) {
  ScratchDir dir;
  ProcessResult r = run_program({sondrel_program_path(), "-idv", "-s", "44100", "-h", "song.mid"},
                                clean_env(dir));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, expected_help());
}

TEST(Program, NoArgumentsPrintsTheBanner) {
  // The window interface, the Windows program's default, starts without
  // files (tests/win32 drives it).
  if (platform::WINDOWS) GTEST_SKIP() << "the window interface starts without files";
  ScratchDir dir;
  ProcessResult r = run_program({sondrel_program_path()}, clean_env(dir));
  EXPECT_EQ(r.status, 0);
  // Searching backwards from position 0 can match only at the very start, so 0 means the output
  // begins with the banner, and a banner further on gives npos. What follows the first line is
  // left unchecked.
  EXPECT_EQ(r.out.rfind("Sondrel version 0.1.0" SONDREL_NEWLINE, 0), 0u) << r.out;
}

// Expects the fatal message to name every place searched, in order: the system's file, the one
// beside the program, then the names in the home folder. The message is compared as text, so each
// path here must be spelled the way the program spells it.
TEST(Program, NoConfigurationIsFatal) {
  // The fixed places: the system's configuration file and the one beside
  // the program, as the program names them.
  const std::string main_config =
      platform::WINDOWS ? "C:\\WINDOWS\\SONDREL.CFG" : "/etc/sondrel.cfg";
  // A configuration file in either fixed place would let the program get past the failure this
  // test wants, so the test skips on such a machine instead of failing.
  if (std::filesystem::exists(main_config))
    GTEST_SKIP() << main_config << " exists on this machine";
  // The separator is added by hand to get the exact text expected in the message. The program's
  // path needs a folder part: for a bare file name parent_path() is empty and this would point at
  // the root.
  const std::string beside = std::filesystem::path(sondrel_program_path()).parent_path().string() +
                             (platform::WINDOWS ? "\\SONDREL.CFG" : "/sondrel.cfg");
  if (std::filesystem::exists(beside)) GTEST_SKIP() << beside << " exists";
  // Nothing is written into this folder, so the lookups in the home folder find no configuration
  // either.
  ScratchDir dir;
  ProcessResult r = run_program({sondrel_program_path(), "-id", "song.mid"}, clean_env(dir));
  EXPECT_EQ(r.status, 1);
  // The first home name is joined with ", or " and later ones with ", ". With two names A and B
  // the message therefore ends in ", or <home>/A, <home>/B" on Linux.
  std::string home_files;
  for (const char* name : platform::HOME_CONFIG_NAMES)
    home_files += (home_files.empty() ? ", or " : ", ") + platform::join_path(dir.path(), name);
  // The adjacent literals, SONDREL_NEWLINE among them, are joined by the compiler before any + is
  // applied. This works only while that macro is a string literal.
  EXPECT_EQ(r.err, PROGRAM_NAME + ": Can't read any configuration file." SONDREL_NEWLINE
                                  "Please check " +
                       main_config + ", " + beside + home_files + SONDREL_NEWLINE);
  EXPECT_EQ(r.out, "");
}

// With a configuration but no file to play, the text interface has nothing to do: the run ends
// with status 1 and only the hint about -h.
TEST(Program, OnlyInterfaceOptionWithConfigurationSuggestsHelp) {
  ScratchDir dir;
  // One "dir" line is enough to count as a configuration. Without it the run could stop earlier,
  // with the message checked in NoConfigurationIsFatal.
  std::string cfg = dir.write("sondrel.cfg", "dir .\n");
  ProcessResult r = run_program({sondrel_program_path(), "-c", cfg, "-id"}, clean_env(dir));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "Try " + PROGRAM_NAME + " -h for help" SONDREL_NEWLINE);
}

// Each faulty option is put into an otherwise complete command line. The expected error is the
// option's own message, if it has one, followed by the hint that all the cases share.
TEST(Program, OptionErrorsStopWithStatusOne) {
  struct Case {
    // Must not be empty, because the first word labels a failed check.
    std::vector<std::string> words;
    // The text before the shared hint, with its own line ends. It is empty for -4, where the hint
    // is all that is expected.
    std::string err;
  } cases[] = {
      {{"-s", "3999"}, "Resampling frequency must be between 4000 and 65000" SONDREL_NEWLINE},
      {{"-EFchorus=3"},
       "Invalid -EFchorus parameter." SONDREL_NEWLINE "-EFchorus=3: unsupported effect" SONDREL_NEWLINE},
      {{"-4"}, ""},
  };
  for (auto& c : cases) {
    // A new folder for each case, so that no case sees files left by the one before.
    ScratchDir dir;
    std::string cfg = dir.write("sondrel.cfg", "dir .\n");
    std::vector<std::string> args = {sondrel_program_path(), "-c", cfg};
    // The text interface reports the errors (on Windows the default is the
    // window interface, whose messages go to its console).
    if (platform::WINDOWS) args.insert(args.begin() + 1, "-id");
    // The case's words go after the configuration and before the song. On Windows the first case
    // becomes: program, -id, -c, the configuration, -s, 3999, song.mid.
    args.insert(args.end(), c.words.begin(), c.words.end());
    // The song name matters even though no such file is written. Without it the run would end with
    // the same hint and status 1 for want of a file, and the -4 case would pass even if the option
    // were accepted.
    args.push_back("song.mid");
    ProcessResult r = run_program(args, clean_env(dir));
    EXPECT_EQ(r.status, 1) << c.words[0];
    // For "-s 3999", one below the lowest rate allowed, this is two lines: the range message, then
    // the hint.
    EXPECT_EQ(r.err, c.err + "Try " + PROGRAM_NAME + " -h for help" SONDREL_NEWLINE) << c.words[0];
  }
}

}  // namespace
