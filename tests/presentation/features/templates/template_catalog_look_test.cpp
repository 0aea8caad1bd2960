/*
 * Lays out the template catalogue page and its dialogs in a running app and checks that no text is
 * cut in any look. The fake server's model is filled once, and each combination of look and window
 * size then builds its own page over it. Within a round the order matters: the loaded page is
 * checked first, then the page after a failed refresh, then three dialogs built from hand-made
 * data. The round ends by tearing the app down and clearing the server fault, so the next one
 * starts from a working catalogue.
 */
#include "presentation/features/templates/template_catalog_dialogs.h"
#include "support/screen_look.h"
#include "template_catalog_fixture.h"
#include "support/wait_guard.h"

#include <QLabel>
#include <QLineEdit>

namespace {

using TemplateCatalogLookTest = TemplateCatalogAppTest;

// The catalogue with cards of every chip kind, a busy delete, the error
// line and each dialog, in English and Russian, light and dark, at the
// app's minimum window size and a wide one: nothing is cut. With
// BRELLOQUIN_RENDER_DIR set, each is saved as a PNG.
TEST_F(TemplateCatalogLookTest, TextsFit) {
    signIn();
    // Each returned reference is used up before the next addTemplate call, so the edits don't
    // depend on the model keeping its elements in place.
    FakeCloudModel::Template& shop = addTemplate(
        QStringLiteral("shop"), QStringLiteral("Shop with a rather long template name for the card"),
        {version(QStringLiteral("2.0"), QStringLiteral("Orders get a delivery date and a status.")),
         version(QStringLiteral("1.0"))},
        QStringLiteral("Sales"));
    shop.versions.first().minAppVersion = QStringLiteral("1.4");
    FakeCloudModel::Template& draft = addTemplate(QStringLiteral("draft"), QStringLiteral("Warehouse"));
    draft.status = QStringLiteral("draft");
    draft.description.clear();
    FakeCloudModel::Template& mine = addTemplate(QStringLiteral("mine"), QStringLiteral("Private notes"));
    mine.visibility = QStringLiteral("private");

    forEachScreenLook([&](const ScreenLook& look) {
        for (const QSize size : {QSize(460, 620), QSize(1100, 700)}) {
            TemplateCatalogPage* page = showCatalog(size);
            ASSERT_TRUE(page && page->cards().size() == 3);
            // An open database makes the cards show their update button, so the fullest row of
            // actions gets measured. The page is looked up again afterwards instead of trusting
            // the old pointer.
            openDatabase(QStringLiteral("open.bq"), QStringLiteral("Open"));
            page = catalog();
            ASSERT_TRUE(page);
            QApplication::processEvents();
            const std::string label = look.name() + "_" + std::to_string(size.width());
            EXPECT_EQ(page->isToolRowWide(), size.width() >= TemplateCatalogPage::kToolRowWideFrom) << label;
            EXPECT_EQ(page->cards().front()->isWide(), size.width() >= 1000) << label;
            // Guards the measurement itself: without the translation loaded, the Russian rounds
            // would pass while measuring English text.
            if (look.russian) {
                EXPECT_EQ(page->refreshButton()->text(), QStringLiteral("Обновить"));
                EXPECT_EQ(page->cardOf(QStringLiteral("shop"))->createButton()->text(), QStringLiteral("Создать БД"));
            }
            expectNothingCut(page, "page_" + label);
            saveRender(m_view.get(), QStringLiteral("template_catalog_page_") + QString::fromStdString(label));

            // The fault comes after a good load, so the error line is measured together with the
            // cards that a failed refresh leaves in place.
            server.setFault(QStringLiteral("templates/list"), FakeCloudFault::answer(502, "<html>Bad gateway</html>"));
            page->refreshButton()->click();
            ASSERT_TRUE(QTest::qWaitFor([&] { return !page->controller().loading(); }, kWaitGuardMs));
            expectNothingCut(page, "error_" + label);
            saveRender(m_view.get(), QStringLiteral("template_catalog_error_") + QString::fromStdString(label));

            std::vector<std::pair<const char*, std::unique_ptr<QDialog>>> dialogs;
            TemplateCatalogDetail detail;
            detail.item.name = QStringLiteral("Shop");
            TemplateVersionItem v2;
            v2.version = QStringLiteral("2.0");
            v2.changelog = QStringLiteral("Orders get a delivery date and a status shown in the list.");
            // Left without a changelog, so the picker shows both a long text and its "No
            // changelog" line.
            TemplateVersionItem v1;
            v1.version = QStringLiteral("1.0");
            detail.versions = {v2, v1};
            dialogs.emplace_back("versions", std::make_unique<TemplateVersionPickerDialog>(detail, m_view.get()));
            dialogs.emplace_back("name", std::make_unique<TemplateDbNameDialog>(QStringLiteral("Shop"), m_view.get()));
            dialogs.emplace_back("delete",
                                 std::make_unique<TemplateDeleteDialog>(QStringLiteral("Shop"), m_view.get()));
            for (auto& [name, dialog] : dialogs) {
                dialog->show();
                QApplication::processEvents();
                const std::string where = std::string(name) + "_" + label;
                expectNothingCut(dialog.get(), where);
                saveRender(dialog.get(), QStringLiteral("template_catalog_dialog_") + QString::fromStdString(where));
                dialog->close();
            }
            // The dialogs are owned here but were also given the view as parent, so they must go
            // before the view does, or they would be deleted twice.
            dialogs.clear();
            // Called by hand, and gtest calls it once more after the test, so TearDown has to
            // stand a repeated call.
            TearDown();
            m_state.reset();
            server.clearFault(QStringLiteral("templates/list"));
        }
    });
}

}  // namespace
