#ifndef QUORVEL_SANDBOX_PDF_WRITER_H_
#define QUORVEL_SANDBOX_PDF_WRITER_H_

#include <string>
#include <string_view>
#include <vector>

namespace quorvel::sandbox {

enum class PdfFont { kRegular, kBold };

/// Width in points of UTF-8 `text` set in `font` at `size`, as the writer
/// will set it (after the WinAnsi conversion).
double TextWidth(std::string_view text, PdfFont font, double size);

/// A minimal PDF 1.4 writer: A4 pages of text in the standard Helvetica fonts
/// (WinAnsiEncoding, nothing embedded), lines and grey boxes. Content streams
/// are left uncompressed so that any text extractor reads them.
class PdfWriter {
 public:
  static constexpr double kPageWidth = 595.28;
  static constexpr double kPageHeight = 841.89;

  explicit PdfWriter(std::string title) : title_(std::move(title)) {}

  /// Starts a new page and draws on it; drawing before the first call starts one too.
  void NewPage();
  /// Draws on an earlier page from now on (for page numbers once all pages exist).
  void SelectPage(size_t index) { current_ = index < pages_.size() ? index : current_; }
  /// Sets `text` (UTF-8) with its baseline starting at (x, y), origin at the
  /// bottom left of the page.
  void Text(double x, double y, PdfFont font, double size, std::string_view text);
  void Line(double x1, double y1, double x2, double y2, double width);
  /// A filled rectangle, `gray` from 0 (black) to 1 (white).
  void FillRect(double x, double y, double width, double height, double gray);

  size_t page_count() const { return pages_.size(); }

  /// The whole file.
  std::string Finish() const;

 private:
  std::string& Page();

  std::string title_;
  std::vector<std::string> pages_;  // content streams
  size_t current_ = 0;
};

}  // namespace quorvel::sandbox

#endif  // QUORVEL_SANDBOX_PDF_WRITER_H_
