#pragma once

#include "domain/meta/meta_json.h"

#include <QByteArrayView>

#include <optional>

// MetaJson::parse for text given as UTF-8 bytes, parsed where they lie (the
// metadata loader reads JSON columns straight from the stored bytes). The
// bytes must be valid UTF-8; the result equals MetaJson::parse of their text.
std::optional<MetaJson::Json> parseMetaJsonUtf8(QByteArrayView utf8);
