// A fast stand-in for the service, for timing the program at scale: every
// answer is made before the first request, and the invoice package is ready
// at once.
//
//   quorvel-bench-server --port 0 --entries 100000 --invoices 10000
//
// prints the port it listens on as its first line once the data is ready.
// GET /bench/connections gives the number of TCP connections accepted so far
// (the asking connection included); GET /bench/requests the number of
// metadata and package requests so far.
//
// With --by-range 1 the server answers as the service does by acquisition
// time: a metadata request lists, oldest first, the entries acquired in its
// range, and a package holds the invoices acquired in its range (--invoices
// is then unused: every entry has its invoice). Packages are made on first
// request and kept for the same range.
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "bench_data.h"
#include "client/base64.h"
#include "client/timestamp.h"

namespace {

using quorvel::bench::BuildPackage;
using quorvel::bench::MetadataPage;
using quorvel::bench::MetadataPages;
using quorvel::bench::SmallPdf;

// The size the ready-made pages are cut to. A request for another size is still answered, but with
// a page built while the client waits, so only clients asking for 200 entries are timed against
// prepared answers.
constexpr size_t kPageSize = 200;

// Port 0 lets the system pick a free port, which main then prints. The thread count is the size of
// the pool that serves connections.
struct Settings {
  int port = 0;
  size_t entries = 100'000;
  size_t invoices = 10'000;
  int threads = 4;
  bool byRange = false;
};

// Hands accepted connections to a thread pool and counts them.
class CountingQueue final : public httplib::TaskQueue {
 public:
  // The count belongs to the caller and must outlive the queue, since every accepted connection
  // writes to it.
  CountingQueue(std::atomic<long>* count, int threads) : count_(count), pool_(threads) {}
  void enqueue(std::function<void()> fn) override {
    // httplib enqueues one task per connection, not per request, so a keep-alive connection counts
    // once however many requests it carries. Counting before the hand-over lets a connection that
    // asks for the count see itself in it. Relaxed order is enough because no other data depends
    // on the number.
    count_->fetch_add(1, std::memory_order_relaxed);
    pool_.enqueue(std::move(fn));
  }
  void shutdown() override { pool_.shutdown(); }

 private:
  std::atomic<long>* count_;
  httplib::ThreadPool pool_;
};

// Sends a body that lives as long as the server without copying it.
void ServeShared(httplib::Response& res, const std::string& body, const char* type) {
  // The provider runs after the handler has returned and holds only a reference, so a handler's
  // local string must not be passed here. Answers built per request go through set_content
  // instead, which keeps its own copy.
  res.set_content_provider(body.size(), type,
                           [&body](size_t offset, size_t length, httplib::DataSink& sink) {
                             sink.write(body.data() + offset, length);
                             return true;
                           });
}

// Only fills in the response; the handler must return right after the call, or later code would
// overwrite the error.
void ServiceError(httplib::Response& res, int status, std::string_view description) {
  res.status = status;
  res.set_content("{\"error\":{\"code\":" + std::to_string(status) + ",\"description\":\"" +
                      std::string(description) + "\"}}",
                  "application/json");
}

// Any key is accepted, but a request without credentials is refused as the
// service would.
bool Authorized(const httplib::Request& req, httplib::Response& res) {
  const std::string& auth = req.get_header_value("Authorization");
  // The length must exceed the six characters of the scheme and its space, so a header with
  // nothing after "Basic " is refused. On false the 401 answer is already set and the handler just
  // returns.
  if (auth.size() > 6 && auth.compare(0, 6, "Basic ") == 0) {
    return true;
  }
  ServiceError(res, 401, "Unauthorized");
  return false;
}

// The integer after "key": in a compact JSON body, or -1.
long IntAfter(std::string_view body, std::string_view key) {
  // Callers pass the key with its quotes, so a longer key that merely contains the same word does
  // not match. The first match in the body wins.
  size_t at = body.find(key);
  if (at == std::string_view::npos) {
    return -1;
  }
  at += key.size();
  while (at < body.size() && (body[at] == ' ' || body[at] == ':')) {
    ++at;
  }
  // from_chars leaves the value alone when it finds no number or one too large, so -1 also covers
  // those cases. For "pageOffset":3 the loop above skips the colon and 3 is returned.
  long value = -1;
  std::from_chars(body.data() + at, body.data() + body.size(), value);
  return value;
}

// The string after "key": in a compact JSON body (no escapes in it), or "".
std::string TextAfter(std::string_view body, std::string_view key) {
  size_t at = body.find(key);
  if (at == std::string_view::npos) {
    return "";
  }
  // The search starts after the key's closing quote, so the next quote found opens the value. In
  // "uploadId":"u-1" the two positions enclose u-1, and the substring leaves both quotes out. A
  // missing opening or closing quote gives the empty string, which callers treat as an absent
  // field.
  at = body.find('"', at + key.size());
  const size_t end = at == std::string_view::npos ? at : body.find('"', at + 1);
  return end == std::string_view::npos ? "" : std::string(body.substr(at + 1, end - at - 1));
}

// The entries sorted by acquisition time, answering ranges of it.
class RangedData {
 public:
  // Each entry's JSON is made here, so a page request only joins finished strings. After the
  // constructor the entries never change, which is what lets requests read them without a lock.
  explicit RangedData(size_t entries) {
    entries_.reserve(entries);
    for (size_t i = 0; i < entries; ++i) {
      const quorvel::bench::BenchInvoice invoice = quorvel::bench::MakeInvoice(i);
      quorvel::Result<quorvel::Timestamp> acquired = quorvel::ParseRfc3339(invoice.acquisitionDate);
      // The generator's index is stored because sorting moves the entries, and Package needs it to
      // build the matching invoices.
      Entry entry{acquired ? *acquired : quorvel::Timestamp{}, i, ""};
      quorvel::bench::AppendMetadataEntry(&entry.json, invoice);
      entries_.push_back(std::move(entry));
    }
    // After(b, a) means a is the earlier one, so the oldest comes first. The stable sort keeps
    // entries of equal time in generator order, so pages do not depend on how ties fall.
    std::stable_sort(entries_.begin(), entries_.end(), [](const Entry& a, const Entry& b) {
      return quorvel::After(b.acquired, a.acquired);
    });
  }

  // The entries acquired within [from, to]: [first, last).
  std::pair<size_t, size_t> Span(const quorvel::Timestamp& from,
                                 const quorvel::Timestamp& to) const {
    // Both searches need the sorted order. With times 10, 20, 20, 30 and the range 20 to 30, the
    // first skips only 10 and the second runs to the end, giving [1, 4): both bounds are
    // inclusive. The second search starts at the first's result, so a range whose start is after
    // its end gives an empty span, not a negative one.
    auto first = std::partition_point(entries_.begin(), entries_.end(), [&](const Entry& e) {
      return quorvel::After(from, e.acquired);
    });
    auto last = std::partition_point(
        first, entries_.end(), [&](const Entry& e) { return !quorvel::After(e.acquired, to); });
    return {static_cast<size_t>(first - entries_.begin()),
            static_cast<size_t>(last - entries_.begin())};
  }

  std::string Page(const quorvel::Timestamp& from, const quorvel::Timestamp& to, size_t page,
                   size_t pageSize) const {
    auto [first, last] = Span(from, to);
    // The page offset counts whole pages, not entries. For a span of 450 entries and pages of 200,
    // page 2 covers 400 to 450 and reports no more, while page 3 is clamped to 450 and comes out
    // empty.
    const size_t begin = std::min(last, first + page * pageSize);
    const size_t end = std::min(last, begin + pageSize);
    std::string out = "{\"hasMore\":";
    out += end < last ? "true" : "false";
    out += ",\"isTruncated\":false,\"permanentStorageDate\":\"";
    out += Now();
    out += "\",\"invoices\":[";
    for (size_t i = begin; i < end; ++i) {
      if (i > begin) {
        out += ',';
      }
      out += entries_[i].json;
    }
    out += "]}";
    return out;
  }

  // The package of the range, made once.
  const quorvel::Result<std::string>& Package(const quorvel::Timestamp& from,
                                              const quorvel::Timestamp& to) {
    auto [first, last] = Span(from, to);
    // The lock stays held while a package is built, so two requests for the same range cannot both
    // build it; requests for other ranges wait as well. Span runs before it because it reads only
    // the fixed entries.
    std::lock_guard<std::mutex> hold(mutex_);
    // The key is the span of positions, not the timestamps, so two different ranges that cover the
    // same entries share one package.
    auto it = packages_.find({first, last});
    if (it == packages_.end()) {
      std::vector<size_t> indices;
      indices.reserve(last - first);
      for (size_t i = first; i < last; ++i) {
        indices.push_back(entries_[i].index);
      }
      // A failed build is stored like a good one and returned again for the same span. Nothing is
      // ever erased from the map, so the returned reference stays valid as long as this object,
      // and the download table in main relies on that.
      it = packages_
               .emplace(std::make_pair(first, last), std::make_unique<quorvel::Result<std::string>>(
                                                         quorvel::bench::BuildPackage(indices)))
               .first;
    }
    return *it->second;
  }

 private:
  struct Entry {
    quorvel::Timestamp acquired;
    size_t index = 0;
    std::string json;
  };

  static std::string Now() {
    quorvel::Timestamp now;
    now.unix_seconds = std::chrono::duration_cast<std::chrono::seconds>(
                           std::chrono::system_clock::now().time_since_epoch())
                           .count();
    return quorvel::FormatRfc3339(now);
  }

  std::vector<Entry> entries_;
  // Guards the packages only.
  std::mutex mutex_;
  std::map<std::pair<size_t, size_t>, std::unique_ptr<quorvel::Result<std::string>>> packages_;
};

// The instants of the "range" of a request body, when both parse.
bool RangeOf(std::string_view body, quorvel::Timestamp* from, quorvel::Timestamp* to) {
  // Nothing is written to the outputs unless both instants parse, so a caller must not read them
  // after false.
  quorvel::Result<quorvel::Timestamp> a = quorvel::ParseRfc3339(TextAfter(body, "\"from\""));
  quorvel::Result<quorvel::Timestamp> b = quorvel::ParseRfc3339(TextAfter(body, "\"to\""));
  if (!a || !b) {
    return false;
  }
  *from = *a;
  *to = *b;
  return true;
}

bool ParseSize(const char* text, size_t* out) {
  char* end = nullptr;
  unsigned long long value = std::strtoull(text, &end, 10);
  // The first test catches text without digits, the second anything left over, such as the x in
  // "12x".
  if (end == text || *end != '\0') {
    return false;
  }
  *out = static_cast<size_t>(value);
  return true;
}

bool ParseArgs(int argc, char** argv, Settings* settings) {
  // Arguments are read as name and value pairs, so the loop stops before a last name that has no
  // value.
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string_view name = argv[i];
    size_t value = 0;
    if (!ParseSize(argv[i + 1], &value)) {
      return false;
    }
    if (name == "--port") {
      settings->port = static_cast<int>(value);
    } else if (name == "--entries") {
      settings->entries = value;
    } else if (name == "--invoices") {
      settings->invoices = value;
    } else if (name == "--threads") {
      settings->threads = static_cast<int>(value);
    } else if (name == "--by-range") {
      settings->byRange = value != 0;
    } else {
      return false;
    }
  }
  // The program name plus whole pairs makes an odd count. With "--port" alone argc is 2, the loop
  // does nothing, and this refuses the command line.
  return argc % 2 == 1;
}

}  // namespace

int main(int argc, char** argv) {
  Settings settings;
  if (!ParseArgs(argc, argv, &settings)) {
    std::fprintf(stderr,
                 "usage: quorvel-bench-server [--port N] [--entries N] [--invoices N] "
                 "[--threads N] [--by-range 0|1]\n");
    return 1;
  }
  std::unique_ptr<RangedData> ranged;
  std::vector<std::string> pages;
  std::string emptyPage;
  // Starts as a successful empty result, so the error check below also passes in range mode, where
  // no package is built up front.
  quorvel::Result<std::string> package = std::string();
  if (settings.byRange) {
    ranged = std::make_unique<RangedData>(settings.entries);
  } else {
    pages = MetadataPages(settings.entries, kPageSize);
    // Answers requests past the last prepared page.
    emptyPage = MetadataPage(0, 0, kPageSize);
    package = BuildPackage(settings.invoices);
  }
  if (!package) {
    std::fprintf(stderr, "package: %s\n", package.error().message.c_str());
    return 1;
  }
  // This answer, the pages, the package and the counters are captured by reference in the
  // handlers. They are declared before the server so that they outlive it.
  const std::string accepted = "{\"result\":true}";

  std::atomic<long> connections{0};
  std::atomic<long> metadataRequests{0};
  std::atomic<long> packageRequests{0};
  httplib::Server server;
  // httplib takes ownership of the queue it gets here and deletes it when listening ends.
  server.new_task_queue = [&] { return new CountingQueue(&connections, settings.threads); };
  // httplib's own limit is low and would close connections after a few requests; the connection
  // count would then show the server's limit instead of how well the client reuses connections.
  server.set_keep_alive_max_count(100'000'000);
  server.set_keep_alive_timeout(30);
  server.set_tcp_nodelay(true);

  // Matches both /api and /api-test. The group does not capture, so in the routes below matches[1]
  // is still the id at the end of the path.
  const std::string base = R"(/api(?:-test)?)";
  server.Post(base + "/invoice/metadata", [&](const httplib::Request& req, httplib::Response& res) {
    if (!Authorized(req, res)) {
      return;
    }
    long page = IntAfter(req.body, "\"pageOffset\"");
    long size = IntAfter(req.body, "\"pageSize\"");
    if (page < 0 || size <= 0) {
      ServiceError(res, 400, "pageOffset and pageSize required");
      return;
    }
    // Requests refused for missing credentials or page fields are not counted, but one refused
    // below for its range already is.
    metadataRequests.fetch_add(1, std::memory_order_relaxed);
    if (ranged) {
      quorvel::Timestamp from;
      quorvel::Timestamp to;
      if (!RangeOf(req.body, &from, &to)) {
        ServiceError(res, 400, "range required");
        return;
      }
      res.set_content(ranged->Page(from, to, static_cast<size_t>(page), static_cast<size_t>(size)),
                      "application/json");
      return;
    }
    // The prepared pages hold 200 entries each, so their index means nothing for another page
    // size.
    if (static_cast<size_t>(size) != kPageSize) {
      res.set_content(
          MetadataPage(settings.entries, static_cast<size_t>(page), static_cast<size_t>(size)),
          "application/json");
      return;
    }
    const std::string& body =
        static_cast<size_t>(page) < pages.size() ? pages[static_cast<size_t>(page)] : emptyPage;
    ServeShared(res, body, "application/json");
  });
  // In range mode: download id -> the package of its range.
  std::mutex downloadsMutex;
  // The strings belong to the package store in the ranged data; this table only points at them.
  std::map<std::string, const std::string*> downloads;
  server.Post(base + "/box/download/invoices",
              [&](const httplib::Request& req, httplib::Response& res) {
                if (!Authorized(req, res)) {
                  return;
                }
                packageRequests.fetch_add(1, std::memory_order_relaxed);
                if (ranged) {
                  quorvel::Timestamp from;
                  quorvel::Timestamp to;
                  const std::string id = TextAfter(req.body, "\"downloadId\"");
                  if (id.empty() || !RangeOf(req.body, &from, &to)) {
                    ServiceError(res, 400, "downloadId and range required");
                    return;
                  }
                  // The package is built within this request, so the later download finds it ready
                  // and is timed for the transfer alone.
                  const quorvel::Result<std::string>& made = ranged->Package(from, to);
                  if (!made) {
                    ServiceError(res, 500, made.error().message);
                    return;
                  }
                  std::lock_guard<std::mutex> hold(downloadsMutex);
                  // A repeated download id replaces the earlier entry and points to the newer
                  // range.
                  downloads[id] = &*made;
                }
                ServeShared(res, accepted, "application/json");
              });
  server.Get(base + "/box/download/invoices/([^/]+)",
             [&](const httplib::Request& req, httplib::Response& res) {
               if (!Authorized(req, res)) {
                 return;
               }
               // Without ranges there is one package, so it is sent for whatever id the path
               // holds.
               if (!ranged) {
                 ServeShared(res, *package, "application/zip");
                 return;
               }
               const std::string* body = nullptr;
               {
                 // The lock covers the lookup only. The package text is never changed once made,
                 // so it can be sent without holding up other downloads.
                 std::lock_guard<std::mutex> hold(downloadsMutex);
                 auto it = downloads.find(req.matches[1]);
                 body = it == downloads.end() ? nullptr : it->second;
               }
               if (body == nullptr) {
                 ServiceError(res, 404, "unknown download id");
                 return;
               }
               ServeShared(res, *body, "application/zip");
             });
  server.Post(base + "/invoice/(?:upo/)?visualize",
              [&](const httplib::Request& req, httplib::Response& res) {
                if (Authorized(req, res)) {
                  ServeShared(res, SmallPdf(), "application/pdf");
                }
              });
  // Uploads are taken at once and finished by their first status request.
  std::mutex uploadsMutex;
  std::map<std::string, std::string> uploads;  // upload id -> status answer
  server.Post(base + "/box/upload/invoice",
              [&](const httplib::Request& req, httplib::Response& res) {
                if (!Authorized(req, res)) {
                  return;
                }
                const std::string id = TextAfter(req.body, "\"uploadId\"");
                quorvel::Result<std::string> xml =
                    quorvel::Base64Decode(TextAfter(req.body, "\"invoiceData\""));
                if (id.empty() || !xml) {
                  ServiceError(res, 400, "uploadId and invoiceData required");
                  return;
                }
                // Decoding and building the answer happen before the lock, so parallel uploads
                // wait for each other only while storing.
                std::string answer = quorvel::bench::UploadStatusAnswer(id, *xml);
                {
                  std::lock_guard<std::mutex> hold(uploadsMutex);
                  uploads[id] = std::move(answer);
                }
                ServeShared(res, accepted, "application/json");
              });
  server.Get(base + "/box/upload/invoice/([^/]+)",
             [&](const httplib::Request& req, httplib::Response& res) {
               if (!Authorized(req, res)) {
                 return;
               }
               // Held until set_content has copied the answer, because another upload with the
               // same id may replace the string.
               std::lock_guard<std::mutex> hold(uploadsMutex);
               auto it = uploads.find(req.matches[1]);
               if (it == uploads.end()) {
                 ServiceError(res, 404, "unknown upload id");
                 return;
               }
               res.set_content(it->second, "application/json");
             });
  // The two counter routes lie outside the API paths and ask for no credentials, so a benchmark
  // script can read them without changing the request counts.
  server.Get("/bench/connections", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(std::to_string(connections.load()) + "\n", "text/plain");
  });
  server.Get("/bench/requests", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content("metadata " + std::to_string(metadataRequests.load()) + "\npackages " +
                        std::to_string(packageRequests.load()) + "\n",
                    "text/plain");
  });

  // The two bind calls report differently: one returns the chosen port, the other only success.
  // Both are brought to one form here, with -1 for failure.
  int port = settings.port == 0
                 ? server.bind_to_any_port("127.0.0.1")
                 : (server.bind_to_port("127.0.0.1", settings.port) ? settings.port : -1);
  if (port <= 0) {
    std::fprintf(stderr, "cannot listen on 127.0.0.1:%d\n", settings.port);
    return 1;
  }
  std::printf("%d\n", port);
  // Output to a pipe is buffered and the next call blocks until the server stops, so without the
  // flush a script waiting for the port would never read it.
  std::fflush(stdout);
  return server.listen_after_bind() ? 0 : 1;
}
