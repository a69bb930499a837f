// Writes the benchmark data that the baselines need:
//
//   quorvel-bench-gen package N FILE       the package of the first N invoices
//   quorvel-bench-gen metadata-curl N URL  a curl config fetching the N entries' pages
//   quorvel-bench-gen render-curl N URL    a curl config rendering the first N invoices
//   quorvel-bench-gen upload-curl N URL    a curl config uploading the first N invoices and
//                                          asking each one's status
//   quorvel-bench-gen outbox N DIR         the first N invoices as files in DIR
//   quorvel-bench-gen large-invoice N FILE one invoice of just under N bytes
//
// URL is the base address, e.g. http://127.0.0.1:8080/api-test. The configs
// go to standard output; each request sends the body the program sends.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "bench_data.h"

namespace {

using namespace quorvel::bench;

constexpr size_t kPageSize = 200;

// A double-quoted value of a curl config line.
std::string Quoted(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else {
      out += c;
    }
  }
  return out + "\"";
}

void Request(std::FILE* out, bool first, const std::string& url, const char* accept,
             const std::string& body) {
  if (!first) {
    std::fputs("next\n", out);
  }
  std::fprintf(out,
               "url = %s\nuser = \"bench:bench-key\"\nheader = \"Content-Type: application/json\"\n"
               "header = \"Accept: %s\"\ndata-binary = %s\noutput = \"/dev/null\"\n",
               Quoted(url).c_str(), accept, Quoted(body).c_str());
}

void StatusRequest(std::FILE* out, const std::string& url) {
  std::fputs("next\n", out);
  std::fprintf(out,
               "url = %s\nuser = \"bench:bench-key\"\nheader = \"Accept: application/json\"\n"
               "output = \"/dev/null\"\n",
               Quoted(url).c_str());
}

bool WriteFile(const std::string& path, const std::string& bytes) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size() ||
      std::fclose(file) != 0) {
    std::perror(path.c_str());
    return false;
  }
  return true;
}

int Usage() {
  std::fputs(
      "usage: quorvel-bench-gen package N FILE | metadata-curl N URL | render-curl N URL |\n"
      "       upload-curl N URL | outbox N DIR | large-invoice N FILE\n",
      stderr);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    return Usage();
  }
  const std::string_view command = argv[1];
  char* end = nullptr;
  const size_t count = std::strtoull(argv[2], &end, 10);
  if (end == argv[2] || *end != '\0') {
    return Usage();
  }
  const std::string target = argv[3];

  if (command == "package") {
    quorvel::Result<std::string> package = BuildPackage(count);
    if (!package) {
      std::fprintf(stderr, "package: %s\n", package.error().message.c_str());
      return 1;
    }
    std::FILE* file = std::fopen(target.c_str(), "wb");
    if (file == nullptr ||
        std::fwrite(package->data(), 1, package->size(), file) != package->size() ||
        std::fclose(file) != 0) {
      std::perror(target.c_str());
      return 1;
    }
    return 0;
  }
  if (command == "metadata-curl") {
    const size_t pages = count == 0 ? 1 : (count + kPageSize - 1) / kPageSize;
    for (size_t page = 0; page < pages; ++page) {
      Request(stdout, page == 0, target + "/invoice/metadata", "application/json",
              MetadataRequestBody(page, kPageSize));
    }
    return std::fflush(stdout) == 0 ? 0 : 1;
  }
  if (command == "render-curl") {
    for (size_t i = 0; i < count; ++i) {
      Request(stdout, i == 0, target + "/invoice/visualize",
              "text/html,application/pdf,application/json",
              RenderRequestBody(MakeInvoice(i), "pdf", "pl"));
    }
    return std::fflush(stdout) == 0 ? 0 : 1;
  }
  if (command == "upload-curl") {
    for (size_t i = 0; i < count; ++i) {
      const std::string id = "bench-upload-" + std::to_string(i);
      Request(stdout, i == 0, target + "/box/upload/invoice", "application/json",
              UploadRequestBody(id, InvoiceXml(MakeInvoice(i))));
      std::string status = target;
      status += "/box/upload/invoice/";
      status += id;
      StatusRequest(stdout, status);
    }
    return std::fflush(stdout) == 0 ? 0 : 1;
  }
  if (command == "outbox") {
    for (size_t i = 0; i < count; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "/FV_%06zu.xml", i);
      if (!WriteFile(target + name, InvoiceXml(MakeInvoice(i)))) {
        return 1;
      }
    }
    return 0;
  }
  if (command == "large-invoice") {
    return WriteFile(target, LargeInvoiceXml(count)) ? 0 : 1;
  }
  return Usage();
}
