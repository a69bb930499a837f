/*
 * Describes the box endpoints as compile-time data and builds the request types from it. An
 * Operation row holds the HTTP method, the path and the media types, and ApiRequest takes that row
 * as a template argument beside the body type and the answer type, so the pairing of the three is
 * fixed when the program is compiled. A job is split into a POST that starts it and a GET that
 * asks about it by an id in the path. GET rows go with NoBody, and the batch upload goes with a
 * Form.
 */
#ifndef QUORVEL_CLIENT_API_BOX_H_
#define QUORVEL_CLIENT_API_BOX_H_

// The upload and package endpoints: one operation row and one request type
// each (see api_request.h).

#include <string_view>

#include "client/api_request.h"
#include "client/model_box_download_invoices_request.h"
#include "client/model_box_download_invoices_response.h"
#include "client/model_box_upload_batch_request.h"
#include "client/model_box_upload_batch_response.h"
#include "client/model_box_upload_batch_status_response.h"
#include "client/model_box_upload_invoice_request.h"
#include "client/model_box_upload_invoice_response.h"
#include "client/model_box_upload_invoice_status_response.h"
#include "client/temp_file.h"

namespace quorvel {

// Being inline, this array and the rows below are one object each across all the source files that
// include the header; plain constexpr would give every source file its own copy.
inline constexpr std::string_view kPackageMedia[] = {"application/zip", "application/json"};

// The uploads are not sent twice: the service may have taken the first.
inline constexpr Operation kBoxUploadInvoice{"BoxAPIService.BoxUploadInvoice",
                                             "POST",
                                             "/box/upload/invoice",
                                             "",
                                             kJsonMedia,
                                             kJsonMedia,
                                             "boxUploadInvoiceRequest",
                                             /*repeatable=*/false};
// The path parameter's name has to match the placeholder in the path: "uploadId" for {uploadId}.
// The empty media list and the empty last string both go with NoBody in the alias below.
inline constexpr Operation kBoxUploadInvoiceStatus{"BoxAPIService.BoxUploadInvoiceStatus",
                                                   "GET",
                                                   "/box/upload/invoice/{uploadId}",
                                                   "uploadId",
                                                   {},
                                                   kJsonMedia,
                                                   ""};
// The sole row here that sends a form. The name "request" stands for the record, while the file is
// not named in the row.
inline constexpr Operation kBoxUploadBatch{"BoxAPIService.BoxUploadBatch",
                                           "POST",
                                           "/box/upload/batch",
                                           "",
                                           kFormMedia,
                                           kJsonMedia,
                                           "request",
                                           /*repeatable=*/false};
// The same path parameter name as in the single invoice status, but under the batch path, so an id
// has to be used with the row of its own kind of upload.
inline constexpr Operation kBoxUploadBatchStatus{"BoxAPIService.BoxUploadBatchStatus",
                                                 "GET",
                                                 "/box/upload/batch/{uploadId}",
                                                 "uploadId",
                                                 {},
                                                 kJsonMedia,
                                                 ""};
// Also a POST, but it leaves out the repeatable field and so takes Operation's default, unlike the
// two uploads, which set it to false.
inline constexpr Operation kBoxDownloadInvoices{"BoxAPIService.BoxDownloadInvoices",
                                                "POST",
                                                "/box/download/invoices",
                                                "",
                                                kJsonMedia,
                                                kJsonMedia,
                                                "boxDownloadInvoicesRequest"};
// Takes a downloadId rather than an uploadId, and lists kPackageMedia where the other rows expect
// JSON. Its alias names TempFile as the answer type in place of a record.
inline constexpr Operation kBoxDownloadInvoicesResult{"BoxAPIService.BoxDownloadInvoicesResult",
                                                      "GET",
                                                      "/box/download/invoices/{downloadId}",
                                                      "downloadId",
                                                      {},
                                                      kPackageMedia,
                                                      ""};

using ApiBoxUploadInvoiceRequest =
    ApiRequest<kBoxUploadInvoice, BoxUploadInvoiceRequest, BoxUploadInvoiceResponse>;
using ApiBoxUploadInvoiceStatusRequest =
    ApiRequest<kBoxUploadInvoiceStatus, NoBody, BoxUploadInvoiceStatusResponse>;
/// Request() takes the record, File() the open package.
using ApiBoxUploadBatchRequest =
    ApiRequest<kBoxUploadBatch, Form<BoxUploadBatchRequest>, BoxUploadBatchResponse>;
using ApiBoxUploadBatchStatusRequest =
    ApiRequest<kBoxUploadBatchStatus, NoBody, BoxUploadBatchStatusResponse>;
using ApiBoxDownloadInvoicesRequest =
    ApiRequest<kBoxDownloadInvoices, BoxDownloadInvoicesRequest, BoxDownloadInvoicesResponse>;
/// The package comes back in a temporary file.
using ApiBoxDownloadInvoicesResultRequest =
    ApiRequest<kBoxDownloadInvoicesResult, NoBody, TempFile>;

}  // namespace quorvel

#endif  // QUORVEL_CLIENT_API_BOX_H_
