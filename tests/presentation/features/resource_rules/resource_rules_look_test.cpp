/*
 * Draws the resource rules page and its dialogs in each screen look and checks that no text is
 * cut. The rules are stored and published once; for every look and window size a new page loads
 * them, is checked and saved, and then serves as parent for four dialogs filled with sample data.
 * Each dialog is shrunk to its smallest size before its own check.
 */
#include "presentation/features/resource_rules/diagnostics_period_dialog.h"
#include "presentation/features/resource_rules/resource_diagnostics_dialog.h"
#include "presentation/features/resource_rules/resource_item_dialog.h"
#include "presentation/features/resource_rules/resource_rule_dialog.h"
#include "presentation/features/resource_rules/resource_rules_controller.h"
#include "presentation/features/resource_rules/resource_rules_page.h"
#include "resource_rules_fixture.h"
#include "support/screen_look.h"
#include "support/utf8_text.h"

#include <QLabel>
#include <QRadioButton>

namespace {

// Adds nothing to the fixture; it gives these tests a suite name of their own.
class ResourceRulesLookTest : public ResourceRulesTest {};

// The page with a rule of two resources, and each dialog, in English and
// Russian, light and dark, in the app's smallest window and a common one:
// nothing is cut. With BRELLOQUIN_RENDER_DIR set, each is saved as a PNG.
TEST_F(ResourceRulesLookTest, TextsFit) {
    const qint64 ruleId = roomRule(t("Rooms with a rather long rule name"));
    ResourceRuleItemMeta second;
    second.ruleId = ruleId;
    second.resourceEntityKey = t("room");
    second.resourceField = t("qty");
    second.required = true;
    // The capacity comes from the room's seats and the usage from the booking's qty, while the
    // first resource has a fixed capacity of 1. The rule thus holds both forms.
    second.capacityField = t("seats");
    second.usageQuantityField = t("qty");
    rules->createRuleItem(second);
    roomRule(t("Paused"), false);
    publish();
    forEachScreenLook([&](const ScreenLook& look) {
        // The page fills the frame's body: the window less the top bar.
        for (const QSize size : {QSize(1000, 640), QSize(460, 560)}) {
            // The page is built here and not by showPage(), because it needs its own size.
            // Navigation is left unset, as nothing here leaves the page.
            ResourceRulesPage::Options options;
            options.sessions = &sessions;
            ResourceRulesPage page(options);
            page.resize(size);
            page.show();
            ASSERT_TRUE(spinUntil([&] { return !page.controller().loading(); }));
            QApplication::processEvents();
            const std::string label = look.name() + "_" + std::to_string(size.width());
            expectNothingCut(&page, "page_" + label);
            if (look.russian) {
                // Shows that the translation is really in force; otherwise the Russian round would
                // only measure the English texts again.
                EXPECT_EQ(page.findChild<QLabel*>(t("resourceRulesTitle"))->text(), t("Ресурсные правила"));
            }
            saveRender(&page, t("resource_rules_page_") + QString::fromStdString(label));

            const MetaRegistry& registry = page.controller().registry();
            // The rules are listed by name: "Paused" is at 0 and "Rooms with a rather long rule
            // name" at 1. The second is the one with resources, which the item dialog needs.
            const ResourceRuleMeta rule = page.controller().rules().at(1);
            // The dialogs have the page as parent but are owned by this vector. It is declared
            // after the page, so it deletes them first, and each one is then gone from the page's
            // children.
            std::vector<std::pair<const char*, std::unique_ptr<QDialog>>> dialogs;
            dialogs.emplace_back("rule", std::make_unique<ResourceRuleDialog>(registry, rule, &page));
            dialogs.emplace_back(
                "item", std::make_unique<ResourceItemDialog>(registry, t("booking"), rule.items.last(), &page));
            auto period = std::make_unique<DiagnosticsPeriodDialog>(&page);
            period->setKind(DiagnosticsPeriodKind::custom);
            dialogs.emplace_back("period", std::move(period));
            ResourceDiagnosticsView view;
            ResourceBookingViolation violation;
            violation.ruleName = rule.name;
            violation.entityKey = t("booking");
            violation.recordId = 12;
            violation.resourceField = t("room_id");
            view.result.violations = QList<ResourceBookingViolation>(81, violation);
            view.periodLabel = t("05.03.2024 - 07.03.2024");
            // The result names 81 violations, but text is supplied only for the first request:
            // offset 0 gives 3 lines and any other offset none. The violation is captured by copy,
            // so the callback does not lean on the local variable.
            view.lines = [violation](qsizetype first, qsizetype) {
                return QList<DiagnosticViolationLine>(
                    first == 0 ? 3 : 0,
                    DiagnosticViolationLine{
                        violation, t("blocking: Rooms | table=Bookings | record=12 (12) | field=Room | resource=Blue "
                                     "(1) | interval=05.03.2024 10:00 - 05.03.2024 12:00 | conflicts=2, 3")});
            };
            dialogs.emplace_back("result", std::make_unique<ResourceDiagnosticsDialog>(view, &page));
            for (auto& [name, dialog] : dialogs) {
                dialog->show();
                // The smallest size the layout asks for is where a text is most likely to be cut.
                dialog->resize(dialog->minimumSizeHint());
                // Handling a resize can post further layout events, so one pass might measure a
                // half-finished layout.
                for (int i = 0; i < 3; ++i) QApplication::processEvents();
                const std::string where = std::string(name) + "_" + label;
                expectNothingCut(dialog.get(), where);
                saveRender(dialog.get(), t("resource_rules_") + QString::fromStdString(where));
                dialog->close();
            }
        }
    });
}

}  // namespace
