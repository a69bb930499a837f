/*
 * Turns the command line into SandboxOptions, starting from the defaults of the structs and
 * overwriting what the arguments name. ParseSandboxOptions walks the list once, taking an option
 * and its value together, and leaves whole numbers to Number and the rate limit to ParseRateLimit.
 * The first failure ends the parse and is returned as the result. A repeated option with a single
 * value keeps the last one, while the options that name uploads or requests collect all their
 * values.
 */
#include "sandbox_options.h"

#include <charconv>
#include <cstdint>

namespace quorvel::sandbox {

// The delimiter `usage` is needed because the text itself contains `)"`, in the date commands of
// the example, which would end a plain raw string. The defaults quoted here repeat the
// initialisers of SandboxOptions and SandboxConfig and must be changed together with them.
const char* const kSandboxUsage =
    R"usage(Usage: quorvel-sandbox [options]

A local stand-in for the Quorvel service, for trying quorvel-cli (and scripts
around it) without an account. It listens on 127.0.0.1 only, keeps everything
in memory and forgets it when it stops.

Options:
  --port N            port to listen on (default 8089); 0 picks a free port
  --key-id TEXT       API key identifier that clients must send
                      (default: sandbox-key-id)
  --key TEXT          API key that clients must send (default: sandbox-key)
  --pending-polls N   status requests per upload or invoice package answered
                      "not ready yet" (error code 150) before the result
                      (default: 1; the client waits 10 seconds after each)
  --truncate-after N  metadata entries handed out per date range; a larger
                      range is marked truncated (default: 10000)
  --rate-limit N/MIN  answer requests beyond N a minute with 429 and a
                      Retry-After header (default: no limit)
  --stall-request N   hold the N-th request (from 1) for ten minutes before
                      answering it; may be given more than once
  --drop-request N    carry out the N-th request but close its connection
                      without an answer; may be given more than once
  --slow-upload N     answer the status of the N-th invoice upload (from 1)
                      "not ready" --slow-polls times, so that an interrupt
                      can be tried; may be repeated
  --slow-polls N      how many times (default: 30, about five minutes)
  --wrong-upo-digest N  give the N-th invoice upload a UPO whose
                      SkrotDokumentu is not the invoice's digest; may be
                      repeated
  --arrive-every N    a new received invoice (Subject2) every N seconds while
                      the sandbox runs, so that a sync finds new ones
  --hold-back N       an invoice acquired less than N seconds ago is listed in
                      the metadata but left out of invoice packages
  -h, --help          show this text

Once it accepts connections it prints one line on standard output:
  listening on http://127.0.0.1:PORT
and then one line per request on standard error (method, path, status).

Try it:
  quorvel-sandbox --port 0 &
  export QUORVEL_SERVICE_URL=http://127.0.0.1:PORT
  quorvel-cli --download-metadata --key-id sandbox-key-id --key sandbox-key \
      --range-from "$(date -d '-60 days' +%F)" --range-to "$(date +%F)" \
      --format csv --out-file m.csv

What it serves, under /api (production) and /api-test (test), each with a
state of its own; every request needs HTTP Basic authentication with the key:
  POST /box/upload/invoice, GET /box/upload/invoice/{uploadId}
  POST /box/upload/batch (multipart: part "request" JSON, part "file" ZIP),
       GET /box/upload/batch/{uploadId}
  POST /invoice/metadata
  POST /box/download/invoices, GET /box/download/invoices/{downloadId} (ZIP)
  POST /invoice/visualize, POST /invoice/upo/visualize (HTML or PDF)

Its rules:
  - An uploaded invoice is accepted (status 200, a KSeF number, a UPO) when it
    is well-formed XML with an invoice number (P_2) and the seller's valid NIP
    (Podmiot1/DaneIdentyfikacyjne/NIP); otherwise its status is 450 with the
    reason in the details, or 440 when the same seller and number were
    accepted before.
  - Invoices uploaded in this run are the account's issued invoices
    (Subject1). Its received invoices (Subject2) are a fixed set of 36, acquired
    over the 85 days before the sandbox started. Subject3 and
    SubjectAuthorized are empty.
  - Failures come as JSON error records with an HTTP status of 400 or more:
    401 for wrong credentials, 404 for an unknown id, 425 with code 150 while
    work is pending.
)usage";

namespace {

// Reads all of `text` as a decimal number within `low` and `high`, both included; `option` serves
// only for the error message.
Result<int64_t> Number(const std::string& option, const std::string& text, int64_t low,
                       int64_t high) {
  int64_t value = 0;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  // Comparing `ptr` with `end` refuses trailing characters, as in "12x", where the parse stops at
  // the x. from_chars takes neither leading spaces nor a plus sign, and reports a number too large
  // for 64 bits through `ec`, leaving `value` at 0.
  if (text.empty() || ec != std::errc() || ptr != end || value < low || value > high) {
    return Fail(option + " needs a whole number from " + std::to_string(low) + " to " +
                std::to_string(high) + ", not \"" + text + "\"");
  }
  return value;
}

}  // namespace

// An empty list gives the defaults. On success both key fields are non-empty and each number lies
// within the range of its option.
Result<SandboxOptions> ParseSandboxOptions(const std::vector<std::string>& args) {
  SandboxOptions options;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "-h" || arg == "--help") {
      // The loop goes on after the flag is set, so the other arguments are still checked: "--help
      // --bogus" fails.
      options.help = true;
      continue;
    }
    // Unknown names are refused here, before a value is asked for. The branches below rely on it:
    // a name added to this list without a branch of its own would reach the last `else` and set
    // `truncate_after`.
    if (arg != "--port" && arg != "--key-id" && arg != "--key" && arg != "--pending-polls" &&
        arg != "--truncate-after" && arg != "--rate-limit" && arg != "--stall-request" &&
        arg != "--drop-request" && arg != "--slow-upload" && arg != "--slow-polls" &&
        arg != "--wrong-upo-digest" && arg != "--arrive-every" && arg != "--hold-back") {
      return Fail("unknown option \"" + arg + "\"");
    }
    if (i + 1 >= args.size()) {
      return Fail(arg + " needs a value");
    }
    // The value is taken whatever it looks like, so "--key --port" sets the key to "--port".
    // Advancing `i` keeps it from being read as the next option.
    const std::string& value = args[++i];
    if (arg == "--key-id") {
      options.config.key_id = value;
    } else if (arg == "--key") {
      options.config.key = value;
    } else if (arg == "--rate-limit") {
      auto limit = ParseRateLimit(value);
      if (!limit) {
        return limit.error();
      }
      options.faults.rate_limit = *limit;
    } else if (arg == "--stall-request") {
      // Requests are counted from 1, so 0 is refused here, unlike for the options in the last
      // branch.
      auto number = Number(arg, value, 1, INT32_MAX);
      if (!number) {
        return number.error();
      }
      options.faults.stall_requests.push_back(*number);
    } else if (arg == "--slow-upload" || arg == "--wrong-upo-digest") {
      // Both options number the invoice uploads in the same way and differ only in the list they
      // add to.
      auto number = Number(arg, value, 1, INT32_MAX);
      if (!number) {
        return number.error();
      }
      (arg == "--slow-upload" ? options.config.slow_uploads : options.config.wrong_digest_uploads)
          .push_back(*number);
    } else if (arg == "--drop-request") {
      auto number = Number(arg, value, 1, INT32_MAX);
      if (!number) {
        return number.error();
      }
      options.faults.drop_requests.push_back(*number);
    } else {
      // The upper limit depends on the option: 65535 is the highest TCP port, both poll counts
      // stop at 1000, and the rest may go up to INT32_MAX. So "--slow-polls 1001" is refused while
      // "--hold-back 1001" is taken. These limits also let the casts to int below keep the value.
      const int64_t high = arg == "--port"                                     ? 65535
                           : arg == "--pending-polls" || arg == "--slow-polls" ? 1000
                                                                               : INT32_MAX;
      // Zero is allowed here and has a meaning of its own for some options: any free port for
      // --port, no arrivals for --arrive-every.
      auto number = Number(arg, value, 0, high);
      if (!number) {
        return number.error();
      }
      if (arg == "--port") {
        options.port = static_cast<int>(*number);
      } else if (arg == "--slow-polls") {
        options.config.slow_polls = static_cast<int>(*number);
      } else if (arg == "--pending-polls") {
        options.config.pending_polls = static_cast<int>(*number);
      } else if (arg == "--arrive-every") {
        options.config.arrive_every = *number;
      } else if (arg == "--hold-back") {
        options.config.hold_back = *number;
      } else {
        // Only --truncate-after is left at this point. The lower bound of 0 keeps the cast to an
        // unsigned type from wrapping.
        options.config.truncate_after = static_cast<size_t>(*number);
      }
    }
  }
  // Checked after the loop, so that the last value given counts. The defaults are not empty, so
  // this fails only when an empty value was passed, and it does so even next to --help.
  if (options.config.key_id.empty() || options.config.key.empty()) {
    return Fail("--key-id and --key must not be empty");
  }
  return options;
}

}  // namespace quorvel::sandbox
