/*
 * Builds the body that asks for a UPO to be rendered, a smaller relative of the invoice rendering
 * with required fields only.
 */
#ifndef QUORVEL_CLIENT_MODEL_KSEF_UPO_VISUALIZE_REQUEST_H_
#define QUORVEL_CLIENT_MODEL_KSEF_UPO_VISUALIZE_REQUEST_H_

#include <string>
#include <utility>

#include "client/record.h"

namespace quorvel {

/// Body of the UPO rendering.
#define QUORVEL_KSEF_UPO_VISUALIZE_REQUEST_FIELDS(REQ, OPT) \
  REQ(UpoData, "upoData", std::string)                      \
  REQ(OutputFormat, "outputFormat", std::string)            \
  REQ(OutputLanguage, "outputLanguage", std::string)

class KsefUpoVisualizeRequest {
  QUORVEL_RECORD(KsefUpoVisualizeRequest, QUORVEL_KSEF_UPO_VISUALIZE_REQUEST_FIELDS)
};

// All three parameters are strings, so the compiler cannot catch a wrong order: data, format,
// language.
inline KsefUpoVisualizeRequest NewKsefUpoVisualizeRequest(std::string upo_data,
                                                          std::string output_format,
                                                          std::string output_language) {
  KsefUpoVisualizeRequest request;
  request.SetUpoData(std::move(upo_data));
  // The format is not compared with a list, so "xml" is sent just as "pdf" would be.
  request.SetOutputFormat(std::move(output_format));
  request.SetOutputLanguage(std::move(output_language));
  return request;
}

}  // namespace quorvel

#endif  // QUORVEL_CLIENT_MODEL_KSEF_UPO_VISUALIZE_REQUEST_H_
