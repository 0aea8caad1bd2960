// Random and truncated JSON in every JSON column of the metadata tables:
// decoding and loading never throw and the registry keeps its invariants.
#include "data/repositories/meta_repo.h"
#include "data/repositories/meta_row_reader.h"
#include "meta_repo_fixture.h"

#include <gtest/gtest.h>

#include <random>

namespace {

using Json = MetaJson::Json;

// Produces JSON texts that look like metadata (the keys and names the readers
// look for), then damages some of them.
class JsonFuzzer {
public:
    // The seed is fixed by each test, so a failing text comes up again on the next run with the
    // same library.
    explicit JsonFuzzer(unsigned seed) : m_rng(seed) {}

    // Half of the texts start from shaped(), half from a free value. Of the six outcomes three
    // return the text whole, so about half stay valid JSON and the rest are cut, damaged or
    // replaced by noise.
    QString next() {
        const QString whole = MetaJson::encode(pick(2) == 0 ? shaped() : value(0));
        switch (pick(6)) {
        case 0:  // truncated
            // The length runs from 0 to the full size, so both the empty text and the undamaged
            // one can come out.
            return whole.left(pick(static_cast<int>(whole.size()) + 1));
        case 1: {  // one character replaced by a JSON token character
            QString damaged = whole;
            // The literal has 15 characters, and index 15 is its terminator, so a null character
            // can be put in as well.
            if (!damaged.isEmpty())
                damaged[pick(static_cast<int>(damaged.size()))] = QLatin1Char("{}[]\",:n0\\ tf-."[pick(16)]);
            return damaged;
        }
        case 2: {  // random characters
            QString noise;
            // Code points 1 to 0x2FF: never a null character, but control characters and letters
            // beyond ASCII.
            for (int i = pick(24); i > 0; --i) noise += QChar(static_cast<char16_t>(1 + pick(0x2FF)));
            return noise;
        }
        default: return whole;
        }
    }

private:
    // Returns 0 to n - 1, and 0 when n is zero or less, so the distribution never gets an inverted
    // range. Every call advances the one generator, so an added or moved call changes all texts
    // after it.
    int pick(int n) { return std::uniform_int_distribution<int>(0, std::max(0, n - 1))(m_rng); }

    // Two of the six picks fall to the default, so a third of the scalars are texts. Among them
    // are blank and empty ones, and words that are right in one column and wrong in another.
    Json scalar() {
        static const char* texts[] = {"sql", "SELECT 1",     "  ", "",  "eq",     "or", "inList",
                                      "and", "field_change", "a",  "é", "create", "x.y"};
        switch (pick(6)) {
        case 0: return nullptr;
        case 1: return pick(2) == 1;
        case 2: return static_cast<std::int64_t>(pick(2000)) - 1000;
        case 3: return pick(1000) / 7.0;
        default: return texts[pick(std::size(texts))];
        }
    }

    // Close to a stored form: a step array, a filter group or a preset, with
    // random members mixed in.
    Json shaped() {
        Json out;
        switch (pick(3)) {
        case 0:
            out = Json::array();
            for (int i = 1 + pick(3); i > 0; --i) {
                Json step = value(3);
                // Setting members by name needs an object; on an array or a plain value it would
                // throw inside the generator itself.
                if (!step.is_object()) step = Json::object();
                // Three steps in four get the right type, so that enough of them pass the decoder
                // to be checked.
                step["type"] = pick(4) == 0 ? scalar() : Json("sql");
                step["sql"] = scalar();
                out.push_back(std::move(step));
            }
            return out;
        case 1:
            out = {{"op", scalar()}, {"items", Json::array()}};
            for (int i = pick(4); i > 0; --i)
                out["items"].push_back({{"field", scalar()}, {"op", scalar()}, {"value", value(2)}});
            return out;
        default: return {{"columns", value(3)}, {"totals", value(3)}};
        }
    }

    // Below depth 4 only scalars are made, which ends the recursion. shaped() starts at 3 and so
    // gets at most two nested levels, while next() starts at 0 and can get five.
    Json value(int depth) {
        static const char* keys[] = {
            "field",   "op",           "value",          "items",         "columns",   "totals", "type",   "sql",
            "_target", "target_field", "_insert_fields", "insert_fields", "_repeat_n", "_where", "widths", "k"};
        const int kind = depth > 4 ? 2 : pick(3);
        if (kind == 0) {
            Json array = Json::array();
            for (int i = pick(5); i > 0; --i) array.push_back(value(depth + 1));
            return array;
        }
        if (kind == 1) {
            Json object = Json::object();
            // A key drawn twice overwrites its earlier value, so an object may end up with fewer
            // members than were drawn.
            for (int i = pick(6); i > 0; --i) object[keys[pick(std::size(keys))]] = value(depth + 1);
            return object;
        }
        return scalar();
    }

    std::mt19937 m_rng;
};

}  // namespace

// Besides not throwing, each decoded step must have SQL that is not blank, although the generator
// feeds in blank texts, and must survive being written to JSON and read back.
TEST(MetaJsonFuzz, DecodersNeverThrow) {
    JsonFuzzer fuzzer(20240305);
    int decodedSteps = 0;
    int decodedGroups = 0;
    for (int i = 0; i < 5000; ++i) {
        const SqlValue text(fuzzer.next());
        ASSERT_NO_THROW({
            MetaRowReader::decodeList(text);
            MetaRowReader::decodeFilter(text);
            decodedGroups += MetaRowReader::decodeFilterGroup(text).has_value();
            MetaRowReader::decodePreset(text);
            for (const ActionStep& step : MetaRowReader::decodeActions(text)) {
                EXPECT_FALSE(step.sql.trimmed().isEmpty());
                EXPECT_EQ(ActionStep::fromJson(step.toJson()), step);
                ++decodedSteps;
            }
        }) << text.toText().toStdString();
    }
    // The generator must reach the interesting shapes, not only garbage.
    EXPECT_GT(decodedSteps, 0);
    // Without these counts the test would pass even if the decoders rejected everything.
    EXPECT_GT(decodedGroups, 0);
}

// Only the JSON columns are random; keys, names and events are valid. A row that goes missing can
// therefore be blamed on its JSON alone.
TEST_F(MetaRepoTest, FuzzedJsonColumnsNeverFailTheLoad) {
    JsonFuzzer fuzzer(7);
    const auto t = [&fuzzer] { return SqlValue(fuzzer.next()); };
    repo().ensureSchema();
    qsizetype loadedRules = 0;
    qsizetype loadedRelations = 0;
    for (int batch = 0; batch < 4; ++batch) {
        SCOPED_TRACE(batch);
        // The schema is made once and the tables are emptied for each batch, since the keys e0 to
        // e99 are used again.
        exec(
            QStringLiteral("DELETE FROM meta_entity; DELETE FROM meta_lookup; DELETE FROM meta_relation;"
                           "DELETE FROM meta_action; DELETE FROM meta_rule;"));
        for (int i = 0; i < 100; ++i) {
            const QString key = QStringLiteral("e%1").arg(i);
            exec(QStringLiteral(
                     "INSERT INTO meta_entity(entity_key, table_name, title, primary_key, key_field, "
                     "search_fields, auto_now_on_create, auto_now_on_update) VALUES(?, ?, ?, 'id', 'id', ?, ?, ?)"),
                 {key, key, key, t(), t(), t()});
            exec(QStringLiteral(
                     "INSERT INTO meta_lookup(entity_key, field_name, lookup_entity, label_field, base_filter) "
                     "VALUES(?, 'f', 'x', 'n', ?)"),
                 {key, t()});
            exec(QStringLiteral("INSERT INTO meta_relation(entity_key, name, child_entity, foreign_key_in_child, "
                                "fixed_preset, display_fields, extra_filter) VALUES(?, 'r', 'c', 'fk', ?, ?, ?)"),
                 {key, t(), t(), t()});
            exec(QStringLiteral(
                     "INSERT INTO meta_action(entity_key, action_id, event, actions_json) VALUES(?, 'a', 'create', ?)"),
                 {key, t()});
            exec(
                QStringLiteral(
                    "INSERT INTO meta_rule(entity_key, scope, when_expr, excluded_fields) VALUES(?, 'record', '1', ?)"),
                {key, t()});
        }
        MetaRegistry registry;
        ASSERT_NO_THROW(registry = repo().loadRegistry());
        // Bad JSON may cost an entity its lists, filters or rules, but never the entity itself.
        ASSERT_EQ(registry.size(), 100);
        for (const EntityMeta& e : registry) {
            // No meta_field rows were inserted, so this field is supplied by the loading.
            EXPECT_TRUE(e.hasField(QStringLiteral("id")));
            EXPECT_LE(e.lookups.size(), 1);
            for (const ActionRule& rule : e.actionRules) EXPECT_FALSE(rule.steps.isEmpty());
            loadedRules += e.actionRules.size();
            loadedRelations += e.relations.size();
            for (const LookupFieldMeta& l : e.lookups) {
                if (l.baseFilter) {
                    // A filter is either absent or has at least one item; an empty group must not
                    // get through.
                    EXPECT_FALSE(l.baseFilter->items.isEmpty());
                }
            }
        }
    }
    // This counts the rules read from meta_action, not the rows of meta_rule.
    EXPECT_GT(loadedRules, 0);
    EXPECT_GT(loadedRelations, 0);
}
