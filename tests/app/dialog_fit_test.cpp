// Every dialog over the app window at its smallest (460 x 620), in English
// and Russian, light and dark: the dialog stays inside the window (what does
// not fit scrolls), is wide enough for its title where the window leaves
// room, and nothing in it is cut.
#include "app/app_state.h"
#include "app/settings/settings_cloud_options.h"
#include "application/cloud/memory_credential_store.h"
#include "app/settings/settings_dialog.h"
#include "core/prefs/memory_preference_store.h"
#include "presentation/features/builder/formula_builder_dialog.h"
#include "presentation/widgets/csv_import/csv_import_message_dialog.h"
#include "presentation/widgets/csv_import/csv_import_options_dialog.h"
#include "presentation/widgets/csv_import/csv_import_texts.h"
#include "presentation/widgets/csv_import/csv_mapping_dialog.h"
#include "presentation/features/data_export/data_export_format_dialog.h"
#include "presentation/widgets/adaptive_dialog_content.h"
#include "presentation/widgets/long_job_progress_dialog.h"
#include "support/screen_look.h"

#include <QDialog>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

namespace {

// Builds an entity without a database. Each field has the same text as name and label, and the 25
// characters of "customer_reference_number" give the layout one long entry to cope with.
EntityMeta ordersMeta() {
    EntityMeta meta;
    meta.entityKey = meta.tableName = QStringLiteral("orders");
    meta.title = QStringLiteral("Orders");
    for (const char* name : {"id", "title", "customer_reference_number", "amount", "status", "delivered_on"}) {
        FieldMeta field;
        field.name = field.label = QLatin1String(name);
        meta.fields << field;
    }
    return meta;
}

// One row of the table below. The name goes into failure messages and image file names, so it must
// be unique; open returns a new dialog that the caller shows and deletes.
struct DialogCase {
    const char* name;
    std::function<QDialog*(QWidget* parent, AppState& state)> open;
};

// A new dialog is covered by adding a row here, as the test loop handles all rows alike. The
// lambdas capture nothing and take the window and state as arguments, so the table can be a
// constant built before either exists.
const DialogCase kDialogs[] = {
    {"settings",
     [](QWidget* parent, AppState& state) -> QDialog* {
         SettingsEnvironment env;
         env.state = &state;
         // Navigation does nothing here, since only the dialog's size and content are under test.
         env.navigate = [](const QString&) {};
         return new SettingsDialog(env, false, QStringLiteral("/entities"), parent);
     }},
    {"formula builder",
     [](QWidget* parent, AppState&) -> QDialog* { return new FormulaBuilderDialog(FormulaBuilderArgs{}, parent); }},
    {"field mapping",
     [](QWidget* parent, AppState&) -> QDialog* {
         // The list names two of the six fields, so four fields have no namesake in it.
         return new CsvMappingDialog(ordersMeta(), {QStringLiteral("title"), QStringLiteral("amount")}, parent);
     }},
    {"import options", [](QWidget* parent, AppState&) -> QDialog* { return new CsvImportOptionsDialog(parent); }},
    {"import result",
     [](QWidget* parent, AppState&) -> QDialog* {
         // This case has two buttons in its row, while the hint below has one, so both widths of
         // the same dialog class are measured.
         return new CsvImportMessageDialog(CsvImportTexts::resultTitle(), CsvImportTexts::resultText(2, 0, 0, 0, 2),
                                           {CsvImportTexts::later(), CsvImportTexts::refresh()},
                                           CsvImportMessageDialog::TextKind::label, parent);
     }},
    {"refresh hint",
     [](QWidget* parent, AppState&) -> QDialog* {
         return new CsvImportMessageDialog(CsvImportTexts::hintTitle(), CsvImportTexts::hintText(),
                                           {CsvImportTexts::gotIt()}, CsvImportMessageDialog::TextKind::label, parent);
     }},
    {"export format", [](QWidget* parent, AppState&) -> QDialog* { return new DataExportFormatDialog(parent); }},
    {"import progress",
     [](QWidget* parent, AppState&) -> QDialog* {
         return new LongJobProgressDialog(CsvImportTexts::progressTitle(), parent);
     }},
};

TEST(DialogFitTest, DialogsFitTheSmallestWindowAndShowTheirTitle) {
    // The stores are declared before the state, so they outlive it. One state serves all looks,
    // sizes and dialogs.
    MemoryPreferenceStore prefs;
    MemoryCredentialStore credentials;
    AppState::Options options;
    options.cloud = localSettingsCloudOptions(credentials);
    AppState state(prefs, options);
    forEachScreenLook([&](const ScreenLook& look) {
        // In the small window the limits below are often set by the window; the large one leaves
        // room for the dialog's own title and layout to set them.
        for (const QSize windowSize : {QSize(460, 620), QSize(1280, 720)}) {
            QWidget window;
            window.setMinimumSize(460, 620);
            window.resize(windowSize);
            window.show();
            // A failed ASSERT leaves only the lambda, so the remaining sizes and dialogs of this
            // look are skipped but the call for another look can still run.
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
            for (const DialogCase& c : kDialogs) {
                const std::string where = std::string(c.name) + " " + look.name() + " in " +
                                          std::to_string(windowSize.width()) + "x" +
                                          std::to_string(windowSize.height());
                QDialog* dialog = c.open(&window, state);
                dialog->show();
                ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog)) << where;
                // Layout work still queued after the dialog is exposed must finish before its size
                // is read.
                QCoreApplication::processEvents();
                EXPECT_LE(dialog->width(), windowSize.width()) << where;
                EXPECT_LE(dialog->height(), windowSize.height()) << where;
                EXPECT_FALSE(dialog->windowTitle().isEmpty()) << where;
                // The required width is capped by the window. In a 460 wide window a title needing
                // 300 asks for at least 300, while one needing 600 asks for 460, which together
                // with the upper limit above means exactly 460.
                EXPECT_GE(dialog->width(),
                          std::min(AdaptiveDialogContent::titleWidth(dialog->windowTitle()), windowSize.width()))
                    << where << " title \"" << dialog->windowTitle().toStdString() << "\"";
                // Narrower than its layout's minimum, the dialog would cut its content off.
                EXPECT_GE(dialog->width(), std::min(dialog->minimumSizeHint().width(), windowSize.width())) << where;
                expectNothingCut(dialog, where);
                // The "import options" case in the small window is saved under a name starting
                // with "fit_460_import_options_", followed by the look. The height is left out
                // because the two widths already differ.
                saveRender(dialog,
                           QStringLiteral("fit_%1_%2_%3")
                               .arg(QString::number(windowSize.width()), QString::fromLatin1(c.name).replace(' ', '_'),
                                    QString::fromStdString(look.name())));
                // Deleted at once, so that the next dialog opens over an empty window; the window,
                // being on the stack, is destroyed later and no longer has this child to delete.
                delete dialog;
            }
        }
    });
}

}  // namespace
