/*
 * Sets up a builder page state that tests can drive without a user. The environment handed to the
 * state carries dialog doubles: one gives back answers that a test has set and records what it was
 * asked, the other cancels. Set-up creates the tables through the repository, publishes the
 * session, then builds, loads and finally selects in the state. The fixture shares the doubles and
 * the session provider with the state, so a test sets an answer before the operation that asks for
 * it and reads the recorded request afterwards.
 */
#pragma once

#include "application/builder/builder_fields_dialogs.h"
#include "application/builder/builder_page_state.h"
#include "application/builder/builder_rules_dialogs.h"
#include "application/db/db_session_provider.h"
#include "builder_repo_fixture.h"
#include "data/repositories/meta_repo.h"

#include <gtest/gtest.h>

// Answers the Fields and Relations tabs' dialogs in the user's place and
// keeps what they were shown.
class ScriptedFieldsDialogs : public builder::BuilderFieldsDialogs {
public:
    // Answers start empty, so a dialog for which a test sets nothing returns std::nullopt. An
    // answer is not used up: it is returned again until the test changes it.
    std::optional<builder::NewFieldResult> newField;
    // Stays empty until the dialog is asked, which lets a test tell "never shown" from "shown with
    // empty values".
    std::optional<builder::NewFieldRequest> shownField;
    std::optional<builder::NewFormulaResult> newFormula;
    std::optional<builder::NewFormulaRequest> shownFormula;
    std::optional<builder::LayoutItemResult> layoutItem;
    // Bundles the three arguments of askLayoutItem, so that one optional tells whether the dialog
    // was asked at all.
    struct LayoutAsk {
        QString kind;
        std::optional<QString> label;
        bool isHidden = false;
    };
    std::optional<LayoutAsk> shownLayout;
    std::optional<builder::RelationResult> relation;
    // Holds the fields from the latest askRelation call; the list of entities passed with them is
    // not kept.
    QHash<QString, QList<builder::FieldRow>> shownFieldsByEntity;
    std::optional<QString> relationName;
    std::optional<QStringList> displayFields;
    std::optional<QStringList> shownSelection;

    std::optional<builder::NewFieldResult> askNewField(const builder::NewFieldRequest& request) override {
        shownField = request;
        return newField;
    }
    std::optional<builder::NewFormulaResult> askNewFormula(const builder::NewFormulaRequest& request) override {
        shownFormula = request;
        return newFormula;
    }
    std::optional<builder::LayoutItemResult> askLayoutItem(const QString& kind, const std::optional<QString>& label,
                                                           bool isHidden) override {
        shownLayout = LayoutAsk{kind, label, isHidden};
        return layoutItem;
    }
    std::optional<builder::RelationResult> askRelation(
        const QList<builder::EntityRow>&, const QHash<QString, QList<builder::FieldRow>>& fieldsByEntity) override {
        shownFieldsByEntity = fieldsByEntity;
        return relation;
    }
    std::optional<QString> askRelationName(const QString&) override { return relationName; }
    std::optional<QStringList> pickDisplayFields(const QList<builder::FieldRow>&,
                                                 const QStringList& selected) override {
        shownSelection = selected;
        return displayFields;
    }
};

// Keeps the fields the button dialog was opened with and cancels it; the
// other rule dialogs are cancelled.
class CancelledButtonDialogs : public builder::BuilderRulesDialogs {
public:
    // Empty means the dialog was never opened, while an empty list means it was opened without
    // fields.
    std::optional<QStringList> buttonDialogFields;

    std::optional<builder::RuleResult> askRule(const builder::RuleDialogInput&) override { return std::nullopt; }
    bool confirmDeleteRule() override { return false; }
    std::optional<builder::ActionRuleResult> askActionRule(const builder::ActionRuleDialogInput&) override {
        return std::nullopt;
    }
    bool confirmDeleteActionRule() override { return false; }
    std::optional<builder::FormActionResult> askFormAction(const builder::FormActionDialogInput& input) override {
        QStringList names;
        // Names are kept in the order the dialog received them, so tests can check the order as
        // well as the content.
        for (const builder::FieldRow& field : input.fields) names << field.name;
        buttonDialogFields = names;
        return std::nullopt;
    }
    bool confirmDeleteFormAction(const QString&) override { return false; }
};

// The builder page's state over an encrypted database opened as the
// session, with the tables clients (field "name") and orders (fields "code",
// "total"); orders is selected.
class BuilderPageOpsTest : public BuilderRepoTest {
protected:
    BuilderPageOpsTest() : BuilderRepoTest(/*encrypted=*/true) {}

    void SetUp() override {
        BuilderRepoTest::SetUp();
        repo().createEntity(QStringLiteral("clients"), QStringLiteral("clients"), QStringLiteral("Clients"), false);
        repo().createField(QStringLiteral("clients"), QStringLiteral("clients"), QStringLiteral("name"),
                           QStringLiteral("Name"), QStringLiteral("text"), 0, false, false);
        repo().createEntity(QStringLiteral("orders"), QStringLiteral("orders"), QStringLiteral("Orders"), false);
        repo().createField(QStringLiteral("orders"), QStringLiteral("orders"), QStringLiteral("code"),
                           QStringLiteral("Code"), QStringLiteral("text"), 0, false, false);
        repo().createField(QStringLiteral("orders"), QStringLiteral("orders"), QStringLiteral("total"),
                           QStringLiteral("Total"), QStringLiteral("real"), 1, false, false);
        // The session is published before the state is built, so that the reload below finds an
        // open database with both tables in it.
        sessions.set(std::make_shared<DbSession>(path(QStringLiteral("builder.db")), 1, dbHandle()));
        builder::BuilderPageState::Environment env;
        env.sessions = &sessions;
        // The state gets the same objects the fixture holds, so answers set after SetUp still
        // reach it.
        env.fieldsDialogs = dialogs;
        env.rulesDialogs = buttonDialogs;
        m_state = std::make_unique<builder::BuilderPageState>(env);
        m_state->reload();
        m_state->selectEntity(QStringLiteral("orders"));
    }
    void TearDown() override {
        // The state goes first because its environment points at the session provider and it works
        // on the database of the base fixture.
        m_state.reset();
        BuilderRepoTest::TearDown();
    }

    builder::BuilderPageState& state() { return *m_state; }
    // Returns a copy of the row. An unknown key records a test failure and gives a default row, so
    // the test goes on instead of stopping here.
    builder::EntityRow entity(const QString& key) {
        for (const builder::EntityRow& e : state().entities())
            if (e.entityKey == key) return e;
        ADD_FAILURE() << qPrintable(key);
        return {};
    }
    // Reads the stamp from the database itself, not from the page's state.
    std::optional<QString> metaVersion() { return MetaRepo(exec()).getAppMeta(QStringLiteral("meta_version")); }
    // Sets a known stamp, so that "unchanged" can be told from "stamped in
    // the same millisecond".
    void stampVersion() { MetaRepo(exec()).setAppMeta(QStringLiteral("meta_version"), QStringLiteral("1")); }

    // Declared before m_state: members are destroyed in reverse order, so the provider outlives
    // the state that points at it.
    DbSessionProvider sessions;
    std::shared_ptr<ScriptedFieldsDialogs> dialogs = std::make_shared<ScriptedFieldsDialogs>();
    std::shared_ptr<CancelledButtonDialogs> buttonDialogs = std::make_shared<CancelledButtonDialogs>();

private:
    std::unique_ptr<builder::BuilderPageState> m_state;
};
