/*
 * Holds the texts and blobs of definition rows to a length limit per column, both when they are
 * written and when they are read. A column name leads to a kind, the kind to a limit, and a value
 * over it raises StoredTextTooLong. For a write, shapeOf takes the SQL apart to learn which column
 * each parameter is bound to, and checkWrite compares the arguments before the statement runs. For
 * a read, the query runs first and check then goes over its rows, so the caller gets the whole
 * result or an exception.
 */
#include "data/repositories/stored_text_bound.h"

#include "core/utils/elided_quote.h"
#include "data/db/db_executor.h"
#include "data/repositories/stored_text_too_long.h"

#include <QHash>
#include <QRegularExpression>

namespace {

using Kind = StoredTextBound::Kind;

// Every column of the definition tables the program reads, by kind.
const QHash<QString, Kind>& knownColumns() {
    // Built once, at the first call. A column missing from these lists gets the JSON limit, so a
    // new one has to be added under its kind. The lookup goes by exact spelling, and a name put in
    // two lists would keep the kind added last.
    static const QHash<QString, Kind> columns = [] {
        QHash<QString, Kind> out;
        const auto add = [&out](Kind kind, std::initializer_list<const char*> names) {
            for (const char* name : names) out.insert(QString::fromLatin1(name), kind);
        };
        add(Kind::name,
            {"entity_key", "table_name", "primary_key", "key_field", "default_sort_field", "name", "type",
             "field_name", "lookup_entity", "label_field", "child_entity", "foreign_key_in_child", "parent_field",
             "via_entity", "via_parent_field", "via_child_field", "add_action_id", "target_field", "trigger_field",
             "kind", "lookup_field", "source_field", "field_a", "field_b", "b_entity", "b_pk_field", "a_field_in_b",
             "group_op", "action_id", "join_key", "event", "scope", "default_mode", "timezone", "range_kind",
             "range_start_time", "workday_start_time", "workday_end_time", "start_field", "end_field",
             "duration_field", "all_day_field", "color_field", "status_field", "resource_field",
             "resource_entity_key", "id_field", "title_field", "order_field", "conflict_policy", "capacity_field",
             "usage_quantity_field", "created_at", "updated_at"});
        add(Kind::label, {"title", "label", "display_format", "default_value", "message", "title_template",
                          "subtitle_template"});
        add(Kind::number,
            {"id", "sidebar_order", "sidebar_hidden", "template_seed_data", "default_sort_asc", "is_nullable",
             "is_readonly", "is_hidden", "width", "action_width", "ui_rows", "sort_order", "lookup_enable_search",
             "allow_add", "only_if_empty", "form_width", "relation_id", "enabled", "calendar_view_id",
             "range_duration_minutes", "slot_minutes", "readonly", "rule_id", "required", "prevent_delete",
             "capacity"});
        add(Kind::sql, {"select_expr", "filter_expr", "join_sql", "when_expr", "default_expr"});
        add(Kind::json, {"search_fields", "auto_now_on_create", "auto_now_on_update", "base_filter", "fixed_preset",
                         "display_fields", "extra_filter", "actions_json", "excluded_fields",
                         "hidden_weekdays_json", "settings_json", "filter_json", "card_json"});
        return out;
    }();
    return columns;
}

// The number of UTF-16 units the UTF-8 `bytes` decode to: one per byte
// that begins a character, two for a character of four bytes. Bytes that
// are not UTF-8 decode to one unit each, counted as beginnings here or
// less, never more than the decoder gives.
qsizetype utf16Length(QByteArrayView bytes) {
    qsizetype units = 0;
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        // Continuation bytes have the form 10xxxxxx and add nothing. The bytes C3 A9 give 1; the
        // bytes F0 9F 98 80 give 2, one here for the beginning and one from the next line, as the
        // character takes a surrogate pair.
        if ((b & 0xC0) != 0x80) ++units;
        if (b >= 0xF0) ++units;
    }
    return units;
}

// The row's name in the error: its id, else (meta_entity) its entity key,
// quoted short, else its position in the result.
QString rowName(const SqlValue& id, const SqlValue& key, qsizetype position) {
    if (const auto number = id.asInteger()) return QString::number(*number);
    if (key.isText()) return QLatin1Char('"') + ElidedQuote::of(*key.textIf()) + QLatin1Char('"');
    // Positions count from 0, so the first row is shown as #1.
    return QLatin1Char('#') + QString::number(position + 1);
}

// The items of a comma-separated SQL list, split where no parenthesis or
// quote is open; `end` is where the list stops (its closing parenthesis, or
// the text's end).
QStringList splitTopLevel(QStringView text, qsizetype* end = nullptr) {
    // For the text "?, f(?, 'a,b'), 3) x" the items are "?", "f(?, 'a,b')" and "3", and end is the
    // index of the parenthesis after the 3. An empty text gives one empty item, not an empty list.
    QStringList items;
    int depth = 0;
    QChar quote;
    qsizetype from = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (!quote.isNull()) {
            // A doubled quote inside a literal closes it and opens it again at once, so 'it''s,
            // ok' stays one item without a case of its own.
            if (c == quote) quote = QChar();
            continue;
        }
        if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            quote = c;
        } else if (c == QLatin1Char('(')) {
            ++depth;
        } else if (c == QLatin1Char(')')) {
            // With none open here, this parenthesis closes the caller's list, whose opening one
            // lies before the start of the text.
            if (depth == 0) {
                items.append(text.mid(from, i - from).trimmed().toString());
                if (end) *end = i;
                return items;
            }
            --depth;
        } else if (c == QLatin1Char(',') && depth == 0) {
            items.append(text.mid(from, i - from).trimmed().toString());
            from = i + 1;
        }
    }
    items.append(text.mid(from).trimmed().toString());
    if (end) *end = text.size();
    return items;
}

// The number of parameters ("?") in an SQL text, outside quotes.
qsizetype parameterCount(QStringView text) {
    qsizetype count = 0;
    QChar quote;
    for (const QChar c : text) {
        // A question mark inside a literal is plain text: "a = ? AND b = '?'" counts 1.
        if (!quote.isNull()) {
            if (c == quote) quote = QChar();
        } else if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            quote = c;
        } else if (c == QLatin1Char('?')) {
            ++count;
        }
    }
    return count;
}

QString unquoted(const QString& name) {
    QString out = name.trimmed();
    // The size test keeps a lone quote character from being taken as both the opening and the
    // closing one.
    if (out.size() >= 2 && out.front() == QLatin1Char('"') && out.back() == QLatin1Char('"')) out = out.mid(1, out.size() - 2);
    return out;
}

// The table a write names, and the column each of its parameters is bound
// to (empty for one that is not a column's own value).
struct WriteShape {
    QString table;
    QStringList columns;
};

// The list of columns needs one entry per parameter, in the order they are bound, because
// checkWrite finds the column of an argument by its index. A parameter without a column still
// takes an empty entry; without it the later ones would be checked against the wrong columns.
WriteShape shapeOf(const QString& sql) {
    // The match ends just past the parenthesis that opens the values, so the text after it begins
    // with the first value.
    static const QRegularExpression insert(
        QStringLiteral(R"(^\s*INSERT\s+(?:OR\s+\w+\s+)?INTO\s+("?\w+"?)\s*\(([^)]*)\)\s*VALUES\s*\()"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression update(QStringLiteral(R"(^\s*UPDATE\s+("?\w+"?)\s+SET\s)"),
                                           QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression assignment(QStringLiteral(R"(^("?\w+"?)\s*=\s*\?$)"));
    static const QRegularExpression where(QStringLiteral(R"(\sWHERE\s)"), QRegularExpression::CaseInsensitiveOption);
    WriteShape shape;
    const auto unbound = [&shape](qsizetype count) {
        for (qsizetype i = 0; i < count; ++i) shape.columns.append(QString());
    };
    if (const QRegularExpressionMatch m = insert.match(sql); m.hasMatch()) {
        shape.table = unquoted(m.captured(1));
        const QStringList names = splitTopLevel(m.capturedView(2));
        qsizetype end = 0;
        const QStringView rest = QStringView(sql).mid(m.capturedEnd(0));
        const QStringList values = splitTopLevel(rest, &end);
        // "INSERT INTO meta_entity (title, width, name) VALUES (?, 5, lower(?))" gives "title" and
        // one empty entry: the 5 binds nothing and adds none, and the parameter inside lower() is
        // not the column's own value.
        for (qsizetype i = 0; i < values.size(); ++i) {
            if (values[i] == QLatin1String("?") && i < names.size())
                shape.columns.append(unquoted(names[i]));
            else
                unbound(parameterCount(values[i]));
        }
        // What follows the closing parenthesis, such as an upsert clause, may bind parameters too.
        unbound(parameterCount(rest.mid(end)));
    } else if (const QRegularExpressionMatch m = update.match(sql); m.hasMatch()) {
        shape.table = unquoted(m.captured(1));
        const QStringView rest = QStringView(sql).mid(m.capturedEnd(0));
        const QRegularExpressionMatch condition = where.match(rest);
        const qsizetype setEnd = condition.hasMatch() ? condition.capturedStart(0) : rest.size();
        // "SET title = ?, width = width + ? WHERE id = ?" gives "title", then an empty entry for
        // the sum and, after the loop, another for the condition.
        for (const QString& item : splitTopLevel(rest.left(setEnd))) {
            if (const QRegularExpressionMatch a = assignment.match(item); a.hasMatch())
                shape.columns.append(unquoted(a.captured(1)));
            else
                unbound(parameterCount(item));
        }
        unbound(parameterCount(rest.mid(setEnd)));
    } else {
        // Any other form, such as an INSERT fed by a SELECT, leaves the table name empty.
        // checkWrite does not skip an empty name, so these arguments are held to the JSON limit.
        unbound(parameterCount(sql));
    }
    return shape;
}

}  // namespace

bool StoredTextBound::isDefinitionTable(const QString& table) {
    // The whole name has to match: calendar_view is a definition table, calendar_view_x and a bare
    // meta_ are not.
    static const QRegularExpression names(
        QStringLiteral(R"(^(meta_[a-z_]+|calendar_(view|source|resource)|resource_rule(_item)?)$)"));
    return names.match(table).hasMatch();
}

void StoredTextBound::checkWrite(const QString& sql, const SqlArgs& args) {
    const WriteShape shape = shapeOf(sql);
    // The maintenance of references writes the user's own saved views
    // through the same steps: only definitions are bounded.
    if (!shape.table.isEmpty() && !isDefinitionTable(shape.table)) return;
    for (size_t i = 0; i < args.size(); ++i) {
        const SqlValue& value = args[i];
        qsizetype length = 0;
        // Text is measured in UTF-16 units and a blob in bytes; a value of another type has no
        // length to check.
        if (const QString* text = value.textIf()) length = text->size();
        else if (value.isBlob()) length = value.asBlob()->size();
        else continue;
        const QString column = qsizetype(i) < shape.columns.size() ? shape.columns[qsizetype(i)] : QString();
        const qsizetype limit = column.isEmpty() ? kJsonChars : limitOf(column);
        // A length equal to the limit passes: a title of 4,096 units is stored, one of 4,097
        // throws.
        if (length > limit) throw StoredTextTooLong::toStore(shape.table, column, limit);
    }
}

qint64 StoredTextBound::insert(DbExecutor& db, const QString& sql, const SqlArgs& args) {
    // The check has to come first, because a throw after the statement could leave the long value
    // stored.
    checkWrite(sql, args);
    return db.rawInsert(sql, args);
}

qint64 StoredTextBound::update(DbExecutor& db, const QString& sql, const SqlArgs& args) {
    checkWrite(sql, args);
    return db.rawUpdate(sql, args);
}

StoredTextBound::Kind StoredTextBound::kindOf(const QString& column) {
    return knownColumns().value(column, Kind::json);
}

bool StoredTextBound::knows(const QString& column) { return knownColumns().contains(column); }

qsizetype StoredTextBound::limitOf(Kind kind) {
    // Without a default case, a compiler can warn when a new Kind is not handled here.
    switch (kind) {
    case Kind::name: return kNameChars;
    case Kind::label: return kLabelChars;
    case Kind::number: return kNumberChars;
    case Kind::sql: return kSqlChars;
    case Kind::json: break;
    }
    return kJsonChars;
}

SqlRows StoredTextBound::read(DbExecutor& db, const QString& table, const QString& sql, const SqlArgs& args) {
    SqlRows rows = db.rawQuery(sql, args);
    check(table, rows);
    return rows;
}

SqlTable StoredTextBound::readTable(DbExecutor& db, const QString& table, const QString& sql, const SqlArgs& args) {
    SqlTable rows = db.rawQueryTable(sql, args);
    check(table, rows);
    return rows;
}

void StoredTextBound::check(const QString& table, const SqlRows& rows) {
    if (rows.empty()) return;
    // The first row's names stand for the whole result, and the limits are looked up once per
    // column instead of once per value. The return above must come first, since front() needs a
    // row.
    const QStringList& names = rows.front().keys();
    std::vector<qsizetype> limits;
    limits.reserve(static_cast<size_t>(names.size()));
    for (const QString& name : names) limits.push_back(limitOf(name));
    // indexOf gives -1 for a column the query did not select; the error then names the row by the
    // next thing rowName can use.
    const int idColumn = int(names.indexOf(QStringLiteral("id")));
    const int keyColumn = int(names.indexOf(QStringLiteral("entity_key")));
    for (size_t r = 0; r < rows.size(); ++r) {
        const SqlRow& row = rows[r];
        for (int c = 0; c < row.size(); ++c) {
            const SqlValue& value = row.at(c);
            qsizetype length = 0;
            if (const QString* text = value.textIf()) length = text->size();
            else if (value.isBlob()) length = value.asBlob()->size();
            else continue;
            if (length <= limits[static_cast<size_t>(c)]) continue;
            throw StoredTextTooLong(table, names.at(c),
                                    rowName(idColumn >= 0 ? row.at(idColumn) : SqlValue(),
                                            keyColumn >= 0 ? row.at(keyColumn) : SqlValue(), qsizetype(r)),
                                    limits[static_cast<size_t>(c)]);
        }
    }
}

// Keeps the same limits as the overload for SqlRows but works on the raw bytes, and takes out an
// SqlValue only to name the row in the error.
void StoredTextBound::check(const QString& table, const SqlTable& rows) {
    if (rows.empty()) return;
    const QStringList& names = rows.columns()->names();
    std::vector<qsizetype> limits;
    limits.reserve(static_cast<size_t>(names.size()));
    for (const QString& name : names) limits.push_back(limitOf(name));
    const int idColumn = int(names.indexOf(QStringLiteral("id")));
    const int keyColumn = int(names.indexOf(QStringLiteral("entity_key")));
    for (qsizetype r = 0; r < rows.size(); ++r) {
        for (int c = 0; c < rows.columnCount(); ++c) {
            const SqlValue::Type type = rows.type(r, c);
            if (type != SqlValue::Type::Text && type != SqlValue::Type::Blob) continue;
            const QByteArrayView bytes = rows.bytes(r, c);
            const qsizetype limit = limits[static_cast<size_t>(c)];
            // A text has no more UTF-16 units than bytes: short ones pass
            // without a count.
            if (bytes.size() <= limit) continue;
            // A name of 1,500 two-byte characters has 3,000 bytes, more than 2,048, so it gets
            // this far, and its count of 1,500 lets it pass. A blob is measured in bytes, so one
            // that gets here is refused.
            if ((type == SqlValue::Type::Text ? utf16Length(bytes) : bytes.size()) <= limit) continue;
            throw StoredTextTooLong(table, names.at(c),
                                    rowName(idColumn >= 0 ? rows.value(r, idColumn) : SqlValue(),
                                            keyColumn >= 0 ? rows.value(r, keyColumn) : SqlValue(), r),
                                    limit);
        }
    }
}
