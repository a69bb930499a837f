#ifndef QUORVEL_CLI_PACKAGE_ISSUE_DATE_H_
#define QUORVEL_CLI_PACKAGE_ISSUE_DATE_H_

#include <string_view>

#include "client/result.h"

namespace quorvel::cli {

/// The date of an invoice's issue date "yyyy-mm-dd", strictly.
struct IssueDate {
  int year = 0;
  int month = 0;
  int day = 0;
};
/// Fails with the date parser's message, e.g.
/// parsing time "2026-3-5" as "2006-01-02": cannot parse "3-5" as "01".
Result<IssueDate> parseIssueDate(std::string_view text);

}  // namespace quorvel::cli

#endif  // QUORVEL_CLI_PACKAGE_ISSUE_DATE_H_
