#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/net/http_client.h"

namespace avrine::fetch {

// How CurlHttpClient and the program that makes its transfers, `avrine-fetch`, talk. The program gets the
// request as three arguments: the request in JSON (its URL, headers, time limits and size limit), the file
// to stream the body to and the certificate authorities' file (each empty for none). It answers on its
// standard output in records, each a kind letter, the payload's length in decimal, a newline and the
// payload: 'p' progress ("received total"), 's' the HTTP status, 'e' why the transfer failed, 'b' the body.
inline constexpr std::string_view kProgram = "avrine-fetch";

std::vector<std::string> requestArguments(const HttpRequest& request,
                                          const std::optional<std::filesystem::path>& caFile);
// False for arguments that are not a request.
bool readRequest(const std::vector<std::string>& arguments, HttpRequest& request,
                 std::optional<std::filesystem::path>& caFile);

std::string record(char kind, std::string_view payload);

// Takes the program's output as it comes and gives back its records.
class RecordReader {
 public:
  struct Record {
    char kind;
    std::string payload;
  };
  void feed(std::string_view bytes) { buffer_.append(bytes); }
  // The next whole record; none until one has come whole, and none for good once the output is not records.
  std::optional<Record> next();
  bool broken() const { return broken_; }
  // Whether a record came in part only.
  bool partial() const { return !buffer_.empty(); }

 private:
  std::string buffer_;
  bool broken_ = false;
};

// Applies a record to the response (and `request.onProgress`); false for one that does not read.
bool apply(const RecordReader::Record& record, const HttpRequest& request, HttpResponse& response);

}  // namespace avrine::fetch
