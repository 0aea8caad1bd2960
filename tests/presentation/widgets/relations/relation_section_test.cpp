/*
 * Tests the section around a grid of related children and its place in the record pane. The
 * section tests build one directly for the open customer and drive its header buttons and its
 * column editor, whose saved preset must leave other grids alone. The panel tests build the whole
 * browser page in a window and follow the controller's state into the form, the relations block,
 * the back button, the activity badge and the delete confirmation. A last test lays a section out
 * at fixed widths in different looks. A record must be selected before a section is built, because
 * its parent id comes from the state.
 */
#include "relations_fixture.h"

#include "data/repositories/preset_db_repo.h"
#include "presentation/features/entity_browser/entity_browser_page.h"
#include "presentation/widgets/detail_panel/detail_panel.h"
#include "presentation/widgets/record_activity_indicator.h"
#include "presentation/widgets/record_form/dynamic_form.h"
#include "presentation/widgets/relations/relation_preset_editor_dialog.h"
#include "presentation/widgets/relations/relation_section.h"
#include "presentation/widgets/relations/relations_block.h"
#include "presentation/widgets/grid/grid_status_row.h"
#include "presentation/widgets/grid/entity_grid.h"
#include "support/screen_look.h"

#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

class RelationSectionTest : public RelationsTest {
protected:
    // The selected id is dereferenced, so a record has to be open first. Returns after the first
    // load has ended, so the rows and the preset can be used at once. The caller owns the section.
    std::unique_ptr<RelationSection> section(const CollectionRelationMeta& relation) {
        auto s = std::make_unique<RelationSection>(controller(), m_registry->value(QStringLiteral("customer")),
                                                   relation, *controller().state().selectedId);
        waitLoaded(*s->grid());
        return s;
    }
    // Stores an action of one SQL step for the customer entity. The step goes through the JSON
    // library and a bound value, so quotes inside the statement need no escaping by the caller.
    void addButtonAction(const char* actionId, const QString& sql) {
        // The outermost braces list the elements of the array, the next pair makes the single step
        // object, and the innermost are its key and value pairs.
        const QString steps =
            QString::fromStdString(MetaJson::Json::array({{{"type", "sql"}, {"sql", sql.toStdString()}}}).dump());
        exec().rawInsert(QStringLiteral("INSERT INTO meta_action(entity_key, action_id, event, actions_json) "
                                        "VALUES ('customer', ?, 'update', ?)"),
                         {SqlValue(actionId), SqlValue(steps)});
    }
};

// Attach is shown only in the cases where Add is enabled and has no action of its own. When adding
// is off, Add stays in its place but disabled, while the attach button is hidden altogether.
TEST_F(RelationSectionTest, HeaderButtonsFollowTheRelation) {
    struct Case {
        const char* name;
        CollectionRelationMeta relation;
        bool addEnabled;
        const char* addTip;
        bool attachShown;
    };
    CollectionRelationMeta closed = customerRelation(kOrders);
    closed.allowAdd = false;
    CollectionRelationMeta searching = customerRelation(kOrders);
    // Naming an action in the relation is enough to turn the tip from Add into Search and to hide
    // the attach button.
    searching.addActionId = QStringLiteral("mark");
    const Case cases[] = {
        {"plain", customerRelation(kOrders), true, "Add", true},
        {"allow_add off", closed, false, "Add", false},
        {"add action", searching, true, "Search", false},
        {"link entity", customerRelation(kTags), false, "Add", false},
        {"parent field", customerRelation(kTickets), true, "Add", true},
    };
    openCustomer(1);
    for (const Case& c : cases) {
        auto s = section(c.relation);
        EXPECT_EQ(s->titleLabel()->text(), c.relation.name) << c.name;
        EXPECT_TRUE(s->columnsButton()->isEnabled()) << c.name;
        EXPECT_EQ(s->columnsButton()->toolTip(), QStringLiteral("Fields")) << c.name;
        EXPECT_EQ(s->addButton()->isEnabled(), c.addEnabled) << c.name;
        EXPECT_EQ(s->addButton()->toolTip(), QLatin1String(c.addTip)) << c.name;
        // The helper does not show the section, so isVisible would be false for all its buttons.
        // For a child widget, isHidden tells whether the button itself was hidden.
        EXPECT_EQ(!s->attachButton()->isHidden(), c.attachShown) << c.name;
        EXPECT_EQ(s->attachButton()->toolTip(), QStringLiteral("Find and attach")) << c.name;
        // The grid works whatever Add does.
        EXPECT_FALSE(s->grid()->rows().empty()) << c.name;
    }
}

TEST_F(RelationSectionTest, AddRunsTheAddActionForTheOpenRecord) {
    // The placeholder :_id takes the id of the open record. The test opens customer 2, so an
    // action run for the wrong record would show in the name of customer 1, which is checked
    // below.
    addButtonAction("mark", QStringLiteral("UPDATE customer SET name = 'Marked' WHERE id = :_id"));
    CollectionRelationMeta searching = customerRelation(kOrders);
    searching.addActionId = QStringLiteral("mark");
    openCustomer(2);
    auto s = section(searching);
    s->addButton()->click();
    EXPECT_TRUE(spinUntil([&] {
        return scalar(QStringLiteral("SELECT name FROM customer WHERE id = 2")) == SqlValue(QStringLiteral("Marked"));
    })) << m_toasts.join(u'|').toStdString();
    EXPECT_EQ(scalar(QStringLiteral("SELECT name FROM customer WHERE id = 1")), SqlValue(QStringLiteral("Acme")));
    // Add ran the action in place of opening a new child, so the browser is still on the customer.
    EXPECT_EQ(controller().state().activeEntity, QStringLiteral("customer"));
}

TEST_F(RelationSectionTest, AddOpensAChildHoldingTheValueTheGridFiltersOn) {
    struct Case {
        const char* name;
        qint64 relation;
        const char* child;
        const char* column;
        SqlValue value;
    };
    // A direct child must hold the parent's id, 1, and a ticket the parent's code, AC. Without
    // that value the new child would not appear in the grid it was added from.
    const Case cases[] = {
        {"direct", kOrders, "orders", "customer_id", SqlValue(1)},
        {"parent field", kTickets, "ticket", "customer_code", SqlValue(QStringLiteral("AC"))},
    };
    for (const Case& c : cases) {
        // The case before leaves the browser on a child, with one step to go back. A new
        // controller starts without that step, which the count of one at the end of the loop
        // relies on. The earlier section went out of scope with its round, so it does not outlive
        // its controller.
        m_controller.reset();
        openCustomer(1);
        auto s = section(customerRelation(c.relation));
        s->addButton()->click();
        ASSERT_TRUE(spinUntil([&] { return controller().state().activeEntity == QLatin1String(c.child); })) << c.name;
        EXPECT_TRUE(spinUntil([&] {
            const EntityBrowserState& state = controller().state();
            // The new child may still be a draft or already be a loaded record. The draft is
            // looked at first, and either has to hold the value.
            const std::optional<SqlRow> record = state.draftRecord ? state.draftRecord : state.detailRecord;
            return record && record->value(QLatin1String(c.column)) == c.value;
        })) << c.name;
        EXPECT_EQ(controller().state().navStack.size(), 1) << c.name;
    }
}

// Customer 3 has no code, so a new ticket would hold nothing to match it by. The click must end in
// a message, with no ticket stored and the customer still open.
TEST_F(RelationSectionTest, AddWithAnEmptyParentFieldAsksToSaveFirst) {
    openCustomer(3);
    auto s = section(customerRelation(kTickets));
    // If the count cannot be read it becomes -1, which no real count equals, so the comparison at
    // the end fails.
    const qint64 tickets = scalar(QStringLiteral("SELECT COUNT(*) FROM ticket")).toInteger().value_or(-1);
    s->addButton()->click();
    spinFor(50);
    EXPECT_EQ(m_toasts, QStringList{QStringLiteral("Save the record first.")});
    EXPECT_EQ(controller().state().activeEntity, QStringLiteral("customer"));
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM ticket")), SqlValue(tickets));
}

// The preset's columns come first, in its own order, then the other fields of the entity. The key
// is left out of that second part, so id is offered only when the preset names it. The column gone
// is no field of orders, but it is offered because the preset lists it.
TEST_F(RelationSectionTest, TheColumnEditorOffersTheKeyColumnOnlyFromThePreset) {
    const EntityMeta orders = m_registry->value(QStringLiteral("orders"));
    ViewPreset::Changes withKey;
    withKey.columns = QStringList{QStringLiteral("title"), QStringLiteral("id")};
    ViewPreset::Changes withoutKey;
    withoutKey.columns = QStringList{QStringLiteral("status"), QStringLiteral("gone")};
    EXPECT_EQ(RelationPresetEditorDialog::candidateColumns(orders, ViewPreset().copyWith(withKey)),
              (QStringList{"title", "id", "customer_id", "owner_id", "status"}));
    EXPECT_EQ(RelationPresetEditorDialog::candidateColumns(orders, ViewPreset().copyWith(withoutKey)),
              (QStringList{"status", "gone", "title", "customer_id", "owner_id"}));
}

// A saved choice must leave the grid something to show. With nothing ticked the key id is used if
// the entity has that field, and title if it has not.
TEST_F(RelationSectionTest, SavingWithoutColumnsKeepsAFallbackColumn) {
    EntityMeta orders = m_registry->value(QStringLiteral("orders"));
    EntityMeta keyless = orders;
    // The first field of orders is its key, id. Without it the entity has no key field to fall
    // back on.
    keyless.fields.removeFirst();
    struct Case {
        const char* name;
        // Points at one of the two locals above, which live longer than the cases.
        const EntityMeta* child;
        QStringList order;
        QSet<QString> visible;
        QStringList expected;
    };
    const QStringList order{"title", "id", "status"};
    // The ticks are a set without an order, so the order comes from the list: status and title
    // ticked are saved as title, status. In the last case id is ticked but is no field of the
    // keyless entity, so title is put in front of it.
    const Case cases[] = {
        {"ticked, in list order", &orders, order, {"status", "title"}, {"title", "status"}},
        {"nothing ticked", &orders, order, {}, {"id"}},
        {"only the key", &orders, order, {"id"}, {"id"}},
        {"nothing ticked, no key field", &keyless, order, {}, {"title"}},
        {"only the key, no key field", &keyless, order, {"id"}, {"title", "id"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RelationPresetEditorDialog::savedColumns(*c.child, c.order, c.visible), c.expected) << c.name;
}

// Both sections and the main list show the same entity, orders, but each reads its own preset. A
// save that went by the entity alone would change all three.
TEST_F(RelationSectionTest, ColumnsOfOneRelationLeaveEveryOtherGridAlone) {
    openCustomer(1);
    const EntityMeta orders = m_registry->value(QStringLiteral("orders"));
    const ViewPreset mainBefore = m_presetRepo->getActivePreset(orders);
    auto s = section(customerRelation(kOrders));
    auto other = section(customerRelation(kOwned));
    const ViewPreset otherBefore = *other->grid()->preset();

    s->editColumns();
    RelationPresetEditorDialog* editor = s->columnEditor();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->windowTitle(), QStringLiteral("Columns"));
    editor->setTicked(QStringLiteral("owner_id"), false);
    // Row 1 is customer_id. Moved to row 0 it stands before title, and with owner_id unticked the
    // saved list is customer_id, title.
    editor->moveColumn(1, 0);
    const int loads = s->grid()->finishedLoads();
    editor->saveButton()->click();
    waitLoaded(*s->grid(), loads + 1);
    // The section's own counter goes up by one with a save; a cancelled edit leaves it at 0.
    EXPECT_EQ(s->localRefresh(), 1);
    EXPECT_EQ(s->grid()->preset()->columns(), (QStringList{"customer_id", "title"}));
    EXPECT_EQ(shown(*s->grid(), "customer_id"), (QStringList{"Acme", "Acme"}));
    EXPECT_EQ(m_presetRepo->getActivePreset(orders), mainBefore);
    // Gives the other section time for a reload it should not make, before its preset is compared.
    spinFor(50);
    EXPECT_EQ(*other->grid()->preset(), otherBefore);
}

TEST_F(RelationSectionTest, ResetRestoresTheFixedPresetOfItsOwnScopeOnly) {
    openCustomer(1);
    auto s = section(customerRelation(kOrders));
    auto other = section(customerRelation(kOwned));
    ViewPreset::Changes narrowed;
    narrowed.columns = QStringList{QStringLiteral("status")};
    narrowed.widths = QMap<QString, double>{{QStringLiteral("status"), 333.0}};
    // Both scopes are narrowed in the store, so the reset has something to undo in one and
    // something to leave alone in the other.
    m_presetRepo->updatePreset(s->grid()->preset()->copyWith(narrowed));
    m_presetRepo->updatePreset(other->grid()->preset()->copyWith(narrowed));

    s->editColumns();
    ASSERT_NE(s->columnEditor(), nullptr);
    const int loads = s->grid()->finishedLoads();
    s->columnEditor()->resetButton()->click();
    waitLoaded(*s->grid(), loads + 1);
    const CollectionRelationMeta& relation = customerRelation(kOrders);
    EXPECT_EQ(s->grid()->preset()->columns(), relation.fixedPreset.columns);
    EXPECT_EQ(s->grid()->preset()->totals(), relation.fixedPreset.totals);
    // Getting the columns back is not enough: the width of 333 belonged to the narrowed preset and
    // has to go with it.
    EXPECT_FALSE(s->grid()->preset()->widths().contains(QStringLiteral("status")));
    // Counted before the read below, because getOrCreateScopedPreset would make a missing row
    // again and so hide that the reset had removed it.
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM view_preset WHERE entity_key = ?"),
                     {SqlValue(other->grid()->scopeKey())}),
              SqlValue(1));
    const ViewPreset kept = m_presetRepo->getOrCreateScopedPreset(other->grid()->scopeKey(),
                                                                  m_registry->value(QStringLiteral("orders")), {}, {});
    EXPECT_EQ(kept.columns(), QStringList{QStringLiteral("status")});
}

// The stored preset is compared as well as the counter, because an editor that wrote each tick at
// once could leave the counter at 0 and still have changed the store.
TEST_F(RelationSectionTest, CancelChangesNothing) {
    openCustomer(1);
    auto s = section(customerRelation(kOrders));
    const ViewPreset before = *s->grid()->preset();
    s->editColumns();
    ASSERT_NE(s->columnEditor(), nullptr);
    s->columnEditor()->setTicked(QStringLiteral("title"), false);
    s->columnEditor()->cancelButton()->click();
    spinFor(30);
    EXPECT_EQ(s->localRefresh(), 0);
    EXPECT_EQ(m_presetRepo->getOrCreateScopedPreset(s->grid()->scopeKey(), m_registry->value(QStringLiteral("orders")),
                                                    {}, {}),
              before);
}

// The record pane of the browser page over the customers.
class RelationsPanelTest : public RelationsTest {
protected:
    // The page works on the controller, so it is deleted before the base class takes the fixture
    // down, and events still pending get a moment to run in between. Deleting it also takes it out
    // of m_window, which would otherwise delete it as its child. If no page was built, the delete
    // does nothing.
    void TearDown() override {
        delete m_page;
        spinFor(20);
        RelationsTest::TearDown();
    }
    // Builds the page on the first call and returns the same one afterwards. The registry is
    // written to the store at that moment, so a test that changes the metadata must do so before
    // its first call.
    EntityBrowserPage& page() {
        if (!m_page) {
            storeMeta(*m_registry);
            m_page = new EntityBrowserPage(controller(QStringLiteral("customer")), m_registry, {}, &m_window);
            auto* layout = new QVBoxLayout(&m_window);
            layout->addWidget(m_page);
            m_window.resize(1400, 900);
            m_window.show();
            init();
            // EXPECT rather than ASSERT, here and in openPanel, because a fatal assertion returns
            // without a value and so compiles only in functions returning void.
            EXPECT_TRUE(spinUntil([this] { return !controller().state().loadingRows; }));
        }
        return *m_page;
    }
    // Can return null when the wait fails, so callers check the pointer before they use it.
    DetailPanel* openPanel(qint64 id) {
        page();
        waitForTask(controller().selectRow(SqlValue(id)));
        EXPECT_TRUE(spinUntil([&] { return m_page->detailPanel() && !controller().state().loadingDetail; }));
        spinFor(20);
        return m_page->detailPanel();
    }
    QWidget m_window;
    // Owned by m_window through Qt's parent and child link, and deleted early in TearDown.
    EntityBrowserPage* m_page = nullptr;
};

TEST_F(RelationsPanelTest, UnplacedCollectionsStandUnderTheForm) {
    DetailPanel* panel = openPanel(1);
    ASSERT_NE(panel, nullptr);
    RelationsBlock* block = panel->relationsBlock();
    ASSERT_NE(block, nullptr);
    EXPECT_FALSE(block->isHidden());
    QStringList names;
    for (RelationSection* s : block->sections()) names << s->relation().name;
    EXPECT_EQ(names, (QStringList{"Orders", "Open orders", "Tickets", "Tags", "Owned orders"}));
    // Both positions are mapped into the panel, as the two widgets may have different parents. A
    // greater y is further down.
    EXPECT_GT(block->mapTo(panel, QPoint()).y(), panel->form()->mapTo(panel, QPoint()).y());
}

TEST_F(RelationsPanelTest, PlacedCollectionsLeaveTheBlockEvenWhenHidden) {
    // A reference into the registry, so the placements are set in place. This comes before
    // openPanel, which stores the metadata when it builds the page.
    EntityMeta& customer = (*m_registry)[QStringLiteral("customer")];
    customer.formRelationItems = {FormRelationItemMeta{kOrders, 5, false}, FormRelationItemMeta{kOpenOrders, 6, false},
                                  FormRelationItemMeta{kTickets, 7, true}, FormRelationItemMeta{kTags, 8, false},
                                  FormRelationItemMeta{kOwned, 9, false}};
    m_entityRepo->setRegistry(m_registry);
    DetailPanel* panel = openPanel(1);
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(panel->relationsBlock()->isHidden());
    EXPECT_TRUE(panel->relationsBlock()->sections().isEmpty());
    // The form holds the visible placements, each with its section.
    QWidget* slot = panel->form()->relationSlot(kOrders);
    ASSERT_NE(slot, nullptr);
    EXPECT_NE(slot->findChild<RelationSection*>(), nullptr);
    // The tickets placement is the one whose flag is true, which hides it. It gets no slot in the
    // form and, as checked above, does not return to the block either.
    EXPECT_EQ(panel->form()->relationSlot(kTickets), nullptr);
}

TEST_F(RelationsPanelTest, BackAppearsAfterOpeningAChildAndGoesAfterBack) {
    DetailPanel* panel = openPanel(1);
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(panel->backButton()->isHidden());
    RelationSection* orders = panel->relationsBlock()->sections().first();
    waitLoaded(*orders->grid());
    waitForTask(controller().openRelated(QStringLiteral("orders"), SqlValue(2)));
    ASSERT_TRUE(spinUntil([&] { return controller().state().activeEntity == QStringLiteral("orders"); }));
    spinUntil([&] { return !controller().state().loadingDetail; });
    // From here on the panel is asked from the page each time, so the checks do not depend on the
    // page keeping one panel across entities. The wait's result is dropped because the next line
    // reports a failure.
    spinUntil([&] { return !m_page->detailPanel()->backButton()->isHidden(); }, 2000);
    EXPECT_FALSE(m_page->detailPanel()->backButton()->isHidden());
    waitForTask(controller().goBack());
    ASSERT_TRUE(spinUntil([&] { return controller().state().activeEntity == QStringLiteral("customer"); }));
    spinUntil([&] { return !controller().state().loadingDetail; });
    spinUntil([&] { return m_page->detailPanel()->backButton()->isHidden(); }, 2000);
    EXPECT_TRUE(m_page->detailPanel()->backButton()->isHidden());
    // Going back must restore the record as well as the entity: customer 1 is selected again.
    EXPECT_EQ(controller().state().selectedId, std::optional<SqlValue>(SqlValue(1)));
}

TEST_F(RelationsPanelTest, TheBadgeAndDeleteFollowTheOtherDevices) {
    DetailPanel* panel = openPanel(1);
    ASSERT_NE(panel, nullptr);
    struct Case {
        const char* name;
        bool viewed;
        bool edited;
        // Null means that no badge is expected, which the loop compares with the hidden state.
        const char* label;
        bool deleteEnabled;
    };
    const Case cases[] = {
        {"alone", false, false, nullptr, true},
        {"viewed", true, false, "Also viewing", true},
        {"edited", false, true, "Someone editing", false},
    };
    for (const Case& c : cases) {
        // Both flags are set in each round, so nothing is left over from the case before. The
        // state is emitted directly, with no second device needed.
        EntityBrowserState::Changes changes;
        changes.viewedElsewhere = c.viewed;
        changes.editedElsewhere = c.edited;
        controller().emitState(controller().state().copyWith(changes));
        spinFor(20);
        EXPECT_EQ(panel->activityBadge()->isHidden(), c.label == nullptr) << c.name;
        if (c.label) {
            EXPECT_EQ(panel->activityBadge()->label(), QLatin1String(c.label)) << c.name;
            EXPECT_EQ(panel->activityBadge()->color(), QColor(0xEF, 0x6C, 0x00)) << c.name;
        }
        // Someone viewing the record does not block deleting it; someone editing it does.
        EXPECT_EQ(panel->deleteButton()->isEnabled(), c.deleteEnabled) << c.name;
    }
}

TEST_F(RelationsPanelTest, DeletingADraftDeletesNothing) {
    page();
    waitForTask(controller().createRecord(false));
    ASSERT_TRUE(spinUntil([&] { return m_page->detailPanel() != nullptr; }));
    // Counted after the draft was created, so the comparison at the end shows what confirming the
    // delete does to the stored customers and nothing else.
    const SqlValue before = scalar(QStringLiteral("SELECT COUNT(*) FROM customer"));
    DetailPanel* panel = m_page->detailPanel();
    EXPECT_TRUE(panel->deleteButton()->isEnabled());
    EXPECT_TRUE(panel->relationsBlock()->isHidden());
    panel->confirmDelete();
    ASSERT_NE(panel->deleteConfirmation(), nullptr);
    // The button is found by its object name, so renaming it in the panel makes findChild return
    // null here.
    panel->deleteConfirmation()->findChild<QPushButton*>(QStringLiteral("detailPanelConfirmDelete"))->click();
    spinFor(50);
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM customer")), before);
}

}  // namespace

namespace {

// A section at the narrow record pane's width and at the wide one's, in both
// languages and both themes: nothing is cut (the grid's status row keeps
// the bare count where "Records: " would not fit). With
// BRELLOQUIN_RENDER_DIR set, each is saved as a picture there.
TEST_F(RelationSectionTest, FitsItsTextsInBothLanguagesAndThemes) {
    openCustomer(1);
    forEachScreenLook([&](const ScreenLook& look) {
        // Built anew for each look, so its texts and colours are made under the language and theme
        // then in force.
        auto s = section(customerRelation(kOrders));
        for (const int width : {400, 576}) {
            s->resize(width, 320);
            // Qt lays out a widget's children when it is shown, so the sizes can be checked only
            // after this and a short run of the event loop.
            s->show();
            spinFor(20);
            // Look and width together keep the names apart, so one picture does not overwrite
            // another and a failure tells which layout was cut.
            const std::string what = look.name() + "_relation_section_" + std::to_string(width);
            expectNothingCut(s.get(), what);
            saveRender(s.get(), QString::fromStdString(what));
            EXPECT_EQ(s->grid()->grid()->statusRow()->shownLabelText(), QStringLiteral("2"));
        }
    });
}

}  // namespace
