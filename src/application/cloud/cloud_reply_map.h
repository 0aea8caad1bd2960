#pragma once

#include <nlohmann/json.hpp>

#include <QByteArray>

#include <optional>

// The map a cloud answer is read as, whatever its HTTP status:
// - a JSON object: its entries, with `status` (the HTTP status) added when
//   it has none of its own;
// - any other JSON value: {"status", "data": the value};
// - an empty body: {"status"};
// - a body that is not JSON: {"status", "error": "invalid_json_response",
//   "body": its first 500 characters}.
// A body that is not valid UTF-8 is a FormatException.
nlohmann::ordered_json cloudReplyMap(int httpStatus, const QByteArray& body);

// The account service's reading of an answer, object or none: the body must
// be valid UTF-8 and, when not empty, JSON (a FormatException otherwise); it
// is kept only when it is a JSON object. Then the status: 401 and 403 raise
// AccountAuthenticationException, 200 to 299 give the object or none, and
// every other status (3xx included) is an HttpException "Account service
// unavailable".
std::optional<nlohmann::ordered_json> cloudAccountReply(int httpStatus, const QByteArray& body);

// The message of that HttpException.
inline constexpr char kAccountServiceUnavailable[] = "Account service unavailable";
