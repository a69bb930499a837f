/*
 * Both handlers follow one path: the JSON body is parsed, the output fields are checked, the
 * base64 field is decoded to XML, the XML is read into a document, and a view of it goes to
 * Rendered, which sets it as PDF or HTML. Bad input is answered with 400, a failure while making
 * the code or the PDF with 500. The handlers keep no state between requests.
 */
#include "client/model_ksef_invoice_visualize_request.h"
#include "client/model_ksef_upo_visualize_request.h"
#include "doc_view.h"
#include "handler_support.h"
#include "sandbox.h"

namespace quorvel::sandbox {
namespace {

// Checks the format and language fields shared by both renderings.
bool CheckOutput(const std::string& format, const std::string& language_code, Language* language,
                 ApiResponse* error) {
  // The match is exact, so "PDF" is refused. Rendered relies on this check, as it treats
  // everything but "pdf" as HTML.
  if (format != "html" && format != "pdf") {
    *error = BadRequest("Nieobsługiwany format wyjściowy (outputFormat): " + format +
                        "; dozwolone: html, pdf");
    return false;
  }
  const auto parsed = LanguageFromCode(language_code);
  if (!parsed) {
    *error = BadRequest("Nieobsługiwany język (outputLanguage): " + language_code +
                        "; dozwolone: pl, en");
    return false;
  }
  *language = *parsed;
  return true;
}

ApiResponse Rendered(const DocView& view, const std::string& format) {
  if (format == "pdf") {
    Result<std::string> pdf = RenderPdf(view);
    if (!pdf) {
      return ErrorAnswer(500, 500, "Błąd wewnętrzny", pdf.error().message);
    }
    return {200, "application/pdf", std::move(*pdf)};
  }
  return {200, "text/html; charset=utf-8", RenderHtml(view)};
}

}  // namespace

ApiResponse Sandbox::VisualizeInvoice(std::string_view host, const ApiRequest& request) {
  KsefInvoiceVisualizeRequest body;
  ApiResponse error;
  Language language = Language::kPolish;
  std::string xml;
  // The chain stops at the first failure, so `error` holds that step's reason, and the fields of
  // `body` are read only once ReadBody has filled them.
  if (!ReadBody(request.body, &body, &error) ||
      !CheckOutput(body.GetOutputFormat(), body.GetOutputLanguage(), &language, &error) ||
      !DecodeField("invoiceData", body.GetInvoiceData(), &xml, &error)) {
    return error;
  }
  auto doc = ReadInvoice(xml);
  if (!doc) {
    return BadRequest("invoiceData nie jest poprawnym dokumentem XML: " + doc.error().message);
  }
  const std::string ksef_number = body.GetOffline() ? "" : body.GetInvoiceKsefNumber();
  // The code is made from the decoded bytes as they were sent, not from a rewritten document,
  // because other bytes would give another hash.
  Result<VerificationCode> code = MakeVerificationCode(host, *doc, xml);
  if (!code) {
    return ErrorAnswer(500, 500, "Błąd wewnętrzny", code.error().message);
  }
  // The view gets a pointer to the local `code`, which stays alive until Rendered has returned.
  return Rendered(InvoiceView(*doc, ksef_number, language, &*code), body.GetOutputFormat());
}

ApiResponse Sandbox::VisualizeUpo(const ApiRequest& request) {
  KsefUpoVisualizeRequest body;
  ApiResponse error;
  Language language = Language::kPolish;
  std::string xml;
  if (!ReadBody(request.body, &body, &error) ||
      !CheckOutput(body.GetOutputFormat(), body.GetOutputLanguage(), &language, &error) ||
      !DecodeField("upoData", body.GetUpoData(), &xml, &error)) {
    return error;
  }
  auto upo = ReadUpo(xml);
  if (!upo) {
    return BadRequest("upoData nie jest poprawnym dokumentem UPO: " + upo.error().message);
  }
  return Rendered(UpoView(*upo, language), body.GetOutputFormat());
}

}  // namespace quorvel::sandbox
