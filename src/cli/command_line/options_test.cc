/*
 * Feeds word lists to the command-line walk and checks what comes back: the outcome, the stored
 * options, the exact error line and the positions of secret words. Most tests are tables of cases
 * run through one loop, with the words traced so that a failure names its row. The near-miss tests
 * work the other way round: they take the names from the option table, generate misspellings of
 * them, and use the edit distance to decide whether a word must be refused or skipped. A new row
 * in the option table is therefore tested without a new case here, as long as its name starts with
 * two dashes. The tests share no state, and the words are literals or strings that outlive the
 * parse.
 */
#include "cli/command_line/options.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <utility>
#include <vector>

#include "cli/command_line/edit_distance.h"
#include "cli/output/go_quote.h"

namespace quorvel::cli {
namespace {

// Gives a braced word list a vector to live in, which the span parameter of ParseCommandLine can
// then view. That vector may be gone once the call's statement ends; this is fine because
// ParsedCommandLine keeps strings and word indexes, not views of the words.
ParsedCommandLine Parse(const std::vector<std::string_view>& words) {
  return ParseCommandLine(words);
}

TEST(ParseCommandLineTest, DefaultsAreTheExcelVariantAndHelp) {
  // Built without the parser, so the checks below read the member initialisers themselves. A
  // changed default changes what a plain run does and has to be changed here too.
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
  EXPECT_TRUE(options.rangeFrom.IsZero());
  EXPECT_TRUE(options.rangeTo.IsZero());
  EXPECT_EQ(options.pollAttempts, 60);
  // Ten seconds in the field's own unit: 10 times 1'000'000'000 nanoseconds. The figure depends on
  // that unit, so a coarser duration type would fail here even with the same wait.
  EXPECT_EQ(options.pollInterval.count(), 10'000'000'000);
}

// The last command option on the line wins, help and version included: "--upload-invoice --help"
// gives Help, and the reverse order gives UploadInvoice. A line with no command still dispatches,
// with the default Help, while an empty line is a usage error.
TEST(ParseCommandLineTest, Outcomes) {
  struct Case {
    std::vector<std::string_view> words;
    ParseOutcome outcome;
    // The command held when the walk ended, compared for failed lines as well. In
    // "--download-metadata --key" the missing value fails the line, but the command stored before
    // it stays DownloadMetadata.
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
      // Words that resemble no option are skipped, joined to a value or not.
      {{"--upload-batch", "--bogus", "--colour=auto", "-x", "invoice.xml", "=", "--"},
       ParseOutcome::kDispatch,
       Command::UploadBatch},
      // A mistyped option ends the walk: the command after it is never seen.
      {{"--HELP", "--version"}, ParseOutcome::kRefused, Command::Help},
      {{"--env=test", "--upload-batch"}, ParseOutcome::kRefused, Command::Help},
      {{"-V"}, ParseOutcome::kRefused, Command::Help},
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
    // Every row fails at the same two checks below, so the printed words are what tells the rows
    // apart.
    SCOPED_TRACE(::testing::PrintToString(c.words));
    const ParsedCommandLine parsed = Parse(c.words);
    EXPECT_EQ(parsed.outcome, c.outcome);
    EXPECT_EQ(parsed.options.command, c.command);
  }
}

// An unreadable date has an outcome of its own, kFail, and its text goes to `error` rather than to
// `message`. The word is repeated raw, without the quotes and escapes that usage errors put around
// it.
TEST(ParseCommandLineTest, DateMessagesQuoteTheWordAsTyped) {
  struct Case {
    std::vector<std::string_view> words;
    std::string error;
  };
  // A date needs the full yyyy-mm-dd shape and must exist: 2026-3-1 lacks its zeros and 2026-02-30
  // is no day. The third row expects two blanks after the colon, one from the message and one from
  // the word. An empty word is a bad date, not an absent option.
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

TEST(ParseCommandLineTest, ValueIsTheNextWordWhateverItLooksLike) {
  // The six words are read as three pairs: --key takes "--env", --key-id takes "--help" and
  // --out-file takes "--upload-invoice". None of the second words is looked up as an option.
  const ParsedCommandLine parsed =
      Parse({"--key", "--env", "--key-id", "--help", "--out-file", "--upload-invoice"});
  EXPECT_EQ(parsed.outcome, ParseOutcome::kDispatch);
  EXPECT_EQ(parsed.options.key, "--env");
  // Still the default, since the word "--env" was used up as the key and set nothing.
  EXPECT_EQ(parsed.options.env, "prod");
  EXPECT_EQ(parsed.options.keyId, "--help");
  EXPECT_EQ(parsed.options.outFile, "--upload-invoice");
  // This Help is the default of the field, not the effect of the word "--help", which went into
  // keyId.
  EXPECT_EQ(parsed.options.command, Command::Help);
}

TEST(ParseCommandLineTest, StoresEveryFieldAndKeepsTheLastValue) {
  // Each value differs from the default of its field, so a value that was never stored shows up
  // below. For the same reason --env gets "prod" first and "test" last: in the other order the
  // result would equal the default and say nothing about which one wins.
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
  // The time points are taken apart into calendar fields, so that the time of day the parser added
  // to a bare date can be checked.
  const CivilTime from = o.rangeFrom.Civil();
  const CivilTime to = o.rangeTo.Civil();
  // A bare start date means the first second of that day.
  EXPECT_EQ((std::vector<int>{from.month, from.day, from.hour, from.minute, from.second}),
            (std::vector<int>{3, 1, 0, 0, 0}));
  // A bare end date means the last second of that day, 23:59:59, so the range takes in the whole
  // of 31 March. Midnight here would cut the named day off.
  EXPECT_EQ((std::vector<int>{to.month, to.day, to.hour, to.minute, to.second}),
            (std::vector<int>{3, 31, 23, 59, 59}));
}

TEST(ParseCommandLineTest, CsvVariantSetsAllFourFieldsEachTime) {
  // A variant keeps the field separator and the decimal separator apart: "std" pairs ',' with '.',
  // and "excel" pairs ';' with ','. Changing one without the other could put the same character in
  // both roles. Both variants end lines with CRLF.
  const ParsedCommandLine std_variant = Parse({"--csv-variant", "std"});
  EXPECT_FALSE(std_variant.options.csvByteOrderMark);
  EXPECT_TRUE(std_variant.options.csvCrlf);
  EXPECT_EQ(std_variant.options.csvSeparator, U',');
  EXPECT_EQ(std_variant.options.csvDecimalSeparator, U'.');

  // Going to "std" and back shows that "excel" writes its values again. If it relied on the
  // defaults being in place, the values of "std" would remain.
  const ParsedCommandLine back = Parse({"--csv-variant", "std", "--csv-variant", "excel"});
  EXPECT_TRUE(back.options.csvByteOrderMark);
  EXPECT_TRUE(back.options.csvCrlf);
  EXPECT_EQ(back.options.csvSeparator, U';');
  EXPECT_EQ(back.options.csvDecimalSeparator, U',');
}

// An accepted number has groups of 10 digits, 8 digits, 12 hex characters and 2 hex characters,
// joined by hyphens, with the hex letters in upper case.
TEST(ParseCommandLineTest, KsefNumberPattern) {
  struct Case {
    std::string_view value;
    bool accepted;
  };
  // The check is of the shape alone: the row of zeros passes although 00000000 is no date. The row
  // with shifted groups has 9 digits in front and 3 characters at the end, which is still 35
  // characters in all, so a test of the length would not catch it.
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
    EXPECT_EQ(parsed.outcome == ParseOutcome::kDispatch, c.accepted);
    // A refused value never reaches the field, which keeps its empty default.
    EXPECT_EQ(parsed.options.ksefNumber, c.accepted ? c.value : "");
  }
}

// Indexes count from 0 over the words after the program's name and point at the value, not at the
// option. Here the values are words 1, 3, 5 and 7; word 5 is missing from the result because a key
// id is not a secret.
TEST(ParseCommandLineTest, RecordsWhereTheSecretsAre) {
  const ParsedCommandLine parsed =
      Parse({"--key", "a", "--proxy", "http://u:p@h", "--key-id", "b", "--key", "c"});
  // Stops the test on a wrong count, because the lines below index into the vector.
  ASSERT_EQ(parsed.secretWords.size(), 3u);
  EXPECT_EQ(parsed.secretWords[0].index, 1u);
  EXPECT_EQ(parsed.secretWords[0].secret, OptionSpec::Secret::kWhole);
  EXPECT_EQ(parsed.secretWords[1].index, 3u);
  EXPECT_EQ(parsed.secretWords[1].secret, OptionSpec::Secret::kUrlPassword);
  // The first key, word 1, was overridden by this one, yet both are recorded: an overridden value
  // is still visible in the process's arguments.
  EXPECT_EQ(parsed.secretWords[2].index, 7u);
}

// The stored command is Help both for "-h" and for a line without a command, so this flag is what
// tells the two apart. A misspelled command counts as none.
TEST(ParseCommandLineTest, SaysWhetherACommandWasGiven) {
  EXPECT_FALSE(Parse({"--env", "test"}).commandGiven);
  EXPECT_FALSE(Parse({"--download-metadta", "--verbose"}).commandGiven);
  EXPECT_FALSE(Parse({"--key", "--help"}).commandGiven);  // a value, not a command
  EXPECT_TRUE(Parse({"-h"}).commandGiven);
  EXPECT_TRUE(Parse({"--env", "test", "--upload-status"}).commandGiven);
}

TEST(ParseCommandLineTest, FlagsTakeNoValue) {
  // If --batch took a value it would swallow --upload-status, and the command would be lost. The
  // 100 after --retry is the highest number accepted; 101 is refused in the outcome table above.
  const ParsedCommandLine parsed =
      Parse({"--batch", "--upload-status", "--fail-on-reject", "--retry", "100", "--split-range",
             "--verbose", "--upload-id", "--batch"});
  ASSERT_EQ(parsed.outcome, ParseOutcome::kDispatch);
  const Options& options = parsed.options;
  EXPECT_TRUE(options.batch);
  EXPECT_TRUE(options.failOnReject);
  EXPECT_TRUE(options.splitRange);
  EXPECT_TRUE(options.verbose);
  EXPECT_EQ(options.retries, 100);
  // A value option takes the next word even when it names a flag.
  EXPECT_EQ(options.uploadId, "--batch");

  const Options defaults = Parse({"--help"}).options;
  EXPECT_FALSE(defaults.batch || defaults.failOnReject || defaults.splitRange || defaults.verbose);
  EXPECT_EQ(defaults.retries, 0);
}

}  // namespace
}  // namespace quorvel::cli

namespace quorvel::cli {
namespace {

// How many options have a name within two edits of `word`.
size_t OptionsWithinTwoEdits(std::string_view word) {
  size_t count = 0;
  // Counts long names and ignores short forms. The option that `word` was made from is counted
  // too, so a result of 1 means that it has no rival.
  for (const OptionSpec& option : OptionTable()) {
    count += EditDistance(word, option.name, 2) <= 2 ? 1 : 0;
  }
  return count;
}

// Builds the expected refusal with GoQuote for both words, so control characters in a mistyped
// word are expected in escaped form.
std::string DidYouMean(std::string_view word, std::string_view name) {
  return "quorvel-cli: unknown option " + GoQuote(word) + "; did you mean " + GoQuote(name) + "?";
}

// Words one edit from `name`, its leading "--" left alone: each neighbour
// pair swapped, each character left out, replaced and doubled.
std::vector<std::string> OneEditFrom(const std::string& name) {
  std::vector<std::string> words;
  // Starts at 2 to step over the dashes. For "--key" the first round gives "--eky", "--ey",
  // "--qey" and "--kkey".
  for (size_t i = 2; i < name.size(); ++i) {
    // Swapping two equal characters would give back the name itself, and the last character has no
    // right-hand neighbour.
    if (i + 1 < name.size() && name[i] != name[i + 1]) {
      std::string swapped = name;
      std::swap(swapped[i], swapped[i + 1]);
      words.push_back(swapped);
    }
    words.push_back(name.substr(0, i) + name.substr(i + 1));
    // Falls back to 'z' where the character already is a 'q', so the replacement always changes
    // the word.
    words.push_back(name.substr(0, i) + (name[i] == 'q' ? 'z' : 'q') + name.substr(i + 1));
    words.push_back(name.substr(0, i + 1) + name.substr(i));
  }
  return words;
}

// Sorts generated words into `refused`, each with its expected message, and `skipped`, then parses
// every word as a command line of its own. The expectation comes from the option table and the
// edit distance, not from the parser's own near-miss search.
TEST(NearMissTest, EveryKindOfNearMissForEveryOption) {
  for (const OptionSpec& option : OptionTable()) {
    const std::string name(option.name);
    const std::string body = name.substr(2);
    SCOPED_TRACE(name);
    std::string upper = name;
    for (char& c : upper) {
      // The cast to unsigned char is required: std::toupper is undefined for negative values other
      // than EOF, and plain char may be signed.
      c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    std::string capital = name;
    capital[2] = static_cast<char>(std::toupper(static_cast<unsigned char>(capital[2])));
    std::vector<std::pair<std::string, std::string>> refused = {
        {upper, DidYouMean(upper, name)},
        {capital, DidYouMean(capital, name)},
        {"-" + body, DidYouMean("-" + body, name)},
        {"\u2013" + body, DidYouMean("\u2013" + body, name)},
        {"\u2014" + body, DidYouMean("\u2014" + body, name)},
        {"\u2013\u2013" + body, DidYouMean("\u2013\u2013" + body, name)},
        {body, DidYouMean(body, name)},
    };
    // Joined to a value: a value option is told how to write it, and a
    // secret never shows.
    if (option.kind != OptionSpec::Kind::kValue) {
      // A flag or command has no value to write separately, so the usual question is expected,
      // quoting the whole word with its "=1".
      refused.emplace_back(name + "=1", DidYouMean(name + "=1", name));
    } else if (option.secret == OptionSpec::Secret::kNone) {
      refused.emplace_back(name + "=v",
                           "quorvel-cli: write \"" + name + " v\", not \"" + name + "=v\"");
      // The advice spells the option correctly, while the quoted part repeats the word as it was
      // typed.
      refused.emplace_back(upper + "=v",
                           "quorvel-cli: write \"" + name + " v\", not \"" + upper + "=v\"");
    } else {
      // Both halves of the line show a placeholder, so the value does not appear on standard
      // error.
      refused.emplace_back(name + "=s3cr3t", "quorvel-cli: write \"" + name + " <value>\", not \"" +
                                                 name + "=<value>\"");
    }
    if (!option.alias.empty()) {
      const std::string alias(option.alias);
      std::string upperAlias = alias;
      // A short form is one dash and a letter, so index 1 is the letter. For all three variants
      // below the suggestion is the short form, "-h" and not "--help".
      upperAlias[1] = static_cast<char>(std::toupper(static_cast<unsigned char>(alias[1])));
      refused.emplace_back(upperAlias, DidYouMean(upperAlias, alias));
      refused.emplace_back("-" + alias, DidYouMean("-" + alias, alias));
      refused.emplace_back("\u2014" + alias.substr(1),
                           DidYouMean("\u2014" + alias.substr(1), alias));
    }
    // Edits: refused where this is the only option within two of them, and
    // skipped where another one is as well.
    size_t refusedOne = 0;
    size_t refusedTwo = 0;
    std::vector<std::string> skipped;
    // A word of one letter behind dashes is the short form's (see below).
    auto editable = [&](const std::string& word, size_t edits) {
      // Generated words can miss their mark: a second edit may undo the first, as dropping the
      // extra k of "--kkey" does, or land on another option. The last condition wants at least two
      // characters after the leading dashes, so "--ey" counts and "--y" does not.
      return FindOption(word) == nullptr && EditDistance(word, name, 2) == edits &&
             word.find_first_not_of('-') + 1 < word.size();
    };
    const std::vector<std::string> onceAll = OneEditFrom(name);
    for (size_t i = 0; i < onceAll.size(); ++i) {
      const std::string& once = onceAll[i];
      if (editable(once, 1)) {
        // The word is one edit from this option, so a count of 1 can mean no other option, and the
        // suggestion must be `name`.
        if (OptionsWithinTwoEdits(once) == 1) {
          refused.emplace_back(once, DidYouMean(once, name));
          ++refusedOne;
        } else {
          skipped.push_back(once);
        }
      }
      // A second edit on top of the first three and the last three (slips at
      // the front and at the end of the name), which keeps the words few.
      if (i >= 3 && i + 3 < onceAll.size()) {
        // Comes after the single-edit check, so that one still sees every word. "--key" has 11
        // single edits, of which numbers 0 to 2 and 8 to 10 get a second one.
        continue;
      }
      for (const std::string& twice : OneEditFrom(once)) {
        if (!editable(twice, 2)) {
          continue;
        }
        if (OptionsWithinTwoEdits(twice) == 1) {
          refused.emplace_back(twice, DidYouMean(twice, name));
          ++refusedTwo;
        } else {
          skipped.push_back(twice);
        }
      }
    }
    // An option one edit from another (--upload-invoice, --upload-invoices)
    // shares every word one edit from it with the other: those are skipped.
    const bool neighbour =
        std::any_of(OptionTable().begin(), OptionTable().end(), [&](const OptionSpec& other) {
          return other.name != option.name && EditDistance(other.name, name, 1) <= 1;
        });
    if (neighbour) {
      // One edit to the word plus one edit between the two names is at most two, so the other
      // option is always a rival.
      EXPECT_EQ(refusedOne, 0u);
    } else {
      EXPECT_GT(refusedOne, 0u);
    }
    // Holds for neighbouring options too, since a second edit can lead away from the rival to a
    // distance of three. The counters also keep the test from passing with no generated words at
    // all.
    EXPECT_GT(refusedTwo, 0u);
    for (const auto& [word, message] : refused) {
      SCOPED_TRACE(word);
      const ParsedCommandLine parsed = ParseCommandLine(std::vector<std::string_view>{word});
      EXPECT_EQ(parsed.outcome, ParseOutcome::kRefused);
      EXPECT_EQ(parsed.message, message);
    }
    for (const std::string& word : skipped) {
      SCOPED_TRACE(word);
      const ParsedCommandLine parsed = ParseCommandLine(std::vector<std::string_view>{word});
      // A skipped word leaves no trace: the line dispatches as if it were empty of options, and
      // there is no message.
      EXPECT_EQ(parsed.outcome, ParseOutcome::kDispatch);
      EXPECT_EQ(parsed.message, "");
    }
  }
}

// The nearest option does not win. "--kev" is closer to --key than to --env, but having both
// within two edits is enough to make it ambiguous.
TEST(NearMissTest, WordsOfTheUsersOwnAndAmbiguousOnesAreSkipped) {
  const std::string_view words[] = {
      "--kev",      // one edit from --key, two from --env
      "--out-fir",  // one from --out-dir, two from --out-file
      "--key-i",    // one from --key-id, two from --key
      "--bogus",   "--colour=auto", "-x", "-", "--", "", "=", "invoice.xml", "2026-03-01",
      "h",  // a letter alone is too little to be sure of -h
      "v",
  };
  for (std::string_view word : words) {
    SCOPED_TRACE(word);
    // The command goes first so that the checks can show it survives the skipped word after it.
    const ParsedCommandLine parsed =
        ParseCommandLine(std::vector<std::string_view>{"--upload-invoice", word});
    EXPECT_EQ(parsed.outcome, ParseOutcome::kDispatch);
    EXPECT_EQ(parsed.options.command, Command::UploadInvoice);
    EXPECT_EQ(parsed.message, "");
  }
}

TEST(NearMissTest, ExamplesNameTheWordAndTheOption) {
  struct Case {
    std::vector<std::string_view> words;
    std::string message;
  };
  // The expected texts are raw strings, so \x1b in them is four visible characters, while in the
  // input words it is the single escape character. "--format=" has nothing after the "=", so there
  // is no value to show and the plain question is used. In the last row --key takes "--fromat" as
  // its value, which leaves "--verbos" as the first mistyped option.
  const Case cases[] = {
      {{"--download-metadata", "--range-form", "2026-12-01"},
       R"(quorvel-cli: unknown option "--range-form"; did you mean "--range-from"?)"},
      {{"--fromat", "csv"}, R"(quorvel-cli: unknown option "--fromat"; did you mean "--format"?)"},
      {{"--format=csv"}, R"(quorvel-cli: write "--format csv", not "--format=csv")"},
      {{"--fromat=csv"}, R"(quorvel-cli: write "--format csv", not "--fromat=csv")"},
      {{"--format="}, R"(quorvel-cli: unknown option "--format="; did you mean "--format"?)"},
      {{"--upload-invoice", "--fail-on-rejct"},
       R"(quorvel-cli: unknown option "--fail-on-rejct"; did you mean "--fail-on-reject"?)"},
      {{"--verbose=1"}, R"(quorvel-cli: unknown option "--verbose=1"; did you mean "--verbose"?)"},
      {{"--Verbose"}, R"(quorvel-cli: unknown option "--Verbose"; did you mean "--verbose"?)"},
      {{"-hel"}, R"(quorvel-cli: unknown option "-hel"; did you mean "--help"?)"},
      {{"--h"}, R"(quorvel-cli: unknown option "--h"; did you mean "-h"?)"},
      {{"-V"}, R"(quorvel-cli: unknown option "-V"; did you mean "-v"?)"},
      {{"-h=1"}, R"(quorvel-cli: unknown option "-h=1"; did you mean "-h"?)"},
      // The word is quoted as messages quote names: controls escaped.
      {{"--fromat\x1b"}, R"(quorvel-cli: unknown option "--fromat\x1b"; did you mean "--format"?)"},
      {{"--lang=\x1b[2J"}, R"(quorvel-cli: write "--lang \x1b[2J", not "--lang=\x1b[2J")"},
      // A value is still a value, whatever it looks like.
      {{"--key", "--fromat", "--verbos"},
       R"(quorvel-cli: unknown option "--verbos"; did you mean "--verbose"?)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.words));
    const ParsedCommandLine parsed = ParseCommandLine(c.words);
    EXPECT_EQ(parsed.outcome, ParseOutcome::kRefused);
    EXPECT_EQ(parsed.message, c.message);
  }
}

// The secret is kept out of the message and is also recorded, although the line was refused: the
// word stays in the process's arguments until the caller blanks it.
TEST(NearMissTest, ASecretJoinedToItsOptionIsHidden) {
  const ParsedCommandLine parsed =
      ParseCommandLine(std::vector<std::string_view>{"--upload-invoice", "--key=s3cr3t"});
  EXPECT_EQ(parsed.outcome, ParseOutcome::kRefused);
  EXPECT_EQ(parsed.message.find("s3cr3t"), std::string::npos) << parsed.message;
  ASSERT_EQ(parsed.secretWords.size(), 1u);
  // Here the index is that of the joined word "--key=s3cr3t" itself, as there is no separate value
  // word.
  EXPECT_EQ(parsed.secretWords[0].index, 1u);
  EXPECT_EQ(parsed.secretWords[0].secret, OptionSpec::Secret::kWhole);
}

TEST(RefusedValueTest, TheLineNamesTheOptionWhatItTakesAndTheWord) {
  struct Case {
    std::vector<std::string_view> words;
    std::string message;
  };
  // What the option takes is worded in three ways: a list closed by "or", a number range, or a
  // phrase of the option's own, as for --ksef-number. Numbers are plain digits, so "1e2" is
  // refused although it would equal 100. The last two rows have no word to quote and say that a
  // value is needed.
  const Case cases[] = {
      {{"--format", "CSV"},
       R"(quorvel-cli: --format takes csv, html, json, pdf or xml, not "CSV")"},
      {{"--lang", "de"}, R"(quorvel-cli: --lang takes en or pl, not "de")"},
      {{"--env", "staging"}, R"(quorvel-cli: --env takes prod or test, not "staging")"},
      {{"--env", ""}, R"(quorvel-cli: --env takes prod or test, not "")"},
      {{"--subject-type", "subject1"},
       "quorvel-cli: --subject-type takes Subject1, Subject2, Subject3 or SubjectAuthorized, not "
       "\"subject1\""},
      {{"--csv-variant", "rfc"}, R"(quorvel-cli: --csv-variant takes excel or std, not "rfc")"},
      {{"--file-name", "yyyy-mm"},
       "quorvel-cli: --file-name takes ksefnum, yyyy-mm-ksefnum, buyer-num, yyyy-mm-buyer-num, "
       "seller-num or yyyy-mm-seller-num, not \"yyyy-mm\""},
      {{"--retry", "101"}, R"(quorvel-cli: --retry takes a number from 0 to 100, not "101")"},
      {{"--retry", "-1"}, R"(quorvel-cli: --retry takes a number from 0 to 100, not "-1")"},
      {{"--retry", "1e2"}, R"(quorvel-cli: --retry takes a number from 0 to 100, not "1e2")"},
      {{"--ksef-number", "5265877635-20260315-0100001af629-AF"},
       "quorvel-cli: --ksef-number takes a KSeF number such as "
       "5265877635-20260315-0100001AF629-AF (digits and upper-case A-F), not "
       "\"5265877635-20260315-0100001af629-AF\""},
      {{"--format", "pdf\n"},
       R"(quorvel-cli: --format takes csv, html, json, pdf or xml, not "pdf\n")"},
      // A value option as the last word.
      {{"--download-metadata", "--out-file"}, "quorvel-cli: --out-file needs a value"},
      {{"--help", "--retry"}, "quorvel-cli: --retry needs a value"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.words));
    const ParsedCommandLine parsed = ParseCommandLine(c.words);
    EXPECT_EQ(parsed.outcome, ParseOutcome::kUsageError);
    EXPECT_EQ(parsed.message, c.message);
  }
}

// Every option with a list of values names all of them, whichever row it is.
TEST(RefusedValueTest, EveryListedValueIsNamed) {
  for (const OptionSpec& option : OptionTable()) {
    // Options without a list take a number or text of their own form, and their wording is covered
    // by the table above.
    if (option.accepted.empty()) {
      continue;
    }
    SCOPED_TRACE(option.name);
    // A control character is in none of the lists, so it is refused for every option tried, and
    // its escaped form shows that the word was quoted.
    const ParsedCommandLine parsed =
        ParseCommandLine(std::vector<std::string_view>{option.name, "\x01"});
    EXPECT_EQ(parsed.outcome, ParseOutcome::kUsageError);
    EXPECT_TRUE(parsed.message.starts_with("quorvel-cli: " + std::string(option.name) + " takes "))
        << parsed.message;
    EXPECT_TRUE(parsed.message.ends_with(R"(, not "\x01")")) << parsed.message;
    // Only the two ends of the line are fixed above; the values between them are looked up one by
    // one, whatever their order or the words that join them.
    for (std::string_view value : option.accepted) {
      EXPECT_NE(parsed.message.find(value), std::string::npos) << value;
    }
  }
}

}  // namespace
}  // namespace quorvel::cli
