#pragma once

#include "cloud_sync_pass_fixture.h"

// The sync pass fixture with the cloud's structure in the test's hands: the
// cloud moves on to another structure version, and the device meets that
// with or without edits waiting.
class CloudStructureChangeTest : public CloudSyncPassTest {
protected:
    // The cloud's structure: app_meta with the version, and `tables`.
    void cloudStructure(int version, Json tables) {
        tables.insert(tables.begin(), Json{{"name", "app_meta"},
                                           {"columns",
                                            {{{"name", "key"}, {"type", "text"}, {"pk", true}},
                                             {{"name", "value"}, {"type", "text"}}}}});
        cloudDb().schemaVersion = version;
        cloudDb().schema = {{"tables", tables}};
        cloudDb().meta = {{"app_meta", {{{"key", "schema_version"}, {"value", std::to_string(version)}}}}};
    }
    static Json ordersTable(bool withNote) {
        Json columns = {{{"name", "id"}, {"type", "text"}, {"pk", true}},
                        {{"name", "title"}, {"type", "text"}},
                        {{"name", "qty"}, {"type", "integer"}}};
        if (withNote) columns.push_back({{"name", "note"}, {"type", "text"}});
        return {{"name", "orders"}, {"columns", columns}};
    }
    // The cloud drops the column `note` and moves to structure version 2.
    void dropNoteInTheCloud() { cloudStructure(2, Json::array({ordersTable(false)})); }
    // The device blocked by the structure change with two waiting edits:
    // `a` fits the new structure, `b` (a note) does not.
    void blockWithAnEditThatNoLongerFits() {
        write(QStringLiteral("a"), {{"id", "a"}, {"title", "Tea"}});
        runSync();
        dropNoteInTheCloud();
        write(QStringLiteral("a"), {{"title", "Mine"}});
        runSync();
        ASSERT_TRUE(service->isBlockedBySchemaChange());
        // Made for the old structure while the pass ran, so never sent.
        write(QStringLiteral("b"), {{"id", "b"}, {"note", "only here"}});
    }
};
