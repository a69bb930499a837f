/*
 * Pins down what ParseCommandLine makes of a list of words: the outcome, the stored options, the
 * error text and the positions of secret words. The tests go through the Parse helper, and the
 * broader ones drive it from a table of cases, so a new rule often needs just one more row. The
 * defaults are checked on a bare Options first, and later tests lean on them, since a field that
 * no word has set must still hold its default. The tests share no state and can run in any order.
 */
#include "cli/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvel::cli {
namespace {

// Fixes the argument type to a vector of views, so the tests can pass a braced list of literals.
// The words are the arguments alone, without a program name, and count from 0.
ParsedCommandLine Parse(const std::vector<std::string_view>& words) {
  return ParseCommandLine(words);
}

// Reads an Options that no parser has touched, so a failure here points at the member defaults and
// not at the parsing. Later tests rely on these values, for instance on "prod" staying in place
// when the word --env was taken as the value of --key.
TEST(ParseCommandLineTest, DefaultsAreTheExcelVariantAndHelp) {
  const Options options;
  EXPECT_EQ(options.command, Command::Help);
  EXPECT_EQ(options.env, "prod");
  EXPECT_EQ(options.subjectType, "Subject2");
  EXPECT_EQ(options.format, "xml");
  EXPECT_EQ(options.lang, "pl");
  EXPECT_EQ(options.fileName, "ksefnum");
  EXPECT_TRUE(options.csvByteOrderMark);
  EXPECT_TRUE(options.csvCrlf);
  EXPECT_EQ(options.csvSeparator, U';');
  EXPECT_EQ(options.csvDecimalSeparator, U',');
  // A zero time stands for a bound that was not given. The test that sets every field expects both
  // bounds to be non-zero.
  EXPECT_TRUE(options.rangeFrom.IsZero());
  EXPECT_TRUE(options.rangeTo.IsZero());
  EXPECT_EQ(options.pollAttempts, 60);
  EXPECT_EQ(options.pollInterval.count(), 10'000'000'000);
}

// Commands are stored as the walk meets them and the last one wins: --upload-invoice --help ends
// in Help, the reverse order in UploadInvoice. Without a command the default Help stays, yet --env
// test alone is dispatched while an empty line is a usage error. Missing or rejected values give a
// usage error, unreadable dates give kFail.
TEST(ParseCommandLineTest, Outcomes) {
  struct Case {
    std::vector<std::string_view> words;
    ParseOutcome outcome;
    // Compared for failed rows too. It holds what was stored before the walk stopped, so
    // --download-metadata followed by a bare --key still shows DownloadMetadata.
    Command command;
  };
  const Case cases[] = {
      {{}, ParseOutcome::kUsageError, Command::Help},
      {{"--env", "test"}, ParseOutcome::kDispatch, Command::Help},
      {{"--upload-status", "--upload-id", "u-1", "--batch"},
       ParseOutcome::kDispatch,
       Command::UploadStatus},
      {{"-h"}, ParseOutcome::kDispatch, Command::Help},
      {{"-v"}, ParseOutcome::kDispatch, Command::Version},
      {{"--upload-invoice", "--help"}, ParseOutcome::kDispatch, Command::Help},
      {{"--help", "--upload-invoice"}, ParseOutcome::kDispatch, Command::UploadInvoice},
      {{"--version", "--upo-visualize", "--download-invoices"},
       ParseOutcome::kDispatch,
       Command::DownloadInvoices},
      // Unknown words, short forms of other programs and joined values are skipped.
      {{"--upload-batch", "--bogus", "--env=test", "-V", "--HELP"},
       ParseOutcome::kDispatch,
       Command::UploadBatch},
      // The word after an unknown word is a word of its own.
      {{"--bogus", "--download-metadata"}, ParseOutcome::kDispatch, Command::DownloadMetadata},
      // A missing value.
      {{"--download-metadata", "--key"}, ParseOutcome::kUsageError, Command::DownloadMetadata},
      // Rejected values, which win over a command anywhere on the line.
      {{"--help", "--format", "XML"}, ParseOutcome::kUsageError, Command::Help},
      {{"--format", "pdf ", "--help"}, ParseOutcome::kUsageError, Command::Help},
      {{"--env", "Prod"}, ParseOutcome::kUsageError, Command::Help},
      {{"--env", ""}, ParseOutcome::kUsageError, Command::Help},
      {{"--lang", "de"}, ParseOutcome::kUsageError, Command::Help},
      {{"--subject-type", "subject1"}, ParseOutcome::kUsageError, Command::Help},
      {{"--file-name", "yyyy-mm"}, ParseOutcome::kUsageError, Command::Help},
      {{"--csv-variant", "rfc"}, ParseOutcome::kUsageError, Command::Help},
      {{"--help", "--retry", "x"}, ParseOutcome::kUsageError, Command::Help},
      {{"--help", "--retry", "101"}, ParseOutcome::kUsageError, Command::Help},
      {{"--help", "--retry", "-1"}, ParseOutcome::kUsageError, Command::Help},
      {{"--help", "--retry"}, ParseOutcome::kUsageError, Command::Help},
      // The walk stops at a rejected value: the later command is never seen.
      {{"--lang", "EN", "--version"}, ParseOutcome::kUsageError, Command::Help},
      // Unreadable dates fail even with help on the line.
      {{"--help", "--range-from", "2026-3-1"}, ParseOutcome::kFail, Command::Help},
      {{"--range-to", "2026-02-30", "--help"}, ParseOutcome::kFail, Command::Help},
  };
  for (const Case& c : cases) {
    // The rows share the expectations below, so the trace adds the words of the row to a failure
    // message.
    SCOPED_TRACE(::testing::PrintToString(c.words));
    const ParsedCommandLine parsed = Parse(c.words);
    EXPECT_EQ(parsed.outcome, c.outcome);
    EXPECT_EQ(parsed.options.command, c.command);
  }
}

// The text after the colon is the value untouched: the leading blank of " 2026-02-01" gives two
// blanks in the message, and an empty value leaves it ending in one. 2026-02-30 has the right
// shape but is no day of the calendar, so it must fail like a badly written date.
TEST(ParseCommandLineTest, DateMessagesQuoteTheWordAsTyped) {
  struct Case {
    std::vector<std::string_view> words;
    std::string error;
  };
  const Case cases[] = {
      {{"--range-from", "2026-3-1"}, "invalid range from value: 2026-3-1"},
      {{"--range-to", "2026-02-30"}, "invalid range to value: 2026-02-30"},
      {{"--range-to", " 2026-02-01"}, "invalid range to value:  2026-02-01"},
      {{"--range-from", "2026-02-01 00:00:00"}, "invalid range from value: 2026-02-01 00:00:00"},
      {{"--range-from", ""}, "invalid range from value: "},
  };
  for (const Case& c : cases) {
    const ParsedCommandLine parsed = Parse(c.words);
    EXPECT_EQ(parsed.outcome, ParseOutcome::kFail);
    EXPECT_EQ(parsed.error, c.error);
  }
}

// The three value options swallow the words after them, so --env, --help and --upload-invoice
// never act as options here.
TEST(ParseCommandLineTest, ValueIsTheNextWordWhateverItLooksLike) {
  const ParsedCommandLine parsed =
      Parse({"--key", "--env", "--key-id", "--help", "--out-file", "--upload-invoice"});
  EXPECT_EQ(parsed.outcome, ParseOutcome::kDispatch);
  EXPECT_EQ(parsed.options.key, "--env");
  EXPECT_EQ(parsed.options.env, "prod");
  EXPECT_EQ(parsed.options.keyId, "--help");
  EXPECT_EQ(parsed.options.outFile, "--upload-invoice");
  // This Help is the default and not the swallowed --help, which went to keyId.
  EXPECT_EQ(parsed.options.command, Command::Help);
}

// Gives --env twice to show that a later value replaces an earlier one. Subject type, format,
// language and file name get values other than their defaults, so one that was not stored would
// show.
TEST(ParseCommandLineTest, StoresEveryFieldAndKeepsTheLastValue) {
  const ParsedCommandLine parsed = Parse({"--upload-invoice",
                                          "--env",
                                          "prod",
                                          "--env",
                                          "test",
                                          "--key-id",
                                          "id",
                                          "--key",
                                          "k",
                                          "--proxy",
                                          "http://u:p@h:1",
                                          "--ksef-number",
                                          "5265877635-20260315-0100001AF629-AF",
                                          "--subject-type",
                                          "SubjectAuthorized",
                                          "--format",
                                          "csv",
                                          "--lang",
                                          "en",
                                          "--file-name",
                                          "yyyy-mm-buyer-num",
                                          "--in-file",
                                          "in.xml",
                                          "--out-file",
                                          "out.xml",
                                          "--out-dir",
                                          "dir",
                                          "--range-from",
                                          "2026-03-01",
                                          "--range-to",
                                          "2026-03-31"});
  // Ends the test on a failed parse, as the fields would then hold just what was stored up to the
  // failure.
  ASSERT_EQ(parsed.outcome, ParseOutcome::kDispatch);
  const Options& o = parsed.options;
  EXPECT_EQ(o.command, Command::UploadInvoice);
  EXPECT_EQ(o.env, "test");
  EXPECT_EQ(o.keyId, "id");
  EXPECT_EQ(o.key, "k");
  EXPECT_EQ(o.proxy, "http://u:p@h:1");
  EXPECT_EQ(o.ksefNumber, "5265877635-20260315-0100001AF629-AF");
  EXPECT_EQ(o.subjectType, "SubjectAuthorized");
  EXPECT_EQ(o.format, "csv");
  EXPECT_EQ(o.lang, "en");
  EXPECT_EQ(o.fileName, "yyyy-mm-buyer-num");
  EXPECT_EQ(o.inFile, "in.xml");
  EXPECT_EQ(o.outFile, "out.xml");
  EXPECT_EQ(o.outDir, "dir");
  EXPECT_FALSE(o.rangeFrom.IsZero());
  EXPECT_FALSE(o.rangeTo.IsZero());
  // The bounds cover whole days: 2026-03-01 starts at 00:00:00 and 2026-03-31 ends at 23:59:59, so
  // the last day lies inside the range.
  const CivilTime from = o.rangeFrom.Civil();
  const CivilTime to = o.rangeTo.Civil();
  // The extra parentheses keep the commas of the braced lists from splitting the macro's
  // arguments.
  EXPECT_EQ((std::vector<int>{from.month, from.day, from.hour, from.minute, from.second}),
            (std::vector<int>{3, 1, 0, 0, 0}));
  EXPECT_EQ((std::vector<int>{to.month, to.day, to.hour, to.minute, to.second}),
            (std::vector<int>{3, 31, 23, 59, 59}));
}

// A variant has to write its fields even where they equal the defaults. With std followed by
// excel, a parser that passed over excel as the default would leave the comma and the point of std
// behind.
TEST(ParseCommandLineTest, CsvVariantSetsAllFourFieldsEachTime) {
  const ParsedCommandLine std_variant = Parse({"--csv-variant", "std"});
  EXPECT_FALSE(std_variant.options.csvByteOrderMark);
  EXPECT_TRUE(std_variant.options.csvCrlf);
  EXPECT_EQ(std_variant.options.csvSeparator, U',');
  EXPECT_EQ(std_variant.options.csvDecimalSeparator, U'.');

  const ParsedCommandLine back = Parse({"--csv-variant", "std", "--csv-variant", "excel"});
  EXPECT_TRUE(back.options.csvByteOrderMark);
  EXPECT_TRUE(back.options.csvCrlf);
  EXPECT_EQ(back.options.csvSeparator, U';');
  EXPECT_EQ(back.options.csvDecimalSeparator, U',');
}

// The accepted shape is 10 digits, 8 digits, 12 upper-case hex digits and 2 more, joined by
// hyphens, 35 characters in all. The row of zeros passes, so the second group need not be a real
// date. The row with shifted groups also has 35 characters, which a check of length and character
// set alone would let through.
TEST(ParseCommandLineTest, KsefNumberPattern) {
  struct Case {
    std::string_view value;
    bool accepted;
  };
  const Case cases[] = {
      {"5265877635-20260315-0100001AF629-AF", true},
      {"0000000000-00000000-000000000000-00", true},
      {"5265877635-20260315-0100001af629-AF", false},  // lower-case hex
      {"5265877635-20260315-0100001AF629-af", false},
      {" 5265877635-20260315-0100001AF629-AF", false},  // blanks around it
      {"5265877635-20260315-0100001AF629-AF ", false},
      {"5265877635-20260315-0100001AF629-AF\n", false},
      {"526587763-20260315-0100001AF629-AF0", false},  // groups shifted
      {"52658776A5-20260315-0100001AF629-AF", false},  // hex where digits go
      {"5265877635_20260315_0100001AF629_AF", false},
      {"5265877635-20260315-0100001AG629-AF", false},
      {"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    const ParsedCommandLine parsed = Parse({"--ksef-number", c.value});
    // Compares dispatch with anything else, so this test does not fix which kind of failure a bad
    // number gives.
    EXPECT_EQ(parsed.outcome == ParseOutcome::kDispatch, c.accepted);
    // A refused number must not reach the options; the field stays empty.
    EXPECT_EQ(parsed.options.ksefNumber, c.accepted ? c.value : "");
  }
}

// The index is that of the value word, not of its option: --key is word 0 and its value word 1.
// Both values of the repeated --key are recorded although the options keep the last, since the
// earlier one still stands on the command line. The value of --key-id at index 5 is not recorded.
TEST(ParseCommandLineTest, RecordsWhereTheSecretsAre) {
  const ParsedCommandLine parsed =
      Parse({"--key", "a", "--proxy", "http://u:p@h", "--key-id", "b", "--key", "c"});
  // Has to hold before the elements are read, as indexing past the end is undefined.
  ASSERT_EQ(parsed.secretWords.size(), 3u);
  EXPECT_EQ(parsed.secretWords[0].index, 1u);
  EXPECT_EQ(parsed.secretWords[0].secret, OptionSpec::Secret::kWhole);
  EXPECT_EQ(parsed.secretWords[1].index, 3u);
  EXPECT_EQ(parsed.secretWords[1].secret, OptionSpec::Secret::kUrlPassword);
  EXPECT_EQ(parsed.secretWords[2].index, 7u);
}

// The command field cannot tell a request for help from the Help it starts with; this flag can. A
// misspelt command is skipped as an unknown word and leaves the flag false.
TEST(ParseCommandLineTest, SaysWhetherACommandWasGiven) {
  EXPECT_FALSE(Parse({"--env", "test"}).commandGiven);
  EXPECT_FALSE(Parse({"--download-metadta", "--verbose"}).commandGiven);
  EXPECT_FALSE(Parse({"--key", "--help"}).commandGiven);  // a value, not a command
  EXPECT_TRUE(Parse({"-h"}).commandGiven);
  EXPECT_TRUE(Parse({"--env", "test", "--upload-status"}).commandGiven);
}

// If a flag consumed the next word, --fail-on-reject would eat --retry and --split-range would eat
// --verbose, and the expectations on those two would fail.
TEST(ParseCommandLineTest, FlagsTakeNoValue) {
  const ParsedCommandLine parsed =
      Parse({"--batch", "--upload-status", "--fail-on-reject", "--retry", "100", "--split-range",
             "--verbose", "--upload-id", "--batch"});
  ASSERT_EQ(parsed.outcome, ParseOutcome::kDispatch);
  const Options& options = parsed.options;
  EXPECT_TRUE(options.batch);
  EXPECT_TRUE(options.failOnReject);
  EXPECT_TRUE(options.splitRange);
  EXPECT_TRUE(options.verbose);
  // 100 is the upper edge of the accepted range; the outcome table refuses 101.
  EXPECT_EQ(options.retries, 100);
  // A value option takes the next word even when it names a flag.
  EXPECT_EQ(options.uploadId, "--batch");

  // The other direction: the flags are false unless named, so the true values above come from the
  // words.
  const Options defaults = Parse({"--help"}).options;
  EXPECT_FALSE(defaults.batch || defaults.failOnReject || defaults.splitRange || defaults.verbose);
  EXPECT_EQ(defaults.retries, 0);
}

}  // namespace
}  // namespace quorvel::cli
