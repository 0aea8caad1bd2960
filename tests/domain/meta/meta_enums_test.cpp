/*
 * Fixes the names under which the enumerations are stored and how unknown names are read. Stored
 * names must read back to the same value, since data already saved depends on them. The separate
 * toString form, with the type's name and camel case, is for display and is not a stored name.
 * Unknown text leads to a default for some enumerations and to none for others, and the second
 * test records which is which.
 */
#include "domain/meta/action_event.h"
#include "domain/meta/auto_fill_rule.h"
#include "domain/meta/field_type.h"
#include "domain/meta/filter_group.h"
#include "domain/meta/filter_op.h"
#include "domain/meta/form_layout_item_meta.h"
#include "domain/meta/resource_rule_meta.h"

#include <gtest/gtest.h>

TEST(MetaEnums, StoredNamesRoundTripAndTextForms) {
    // Spelled out one by one so that renaming a stored value fails here. Reading back alone would
    // not notice a name changed on both sides.
    const std::pair<FieldType, const char*> types[] = {
        {FieldType::Int, "int"},           {FieldType::Real, "real"},
        {FieldType::Text, "text"},         {FieldType::TextMultiline, "text_multiline"},
        {FieldType::Bool, "bool"},         {FieldType::Date, "date"},
        {FieldType::Datetime, "datetime"}, {FieldType::DatetimeTz, "datetime_tz"}};
    for (const auto& [type, name] : types) {
        EXPECT_EQ(storedName(type), QLatin1String(name));
        EXPECT_EQ(fieldTypeFromString(QLatin1String(name)), type);
    }
    const std::pair<ActionEvent, const char*> events[] = {
        {ActionEvent::Create, "create"}, {ActionEvent::Update, "update"}, {ActionEvent::FieldChange, "field_change"},
        {ActionEvent::Link, "link"},     {ActionEvent::Unlink, "unlink"}, {ActionEvent::Delete, "delete"}};
    for (const auto& [event, name] : events) {
        EXPECT_EQ(storedName(event), QLatin1String(name));
        EXPECT_EQ(actionEventFromString(QLatin1String(name)), event);
    }
    // The order must match the declaration of FilterOp, because the loop below turns each position
    // into an operator: position 7 has to be the one stored as "inList". These names use camel
    // case, unlike the field types with their underscores.
    const char* ops[] = {"eq", "ne", "lt", "lte", "gt", "gte", "like", "inList", "notInList", "isNull", "isNotNull"};
    for (int i = 0; i < 11; ++i) {
        EXPECT_EQ(storedName(static_cast<FilterOp>(i)), QLatin1String(ops[i]));
        EXPECT_EQ(filterOpFromString(QLatin1String(ops[i])), static_cast<FilterOp>(i));
    }
    // Checks only that writing and reading agree, without fixing the stored text itself.
    for (ResourceConflictPolicy p :
         {ResourceConflictPolicy::Blocking, ResourceConflictPolicy::Warning, ResourceConflictPolicy::Allow})
        EXPECT_EQ(resourceConflictPolicyFromString(storedName(p)), p);

    // Differs from the stored form: TextMultiline is stored as "text_multiline" but shown as
    // "FieldType.textMultiline".
    EXPECT_EQ(toString(FieldType::TextMultiline), QStringLiteral("FieldType.textMultiline"));
    EXPECT_EQ(toString(ActionEvent::FieldChange), QStringLiteral("ActionEvent.fieldChange"));
    EXPECT_EQ(toString(FilterOp::NotInList), QStringLiteral("FilterOp.notInList"));
    EXPECT_EQ(toString(FilterGroupOp::Or), QStringLiteral("FilterGroupOp.or"));
    EXPECT_EQ(toString(AutoFillKind::DatePlusYearMinusDay), QStringLiteral("AutoFillKind.datePlusYearMinusDay"));
    EXPECT_EQ(toString(FormLayoutItemKind::Tab), QStringLiteral("FormLayoutItemKind.tab"));
    EXPECT_EQ(toString(ResourceConflictPolicy::Warning), QStringLiteral("ResourceConflictPolicy.warning"));
}

// Names are compared whole and with case, except for the layout item kinds. The inputs are near
// misses, such as another case, a stray space or the camel-case spelling.
TEST(MetaEnums, UnknownNamesReadLeniently) {
    // Falls back to Text, so a column of unknown type can still be shown. "textMultiline" from the
    // display form is not recognised either.
    for (const char* text : {"Text", "integer", "", "INT", " int", "textMultiline", "datetimeTz"})
        EXPECT_EQ(fieldTypeFromString(QLatin1String(text)), FieldType::Text) << text;
    // Events have no default: an unknown name gives none, and the caller has to deal with it.
    for (const char* text : {"on_create", "Create", "fieldChange", "", " delete"})
        EXPECT_EQ(actionEventFromString(QLatin1String(text)), std::nullopt) << text;
    // The fallback is Eq, so a condition with an unknown operator turns into a test for equality
    // instead of disappearing.
    for (const char* text : {"between", "EQ", "in_list", "", "ne "})
        EXPECT_EQ(filterOpFromString(QLatin1String(text)), FilterOp::Eq) << text;
    // The text "and" is in this list too, since it gives the same result as the fallback.
    for (const char* text : {"OR", " or", "", "and", "xor"})
        EXPECT_EQ(filterGroupOpFromString(QLatin1String(text)), FilterGroupOp::And) << text;
    for (const char* text : {"DatePlusYearMinusDay", "fromLookup", ""})
        EXPECT_EQ(autoFillKindFromString(QLatin1String(text)), AutoFillKind::FromLookup) << text;
    // This reader is the tolerant one: it trims white space, line breaks included, and ignores
    // case. It has no default, so the names it does not know below give none.
    EXPECT_EQ(formLayoutItemKindFromString(QStringLiteral(" Tab ")), FormLayoutItemKind::Tab);
    EXPECT_EQ(formLayoutItemKindFromString(QStringLiteral("DIVIDER\n")), FormLayoutItemKind::Divider);
    for (const char* text : {"section", "", "tabs"})
        EXPECT_EQ(formLayoutItemKindFromString(QLatin1String(text)), std::nullopt) << text;
    // The fallback is Blocking, so a policy that cannot be read does not weaken the rule to a
    // warning or to none.
    for (const char* text : {"Warning", "", "block"})
        EXPECT_EQ(resourceConflictPolicyFromString(QLatin1String(text)), ResourceConflictPolicy::Blocking) << text;
}
