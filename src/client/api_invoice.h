/*
 * Defines the invoice endpoints as constant rows and binds each to its body and answer types
 * through ApiRequest. Metadata comes back as a record, whereas both renderings come back as a
 * TempFile. No row has a path parameter: whatever varies between two calls to one endpoint is in
 * the JSON body.
 */
#ifndef QUORVEL_CLIENT_API_INVOICE_H_
#define QUORVEL_CLIENT_API_INVOICE_H_

// The metadata and rendering endpoints: one operation row and one request
// type each (see api_request.h).

#include <string_view>

#include "client/api_request.h"
#include "client/model_ksef_invoice_metadata_request.h"
#include "client/model_ksef_invoice_metadata_response.h"
#include "client/model_ksef_invoice_visualize_request.h"
#include "client/model_ksef_upo_visualize_request.h"
#include "client/temp_file.h"

namespace quorvel {

// JSON stands beside the document formats, so the rendering rows list it as an answer type too.
inline constexpr std::string_view kInvoiceDocumentMedia[] = {"text/html", "application/pdf",
                                                             "application/json"};
inline constexpr std::string_view kUpoDocumentMedia[] = {"application/pdf", "application/json"};

// The last string names the body that the request needs. The empty fourth field goes with a path
// that has no placeholder in braces.
inline constexpr Operation kKsefInvoiceMetadata{"InvoiceAPIService.KsefInvoiceMetadata",
                                                "POST",
                                                "/invoice/metadata",
                                                "",
                                                kJsonMedia,
                                                kJsonMedia,
                                                "ksefInvoiceMetadataRequest"};
// Sends JSON but lists document types for the answer, so the two media fields differ here; in the
// metadata row they are the same. Their order matters: sent types first, accepted types second.
inline constexpr Operation kKsefInvoiceVisualize{"InvoiceAPIService.KsefInvoiceVisualize",
                                                 "POST",
                                                 "/invoice/visualize",
                                                 "",
                                                 kJsonMedia,
                                                 kInvoiceDocumentMedia,
                                                 "ksefInvoiceVisualizeRequest"};
// Differs from the invoice rendering in path, body name and answer types: "text/html" is not among
// those listed for a UPO.
inline constexpr Operation kKsefUpoVisualize{"InvoiceAPIService.KsefUpoVisualize",
                                             "POST",
                                             "/invoice/upo/visualize",
                                             "",
                                             kJsonMedia,
                                             kUpoDocumentMedia,
                                             "ksefUpoVisualizeRequest"};

using ApiKsefInvoiceMetadataRequest =
    ApiRequest<kKsefInvoiceMetadata, KsefInvoiceMetadataRequest, KsefInvoiceMetadataResponse>;
/// The document comes back in a temporary file.
using ApiKsefInvoiceVisualizeRequest =
    ApiRequest<kKsefInvoiceVisualize, KsefInvoiceVisualizeRequest, TempFile>;
using ApiKsefUpoVisualizeRequest = ApiRequest<kKsefUpoVisualize, KsefUpoVisualizeRequest, TempFile>;

}  // namespace quorvel

#endif  // QUORVEL_CLIENT_API_INVOICE_H_
