#pragma once

#include <nlohmann/json.hpp>

#include <QByteArray>

// The map a cloud answer is read as, whatever its HTTP status:
// - a JSON object: its entries, with `status` (the HTTP status) added when
//   it has none of its own;
// - any other JSON value: {"status", "data": the value};
// - an empty body: {"status"};
// - a body that is not JSON: {"status", "error": "invalid_json_response",
//   "body": its first 500 characters}.
// A body that is not valid UTF-8 is a FormatException.
nlohmann::ordered_json cloudReplyMap(int httpStatus, const QByteArray& body);
