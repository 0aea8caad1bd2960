#pragma once

#include <QString>

// A cloud log line with its secrets masked: the values of the keys `token`,
// `lease_token`, `password` and `api_key` and of the headers `Authorization`
// and `X-API-KEY` become "***", whether they appear as JSON ("token": "…"),
// as a map or query text (token: …, token=…) or as a header line.
QString maskCloudLogSecrets(const QString& line);
