#include "data/sqlite/table_roles.h"

#include <gtest/gtest.h>

#include <QSet>

namespace {

using R = TableRoles::Role;

constexpr R kEveryRole[] = {R::Program,     R::Structure,      R::CloudLink,   R::AlwaysLocal, R::KeptOnRebuild,
                            R::TemplateOwned, R::SnapshotMeta, R::ChangeLogBook, R::DeviceOnly, R::LeftOutOfUpload,
                            R::EntityViews, R::GridLayouts,    R::NotInEveryFile};

unsigned rolesOf(const char* table) {
    unsigned roles = 0;
    for (R role : kEveryRole)
        if (TableRoles::is(table, role)) roles |= role;
    return roles;
}

// What the places that sort tables decide by, as SQLite names tables:
// without regard to ASCII case, the families by their prefix.
TEST(TableRolesTest, TablesHaveTheirRolesWhateverTheLetterCase) {
    const struct {
        const char* table;
        unsigned roles;
    } cases[] = {
        {"Meta_Field", R::Program | R::Structure | R::TemplateOwned | R::SnapshotMeta},
        // A metadata table no template names is structure all the same.
        {"META_SOMETHING_NEW", R::Program | R::Structure},
        {"calendar_SOURCE", R::Program | R::Structure | R::TemplateOwned | R::SnapshotMeta},
        // Structure that no template or snapshot carries.
        {"Calendar_Resource", R::Program | R::Structure},
        // Templates travel through the change log: owned by templates, sent
        // to the cloud, not structure.
        {"VIEW_TEMPLATE", R::Program | R::TemplateOwned | R::SnapshotMeta | R::EntityViews | R::GridLayouts},
        {"View_Preset_Active", R::Program | R::AlwaysLocal | R::SnapshotMeta | R::EntityViews},
        {"app_META", R::Program | R::CloudLink | R::SnapshotMeta | R::ChangeLogBook},
        {"Sync_Log", R::Program | R::KeptOnRebuild | R::DeviceOnly | R::LeftOutOfUpload | R::ChangeLogBook},
        {"RECORD_VIEWS", R::Program | R::KeptOnRebuild | R::LeftOutOfUpload},
        {"sqlite_sequence", R::Program | R::KeptOnRebuild | R::DeviceOnly | R::LeftOutOfUpload | R::ChangeLogBook},
        {"android_metadata", R::KeptOnRebuild},
        // The user's tables, however close their names come.
        {"orders", 0},
        {"my_sync_log", 0},
        {"metadata", 0},
        {"sync_log_2", 0},
        {"", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(rolesOf(c.table), c.roles) << c.table;
    EXPECT_EQ(rolesOf(nullptr), 0u);
    EXPECT_TRUE(TableRoles::is(QStringLiteral("Calendar_View"), R::Structure));
}

TEST(TableRolesTest, ListsComeInTheOrderTheirUsersWorkIn) {
    const QStringList& owned = TableRoles::tables(R::TemplateOwned);
    ASSERT_EQ(owned.size(), 19);
    EXPECT_EQ(owned.front(), QStringLiteral("meta_entity"));
    EXPECT_EQ(owned.back(), QStringLiteral("view_template"));
    EXPECT_EQ(owned.indexOf(QStringLiteral("calendar_view")) + 1, owned.indexOf(QStringLiteral("calendar_source")));
    EXPECT_FALSE(owned.contains(QStringLiteral("calendar_resource")));
    EXPECT_EQ(TableRoles::tables(R::AlwaysLocal),
              (QStringList{QStringLiteral("view_preset"), QStringLiteral("view_preset_active"),
                           QStringLiteral("view_preset_template")}));
    EXPECT_EQ(TableRoles::tables(R::GridLayouts),
              (QStringList{QStringLiteral("view_preset"), QStringLiteral("view_template"),
                           QStringLiteral("view_preset_template")}));
}

// The roles agree with each other for every table named: the guard's
// structure, a template's tables and the device's own are all program
// tables, a table is never both sent and always local, and the device's
// own bookkeeping survives a rebuild and stays out of every snapshot.
TEST(TableRolesTest, RolesAgreeForEveryNamedTable) {
    QSet<QString> named;
    for (R role : kEveryRole)
        for (const QString& table : TableRoles::tables(role)) named.insert(table);
    ASSERT_FALSE(named.isEmpty());
    const auto implies = [](R role, R implied) {
        for (const QString& table : TableRoles::tables(role))
            EXPECT_TRUE(TableRoles::is(table, implied)) << table.toStdString() << " " << role << " -> " << implied;
    };
    implies(R::Structure, R::Program);
    implies(R::TemplateOwned, R::Program);
    implies(R::TemplateOwned, R::SnapshotMeta);
    implies(R::AlwaysLocal, R::Program);
    implies(R::DeviceOnly, R::KeptOnRebuild);
    implies(R::DeviceOnly, R::LeftOutOfUpload);
    implies(R::GridLayouts, R::EntityViews);
    for (const QString& table : named) {
        const QByteArray name = table.toUtf8();
        EXPECT_FALSE(TableRoles::is(table, R::KeptOnRebuild) && TableRoles::is(table, R::SnapshotMeta)) << name.data();
        EXPECT_FALSE(TableRoles::is(table, R::Structure) && TableRoles::is(table, R::AlwaysLocal)) << name.data();
        EXPECT_FALSE(TableRoles::is(table, R::DeviceOnly) && TableRoles::is(table, R::TemplateOwned)) << name.data();
    }
}

TEST(TableRolesTest, KeysOfTheProgramsTables) {
    const struct {
        const char* table;
        const char* column;
        bool rowidAlias;
    } cases[] = {
        {"APP_META", "key", false},       {"meta_entity", "entity_key", false}, {"meta_rule", "id", true},
        {"meta_later_table", "id", true}, {"view_preset_active", "entity_key", false},
        {"sync_log", "id", true},         {"calendar_resource", "id", true},
        {"sync_state", nullptr, false},   {"orders", nullptr, false},
    };
    for (const auto& c : cases) {
        const TableRoles::Key key = TableRoles::keyOf(c.table);
        EXPECT_STREQ(key.column, c.column) << c.table;
        EXPECT_EQ(key.rowidAlias, c.rowidAlias) << c.table;
    }
}

}  // namespace
