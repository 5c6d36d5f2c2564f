// The option scanner and the option handler: each option's check, its
// messages and the setting it stores.
#include "app/options.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "app/dumb_interface.h"
#include "app/entry.h"
#include "base/player.h"
#include "core_test_support.h"
#include "instruments/instrument.h"
#include "instruments/instruments_state.h"
#include "output/output_state.h"
#include "output/play_mode.h"

namespace {

// Scans `words` (after a program name) and hands every option to the
// handler, as entry does; returns the first result that is not Ok.
OptionResult run_options(Player& p, std::vector<std::string> words, int* first_file = nullptr) {
  // The name goes in before the pointers below are taken, because inserting it moves the other
  // strings. It also makes the scan's indexes count as they do in main: the first word the caller
  // gave is word 1.
  words.insert(words.begin(), "sondrel");
  std::vector<char*> argv;
  // The pointers lead into the strings of `words`, which is this call's own copy, so the caller's
  // list stays untouched. `words` must keep its size and contents until the scan is over, or the
  // pointers would dangle.
  for (auto& w : words) argv.push_back(w.data());
  // The list ends in a null pointer like the argv of main. The count handed to the scanner is
  // therefore words.size(), not argv.size(), which is one larger.
  argv.push_back(nullptr);
  // The scanner keeps its place between calls, so one object has to serve the whole loop. A new
  // one would start over at the first word.
  OptionScanner sc;
  // If there are no options at all, the loop body does not run and this default value is what the
  // caller gets. The case "song.mid -a" below relies on it counting as accepted.
  OptionResult result;
  // next_option does the advancing, so the loop has no step of its own; -1 means that no options
  // are left. A '?' from the scanner is not filtered out here but goes to the handler like a
  // letter.
  for (int c;
       (c = next_option(sc, static_cast<int>(words.size()), argv.data(), OPTION_STRING)) != -1;) {
    result = handle_option(p, c, sc.argument);
    // Stopping here keeps the first result that was not accepted and leaves the words behind it
    // unread. This covers errors and also ExitSuccess, the result of -h, which is no error but
    // ends the scan just the same.
    if (!result.accepted()) break;
  }
  // The index counts the program name. With the single word "-a" it comes out as 2, the number of
  // words, which means that there is no file.
  if (first_file) *first_file = sc.index;
  return result;
}

// One row of the table below: the words to scan and all that is expected of them. The rows are
// plain aggregates, so the order of the fields is the order of the initializers.
struct OptionCase {
  // Becomes the last part of the test's name, so it has to be unique in the table and made of
  // letters, digits and underscores only, as GoogleTest demands.
  const char* name;
  // The words as typed after the program name, which run_options adds. Several options in one row
  // act on the same Player in turn, which is how the rows show that a later option undoes or
  // completes an earlier one.
  std::vector<std::string> words;
  // False stands for OptionStatus::Error exactly. A result of ExitSuccess would fail a row
  // whichever value is given here.
  bool accepted;
  // The complete list of messages in the order they are sent, so an extra message fails the row
  // just as a missing one does. One refused option may send two, as "-ERq" does.
  std::vector<std::string> messages;
  // May be left out, in which case no setting is looked at. It also runs for refused options, so a
  // row can state what a refusal leaves behind.
  std::function<void(const Settings&)> check = nullptr;
};

// The fixture has no state of its own. What a row needs is made inside the test body, so no row
// sees the settings of another.
class OptionTable : public ::testing::TestWithParam<OptionCase> {};

TEST_P(OptionTable, ChecksAndStores) {
  const OptionCase& c = GetParam();
  Player p;
  init_drivers(p);
  // Takes the place of the interface that init_drivers leaves in p.ctl, so that the messages are
  // collected for comparison. The swap has to come before the options are handled.
  RecordingInterface rec;
  p.ctl = &rec;
  const OptionResult r = run_options(p, c.words);
  // The status is compared itself, not accepted(), because accepted() is also false for
  // ExitSuccess and could not tell the two apart.
  EXPECT_EQ(r.status, c.accepted ? OptionStatus::Ok : OptionStatus::Error);
  EXPECT_EQ(rec.texts(), c.messages);
  // The kind is checked for refusals only, since an accepted option may still send a message: "-d
  // dir" is taken and yet reports that it is not supported.
  if (!c.accepted) {
    for (auto& m : rec.messages) EXPECT_EQ(m.kind, MSG_ERROR) << m.text;
  }
  // Called even after a refusal. In the polyphony_too_high row this is what shows that 300 did not
  // replace the 64 voices.
  if (c.check) c.check(p.settings);
}

// Names the empty message list for the rows. It is also one arm of a conditional expression in the
// range test further down, where a bare pair of braces would not compile.
const std::vector<std::string> NONE;

// Rows may be added in any order, since each runs with a Player of its own. The words are C++
// literals, so a backslash meant for the option has to be written twice.
INSTANTIATE_TEST_SUITE_P(Options, OptionTable,
                         ::testing::
                             Values(
                                 OptionCase{"rate_too_low",
                                            {"-s", "3999"},
                                            false,
                                            {"Resampling frequency must be between 4000 and 65000"},
                                            [](const Settings& s) { EXPECT_EQ(s.output_rate, 0); }},
                                 OptionCase{
                                     "rate_khz",
                                     {"-s", "44.1"},
                                     true,
                                     NONE,
                                     [](const Settings& s) { EXPECT_EQ(s.output_rate, 44100); }},
                                 OptionCase{
                                     "rate_hz_same_word",
                                     {"-s44100"},
                                     true,
                                     NONE,
                                     [](const Settings& s) { EXPECT_EQ(s.output_rate, 44100); }},
                                 OptionCase{
                                     "rate_khz_rounds",
                                     {"-s", "22.05"},
                                     true,
                                     NONE,
                                     [](const Settings& s) { EXPECT_EQ(s.output_rate, 22050); }},
                                 OptionCase{
                                     "rate_too_high",
                                     {"-s", "65001"},
                                     false,
                                     {"Resampling frequency must be between 4000 and 65000"}},
                                 OptionCase{"polyphony_too_high",
                                            {"-p", "300"},
                                            false,
                                            {"Polyphony must be between 1 and 256"},
                                            [](const Settings& s) {
                                              // The refused 300 leaves both values at their
                                              // defaults, 64 voices with the reduction on. The two
                                              // rows after this one measure their changes against
                                              // these same defaults.
                                              EXPECT_EQ(s.voices, 64);
                                              EXPECT_TRUE(s.auto_reduce_polyphony);
                                            }},
                                 OptionCase{"polyphony_and_toggle",
                                            {"-p", "32a"},
                                            true,
                                            NONE,
                                            [](const Settings& s) {
                                              // The number ends at the first character that is not
                                              // a digit, so "32a" gives 32 voices and then the
                                              // toggle. The toggle turns the reduction off because
                                              // it is on by default.
                                              EXPECT_EQ(s.voices, 32);
                                              EXPECT_FALSE(s.auto_reduce_polyphony);
                                            }},
                                 OptionCase{"polyphony_toggle_only",
                                            {"-pa"},
                                            true,
                                            NONE,
                                            [](const Settings& s) {
                                              // With no digits in front of the letter, the voice
                                              // count is left alone at 64 and only the toggle
                                              // acts.
                                              EXPECT_EQ(s.voices, 64);
                                              EXPECT_FALSE(s.auto_reduce_polyphony);
                                            }},
                                 OptionCase{"drum_out_of_range",
                                            {"-D", "40"},
                                            false,
                                            {"Drum channel must be between 1 and 32, or between -1 "
                                             "and -32, or 0"}},
                                 OptionCase{"drum_removed",
                                            {"-D", "-10"},
                                            true,
                                            NONE,
                                            [](const Settings& s) {
                                              // The set starts as channels 10 and 26. The argument
                                              // -10 takes out channel 10, which leaves 26.
                                              // Channels are counted from 1 here, as on the
                                              // command line.
                                              EXPECT_EQ(s.drum_channels, channel_bit(26));
                                              // The mask holds the channels that the option has
                                              // named, whether it added or removed them. Channel
                                              // 10 is therefore in the mask although it has just
                                              // left the set, while 26, which nobody named, is
                                              // not.
                                              EXPECT_EQ(s.drum_channel_mask, channel_bit(10));
                                            }},
                                 OptionCase{"drum_added",
                                            {"-D", "3", "-D32"},
                                            true,
                                            NONE,
                                            [](const Settings& s) {
                                              // Adding keeps what was there: 3 and 32 join the
                                              // default 10 and 26. The second option also shows
                                              // that the number may stand in the same word as the
                                              // letter.
                                              EXPECT_EQ(s.drum_channels,
                                                        channel_bit(3) | channel_bit(10) |
                                                            channel_bit(26) | channel_bit(32));
                                              // Only the two channels that were named are marked.
                                              // The defaults 10 and 26 are in the set but not in
                                              // the mask.
                                              EXPECT_EQ(s.drum_channel_mask,
                                                        channel_bit(3) | channel_bit(32));
                                            }},
                                 OptionCase{"drum_cleared",
                                            {"-D", "5", "-D", "0"},
                                            true,
                                            NONE,
                                            [](const Settings& s) {
                                              // Zero empties the whole set, so the default
                                              // channels 10 and 26 go as well as the 5 added just
                                              // before.
                                              EXPECT_EQ(s.drum_channels, 0u);
                                              // The mask is emptied too. After "-D 0" the earlier
                                              // "-D 5" has left no trace in either value.
                                              EXPECT_EQ(s.drum_channel_mask, 0u);
                                            }},
                                 OptionCase{"quiet_channels",
                                            {"-Q", "2", "-Q", "5", "-Q", "-2"},
                                            true,
                                            NONE,
                                            [](const Settings& s) {
                                              // Channels 2 and 5 are added, then -2 takes 2 out
                                              // again, so only 5 is left. Unlike the drum
                                              // channels, this set has no members to begin with.
                                              EXPECT_EQ(s.quiet_channels, channel_bit(5));
                                            }},
                                 OptionCase{"quiet_out_of_range",
                                            {"-Q", "-33"},
                                            false,
                                            {"Quiet channel must be between 1 and 32, or between "
                                             "-1 and -32, or 0"}},
                                 OptionCase{"chorus_bad",
                                            {"-EFchorus=3"},
                                            false,
                                            {"Invalid -EFchorus parameter.",
                                             "-EFchorus=3: unsupported effect"}},
                                 OptionCase{"chorus_surround_level",
                                            {"-EFchorus=2,300"},
                                            true,
                                            NONE,
                                            [](const Settings& s) {
                                              // The level is cut to its low seven bits and stored
                                              // with a minus sign: 300 is 256 + 44, so the result
                                              // is -44. The reverb_level row follows the same
                                              // rule, where 200 is 128 + 72 and gives -72.
                                              EXPECT_EQ(s.chorus_control, -(300 & 127));
                                              // The 2 before the comma is what selects the
                                              // surround form. It is kept in this flag, because
                                              // the stored number holds only the level.
                                              EXPECT_TRUE(s.surround_chorus);
                                            }},
                                 OptionCase{"chorus_off",
                                            {"-EFchorus=2", "-EFchorus=0"},
                                            true,
                                            NONE,
                                            [](const Settings& s) {
                                              // The level and the surround flag are two settings,
                                              // and 0 has to reset both. If the flag stayed, the 2
                                              // given first would still have an effect.
                                              EXPECT_EQ(s.chorus_control, 0);
                                              EXPECT_FALSE(s.surround_chorus);
                                            }},
                                 OptionCase{
                                     "reverb_level",
                                     {"-EFreverb=1,200"},
                                     true,
                                     NONE,
                                     [](const Settings& s) { EXPECT_EQ(s.reverb_control, -72); }},
                                 OptionCase{
                                     "reverb_global",
                                     {"-EFreverb=2"},
                                     true,
                                     NONE,
                                     [](const Settings& s) { EXPECT_EQ(s.reverb_control, 2); }},
                                 OptionCase{"reverb_bad",
                                            {"-EFreverb=x"},
                                            false,
                                            {"Invalid -EFreverb parameter.",
                                             "-EFreverb=x: unsupported effect"}},
                                 OptionCase{"delay_off_ignores_rest",
                                            {"-EFdelay=b", "-EFdelay=0,50"},
                                            true,
                                            NONE,
                                            [](const Settings& s) {
                                              // A delay of 0 switches the effect off, for which
                                              // the stored mode is -1. The earlier "b" had
                                              // selected another mode, so the value shows that the
                                              // later option wins.
                                              EXPECT_EQ(s.effect_lr_mode, -1);
                                              // Once the effect is switched off the rest of the
                                              // argument is not used: the 50 after the comma does
                                              // not replace the 25.
                                              EXPECT_EQ(s.effect_lr_delay_msec, 25);
                                            }},
                                 OptionCase{"delay_right_time",
                                            {"-EFdelay=r,40"},
                                            true,
                                            NONE,
                                            [](const Settings& s) {
                                              // The letter chooses the mode and the number after
                                              // the comma the time in milliseconds. The letter r
                                              // is stored as 1.
                                              EXPECT_EQ(s.effect_lr_mode, 1);
                                              EXPECT_EQ(s.effect_lr_delay_msec, 40);
                                            }},
                                 OptionCase{"delay_negative",
                                            {"-EFdelay=l,-3"},
                                            false,
                                            {"Invalid -EFdelay parameter.",
                                             "-EFdelay=l,-3: unsupported effect"},
                                            [](const Settings& s) {
                                              // The mode keeps its off value of -1, because the
                                              // option was refused.
                                              EXPECT_EQ(s.effect_lr_mode, -1);
                                              // The time, in contrast, reads 0 here and not the 25
                                              // seen in the delay_off_ignores_rest row. So a
                                              // refusal of this option is not the same as no
                                              // option at all.
                                              EXPECT_EQ(s.effect_lr_delay_msec, 0);
                                            }},
                                 OptionCase{
                                     "noise_shaping",
                                     {"-EFns=4"},
                                     true,
                                     NONE,
                                     [](const Settings& s) { EXPECT_EQ(s.noise_shaping, 4); }},
                                 OptionCase{"noise_shaping_bad",
                                            {"-EFns=5"},
                                            false,
                                            {"-EFns argument range is 0 to 4",
                                             "-EFns=5: unsupported effect"}},
                                 OptionCase{"effect_unknown",
                                            {"-EFecho"},
                                            false,
                                            {"-EFecho: unsupported effect"}},
                                 OptionCase{"modes",
                                            {"-EWPVsto"},
                                            true,
                                            NONE,
                                            [](const Settings& s) {
                                              // Six letters share the one argument of -E and are
                                              // worked through in turn. The three capitals W, P
                                              // and V switch something off and the three small
                                              // letters s, t and o switch something on.
                                              EXPECT_FALSE(s.modulation_wheel);
                                              EXPECT_FALSE(s.portamento);
                                              EXPECT_FALSE(s.nrpn_vibrato);
                                              EXPECT_TRUE(s.channel_pressure);
                                              EXPECT_TRUE(s.trace_text_meta);
                                              EXPECT_TRUE(s.overlap_voices);
                                            }},
                                 OptionCase{"banks",
                                            {"-EB130b7"},
                                            true,
                                            NONE,
                                            [](const Settings& s) {
                                              // The capital B gives the forced bank and the small
                                              // b the default one. The bank is kept within 0 to
                                              // 127, so 130 ends up as 130 - 128 = 2. A B without
                                              // digits clears the forced bank to -1, as the next
                                              // row shows.
                                              EXPECT_EQ(s.forced_tone_bank, 2);
                                              // The digits of the first bank end at the letter b,
                                              // so a second setting can follow in the same word
                                              // without any separator.
                                              EXPECT_EQ(s.default_tone_bank, 7);
                                            }},
                                 OptionCase{
                                     "bank_without_digits",
                                     {"-EB5", "-EB"},
                                     true,
                                     NONE,
                                     [](const Settings& s) { EXPECT_EQ(s.forced_tone_bank, -1); }},
                                 OptionCase{"manufacturer",
                                            {"-EmXGMgsm7e"},
                                            true,
                                            NONE,
                                            [](const Settings& s) {
                                              // The argument holds three settings in a row: m with
                                              // XG, M with gs and m with 7e. The small m appears
                                              // twice and the last one counts, so XG is replaced
                                              // by the two hexadecimal digits 7e.
                                              EXPECT_EQ(s.default_manufacturer_id, 0x7E);
                                              // The capital M sets the forced id, apart from the
                                              // default one, and the name gs stands for 0x41. The
                                              // m7e that follows does not touch it.
                                              EXPECT_EQ(s.forced_manufacturer_id, 0x41);
                                            }},
                                 OptionCase{"manufacturer_bad",
                                            {"-Emzz"},
                                            false,
                                            {"-Em: Illegal value"},
                                            [](const Settings& s) {
                                              // -1 means that no id has been given. The unknown
                                              // name zz must leave it so.
                                              EXPECT_EQ(s.default_manufacturer_id, -1);
                                            }},
                                 OptionCase{"modes_obsolete_and_illegal",
                                            {"-ERq"},
                                            false,
                                            {"-ER option is obsoleted.  Please use -EFreverb=0",
                                             "-E: Illegal mode `q'"}},
                                 OptionCase{
                                     "w_not_supported",
                                     {"-wr"},
                                     false,
                                     {"-wr option is not supported"}},
                                 OptionCase{
                                     "w_illegal",
                                     {"-w", "xR"},
                                     false,
                                     {"-w: Illegal mode `x'", "-wR option is not supported"}},
                                 OptionCase{"b_obsolete",
                                            {"-b", "2"},
                                            false,
                                            {"-b option is obsoleted.  Please use -EFdelay=b"}},
                                 OptionCase{"n_obsolete",
                                            {"-n", "2"},
                                            false,
                                            {"-n option is obsoleted.  Please use -EFns=<n>"}},
                                 OptionCase{"r_obsolete",
                                            {"-r"},
                                            false,
                                            {"-r option is obsoleted.  Please use -EFreverb=1"}},
                                 OptionCase{"g_unsupported",
                                            {"-g", "1"},
                                            false,
                                            {"-g option is not supported"}},
                                 OptionCase{"four_silent", {"-4"}, false, NONE},
                                 OptionCase{"d_accepted_with_warning",
                                            {"-d", "dir"},
                                            true,
                                            {"-d option is not supported"}},
                                 OptionCase{
                                     "cache_mega",
                                     {"-S", "1.5m"},
                                     true,
                                     NONE,
                                     [](const Settings& s) { EXPECT_EQ(s.cache_size, 1572864); }},
                                 OptionCase{
                                     "cache_kilo",
                                     {"-S", "3K"},
                                     true,
                                     NONE,
                                     [](const Settings& s) { EXPECT_EQ(s.cache_size, 3072); }},
                                 OptionCase{"queue_fill_only",
                                            {"-q", "/50%"},
                                            true,
                                            NONE,
                                            [](const Settings& s) {
                                              // Nothing stands before the slash, so the first
                                              // value keeps its default, "5.0". Both values are
                                              // stored as text and are compared as strings.
                                              EXPECT_EQ(s.audio_buffer_max, "5.0");
                                              // The percent sign is kept as part of the text. The
                                              // next row stores a bare "20", so the unit can still
                                              // be told apart later.
                                              EXPECT_EQ(s.audio_buffer_fill, "50%");
                                            }},
                                 OptionCase{"queue_both",
                                            {"-q", "2.5/20"},
                                            true,
                                            NONE,
                                            [](const Settings& s) {
                                              EXPECT_EQ(s.audio_buffer_max, "2.5");
                                              EXPECT_EQ(s.audio_buffer_fill, "20");
                                            }},
                                 OptionCase{"queue_max_only",
                                            {"-q", "1.0"},
                                            true,
                                            NONE,
                                            [](const Settings& s) {
                                              // Without a slash the whole argument is the first
                                              // value and the second keeps its default of "100%".
                                              EXPECT_EQ(s.audio_buffer_max, "1.0");
                                              EXPECT_EQ(s.audio_buffer_fill, "100%");
                                            }},
                                 OptionCase{"config_text_escapes",
                                            {"-x", "bank 0\\n0 a.pat\\q\\\\\\0rest"},
                                            true,
                                            NONE,
                                            [](const Settings& s) {
                                              // Asserted and not just expected, because the next
                                              // line would read past the end of an empty list.
                                              ASSERT_EQ(s.config_texts.size(), 1u);
                                              EXPECT_EQ(s.config_texts[0], "bank 0\n0 a.patq\\");
                                            }},
                                 OptionCase{"amplification",
                                            {"-A", "801"},
                                            false,
                                            {"Amplification must be between 0 and 800"}},
                                 OptionCase{
                                     "amplification_ok",
                                     {"-A800"},
                                     true,
                                     NONE,
                                     [](const Settings& s) { EXPECT_EQ(s.amplification, 800); }},
                                 OptionCase{"fragments",
                                            {"-B", "1001"},
                                            false,
                                            {"Buffer fragments must be between 0 and 1000"}},
                                 OptionCase{"control_ratio",
                                            {"-C", "0"},
                                            false,
                                            {"Control ratio must be between 1 and 255"}},
                                 OptionCase{
                                     "release_zero_is_800",
                                     {"-R", "0"},
                                     true,
                                     NONE,
                                     [](const Settings& s) { EXPECT_EQ(s.modify_release, 800); }},
                                 OptionCase{"release_range",
                                            {"-R", "5001"},
                                            false,
                                            {"Modify Release must be between 0 and 5000"}},
                                 OptionCase{"program_all",
                                            {"-I", "5"},
                                            true,
                                            NONE,
                                            [](const Settings& s) {
                                              // Without a slash and a channel the program goes to
                                              // all channels, so the whole array has to hold it.
                                              for (int v : s.default_program) EXPECT_EQ(v, 5);
                                            }},
                                 OptionCase{"program_channel",
                                            {"-I", "9/32"},
                                            true,
                                            NONE,
                                            [](const Settings& s) {
                                              // The channel after the slash is counted from 1 and
                                              // the array from 0, so channel 32 is element 31.
                                              EXPECT_EQ(s.default_program[31], 9);
                                              // A channel that was not named keeps program 0,
                                              // which shows that the slash form does not fall back
                                              // to setting them all.
                                              EXPECT_EQ(s.default_program[0], 0);
                                            }},
                                 OptionCase{"program_range",
                                            {"-I", "128"},
                                            false,
                                            {"Default program must be between 0 and 127"}},
                                 OptionCase{"program_channel_range",
                                            {"-I", "1/33"},
                                            false,
                                            {"Default program channel must be between 1 and 32"}},
                                 OptionCase{
                                     "min_sustain_negative",
                                     {"-m", "-5"},
                                     true,
                                     NONE,
                                     [](const Settings& s) { EXPECT_EQ(s.min_sustain_time, 0); }},
                                 OptionCase{"pcm_none",
                                            {"-M", "auto", "-M", "none"},
                                            true,
                                            NONE,
                                            [](const Settings& s) { EXPECT_EQ(s.pcm_file, ""); }},
                                 OptionCase{"toggles",
                                            {"-FfjaeU", "-k", "300", "-t", "EUC", "-o", "-"},
                                            true,
                                            NONE,
                                            [](const Settings& s) {
                                              // The word "-FfjaeU" is six options, which can be
                                              // run together because none of them takes an
                                              // argument. The scanner hands them to the handler
                                              // one at a time.
                                              EXPECT_FALSE(s.fast_panning);
                                              EXPECT_TRUE(s.fast_decay);
                                              EXPECT_TRUE(s.realtime_load);
                                              EXPECT_TRUE(s.antialiasing);
                                              EXPECT_TRUE(s.raise_priority);
                                              EXPECT_TRUE(s.unload_instruments);
                                              EXPECT_EQ(s.reduce_voice_threshold, 300);
                                              EXPECT_EQ(s.output_text_code, "EUC");
                                              // The dash is the argument of -o here. As a word of
                                              // its own, where an option could stand, it would end
                                              // the options instead.
                                              EXPECT_EQ(s.output_name, "-");
                                            }},
                                 OptionCase{"patch_name_kept_to_255",
                                            {"-P", std::string(300, 'p')},
                                            true,
                                            NONE,
                                            [](const Settings& s) {
                                              // A longer name is not refused: the first 255 of the
                                              // 300 characters are kept, the option is accepted
                                              // and no message is sent.
                                              EXPECT_EQ(s.default_patch_file,
                                                        std::string(255, 'p'));
                                            }},
                                 OptionCase{"output_mode_unknown",
                                            {"-Oq"},
                                            false,
                                            {"Playmode `q' is not compiled in."}},
                                 OptionCase{"output_modifier_unknown",
                                            {"-Owz"},
                                            false,
                                            {"Unknown format modifier `z'"}},
                                 OptionCase{"interface_unknown",
                                            {"-iz"},
                                            false,
                                            {"Interface `z' is not compiled in."}},
                                 OptionCase{"tracer_unknown",
                                            {"-Wz"},
                                            false,
                                            {"WRD Tracer `z' is not compiled in."}},
                                 OptionCase{"tracer_reader_options",
                                            {"-WRa=1", "-W-opts"},
                                            true,
                                            NONE,
                                            [](const Settings& s) {
                                              // The text after R goes into a list of reader
                                              // options and does not choose a tracer. The size is
                                              // asserted because the next line reads the first
                                              // element.
                                              ASSERT_EQ(s.wrd_reader_options.size(), 1u);
                                              EXPECT_EQ(s.wrd_reader_options[0], "a=1");
                                              // In "-W-opts" the first character after the W is
                                              // the tracer's letter, here a dash, and what follows
                                              // it is the tracer's own option text.
                                              EXPECT_EQ(s.wrd_tracer, '-');
                                              EXPECT_EQ(s.wrd_tracer_options, "opts");
                                            }}),
                         [](const ::testing::TestParamInfo<OptionCase>& case_info) {
                           return std::string(case_info.param.name);
                         });

// Calls the scanner directly, without the handler, to fix which letter and argument come out of
// each form of word and where the files start.
TEST(OptionScanner, GroupsArgumentsAndEnds) {
  // The words cover two letters in one word, an argument in the same word, an argument in the next
  // word and the end marker. The -x behind the marker must not come out as an option.
  std::vector<std::string> words = {"sondrel", "-aU", "-s44100",  "-A",
                                    "90",      "--",  "song.mid", "-x"};
  std::vector<char*> argv;
  // No null pointer is added here, unlike in run_options, so the count passed along with the array
  // is the only thing that bounds the scan.
  for (auto& w : words) argv.push_back(w.data());
  // The calls below depend on one another, since the place in the word list and inside a group of
  // letters is kept in here. They have to stay in this order.
  OptionScanner sc;
  const int argc = static_cast<int>(words.size());
  EXPECT_EQ(next_option(sc, argc, argv.data(), OPTION_STRING), 'a');
  // Still the word "-aU": the scanner moves to the next word only when the letters of this one are
  // used up.
  EXPECT_EQ(next_option(sc, argc, argv.data(), OPTION_STRING), 'U');
  EXPECT_EQ(next_option(sc, argc, argv.data(), OPTION_STRING), 's');
  // The option takes an argument, so the rest of the word belongs to it and is not read as more
  // letters.
  EXPECT_STREQ(sc.argument, "44100");
  EXPECT_EQ(next_option(sc, argc, argv.data(), OPTION_STRING), 'A');
  // Nothing is left in the word after A, so the whole next word is the argument. The scan goes on
  // behind it, and 90 is not mistaken for the first file.
  EXPECT_STREQ(sc.argument, "90");
  // The marker gives the same -1 as the real end of the words. The caller has to look at the index
  // to learn whether files follow.
  EXPECT_EQ(next_option(sc, argc, argv.data(), OPTION_STRING), -1);
  EXPECT_EQ(sc.index, 6);  // "--" is skipped; the files start at song.mid
}

// This lookup takes the whole command line, program name included, and needs neither a Player nor
// the handler. It goes on past file names, where next_option stops, but it does respect the "--"
// marker.
TEST(OptionScanner, InterfaceOnTheCommandLine) {
  struct Case {
    std::vector<std::string> words;
    // The letter of the interface, or a null character when the command line names none.
    char letter;
  } cases[] = {
      {{"sondrel", "song.mid"}, '\0'},
      {{"sondrel", "-idv", "song.mid"}, 'd'},
      {{"sondrel", "-i", "d", "song.mid"}, 'd'},       // the argument as a word of its own
      {{"sondrel", "-aidq"}, 'd'},                     // grouped behind another letter
      {{"sondrel", "song.mid", "-iT"}, 'T'},           // after a file name
      {{"sondrel", "-id", "-iw"}, 'w'},                // the last one counts
      {{"sondrel", "-o", "-id.wav", "song.mid"}, '\0'},  // an output name, not an option
      {{"sondrel", "--", "-id"}, '\0'},                // a file after the marker
      {{"sondrel", "-y", "-id"}, 'd'},                 // an unknown letter does not stop it
  };
  // The "-o -id.wav" row passes only if the lookup knows which letters take an argument. Otherwise
  // the file name would be read as a choice of the d interface.
  for (const Case& c : cases)
    EXPECT_EQ(interface_on_command_line(c.words), c.letter) << c.words[1];
}

TEST(OptionScanner, StopsAtFirstFileAndAtLoneDash) {
  struct Case {
    std::vector<std::string> words;
    // Counted with the program name as word 0. When all words are options it equals the number of
    // words, as in the last row.
    int first_file;
  } cases[] = {
      {{"sondrel", "song.mid", "-a"}, 1},
      {{"sondrel", "-a", "-", "-U"}, 2},  // "-" (standard input) is the first file
      {{"sondrel", "-a"}, 2},
  };
  for (auto& c : cases) {
    Player p;
    init_drivers(p);
    RecordingInterface rec;
    p.ctl = &rec;
    // run_options puts a program name in front itself, so the one in the row is dropped. The index
    // that comes back then matches the row's own numbering.
    std::vector<std::string> w(c.words.begin() + 1, c.words.end());
    int first = 0;
    EXPECT_TRUE(run_options(p, w, &first).accepted());
    EXPECT_EQ(first, c.first_file) << c.words[1];
    // The row with -U behind the lone dash is the one that puts this to the test: the setting
    // would turn true if the scan went on. In the other rows it just keeps its default.
    EXPECT_FALSE(p.settings.unload_instruments) << "options after the end are not read";
  }
}

// Four ways to go wrong: an unknown letter, a colon in place of a letter, a missing argument, and
// a missing argument after a good option.
TEST(OptionScanner, ErrorsGiveQuestionMark) {
  struct Case {
    std::vector<std::string> words;
  } cases[] = {
      {{"sondrel", "-y"}}, {{"sondrel", "-:"}}, {{"sondrel", "-s"}}, {{"sondrel", "-a", "-A"}}};
  // Not a const reference, because the scanner takes char* words and data() gives those only for
  // strings that may be changed. The rows already hold the program name, so none is added.
  for (auto& c : cases) {
    std::vector<char*> argv;
    for (auto& w : c.words) argv.push_back(w.data());
    OptionScanner sc;
    // Zero is no result the scanner is expected to give, so a scan that ends at once with -1 fails
    // the test below and cannot pass by chance.
    int last = 0;
    for (int r;
         (r = next_option(sc, static_cast<int>(argv.size()), argv.data(), OPTION_STRING)) != -1;) {
      last = r;
      // Leaves the loop with the '?' still in `last`, since a later letter would overwrite it. In
      // the row "-a -A" the value is first 'a' and then '?'.
      if (r == '?') break;
    }
    EXPECT_EQ(last, '?') << c.words.back();
  }
}

TEST(Options, InterfaceSelectionResetsAndAppliesModifiers) {
  // The letter d selects the interface and the letters behind it are its modifiers. The expected
  // numbers count from a verbosity of 1: "dvv" gives 1 + 2 = 3 and "dqq" gives 1 - 2 = -1.
  struct Case {
    const char* text;
    int verbosity, trace, flags;
  } cases[] = {
      {"d", 1, 0, 0},
      {"dvv", 3, 0, 0},
      {"dqq", -1, 0, 0},
      {"dtt", 1, 0, 0},
      {"dt", 1, 1, 0},
      {"dlrs", 1, 0, FlagLoop | FlagRandom | FlagSort},
      {"daxduRCl", 1, 0, 0x1F9},
  };
  for (auto& c : cases) {
    Player p;
    init_drivers(p);
    // These three values differ from what a fresh selection gives, so the plain "d" row shows that
    // choosing an interface resets them. Without the reset "dt" would switch the trace off, as t
    // is a toggle.
    p.ctl->verbosity = 7;
    p.ctl->trace = 1;
    p.ctl->flags = FlagLoop;
    // Zero is success. The test after this one gets 1 for a modifier that is not known.
    ASSERT_EQ(select_interface(p, c.text), 0) << c.text;
    EXPECT_EQ(p.ctl->letter, 'd');
    EXPECT_EQ(p.ctl->verbosity, c.verbosity) << c.text;
    EXPECT_EQ(p.ctl->trace, c.trace) << c.text;
    // The flags add up. In "daxduRCl" the first d is the interface and seven modifiers follow, the
    // second d among them; 0x1F9 has seven bits set.
    EXPECT_EQ(p.ctl->flags, c.flags) << c.text;
  }
}

TEST(Options, UnknownInterfaceModifierIsReportedByTheSelectedInterface) {
  Player p;
  init_drivers(p);
  // The interface in place after init_drivers is the dumb one, and the cast gives access to its
  // error stream. A RecordingInterface would not do here, because the message comes from the
  // interface being selected.
  auto* d = dynamic_cast<DumbInterface*>(p.ctl);
  ASSERT_NE(d, nullptr);
  FILE* err = scratch_stream();
  // Set before the selection, which is when the message is written. That it arrives in this stream
  // shows that selecting d uses this same object and does not make a new one.
  d->standard_error = err;
  // The v is accepted and the k is not, so the call returns 1. The message names only the letter
  // at fault.
  EXPECT_EQ(select_interface(p, "dvk"), 1);
  // SONDREL_NEWLINE is a string literal joined on by the compiler, so the line ending is compared
  // too.
  EXPECT_EQ(read_stream(err), "Unknown interface option `k'" SONDREL_NEWLINE);
  std::fclose(err);
}

TEST(Options, OutputModeModifiersChangeTheEncoding) {
  // The modifiers work from left to right on the mode's own flags. In "wUl1" the U drops the
  // signed and 16-bit flags, l goes back to linear samples and 1 sets 16 bits again. The signed
  // flag does not come back, which leaves ENC_16BIT alone.
  struct Case {
    const char* text;
    char letter;
    // The full set of flags, compared for equality, so a flag left over from the default fails the
    // row. M sets the mono flag and S clears it; x flips the byte order, so "wxx" is the same as
    // "w".
    int32_t encoding;
  } cases[] = {
      {"w", 'w', ENC_SIGNED | ENC_16BIT},
      {"w8", 'w', ENC_SIGNED},
      {"wU", 'w', ENC_ULAW},
      {"wA", 'w', ENC_ALAW},
      {"wUl1", 'w', ENC_16BIT},
      {"wMs", 'w', ENC_MONO | ENC_SIGNED | ENC_16BIT},
      {"wMS", 'w', ENC_SIGNED | ENC_16BIT},
      {"wx", 'w', ENC_SIGNED | ENC_16BIT | ENC_BYTESWAP},
      {"wxx", 'w', ENC_SIGNED | ENC_16BIT},
      {"ru", 'r', ENC_16BIT},
  };
  for (auto& c : cases) {
    Player p;
    init_drivers(p);
    RecordingInterface rec;
    p.ctl = &rec;
    ASSERT_EQ(select_output_mode(p, c.text), 0) << c.text;
    // Asserted because the next lines read through the pointer.
    ASSERT_NE(p.out.play_mode, nullptr);
    EXPECT_EQ(p.out.play_mode->letter, c.letter);
    EXPECT_EQ(p.out.play_mode->encoding, c.encoding) << c.text;
    // Records that the mode was chosen and is not merely the default. It has to be set even for
    // the plain "w".
    EXPECT_TRUE(p.settings.output_mode_given);
  }
}

TEST(Options, FrequencyTableTakesTheFirst128NumbersOutsideComments) {
  ScratchDir dir;
  // The first three numbers are parted by a comma with a space, a space and a line break, so that
  // all of these have to work as separators.
  std::string text = "# note frequencies\n1000, 2000 3000\n";
  // Adds 4000 to 130000, which makes 130 numbers with the three above, two more than the table
  // holds. A line break takes the place of the comma after every tenth number.
  for (int i = 3; i < 130; i++) text += std::to_string((i + 1) * 1000) + (i % 10 == 9 ? "\n" : ",");
  text += "\n";
  std::string name = dir.write("freq.txt", text + "# 1,2,3\n");
  Player p;
  init_drivers(p);
  RecordingInterface rec;
  p.ctl = &rec;
  ASSERT_TRUE(run_options(p, {"-Z", name}).accepted());
  // Entry i has to be (i + 1) * 1000, from 1000 at 0 to 128000 at 127. A number skipped or read
  // twice would shift all entries behind it; the surplus 129000 and 130000 are left out.
  for (int i = 0; i < 128; i++)
    EXPECT_EQ(p.inst.note_freq_table[static_cast<size_t>(i)], (i + 1) * 1000) << i;

  // A second Player is needed because the first one's table is already filled. Only an untouched
  // table can show that a failed read changes nothing.
  Player q;
  init_drivers(q);
  q.ctl = &rec;
  // The recorder is shared with the first Player, so it is emptied to make the count below refer
  // to the missing file alone.
  rec.messages.clear();
  std::string missing = dir.file("missing.txt");
  EXPECT_EQ(run_options(q, {"-Z", missing}).status, OptionStatus::Error);
  ASSERT_EQ(rec.messages.size(), 1u);
  // rfind with position 0 tests whether the text starts with this prefix. What follows the file
  // name is left open.
  EXPECT_EQ(rec.messages[0].text.rfind("Can't read " + missing + " ", 0), 0u)
      << rec.messages[0].text;
  // The file is missing, so the table has to be the default one as a whole, not empty or partly
  // filled.
  EXPECT_EQ(q.inst.note_freq_table, DEFAULT_NOTE_FREQ_TABLE);
}

TEST(Options, ExtraConfigurationFile) {
  ScratchDir dir;
  // A single directive is enough for the file to count as a configuration; no instrument has to be
  // defined.
  std::string cfg = dir.write("extra.cfg", "dir .\n");
  Player p;
  init_drivers(p);
  RecordingInterface rec;
  p.ctl = &rec;
  EXPECT_TRUE(run_options(p, {"-c", cfg}).accepted());
  // The flag is set as soon as the option has been handled, so the file is read during the scan
  // and not put off until later.
  EXPECT_TRUE(p.core.config_found);
  // The flag of the first Player is already true, so the failing case needs a fresh one to show
  // that a missing file leaves it false.
  Player q;
  init_drivers(q);
  q.ctl = &rec;
  EXPECT_EQ(run_options(q, {"-c", dir.file("none.cfg")}).status, OptionStatus::Error);
  EXPECT_FALSE(q.core.config_found);
}

// The range-checked numbers: each bound is taken, one past it is refused
// with the range in the message and the setting left as it was.
TEST(Options, NumericRangesTakeTheirBoundsOnly) {
  // Each row ties an option to its limits, to the name used in its message and to the setting it
  // fills. The pointer to member lets one loop read six different settings.
  struct Case {
    const char* letter;
    long min, max;
    const char* name;
    int Settings::*setting;
  } cases[] = {
      {"-A", 0, 800, "Amplification", &Settings::amplification},
      {"-B", 0, 1000, "Buffer fragments", &Settings::buffer_fragments},
      {"-C", 1, 255, "Control ratio", &Settings::control_ratio},
      {"-p", 1, 256, "Polyphony", &Settings::voices},
      {"-R", 0, 5000, "Modify Release", &Settings::modify_release},
      {"-s", 4000, 65000, "Resampling frequency", &Settings::output_rate},
  };
  for (const Case& c : cases) {
    const std::string range = std::string(c.name) + " must be between " + std::to_string(c.min) +
                              " and " + std::to_string(c.max);
    // Two values that are taken and two that are refused; for -p these are 1, 256, 0 and 257.
    // Where the minimum is 0 the refused value is "-1", which also shows that an argument may
    // begin with a dash.
    for (long v : {c.min, c.max, c.min - 1, c.max + 1}) {
      Player p;
      init_drivers(p);
      RecordingInterface rec;
      p.ctl = &rec;
      // Read after init_drivers and before the options, so a refused value is compared with the
      // real default and the table need not list it.
      const int before = p.settings.*c.setting;
      const OptionResult r = run_options(p, {c.letter, std::to_string(v)});
      const bool inside = v >= c.min && v <= c.max;
      EXPECT_EQ(r.status, inside ? OptionStatus::Ok : OptionStatus::Error) << c.letter << v;
      // -R 0 turns the release change on at 800 ms.
      const int stored = std::string(c.letter) == "-R" && v == 0 ? 800 : static_cast<int>(v);
      // Both outcomes are checked in one place: the stored number for a value within the range,
      // the old one for a value outside it.
      EXPECT_EQ(p.settings.*c.setting, inside ? stored : before) << c.letter << v;
      // A value in range must send no message at all, and a refused one only the range message.
      EXPECT_EQ(rec.texts(), inside ? NONE : std::vector<std::string>{range}) << c.letter << v;
    }
  }
}

TEST(Options, HelpAsksTheCallerToEndTheRun) {
  Player p;
  init_drivers(p);
  RecordingInterface rec;
  p.ctl = &rec;
  ::testing::internal::CaptureStdout();
  // 900 is above the limit of 800 for -A. If the scan went on after -h, it would show up as a
  // message in `rec`, which is what the last check looks for.
  const OptionResult r = run_options(p, {"-h", "-A", "900"});
  // This also ends the capture, so it comes before the checks; their failure reports then reach
  // the real output.
  const std::string printed = ::testing::internal::GetCapturedStdout();
  // A status of its own, neither Ok nor Error: the caller is told to end the run, and to end it as
  // a success.
  EXPECT_EQ(r.status, OptionStatus::ExitSuccess);
  // The help goes straight to standard output and not through the interface, which is why the test
  // captures the stream and does not look in `rec` for it.
  EXPECT_NE(printed.find("Usage:" SONDREL_NEWLINE), std::string::npos) << printed;
  EXPECT_TRUE(rec.texts().empty()) << "the options after -h are not read";
}

}  // namespace
