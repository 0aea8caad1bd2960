/*
 * Maps field types to their stored names and message names through one table, which also serves to
 * read stored names back.
 */
#include "domain/meta/field_type.h"

#include <array>

namespace {

struct FieldTypeNames {
    FieldType type;
    const char* stored;
    const char* text;
};

// Rows must follow the enumerator order, since namesOf indexes by number. Reading returns the
// row's own type instead, so a misplaced row would still read correctly but be written under the
// wrong name.
constexpr std::array<FieldTypeNames, 8> kFieldTypeNames{{
    {FieldType::Int, "int", "int"},
    {FieldType::Real, "real", "real"},
    {FieldType::Text, "text", "text"},
    {FieldType::TextMultiline, "text_multiline", "textMultiline"},
    {FieldType::Bool, "bool", "bool"},
    {FieldType::Date, "date", "date"},
    {FieldType::Datetime, "datetime", "datetime"},
    {FieldType::DatetimeTz, "datetime_tz", "datetimeTz"},
}};

const FieldTypeNames& namesOf(FieldType type) { return kFieldTypeNames.at(static_cast<size_t>(type)); }

}  // namespace

QString storedName(FieldType type) { return QLatin1String(namesOf(type).stored); }

FieldType fieldTypeFromString(const QString& text) {
    for (const FieldTypeNames& n : kFieldTypeNames)
        if (text == QLatin1String(n.stored)) return n.type;
    return FieldType::Text;
}

QString toString(FieldType type) { return QStringLiteral("FieldType.") + QLatin1String(namesOf(type).text); }
