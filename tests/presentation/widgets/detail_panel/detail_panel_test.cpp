/*
 * Drives a detail pane with real widgets and checks what a user would see in its header, its body
 * and its delete dialog. A test fills a DetailPanelInputs value, hands it over with setInputs and
 * reads the result back through the pane's accessors; clicks come back as counters in the fixture.
 * The pane is built on first use and kept between calls, so consecutive setInputs calls in one
 * test also check that the previous state is undone. Tests that run through several screen looks
 * drop the pane first, so that each look gets a newly built one.
 */
#include "presentation/widgets/adaptive_dialog_content.h"
#include "presentation/widgets/detail_panel/detail_panel.h"
#include "presentation/widgets/record_activity_indicator.h"
#include "presentation/widgets/record_form/dynamic_form.h"
#include "presentation/widgets/record_form/record_form_host.h"

#include <QDialog>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QTest>

#include <gtest/gtest.h>

#include "support/screen_look.h"

namespace {

// A host that records nothing: the pane's own behaviour is under test.
class IdleFormHost : public RecordFormHost {
public:
    // An empty coroutine still needs its co_return: without it the body would be an ordinary
    // function that returns no task.
    QCoro::Task<> patchDetailField(QString, SqlValue, std::optional<SqlValue>) override { co_return; }
    void beginTextEdit() override {}
    void setFormCommitHook(FormCommitHook) override {}
    void unregisterFormCommitHook() override {}
    QCoro::Task<> runFieldAction(QString) override { co_return; }
    QCoro::Task<> runFormAction(QString) override { co_return; }
    std::optional<SqlValue> selectedId() const override { return std::nullopt; }
    int relationsRefresh() const override { return 0; }
};

// The smallest metadata that still has a hidden key and one visible field. The field names must
// match the keys used in apple(), since the form's record is looked up by the same names.
EntityMeta itemMeta() {
    EntityMeta meta;
    meta.entityKey = meta.tableName = QStringLiteral("item");
    meta.title = QStringLiteral("Items");
    FieldMeta id;
    id.name = QStringLiteral("id");
    id.type = FieldType::Int;
    id.isHidden = true;
    FieldMeta name;
    name.name = QStringLiteral("name");
    meta.fields = {id, name};
    return meta;
}

class DetailPanelTest : public ::testing::Test {
protected:
    // Builds the pane on the first call and returns the same one until m_panel is reset. The three
    // callbacks are positional: back, delete, close. They capture the fixture, which owns the pane
    // and so outlives it.
    DetailPanel& panel() {
        if (!m_panel) {
            m_panel = std::make_unique<DetailPanel>(
                m_host, DetailPanel::Actions{[this] { ++m_backs; }, [this] { ++m_deletes; }, [this] { ++m_closes; }});
            m_panel->resize(560, 600);
            // A child widget reports isVisible() as false while its window is hidden, so the
            // visibility checks depend on this call.
            m_panel->show();
        }
        return *m_panel;
    }
    // Passing std::nullopt gives the inputs of a pane without a record. Flags such as loading or
    // canGoBack keep their defaults until a test sets them.
    DetailPanelInputs inputs(std::optional<SqlRow> record) const {
        DetailPanelInputs in;
        in.title = QStringLiteral("Items");
        in.meta = itemMeta();
        in.record = std::move(record);
        return in;
    }
    static SqlRow apple() {
        return SqlRow{{QStringLiteral("id"), SqlValue(1)}, {QStringLiteral("name"), SqlValue(QStringLiteral("Apple"))}};
    }

    // Declared before m_panel because members are destroyed in reverse order: the pane, which was
    // given this host, goes first.
    IdleFormHost m_host;
    std::unique_ptr<DetailPanel> m_panel;
    int m_backs = 0;
    int m_deletes = 0;
    int m_closes = 0;
};

}  // namespace

TEST_F(DetailPanelTest, BodyShowsProgressNoDataOrTheForm) {
    struct Case {
        const char* name;
        bool loading;
        bool record;
        const char* shown;
    };
    // The first case has a record as well as loading set, so it shows that progress wins over the
    // form. All three cases run on the same pane, and each one checks that the other two views are
    // hidden.
    for (const Case& c : {Case{"loading", true, true, "progress"}, Case{"no record", false, false, "noData"},
                          Case{"record", false, true, "form"}}) {
        DetailPanelInputs in = inputs(c.record ? std::optional<SqlRow>(apple()) : std::nullopt);
        in.loading = c.loading;
        panel().setInputs(in);
        EXPECT_EQ(panel().progressIndicator()->isVisible(), QString::fromLatin1(c.shown) == "progress") << c.name;
        EXPECT_EQ(panel().noDataLabel()->isVisible(), QString::fromLatin1(c.shown) == "noData") << c.name;
        EXPECT_EQ(panel().form()->isVisible(), QString::fromLatin1(c.shown) == "form") << c.name;
    }
    EXPECT_EQ(panel().noDataLabel()->text(), QStringLiteral("No data"));
    // Relies on the record case being last in the loop, which leaves Apple in the form.
    EXPECT_EQ(panel().form()->inputs().record.value(QStringLiteral("name")), SqlValue(QStringLiteral("Apple")));
}

TEST_F(DetailPanelTest, HeaderFollowsTheStackAndTheOtherDevices) {
    struct Case {
        bool canGoBack;
        bool viewed;
        bool edited;
        bool record;
        QString badge;  // empty: no badge
        bool deleteEnabled;
    };
    // Delete is enabled when there is a record and nobody else edits it. The third row sets both
    // viewed and edited: the editing badge wins, and delete is off although a record exists. The
    // fourth row turns delete off through the missing record alone.
    const QList<Case> cases = {
        {false, false, false, true, QString(), true},
        {true, true, false, true, QStringLiteral("Also viewing"), true},
        {false, true, true, true, QStringLiteral("Someone editing"), false},
        {false, false, false, false, QString(), false},
    };
    for (const Case& c : cases) {
        DetailPanelInputs in = inputs(c.record ? std::optional<SqlRow>(apple()) : std::nullopt);
        in.canGoBack = c.canGoBack;
        in.viewedElsewhere = c.viewed;
        in.editedElsewhere = c.edited;
        panel().setInputs(in);
        EXPECT_EQ(panel().backButton()->isVisible(), c.canGoBack);
        EXPECT_EQ(panel().activityBadge()->isVisible(), !c.badge.isEmpty());
        if (!c.badge.isEmpty()) {
            EXPECT_EQ(panel().activityBadge()->label(), c.badge);
        }
        EXPECT_EQ(panel().deleteButton()->isEnabled(), c.deleteEnabled) << c.badge.toStdString();
        if (c.record) {
            EXPECT_EQ(panel().form()->inputs().readOnly, c.edited);
        }
    }
    // The last row left canGoBack false and the back button hidden, so the pane needs stacked
    // inputs again before that button is clicked.
    DetailPanelInputs stacked = inputs(apple());
    stacked.canGoBack = true;
    panel().setInputs(stacked);
    QTest::mouseClick(panel().backButton(), Qt::LeftButton);
    QTest::mouseClick(panel().closeButton(), Qt::LeftButton);
    EXPECT_EQ(m_backs, 1);
    EXPECT_EQ(m_closes, 1);
}

TEST_F(DetailPanelTest, DeleteAsksFirstInTheDialogFrameAndDeletesOnlyOnDelete) {
    panel().setInputs(inputs(apple()));
    // Cancel comes first, so the counter must still be 0 after that pass and exactly 1 after the
    // second. The second pass also shows that the dialog can be opened again after a cancel.
    for (const bool confirm : {false, true}) {
        QTest::mouseClick(panel().deleteButton(), Qt::LeftButton);
        // Fetched anew on each pass. The click has to return while the dialog is still open, so a
        // confirmation that blocks in exec() would hang the test here.
        QDialog* box = panel().deleteConfirmation();
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->windowTitle(), QStringLiteral("Delete record?"));
        EXPECT_NE(box->findChild<AdaptiveDialogContent*>(), nullptr);
        EXPECT_EQ(box->findChild<QLabel*>(QStringLiteral("detailPanelConfirmTitle"))->text(),
                  QStringLiteral("Delete record?"));
        EXPECT_EQ(box->findChild<QLabel*>(QStringLiteral("detailPanelConfirmText"))->text(),
                  QStringLiteral("This action cannot be undone."));
        QPushButton* chosen = box->findChild<QPushButton*>(confirm ? QStringLiteral("detailPanelConfirmDelete")
                                                                   : QStringLiteral("detailPanelCancelDelete"));
        ASSERT_NE(chosen, nullptr);
        EXPECT_EQ(chosen->text(), confirm ? QStringLiteral("Delete") : QStringLiteral("Cancel"));
        chosen->click();
        QCoreApplication::processEvents();
        EXPECT_EQ(m_deletes, confirm ? 1 : 0);
    }
}

// The pane at its narrowest (the record pane of a 1360 px window is as wide)
// with a long record title: the title gives way, and the badge of another
// device's activity shows its whole label in both languages.
TEST_F(DetailPanelTest, TheActivityBadgeShowsItsWholeLabelBesideALongTitle) {
    forEachScreenLook([&](const ScreenLook& look) {
        // Returns from the lambda only, so the run goes on with the next look.
        if (look.dark) return;
        // Makes the next panel() call build the pane under the current look instead of reusing the
        // one from the look before.
        m_panel.reset();
        DetailPanelInputs in = inputs(apple());
        in.title = QStringLiteral("Quarterly maintenance of the north wing ventilation units");
        in.canGoBack = true;
        for (const bool editing : {false, true}) {
            // Exactly one of the two flags is set on each pass, so both badge labels are measured
            // at the same width.
            in.viewedElsewhere = !editing;
            in.editedElsewhere = editing;
            panel().setInputs(in);
            panel().resize(520, 600);
            QCoreApplication::processEvents();
            const RecordActivityIndicator* badge = panel().activityBadge();
            EXPECT_EQ(badge->shownLabel(), badge->label()) << look.name() << " at " << badge->width() << " px";
            expectNothingCut(&panel(), look.name() + "_detail_panel_badge");
            saveRender(&panel(), QString::fromStdString(look.name() + (editing ? "_badge_editing" : "_badge_viewing")));
        }
    });
}

TEST_F(DetailPanelTest, HeaderButtonsAreIconsWithTheirTooltipsInEveryLook) {
    forEachScreenLook([&](const ScreenLook& look) {
        m_panel.reset();
        DetailPanelInputs in = inputs(apple());
        in.canGoBack = true;
        in.viewedElsewhere = true;
        panel().setInputs(in);
        QCoreApplication::processEvents();
        struct Button {
            QToolButton* button;
            const char* en;
            const char* ru;
        };
        for (const Button& b :
             {Button{panel().backButton(), "Back", "Назад"}, Button{panel().deleteButton(), "Delete", "Удалить"},
              Button{panel().closeButton(), "Close", "Закрыть"}}) {
            EXPECT_TRUE(b.button->text().isEmpty()) << look.name() << " " << b.en;
            EXPECT_FALSE(b.button->icon().isNull()) << look.name() << " " << b.en;
            // The Russian texts are UTF-8 literals, so decoding them as Latin-1 would make the
            // comparison fail.
            EXPECT_EQ(b.button->toolTip(), QString::fromUtf8(look.russian ? b.ru : b.en)) << look.name();
        }
        // The delete icon is red.
        const QImage trash = panel().deleteButton()->icon().pixmap(20, 20).toImage();
        bool red = false;
        for (int y = 0; y < trash.height(); ++y)
            for (int x = 0; x < trash.width(); ++x) {
                const QColor c = trash.pixelColor(x, y);
                // One clearly red, mostly opaque pixel is enough. For example, (200, 40, 40)
                // passes because 200 > 100, while (150, 100, 20) fails because 150 is not above
                // 160.
                red = red || (c.alpha() > 128 && c.red() > c.green() + 60 && c.red() > c.blue() + 60);
            }
        EXPECT_TRUE(red) << look.name();
        EXPECT_EQ(panel().activityBadge()->label(),
                  look.russian ? QStringLiteral("Кто-то смотрит") : QStringLiteral("Also viewing"));
        // viewedElsewhere is still true here, so the label has to switch because editing takes
        // precedence over viewing.
        in.editedElsewhere = true;
        panel().setInputs(in);
        EXPECT_EQ(panel().activityBadge()->label(),
                  look.russian ? QStringLiteral("Кто-то правит") : QStringLiteral("Someone editing"));
        // Editing elsewhere disables the delete button, so the flag must be cleared before the
        // click below can open the dialog.
        in.editedElsewhere = false;
        panel().setInputs(in);
        expectNothingCut(&panel(), look.name() + "_detail_panel");
        saveRender(&panel(), QString::fromStdString(look.name() + "_detail_panel"));

        QTest::mouseClick(panel().deleteButton(), Qt::LeftButton);
        QDialog* box = panel().deleteConfirmation();
        // A failure here leaves only the lambda, and therefore only the current look.
        ASSERT_NE(box, nullptr);
        QCoreApplication::processEvents();
        EXPECT_EQ(
            box->findChild<QLabel*>(QStringLiteral("detailPanelConfirmText"))->text(),
            look.russian ? QStringLiteral("Действие необратимо.") : QStringLiteral("This action cannot be undone."));
        expectNothingCut(box, look.name() + "_delete_confirmation");
        saveRender(box, QString::fromStdString(look.name() + "_delete_confirmation"));
        // Closes the dialog without deleting, before the next look destroys the pane.
        box->reject();
        QCoreApplication::processEvents();
    });
    m_panel.reset();
}

TEST_F(DetailPanelTest, LongTitleIsCutOnOneLine) {
    DetailPanelInputs in = inputs(apple());
    // The title has 12 + 200 = 212 characters. To fit the 560 px pane they would have to average
    // under 2.7 px each, so it must be shortened.
    in.title = QStringLiteral("New record: ") + QString(200, QLatin1Char('W'));
    panel().setInputs(in);
    QCoreApplication::processEvents();
    // U+2026 is the single ellipsis character, not three dots. The width check that follows is
    // needed too, because a text can end in an ellipsis and still be wider than its label.
    EXPECT_TRUE(panel().titleLabel()->text().endsWith(QChar(0x2026)));
    EXPECT_LE(panel().titleLabel()->fontMetrics().horizontalAdvance(panel().titleLabel()->text()),
              panel().titleLabel()->width());
    // The tooltip keeps the full title, so the part that was cut can still be read.
    EXPECT_EQ(panel().titleLabel()->toolTip(), in.title);
}
