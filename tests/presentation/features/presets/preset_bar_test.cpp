/*
 * Tests PresetBar against a preset store: which chips it shows, which one is selected, and which
 * preset id it hands on. makeBar puts a bar into the fixture's window with a callback that notes
 * the applied ids in m_changes, and chipTexts turns the chips into strings to compare. The tests
 * separate what the bar does by itself from what needs a new listing: a changed active preset only
 * moves the selection, while another entity, a closed manager or Retry lists the presets from the
 * store again. The last two tests cover the layout of the chip row and a store whose table is
 * missing.
 */
#include "presentation/features/entity_browser/preset_bar.h"

#include "preset_store_fixture.h"
#include "preset_test_support.h"
#include "presentation/widgets/presets/preset_manager_dialog.h"
#include "support/coro_wait.h"
#include "support/wait_guard.h"

#include <QLabel>
#include <QPushButton>
#include <QSet>

#include <gtest/gtest.h>

namespace {

class PresetBarTest : public PresetStoreTest {
protected:
    // The new bar replaces the one of an earlier call, whose reference must not be used any more.
    // Without an entity argument the bar is for task(); an empty EntityMeta{} leaves it waiting
    // for setEntityMeta.
    PresetBar& makeBar(const ViewPreset& active, EntityMeta entity = task()) {
        m_bar = std::make_unique<PresetBar>(
            std::move(entity), active, repo(),
            [this](qint64 id) -> QCoro::Task<> {
                // Only notes the id and leaves the bar's own active preset alone, so a test that
                // wants another chip selected has to call setActivePreset.
                m_changes << id;
                co_return;
            },
            &m_window);
        m_bar->resize(900, 48);
        m_bar->show();
        return *m_bar;
    }
    // A selected chip gets a leading star: "*Base" is Base checked, "Base" is Base unchecked.
    QStringList chipTexts() const {
        QStringList out;
        for (QPushButton* chip : m_bar->chips()) out << (chip->isChecked() ? "*" : "") + chip->text();
        return out;
    }

    // The bar is also a child of m_window, which belongs to the base class. Members of this class
    // are destroyed first, so the bar leaves its parent before the window goes and is not deleted
    // twice.
    std::unique_ptr<PresetBar> m_bar;
    QList<qint64> m_changes;
};

TEST_F(PresetBarTest, ChipsShowThePresetsWithTheActiveOneSelected) {
    // The first listing makes Base; the controller then activates it.
    PresetBar& bar = makeBar(ViewPreset());
    EXPECT_FALSE(bar.loading());
    EXPECT_EQ(chipTexts(), QStringList{"Base"});
    // Read from the store, so it has the id its chip stands for; the ViewPreset() given at first
    // matched no chip.
    const ViewPreset base = repo().getActivePreset(m_task);
    bar.setActivePreset(base);
    EXPECT_EQ(chipTexts(), QStringList{"*Base"});

    // Another preset stored meanwhile is not listed until a reload; the
    // controller's unsaved fallback (id -1) selects no chip.
    repo().savePreset(m_task, QStringLiteral("Later"), {"title"});
    bar.setActivePreset(ViewPreset(-1, QStringLiteral("task"), QStringLiteral("Fallback"), {"title"}));
    EXPECT_EQ(chipTexts(), QStringList{"Base"});

    // Tapping the selected chip applies it again.
    bar.setActivePreset(base);
    bar.chips()[0]->click();
    // The id arrives through a coroutine, so the event loop runs until it is there or the guard
    // time is over.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_changes.isEmpty(); }, kWaitGuardMs));
    EXPECT_EQ(m_changes, QList<qint64>{base.id()});
    EXPECT_EQ(chipTexts(), QStringList{"*Base"});

    // Compact shows the button's icon only; the label stays as tooltip.
    EXPECT_EQ(bar.presetsButton()->text(), QStringLiteral("Presets"));
    bar.setCompact(true);
    EXPECT_EQ(bar.presetsButton()->text(), QString());
    EXPECT_EQ(bar.presetsButton()->toolTip(), QStringLiteral("Presets"));
}

TEST_F(PresetBarTest, AnotherEntityListsAgainWhileTheLeadingControlStays) {
    const ViewPreset base = repo().getActivePreset(m_task);
    // The active preset is known here before the entity is; its chip can be selected only once
    // setEntityMeta has listed the presets.
    PresetBar& bar = makeBar(base, EntityMeta{});
    auto* leading = new QLabel(QStringLiteral("toggle"));
    bar.setLeading(leading);
    // No entity yet: the progress line, neither chips nor button.
    EXPECT_TRUE(bar.loading());
    EXPECT_TRUE(bar.progressLine()->isVisible());
    EXPECT_EQ(bar.progressLine()->height(), PresetBar::kProgressHeight);
    EXPECT_FALSE(bar.presetsButton()->isVisible());
    EXPECT_TRUE(leading->isVisible());

    bar.setEntityMeta(task());
    EXPECT_FALSE(bar.loading());
    EXPECT_FALSE(bar.progressLine()->isVisible());
    EXPECT_TRUE(bar.presetsButton()->isVisible());
    EXPECT_EQ(chipTexts(), QStringList{"*Base"});
    EXPECT_TRUE(leading->isVisible());
}

TEST_F(PresetBarTest, ClosingTheManagerListsAgainAndAppliesAPreset) {
    const ViewPreset base = repo().getActivePreset(m_task);
    // Stored after Base, so it is chip 1 and, in the manager, row 1.
    const ViewPreset other = repo().savePreset(m_task, QStringLiteral("Other"), {"title"});
    struct Case {
        const char* name;
        std::function<void(PresetManagerDialog*)> close;
        // The one id that m_changes must hold afterwards. Close has to report one too: that of the
        // active preset.
        qint64 applied;
    };
    const Case cases[] = {
        {"Close re-applies the active preset", [](PresetManagerDialog* d) { d->closeButton()->click(); }, base.id()},
        {"a tapped row applies that preset",
         [](PresetManagerDialog* d) {
             QWidget* row = d->presetRows()[1];
             QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(4, 4));
         },
         other.id()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Ids from the case before would otherwise stay in the list, which is compared as a whole.
        m_changes.clear();
        PresetBar& bar = makeBar(base);
        EXPECT_EQ(chipTexts(), (QStringList{"*Base", "Other"}));
        // The task runs up to the open dialog and waits there, so the window is looked up first
        // and the task is awaited only after c.close has ended the dialog.
        auto opening = bar.openManager();
        auto* manager = waitForWindow<PresetManagerDialog>(QStringLiteral("presetManagerDialog"));
        ASSERT_NE(manager, nullptr);
        // A rename in the manager shows in the chips once it closes.
        repo().updatePreset(other.copyWith({.name = QStringLiteral("Renamed")}));
        c.close(manager);
        waitForTask(std::move(opening));
        EXPECT_EQ(m_changes, QList<qint64>{c.applied});
        EXPECT_EQ(bar.presets().size(), 2);
        EXPECT_EQ(bar.presets()[1].name(), QStringLiteral("Renamed"));
        // Puts the old name back, as the next case again expects the chips "*Base" and "Other".
        repo().updatePreset(other);
    }
}

// The page gives its inputs again on every rebuild: chips built before are
// never left showing beside the new ones, and the row is as high as its
// chips, with room for the scroll bar only while it shows, so no chip is cut.
TEST_F(PresetBarTest, TheChipRowKeepsItsChipsWholeAtEveryWidthAndDensity) {
    const ViewPreset base = repo().getActivePreset(m_task);
    // Long names, so that the chips need more than the 260 pixels of the narrow width and the row
    // has to scroll.
    for (const char* name : {"Open orders of this month", "Closed last year", "Waiting for the customer"})
        repo().savePreset(m_task, QString::fromLatin1(name), {"title"});
    PresetBar& bar = makeBar(base);
    // Looks through all descendants and not just bar.chips(), so a chip left from an earlier build
    // is found as long as it is visible.
    const auto shownButtons = [&] {
        QList<QPushButton*> shown;
        for (QPushButton* button : bar.findChildren<QPushButton*>())
            if (button->isVisible()) shown << button;
        return shown;
    };
    // The repeated values give the bar the same input twice; the changes go both ways, to dense
    // and back.
    for (const bool dense : {false, false, true, true, false}) {
        bar.setDense(dense);
        for (const int width : {900, 260}) {
            SCOPED_TRACE(std::string(dense ? "dense " : "standard ") + std::to_string(width));
            // The bar gets the height it asks for at this moment, and the events then let the
            // layout settle before positions are read.
            bar.resize(width, bar.sizeHint().height());
            QCoreApplication::processEvents();
            QList<QPushButton*> expected = bar.chips();
            expected << bar.presetsButton();
            const QList<QPushButton*> shown = shownButtons();
            EXPECT_EQ(QSet<QPushButton*>(shown.begin(), shown.end()),
                      QSet<QPushButton*>(expected.begin(), expected.end()));
            // The row is measured against its tallest button. If that is 32 high, the limit below
            // is 32 + 8 = 40 at width 900 and 32 + 8 + 20 = 60 at width 260.
            int tallest = bar.presetsButton()->sizeHint().height();
            for (QPushButton* chip : bar.chips()) {
                tallest = std::max(tallest, chip->sizeHint().height());
                // A chip's parent is the scrolled content, and the parent of that is the viewport,
                // which cuts off what lies outside it.
                const QWidget* viewport = chip->parentWidget()->parentWidget();
                const QRect inViewport(chip->mapTo(viewport, QPoint(0, 0)), chip->size());
                EXPECT_GE(inViewport.top(), 0) << chip->text().toStdString();
                // QRect::bottom() is the last pixel row inside the rectangle: a chip at top 4 with
                // height 32 ends at 35 and needs a viewport at least 36 high.
                EXPECT_LE(inViewport.bottom(), viewport->height() - 1) << chip->text().toStdString();
            }
            // Margins of 4 above and below, and a scroll bar at the narrow width.
            EXPECT_LE(bar.minimumSizeHint().height(), tallest + 8 + (width < 900 ? 20 : 0));
        }
    }
}

TEST_F(PresetBarTest, AFailedListShowsTheMessageAndRetryListsAgain) {
    // Renaming the table makes the listing fail but keeps its rows, so naming it back is enough
    // for Retry. It has to come before makeBar, because the bar lists as soon as it has an entity.
    exec().rawUpdate(QStringLiteral("ALTER TABLE view_preset_active RENAME TO parked"));
    PresetBar& bar = makeBar(ViewPreset());
    EXPECT_FALSE(bar.loading());
    EXPECT_EQ(bar.errorText(), QStringLiteral("Preset tables are missing in DB. Update the template DB."));
    EXPECT_TRUE(bar.retryButton()->isVisible());
    EXPECT_EQ(bar.retryButton()->text(), QStringLiteral("Retry"));
    EXPECT_FALSE(bar.progressLine()->isVisible());
    EXPECT_TRUE(bar.chips().isEmpty());

    exec().rawUpdate(QStringLiteral("ALTER TABLE parked RENAME TO view_preset_active"));
    bar.retryButton()->click();
    EXPECT_EQ(bar.errorText(), QString());
    // Base has no star because the bar was made with an empty preset.
    EXPECT_EQ(chipTexts(), QStringList{"Base"});
}

}  // namespace
