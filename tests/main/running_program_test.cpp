// The program as its host opens it: the host window, the app library
// loaded from data/app.so, the app's own preferences and documents folder
// (both in a temporary home) and a real encrypted database. Everything is
// done as a user does it: widgets found by object name or by the text they
// show, clicks and keys through QTest. Nothing of the app is replaced.
#include "app/app_theme.h"
#include "app/ui_theme_state.h"
#include "application/calendar/calendar_repo.h"
#include "application/builder/builder_repo.h"
#include "application/builder/new_db_work.h"
#include "application/db/db_file_name_claim.h"
#include "application/db/last_db_store.h"
#include "application/update/local_iso_time.h"
#include "core/prefs/settings_preference_store.h"
#include "data/db/sqlite3_executor.h"
#include "data/repositories/meta_repo.h"
#include "data/repositories/sync_log_store.h"
#include "data/sqlite/sqlite_db.h"
#include "domain/meta/calendar_layout_settings.h"
#include "presentation/utils/readable_foreground.h"
#include "runner/linux/engine_library.h"
#include "runner/linux/host_window.h"
#include "runner/linux/linux_host.h"
#include "support/program_start.h"
#include "support/screen_look.h"
#include "support/wait_guard.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QStandardPaths>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTimer>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <memory>

namespace {

const QString kRuleMessage = QStringLiteral("Amounts of closed orders are locked.");

class RunningProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(m_start.enterHome());
        ASSERT_NO_FATAL_FAILURE(createShop());
        ASSERT_NO_FATAL_FAILURE(m_start.open(QStringLiteral("Shop"), m_dbPath));
        ASSERT_TRUE(QTest::qWaitFor([&] { return gridRows() >= 2; }, kWaitGuardMs))
            << "the shop did not open; shown: " << shownPages().toStdString();
    }

    void TearDown() override { m_start.close(); }

    // "Shop": orders with a title, an amount and a status; a rule keeps the
    // amount of closed orders.
    void createShop() {
        // Made as the program makes a new database, then given its table.
        builder::NewDbWork made =
            builder::NewDbWork::run(m_start.databases(), QStringLiteral("Shop"));
        ASSERT_FALSE(made.error);
        // Listed by the test itself when it starts the program.
        made.claim->keep();
        m_dbPath = made.path;
        std::shared_ptr<SqliteDb> db = made.db;
        {
            Sqlite3Executor exec(*db);
            SyncLogStore(exec).ensureSchema();
            BuilderRepo repo(exec);
            const QString orders = QStringLiteral("orders");
            repo.createEntity(orders, orders, QStringLiteral("Orders"), false);
            repo.createField(orders, orders, QStringLiteral("title"), QStringLiteral("Title"), QStringLiteral("text"),
                             1, false, false);
            repo.createField(orders, orders, QStringLiteral("amount"), QStringLiteral("Amount"), QStringLiteral("int"),
                             2, false, false);
            repo.createField(orders, orders, QStringLiteral("status"), QStringLiteral("Status"), QStringLiteral("text"),
                             3, false, false);
            repo.insertRule(orders, QStringLiteral("field"), QStringLiteral("amount"), std::nullopt,
                            QStringLiteral("{t}.\"status\" = 'closed'"), kRuleMessage, true, 0);
            exec.rawUpdate(
                QStringLiteral("INSERT INTO orders(title, amount, status) VALUES ('First', 5, 'closed'),"
                               " ('Second', 7, 'открыт')"));
            addVisits(exec, repo, CalendarWeekLayout::AgendaList);
        }
        db->dispose();
    }

    QString writeFile(const QString& name, const QByteArray& bytes) {
        const QString path = m_start.documents() + QLatin1Char('/') + name;
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }

    // The object names of the pages and dialogs shown, for a failure message.
    QString shownPages() const {
        QStringList names;
        for (QWidget* w : m_start.window()->findChildren<QWidget*>())
            if (w->isVisible() && w->objectName().endsWith(QLatin1String("Page"))) names << w->objectName();
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible()) names << QStringLiteral("window:") + w->objectName();
        for (QLabel* l : m_start.window()->findChildren<QLabel*>())
            if (l->isVisible() && !l->text().isEmpty()) names << QStringLiteral("text:") + l->text();
        return names.join(QStringLiteral(", "));
    }
    QTableView* gridView() const {
        QWidget* grid = m_start.window()->findChild<QWidget*>(QStringLiteral("entityBrowserGrid"));
        return grid ? grid->findChild<QTableView*>() : nullptr;
    }
    int gridRows() const {
        QTableView* view = gridView();
        return view && view->isVisible() && view->model() ? view->model()->rowCount() : 0;
    }

    // The texts of the snack bars shown over the main window; each one must
    // stand on the main window itself.
    QStringList shownSnackBars() const {
        QStringList texts;
        for (QWidget* bar : m_start.window()->findChildren<QWidget*>(QStringLiteral("snackBar"))) {
            if (!bar->isVisible()) continue;
            EXPECT_EQ(bar->parentWidget(), m_start.window());
            if (auto* label = bar->findChild<QLabel*>()) texts << label->text();
        }
        return texts;
    }
    // Waits until a snack bar shows `text`.
    ::testing::AssertionResult snackBarShows(const QString& text) {
        QStringList seen;
        const bool shown = QTest::qWaitFor(
            [&] {
                for (const QString& t : shownSnackBars())
                    if (!seen.contains(t)) seen << t;
                return seen.contains(text);
            },
            kWaitGuardMs);
        if (shown) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "no snack bar \"" << text.toStdString()
                                             << "\"; seen: " << seen.join(QStringLiteral(" | ")).toStdString();
    }

    // The shown top-level widget of the class or with the object name.
    template <typename T = QWidget>
    T* waitForWindow(const QString& objectName = {}) {
        T* found = nullptr;
        (void)QTest::qWaitFor(
            [&] {
                for (QWidget* w : QApplication::topLevelWidgets()) {
                    auto* t = qobject_cast<T*>(w);
                    if (t && w->isVisible() && (objectName.isEmpty() || w->objectName() == objectName)) {
                        found = t;
                        return true;
                    }
                }
                return false;
            },
            kWaitGuardMs);
        return found;
    }
    static QPushButton* buttonWithText(QWidget* root, const QString& text) {
        for (QPushButton* b : root->findChildren<QPushButton*>())
            if (b->isVisible() && b->text() == text) return b;
        return nullptr;
    }
    void click(QAbstractButton* button) {
        ASSERT_TRUE(button);
        QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(button->width() / 2, button->height() / 2));
    }
    // Types the file's name into the file dialog and accepts it with Enter,
    // as a user does once the dialog shows the file's folder.
    void chooseFile(QFileDialog* dialog, const QString& path) {
        ASSERT_TRUE(dialog);
        ASSERT_EQ(QDir(dialog->directory()).absolutePath(), QDir(QFileInfo(path).path()).absolutePath());
        auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_TRUE(name);
        dialog->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(dialog));
        name->setFocus(Qt::MouseFocusReason);
        ASSERT_TRUE(QTest::qWaitFor([&] { return name->hasFocus(); }, kWaitGuardMs));
        QTest::keyClick(name, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(name, Qt::Key_Delete);
        QTest::keyClicks(name, QFileInfo(path).fileName());
        const QPointer<QFileDialog> shown(dialog);
        QTest::keyClick(name, Qt::Key_Return);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !shown || !shown->isVisible(); }, kWaitGuardMs))
            << "the dialog did not take the file";
    }
    // Presses the browser's import button and picks the file.
    void importFile(const QString& path) {
        click(m_start.window()->findChild<QAbstractButton*>(QStringLiteral("entityBrowserImport")));
        chooseFile(waitForWindow<QFileDialog>(), path);
    }

    // The settings dialog, opened with the top bar's button.
    QWidget* openSettings() {
        auto* button = m_start.window()->findChild<QAbstractButton*>(QStringLiteral("settingsButton"));
        EXPECT_TRUE(button);
        if (!button) return nullptr;
        click(button);
        return waitForWindow(QStringLiteral("settingsDialog"));
    }
    // Expands the settings section that holds `control` with a click on
    // its header.
    void expandSectionOf(QWidget* control) {
        ASSERT_TRUE(control);
        QWidget* section = control->parentWidget();
        while (section && qstrcmp(section->metaObject()->className(), "SettingsSection") != 0 &&
               qstrcmp(section->metaObject()->className(), "SettingsAppearanceSection") != 0)
            section = section->parentWidget();
        ASSERT_TRUE(section);
        if (control->isVisible()) return;
        click(section->findChild<QAbstractButton*>());
        ASSERT_TRUE(QTest::qWaitFor([&] { return control->isVisible(); }, kWaitGuardMs));
    }
    // Picks an entry of a drop-down by keyboard: the first, then down.
    static void pick(QComboBox* combo, int index) {
        ASSERT_TRUE(combo);
        combo->setFocus();
        QTest::keyClick(combo, Qt::Key_Home);
        for (int i = 0; i < index; ++i) QTest::keyClick(combo, Qt::Key_Down);
        EXPECT_EQ(combo->currentIndex(), index);
    }
    // Dark mode on or off, and English or Russian, through the settings.
    void chooseLook(QWidget* settings, bool russian, bool dark) {
        auto* mode = settings->findChild<QComboBox*>(QStringLiteral("settingsThemeMode"));
        expandSectionOf(mode);
        // Off, Auto, On; System, English, Russian.
        pick(mode, dark ? 2 : 0);
        pick(settings->findChild<QComboBox*>(QStringLiteral("settingsLanguage")), russian ? 2 : 1);
        // The theme blends over a few frames and ends on the theme's own
        // palette: wait until the application has it. The bound only guards
        // against a hang; a busy machine may draw the frames slowly.
        const UiThemeBrightness brightness = dark ? UiThemeBrightness::dark : UiThemeBrightness::light;
        const QColor target =
            buildAppTheme(UiThemeColors::fromBase(QColor::fromRgba(kDefaultUiThemeBase), brightness), brightness)
                .palette.color(QPalette::Window);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return QApplication::palette().color(QPalette::Window) == target &&
                       (settings->palette().color(QPalette::Window).lightness() < 128) == dark;
            },
            120000))
            << QApplication::palette().color(QPalette::Window).name().toStdString() << " instead of "
            << target.name().toStdString();
    }

    ProgramStart m_start;
    QString m_dbPath;
};

TEST_F(RunningProgramTest, ABlockedEditShowsItsRulesMessage) {
    QTableView* view = gridView();
    ASSERT_TRUE(view);
    const QModelIndex first = view->model()->index(0, 0);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(first).center());
    QLineEdit* amount = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            amount = m_start.window()->findChild<QLineEdit*>(QStringLiteral("editor:amount"));
            return amount && amount->isVisible() && amount->text() == QLatin1String("5");
        },
        kWaitGuardMs));
    amount->setFocus();
    QTest::keyClick(amount, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(amount, QStringLiteral("9"));
    QTest::keyClick(amount, Qt::Key_Return);
    EXPECT_TRUE(snackBarShows(kRuleMessage));
}

// The search box of a table made with the builder's defaults (the id as
// its key field, no search fields chosen) finds the rows whose shown cells
// hold the typed text, in any case and script, as the grid shows them.
TEST_F(RunningProgramTest, SearchFindsWhatTheGridShows) {
    auto* search = m_start.window()->findChild<QLineEdit*>(QStringLiteral("entityBrowserSearch"));
    ASSERT_TRUE(search);
    const auto titles = [&] {
        QStringList shown;
        QTableView* view = gridView();
        if (!view || !view->model()) return shown;
        for (int row = 0; row < view->model()->rowCount(); ++row)
            for (int column = 0; column < view->model()->columnCount(); ++column) {
                const QString text = view->model()->index(row, column).data().toString();
                if (text == QLatin1String("First") || text == QLatin1String("Second")) shown << text;
            }
        return shown;
    };
    const struct {
        QString typed;
        QStringList found;
    } cases[] = {
        {QStringLiteral("Second"), {QStringLiteral("Second")}},
        {QStringLiteral("sECOND"), {QStringLiteral("Second")}},
        {QStringLiteral("irs"), {QStringLiteral("First")}},
        {QStringLiteral("closed"), {QStringLiteral("First")}},
        {QStringLiteral("ОТКРЫТ"), {QStringLiteral("Second")}},
        {QStringLiteral("Вторая"), {}},
        {QString(), {QStringLiteral("First"), QStringLiteral("Second")}},
    };
    for (const auto& c : cases) {
        search->setFocus();
        QTest::keyClick(search, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(search, Qt::Key_Delete);
        // QTest types ASCII keys only: other text is entered as an input
        // method commits it.
        if (c.typed.toLatin1() == c.typed.toUtf8())
            QTest::keyClicks(search, c.typed);
        else
            search->insert(c.typed);
        EXPECT_TRUE(QTest::qWaitFor([&] { return titles() == c.found; }, kWaitGuardMs))
            << c.typed.toStdString() << " found " << titles().join(QLatin1Char(',')).toStdString();
    }
}

TEST_F(RunningProgramTest, TheBrowsersCalendarShowsEventsAndOpensTheTappedRecord) {
    QToolButton* calendar = nullptr;
    for (QToolButton* b : m_start.window()->findChildren<QToolButton*>(QStringLiteral("centerViewCalendar")))
        if (b->isVisible()) calendar = b;
    ASSERT_TRUE(calendar) << shownPages().toStdString();
    EXPECT_EQ(calendar->text(), QStringLiteral("Calendar"));
    click(calendar);
    EXPECT_TRUE(QTest::qWaitFor([&] { return gridView() && !gridView()->isVisible(); }, kWaitGuardMs));

    // The visit's card in the week, found by its title. The week is built
    // again when a later load ends, so the card is looked up afresh and
    // clicked only once the same list has shown it twice in a row.
    const auto findDentist = [&](QModelIndex& dentist) -> QListView* {
        for (QListView* list : m_start.window()->findChildren<QListView*>()) {
            if (!list->isVisible() || !list->model()) continue;
            for (int row = 0; row < list->model()->rowCount(); ++row) {
                const QModelIndex index = list->model()->index(row, 0);
                if (index.data().toString() == QLatin1String("Dentist")) {
                    dentist = index;
                    return list;
                }
            }
        }
        return nullptr;
    };
    QPointer<QListView> cards;
    QModelIndex dentist;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const QPointer<QListView> before = cards;
            cards = findDentist(dentist);
            return cards && before == cards;
        },
        kWaitGuardMs))
        << shownPages().toStdString();
    cards->scrollTo(dentist);
    QTest::mouseClick(cards->viewport(), Qt::LeftButton, {}, cards->visualRect(dentist).center());
    QLineEdit* title = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            title = m_start.window()->findChild<QLineEdit*>(QStringLiteral("editor:title"));
            return title && title->isVisible() && title->text() == QLatin1String("Dentist");
        },
        kWaitGuardMs));
    // The record pane lies over the calendar, which stays (its week may be
    // in the middle of being built again).
    QModelIndex shown;
    EXPECT_TRUE(QTest::qWaitFor([&] { return findDentist(shown) != nullptr; }, kWaitGuardMs));
    EXPECT_FALSE(gridView()->isVisible());
}

// The calendar builder as the program shows it: its first load builds the
// start-column index of the stored source off the UI thread, and saving
// the source builds the index again after it was dropped; the page then
// settles with its sources shown and no failure reported.
TEST_F(RunningProgramTest, SavingACalendarSourceBuildsItsStartIndex) {
    QWidget* settings = openSettings();
    ASSERT_TRUE(settings);
    auto* builderSwitch = settings->findChild<QCheckBox*>(QStringLiteral("settingsBuilderSwitch"));
    expandSectionOf(builderSwitch);
    // The switch toggled from the keyboard: a click at its middle may miss
    // the box and its text on a wide row.
    builderSwitch->setFocus();
    QTest::keyClick(builderSwitch, Qt::Key_Space);
    ASSERT_TRUE(builderSwitch->isChecked());
    settings->close();
    QPushButton* calendars = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            calendars = m_start.window()->findChild<QPushButton*>(QStringLiteral("builderSectionCalendars"));
            return calendars && calendars->isVisible();
        },
        kWaitGuardMs))
        << shownPages().toStdString();
    click(calendars);
    QToolButton* sourceMenu = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            sourceMenu = m_start.window()->findChild<QToolButton*>(QStringLiteral("calendarSourceMenu"));
            return sourceMenu && sourceMenu->isVisible();
        },
        kWaitGuardMs))
        << shownPages().toStdString();

    std::shared_ptr<SqliteDb> own = SqliteDb::openEncrypted(m_dbPath);
    Sqlite3Executor exec(*own);
    const auto startIndexes = [&] {
        QStringList names;
        for (const SqlRow& row : exec.rawQuery(QStringLiteral(
                 "SELECT quote(name) FROM sqlite_master WHERE type = 'index' AND tbl_name = 'visits' "
                 "AND sql LIKE '%\"starts_at\"%'")))
            names << row.at(0).toText();
        return names;
    };
    EXPECT_TRUE(QTest::qWaitFor([&] { return !startIndexes().isEmpty(); }, kWaitGuardMs)) << "the first load builds it";
    for (const QString& name : startIndexes()) exec.rawUpdate(QStringLiteral("DROP INDEX ") + name);
    ASSERT_TRUE(startIndexes().isEmpty());

    // The source dialog runs its own event loop: it is accepted from inside.
    QTimer accept;
    QObject::connect(&accept, &QTimer::timeout, [] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (!w->isVisible() || w->objectName() != QLatin1String("calendarSourceDialog")) continue;
            if (auto* save = w->findChild<QPushButton*>(QStringLiteral("acceptButton"))) save->click();
        }
    });
    accept.start(50);
    QAction* edit = sourceMenu->menu()->findChild<QAction*>(QStringLiteral("edit"));
    ASSERT_TRUE(edit);
    edit->trigger();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !startIndexes().isEmpty(); }, kWaitGuardMs))
        << "saving the source builds its index";
    accept.stop();
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            auto* busy = m_start.window()->findChild<QWidget*>(QStringLiteral("calendarBuilderLoading"));
            auto* menu = m_start.window()->findChild<QToolButton*>(QStringLiteral("calendarSourceMenu"));
            return busy && !busy->isVisible() && menu && menu->isVisible();
        },
        kWaitGuardMs))
        << shownPages().toStdString();
    for (const QString& text : shownSnackBars())
        EXPECT_FALSE(text.contains(QStringLiteral("index"))) << text.toStdString();
    own->dispose();
}

TEST_F(RunningProgramTest, FilesThatCannotBeImportedSayWhy) {
    struct Case {
        const char* name;
        QByteArray bytes;
        QString message;
    };
    const Case cases[] = {
        {"Windows-1251", "id,name\n1,\xCF\xF0\xE8\xE2\xE5\xF2",
         QStringLiteral("The file is not UTF-8 text (byte 10). Save it as CSV UTF-8 and import it again.")},
        {"empty", "", QStringLiteral("CSV is empty.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        importFile(writeFile(QString::fromLatin1(c.name) + QStringLiteral(".csv"), c.bytes));
        EXPECT_TRUE(snackBarShows(c.message));
    }
}

TEST_F(RunningProgramTest, AnImportFollowedByTheRefreshSaysTheRefreshIsDone) {
    importFile(writeFile(QStringLiteral("orders.csv"), "title,amount\nThird,9\nFourth,11\n"));
    auto* mapping = waitForWindow(QStringLiteral("csvMappingDialog"));
    ASSERT_TRUE(mapping);
    click(mapping->findChild<QPushButton*>(QStringLiteral("csvMappingImport")));
    auto* options = waitForWindow(QStringLiteral("csvImportOptionsDialog"));
    ASSERT_TRUE(options);
    click(buttonWithText(options, QStringLiteral("Continue")));
    auto* result = waitForWindow(QStringLiteral("csvImportMessageDialog"));
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->findChild<QLabel*>() != nullptr);
    click(buttonWithText(result, QStringLiteral("Refresh")));
    EXPECT_TRUE(snackBarShows(QStringLiteral("Refresh completed. Changes: 0, errors: 0.")));
    EXPECT_TRUE(QTest::qWaitFor([&] { return gridRows() == 4; }, kWaitGuardMs));
}

TEST_F(RunningProgramTest, AnExportSaysWhereItSaved) {
    auto* title = m_start.window()->findChild<QToolButton*>(QStringLiteral("topBarTitle"));
    ASSERT_TRUE(title && title->menu());
    // The menu runs its own event loop: its entry is chosen from inside it.
    bool chosen = false;
    QTimer::singleShot(300, [&] {
        QMenu* menu = title->menu();
        QAction* exportAction = menu->findChild<QAction*>(QStringLiteral("exportCsvAction"));
        if (!menu->isVisible() || !exportAction) {
            menu->close();
            return;
        }
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(exportAction).center());
        chosen = true;
    });
    click(title);
    ASSERT_TRUE(QTest::qWaitFor([&] { return chosen; }, kWaitGuardMs));
    auto* format = waitForWindow(QStringLiteral("dataExportFormatDialog"));
    ASSERT_TRUE(format);
    click(buttonWithText(format, QStringLiteral("Current table")));
    auto* save = waitForWindow<QFileDialog>();
    ASSERT_TRUE(save);
    // The first dialog of its kind starts in the documents folder.
    const QString target = m_start.documents() + QStringLiteral("/Orders.csv");
    chooseFile(save, target);
    EXPECT_TRUE(snackBarShows(QStringLiteral("CSV saved: Orders.csv")));
    EXPECT_TRUE(QFileInfo(target).isFile());
}

// The strongest contrast between `background` and any pixel of `area` of
// the image: what the eye finds of text or of a control's edge.
double strongestContrast(const QImage& image, QRect area, const QColor& background) {
    double best = 1.0;
    area &= image.rect();
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            best = std::max(best, contrastRatio(image.pixelColor(x, y), background));
    return best;
}

// An unchecked check box or radio button: its indicator against the colour
// just beside it.
double indicatorContrast(QAbstractButton* button, QStyle::SubElement element) {
    QStyleOptionButton option;
    option.initFrom(button);
    const QRect indicator = button->style()->subElementRect(element, &option, button);
    const QImage image = button->grab().toImage();
    const QColor beside = image.pixelColor(std::min(image.width() - 1, indicator.right() + 2), indicator.center().y());
    return strongestContrast(image, indicator, beside);
}

TEST_F(RunningProgramTest, TheTopBarAndThePageFollowALiveThemeChange) {
    auto* bar = m_start.window()->findChild<QWidget*>(QStringLiteral("topBar"));
    auto* page = m_start.window()->findChild<QWidget*>(QStringLiteral("shellPageArea"));
    ASSERT_TRUE(bar && page);
    const QColor base = QColor::fromRgba(kDefaultUiThemeBase);
    const UiThemeColors light = UiThemeColors::fromBase(base, UiThemeBrightness::light);
    const UiThemeColors dark = UiThemeColors::fromBase(base, UiThemeBrightness::dark);
    const auto shownBackground = [&] { return bar->grab().toImage().pixelColor(bar->width() / 2, 4); };
    EXPECT_EQ(bar->palette().color(QPalette::Window).rgb(), light.topbarBackground.rgb());
    EXPECT_EQ(shownBackground().rgb(), light.topbarBackground.rgb());

    QWidget* settings = openSettings();
    ASSERT_TRUE(settings);
    for (const bool toDark : {true, false}) {
        SCOPED_TRACE(toDark ? "to dark" : "to light");
        chooseLook(settings, false, toDark);
        const UiThemeColors& expected = toDark ? dark : light;
        EXPECT_EQ(bar->palette().color(QPalette::Window).rgb(), expected.topbarBackground.rgb());
        EXPECT_EQ(shownBackground().rgb(), expected.topbarBackground.rgb());
        EXPECT_EQ(page->palette().color(QPalette::Window).rgb(), expected.appBackground.rgb());
    }
}

// The samples of the settings, an unchecked check box and an unchecked
// radio button read in every look: text at 4.5:1 against its fill, the
// controls at 3:1 against what surrounds them.
TEST_F(RunningProgramTest, SamplesAndControlsReadInEveryLook) {
    const QString csv = writeFile(QStringLiteral("looks.csv"), "title,amount\nThird,9\n");
    for (const bool russian : {false, true}) {
        for (const bool dark : {false, true}) {
            const std::string look = std::string(russian ? "ru" : "en") + (dark ? "_dark" : "_light");
            SCOPED_TRACE(look);
            QWidget* settings = openSettings();
            ASSERT_TRUE(settings);
            chooseLook(settings, russian, dark);
            auto* logging = settings->findChild<QCheckBox*>(QStringLiteral("settingsLoggingSwitch"));
            expandSectionOf(logging);
            ASSERT_FALSE(logging->isChecked());
            for (int i = 0; i < 8; ++i) {
                auto* sample = settings->findChild<QLabel*>(QStringLiteral("sample_%1").arg(i));
                ASSERT_TRUE(sample && sample->isVisible());
                const QImage image = sample->grab().toImage();
                const QColor fill = image.pixelColor(8, image.height() / 2);
                EXPECT_GE(strongestContrast(image, image.rect().adjusted(2, 2, -2, -2), fill), 4.5) << "sample " << i;
            }
            EXPECT_GE(indicatorContrast(logging, QStyle::SE_CheckBoxIndicator), 3.0);
            saveRender(settings, QString::fromStdString("running_settings_" + look));
            settings->close();

            importFile(csv);
            auto* mapping = waitForWindow(QStringLiteral("csvMappingDialog"));
            ASSERT_TRUE(mapping);
            saveRender(mapping, QString::fromStdString("running_mapping_" + look));
            click(mapping->findChild<QPushButton*>(QStringLiteral("csvMappingImport")));
            auto* options = waitForWindow(QStringLiteral("csvImportOptionsDialog"));
            ASSERT_TRUE(options);
            saveRender(options, QString::fromStdString("running_options_" + look));
            QRadioButton* unchecked = nullptr;
            for (QRadioButton* radio : options->findChildren<QRadioButton*>())
                if (!radio->isChecked()) unchecked = radio;
            ASSERT_TRUE(unchecked);
            EXPECT_GE(indicatorContrast(unchecked, QStyle::SE_RadioButtonIndicator), 3.0);
            options->close();
            ASSERT_TRUE(QTest::qWaitFor([&] { return !options->isVisible(); }, kWaitGuardMs));
            saveRender(m_start.window(), QString::fromStdString("running_window_" + look));
        }
    }
}

}  // namespace
