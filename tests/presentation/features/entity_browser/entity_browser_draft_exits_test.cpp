/*
 * Drives the browser page through its real widgets to check what becomes of unsaved text when the
 * user moves on. The two tests of new records call openTypedDraft, run a list of named lambdas as
 * separate cases and answer dialogs through ModalAnswerer, whose asked count shows whether a
 * question came up. The third test takes a stored record through the same kind of list. The cases
 * of a test share one page and one database, so each pass has to put back the table, the draft,
 * the search text or the stored name that it changed.
 */
#include "entity_browser_page_fixture.h"

#include "presentation/features/entity_browser/center_view_toggle.h"
#include "presentation/utils/start_reported.h"
#include "presentation/widgets/grid/grid_item_model.h"
#include "support/modal_answerer.h"
#include "support/nothing_more_happens.h"

#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QToolButton>

// A new record that cannot be stored yet (its code is required) and whose
// typed name still waits for its save: every way out of its form either
// leaves it alone or asks first, and only "Discard" drops it.
class EntityBrowserDraftExitsTest : public EntityBrowserPageTest {
protected:
    // Longer than any pause of the form or the browser.
    static constexpr std::chrono::seconds kQuietSpan{60};

    // The base runs first, because the registry changed here must already be in place. Index 2 is
    // "code" in the item fields (id, name, code, and so on), so the order of that list matters to
    // this line.
    void SetUp() override {
        EntityBrowserPageTest::SetUp();
        (*m_registry)[QStringLiteral("item")].fields[2].isNullable = false;
    }

    // Opens a new record with the Add button and types a name without
    // leaving the editor: the save waits for its pause.
    void openTypedDraft(const QString& typed) {
        EntityBrowserPage& p = page();
        QTest::mouseClick(p.topBar()->createButton(), Qt::LeftButton);
        // The editor is looked up again on each poll, since the form may replace it. The empty
        // text is part of the condition so that an editor still showing the name of an earlier
        // case is not taken for the new one.
        ASSERT_TRUE(spinUntil([&] {
            m_name = p.findChild<QLineEdit*>(QStringLiteral("editor:name"));
            return controller().state().draftRecord && m_name && m_name->isVisible() &&
                   p.detailPanel()->inputs().title.startsWith(QLatin1String("New record")) &&
                   m_name->text().isEmpty();
        })) << "the new record's form did not open";
        // The form has taken the new record before anything is typed.
        spinFor(50);
        m_name->setFocus();
        QTest::keyClicks(m_name, typed);
    }
    // Gives an empty string both without a draft and for a draft without a name, so a caller that
    // must tell the two apart checks draftRecord as well.
    QString draftName() {
        const std::optional<SqlRow>& draft = controller().state().draftRecord;
        return draft ? draft->value(QStringLiteral("name")).toText() : QString();
    }
    // COUNT(*) yields one row even when nothing matches, so front() has a row to give. A result
    // that is no integer becomes -1, which fails a comparison with 0 instead of passing for "not
    // stored".
    qint64 storedNamed(const QString& name) {
        return exec()
            .rawQuery(QStringLiteral("SELECT COUNT(*) FROM item WHERE name = ?"), {SqlValue(name)})
            .front()
            .at(0)
            .toInteger()
            .value_or(-1);
    }
    // Lines count from 0 in the order shown. visualRect answers in viewport coordinates, so the
    // click goes to the viewport and not to the view.
    void clickGridLine(int line) {
        QTableView* view = page().grid()->view();
        const QRect r = view->visualRect(page().grid()->itemModel()->index(line, 1));
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, r.center());
    }
    void clickTable(const QString& title) {
        auto* list = page().findChild<QListWidget*>(QStringLiteral("tableSidebarList"));
        ASSERT_TRUE(list);
        // Exactly one match is required before front() is used; no match or a duplicate title ends
        // the helper.
        const QList<QListWidgetItem*> found = list->findItems(title, Qt::MatchExactly);
        ASSERT_EQ(found.size(), 1) << title.toStdString();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(found.front()).center());
    }

    // Becomes null by itself when the form destroys the editor, so a rebuilt form leaves no
    // dangling pointer here.
    QPointer<QLineEdit> m_name;
};

// Each way out is taken twice from the same draft: first with the question cancelled, which must
// leave everything as it was, then with it accepted, which must drop the text and complete the
// move.
TEST_F(EntityBrowserDraftExitsTest, EveryWayOutOfATypedNewRecordAsksAndKeepsItUnlessDiscarded) {
    struct Exit {
        const char* name;
        std::function<void()> leave;
        // Whether the browser went where the user asked to go.
        std::function<bool()> went;
    };
    // None of the went conditions holds while the typed draft is open: no id is selected, the
    // table is still "item", a draft exists and its name is not empty. A true result therefore
    // comes from the move itself.
    const QList<Exit> exits = {
        {"grid row", [&] { clickGridLine(0); },
         [&] { return controller().state().selectedId == std::optional<SqlValue>(SqlValue(1)); }},
        {"table list", [&] { clickTable(QStringLiteral("Zeta")); },
         [&] { return controller().state().activeEntity == QLatin1String("zeta"); }},
        {"pane close",
         [&] {
             auto* close = page().detailPanel()->findChild<QToolButton*>(QStringLiteral("detailPanelClose"));
             ASSERT_TRUE(close);
             close->click();
         },
         [&] { return !controller().state().draftRecord && !controller().state().selectedId; }},
        {"another new record", [&] { QTest::mouseClick(page().topBar()->createButton(), Qt::LeftButton); },
         [&] { return controller().state().draftRecord && draftName().isEmpty(); }},
        {"calendar event tap",
         [&] { startReported(&page(), controller().onCalendarRecordTap(QStringLiteral("item"), SqlValue(2))); },
         [&] { return controller().state().selectedId == std::optional<SqlValue>(SqlValue(2)); }},
        {"platform back", [&] { startReported(&page(), page().handleSystemBack()); },
         [&] { return !controller().state().draftRecord && !controller().state().selectedId; }},
    };
    for (const Exit& exit : exits) {
        SCOPED_TRACE(exit.name);
        // The "table list" case ends on "zeta", so the next case has to come back first.
        if (controller().state().activeEntity != QLatin1String("item"))
            waitForTask(controller().changeEntity(QStringLiteral("item")));
        // Each case types its own name, for example "Typed grid row", so the count of stored rows
        // at the end cannot be met by another case.
        const QString typed = QStringLiteral("Typed ") + QLatin1String(exit.name);
        openTypedDraft(typed);
        // A fatal assertion inside openTypedDraft ends just that helper, so a missing editor has
        // to be caught here too.
        ASSERT_TRUE(m_name);
        {
            // The inner block ends this answerer before the one with the other button is made, so
            // the two do not overlap.
            ModalAnswerer keep("cancelButton");
            exit.leave();
            ASSERT_TRUE(spinUntil([&] { return keep.asked > 0; })) << "the typed record was left unasked";
            // The first question has been seen; this waits out the quiet span on the manual
            // browser clock to show that the pending save does not raise a second one.
            EXPECT_TRUE(nothingMoreHappens(m_browserClock, kQuietSpan, [&] { return keep.asked; }, "question"));
            EXPECT_EQ(keep.asked, 1);
        }
        EXPECT_EQ(draftName(), typed) << "Cancel did not keep what was typed";
        EXPECT_FALSE(controller().state().selectedId.has_value());
        EXPECT_EQ(controller().state().activeEntity, QStringLiteral("item"));
        {
            ModalAnswerer discard("acceptButton");
            exit.leave();
            // Being asked is not enough, because the move completes only after the answer; both
            // are awaited together.
            ASSERT_TRUE(spinUntil([&] { return discard.asked > 0 && exit.went(); }))
                << "Discard did not leave the record";
            EXPECT_TRUE(nothingMoreHappens(m_browserClock, kQuietSpan, [&] { return discard.asked; }, "question"));
            EXPECT_EQ(discard.asked, 1);
        }
        EXPECT_EQ(storedNamed(typed), 0);
        // "another new record" ends on a fresh, empty draft, which is cleared so that the next
        // case starts without one.
        if (controller().state().draftRecord) waitForTask(controller().clearSelection());
    }
}

// What leaves the form open keeps the typed new record without a question:
// the search, a refresh, the switch to the calendar and back.
TEST_F(EntityBrowserDraftExitsTest, WhatKeepsTheFormOpenKeepsTheTypedNewRecordUnasked) {
    struct Stay {
        const char* name;
        std::function<void()> act;
    };
    const QList<Stay> stays = {
        {"search", [&] { QTest::keyClicks(page().topBar()->searchField(), QStringLiteral("Ap")); }},
        {"refresh", [&] { waitForTask(controller().refreshCurrentView()); }},
        {"calendar and back",
         [&] {
             // The grid comes last, so the loop ends with the view that the later checks and cases
             // work in.
             for (CenterViewMode mode : {CenterViewMode::calendar, CenterViewMode::grid}) {
                 QToolButton* segment = page().centerToggle()->segment(mode);
                 ASSERT_TRUE(segment);
                 QTest::mouseClick(segment, Qt::LeftButton, {}, segment->rect().center());
                 spinFor(20);
             }
         }},
    };
    for (const Stay& stay : stays) {
        SCOPED_TRACE(stay.name);
        const QString typed = QStringLiteral("Kept ") + QLatin1String(stay.name);
        openTypedDraft(typed);
        {
            // Accepting would discard the draft, so an unexpected question shows up twice: in the
            // count and in the lost name.
            ModalAnswerer answerer("acceptButton");
            stay.act();
            ASSERT_TRUE(spinUntil([&] { return !controller().state().loadingRows && draftName() == typed; }))
                << "the typed name did not reach the new record";
            EXPECT_TRUE(nothingMoreHappens(m_browserClock, kQuietSpan, [&] { return answerer.asked; }, "question"));
            EXPECT_EQ(answerer.asked, 0);
        }
        ASSERT_TRUE(m_name);
        EXPECT_EQ(m_name->text(), typed);
        // By now the name has moved from the editor into the draft, and a further refresh must not
        // replace that draft.
        waitForTask(controller().refreshCurrentView());
        EXPECT_EQ(draftName(), typed);
        // The next case starts from a record the user gave up.
        ModalAnswerer discard("acceptButton");
        // Clearing the selection does leave the form, so here exactly one question is expected, in
        // contrast to the actions above.
        waitForTask(controller().clearSelection());
        EXPECT_EQ(discard.asked, 1);
        // Without this the text "Ap" would go on filtering the rows in the following cases.
        page().topBar()->searchField()->clear();
    }
}

// Leaving a stored record's form saves what waits in its editors, whatever
// the way out; nothing is asked.
TEST_F(EntityBrowserDraftExitsTest, LeavingAStoredRecordSavesItsTypedEditUnasked) {
    struct Exit {
        const char* name;
        std::function<void()> leave;
    };
    const QList<Exit> exits = {
        {"grid row", [&] { clickGridLine(1); }},
        {"table list", [&] { clickTable(QStringLiteral("Zeta")); }},
        {"new record", [&] { QTest::mouseClick(page().topBar()->createButton(), Qt::LeftButton); }},
    };
    for (const Exit& exit : exits) {
        SCOPED_TRACE(exit.name);
        if (controller().state().activeEntity != QLatin1String("item"))
            waitForTask(controller().changeEntity(QStringLiteral("item")));
        if (controller().state().draftRecord) waitForTask(controller().clearSelection());
        waitForTask(controller().selectRow(SqlValue(1)));
        QLineEdit* name = nullptr;
        // Waiting for "Apple" shows that the form has loaded the stored name, and it relies on the
        // reset at the end of the previous pass.
        ASSERT_TRUE(spinUntil([&] {
            name = page().findChild<QLineEdit*>(QStringLiteral("editor:name"));
            return name && name->isVisible() && name->text() == QLatin1String("Apple");
        }));
        name->setFocus();
        const QString typed = QStringLiteral("Apple ") + QLatin1String(exit.name);
        name->selectAll();
        QTest::keyClicks(name, typed);
        ModalAnswerer answerer("cancelButton");
        exit.leave();
        ASSERT_TRUE(spinUntil([&] { return storedNamed(typed) == 1; })) << "the typed edit was not saved";
        EXPECT_TRUE(nothingMoreHappens(m_browserClock, kQuietSpan, [&] { return answerer.asked; }, "question"));
        EXPECT_EQ(answerer.asked, 0);
        // Puts the name back directly in the table; the next pass selects record 1 again and
        // expects to read "Apple".
        exec().rawUpdate(QStringLiteral("UPDATE item SET name = 'Apple' WHERE id = 1"));
    }
}
