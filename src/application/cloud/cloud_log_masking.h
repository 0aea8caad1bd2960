#pragma once

#include <QString>

// A cloud log line or stored sync detail with its secrets masked: the values
// of every key ending in "token" (`token`, `lease_token`, `view_token`,
// `access_token`…), of `password` and `api_key`, of the headers
// `Authorization` and `X-API-KEY`, and every "Bearer …" credential become
// "***", keys in any case, whether they appear as JSON ("token": "…"), as
// JSON carried inside a JSON string (\"token\":\"…\"), as a map or query text
// (token: …, token=…) or as a header line.
QString maskCloudLogSecrets(const QString& line);
