#include "domain/meta/field_type.h"

#include <array>

namespace {

struct Names {
    FieldType type;
    const char* stored;
    const char* text;
};

constexpr std::array<Names, 8> kNames{{
    {FieldType::Int, "int", "int"},
    {FieldType::Real, "real", "real"},
    {FieldType::Text, "text", "text"},
    {FieldType::TextMultiline, "text_multiline", "textMultiline"},
    {FieldType::Bool, "bool", "bool"},
    {FieldType::Date, "date", "date"},
    {FieldType::Datetime, "datetime", "datetime"},
    {FieldType::DatetimeTz, "datetime_tz", "datetimeTz"},
}};

const Names& namesOf(FieldType type) { return kNames.at(static_cast<size_t>(type)); }

}  // namespace

QString storedName(FieldType type) { return QLatin1String(namesOf(type).stored); }

FieldType fieldTypeFromString(const QString& text) {
    for (const Names& n : kNames)
        if (text == QLatin1String(n.stored)) return n.type;
    return FieldType::Text;
}

QString toString(FieldType type) { return QStringLiteral("FieldType.") + QLatin1String(namesOf(type).text); }
