/*
 * Drives the template update dialog through its visible states once per screen look, checks that
 * nothing is cut and saves a render of each state. A first dialog shows the safe, expert and
 * narrow states for a database of another template family. It is then deleted, and a second dialog
 * updates a cloud-linked database up to the question and the success view. Wording is compared in
 * the Russian passes alone; the others rest on the layout check.
 */
#include "presentation/features/builder/when_modal.h"
#include "presentation/features/templates/template_update_dialog_fixture.h"
#include "presentation/features/templates/template_update_question.h"
#include "support/screen_look.h"
#include "support/wait_guard.h"

namespace {

class TemplateUpdateDialogLookTest : public TemplateUpdateDialogFixture {
protected:
    // Pending events run first, so that layout work left by the last state change is done before
    // the dialog is measured. The look's name and the state form one label, used in failure
    // messages and in the name of the saved render.
    void look(TemplateUpdateDialog* d, const ScreenLook& screen, const QString& state) {
        QApplication::processEvents();
        const std::string where = screen.name() + "_" + state.toStdString();
        expectNothingCut(d, where);
        saveRender(d, QStringLiteral("template_update_") + QString::fromStdString(where));
    }
};

// The dialog's states in both languages and themes: the blocked safe
// summary with its hint, the expert summary with its warnings, the narrow
// window with the mode toggle, a question, and the success view with the
// cloud note.
TEST_F(TemplateUpdateDialogLookTest, EveryStateReadsWholeInBothLanguagesAndThemes) {
    const QString shop = install(QStringLiteral("shop.bq"), QStringLiteral("Shop"), QStringLiteral("tpl-shop"),
                                 QStringLiteral("fam-shop"));
    // Gives each pass its own linked file: linked_1.bq, then linked_2.bq. The apply moves that
    // file to version 1.1, so a later pass could not start from 1.0 with it. The shop file is only
    // previewed and can be shared.
    int round = 0;
    forEachScreenLook([&](const ScreenLook& screen) {
        ++round;
        window->resize(900, 700);
        TemplateUpdateDialog* d =
            show({currentEntry(), entry(QStringLiteral("7"), QStringLiteral("Магазин / Shop"), shop)});
        ASSERT_TRUE(settle(d));
        pickTarget(d, 1);
        ASSERT_TRUE(settle(d));
        ASSERT_FALSE(d->loadError()) << d->loadError()->toStdString();
        const QStringList safe = d->contentLines();
        if (screen.russian) {
            EXPECT_EQ(d->titleText(), "Обновление: CRM 1.1");
            EXPECT_EQ(safe.first(), "Безопасное обновление недоступно.");
            EXPECT_TRUE(safe.contains("Блокеры safe режима:"));
            EXPECT_EQ(safe.last(), "Для Expert Override удерживайте Alt.");
            EXPECT_EQ(d->applyButton()->text(), "Применить Safe");
        }
        look(d, screen, QStringLiteral("safe"));

        // Press and release are sent separately because expert mode lasts only while Alt is down;
        // the checks and the render must fall between them.
        QTest::keyPress(d, Qt::Key_Alt);
        if (screen.russian) {
            EXPECT_EQ(d->titleText(), "Expert Override: CRM 1.1");
            EXPECT_EQ(d->contentLines().first(), "Принудительная перезапись меты доступна.");
            EXPECT_TRUE(d->contentLines().contains("Предупреждения expert режима:"));
        }
        look(d, screen, QStringLiteral("expert"));
        QTest::keyRelease(d, Qt::Key_Alt);

        window->resize(520, 700);
        QApplication::processEvents();
        ASSERT_TRUE(d->modeToggle()->isVisible());
        if (screen.russian) {
            EXPECT_EQ(d->modeToggle()->text(), "Expert режим");
            EXPECT_EQ(d->contentLines().last(), "Для Expert Override откройте expert-режим кнопкой ниже.");
        }
        look(d, screen, QStringLiteral("narrow"));
        // The fixture's pointer holds just the latest dialog, so this one is deleted before show()
        // replaces it.
        delete d;

        // The success view of a linked database, after "Later".
        window->resize(900, 700);
        const QString linked = install(QStringLiteral("linked_%1.bq").arg(round), QStringLiteral("Linked"),
                                       QStringLiteral("tpl-crm"), QStringLiteral("fam-crm"));
        // This row is what makes the database count as linked; the cloud question depends on it.
        runSql(linked, QStringLiteral("INSERT INTO app_meta(key, value) VALUES ('cloud_db_name', 'shop')"));
        d = show({entry(QStringLiteral("8"), QStringLiteral("Склад"), linked)});
        ASSERT_TRUE(settle(d));
        bool questionSeen = false;
        // Set up before the click on the apply button, since the question comes up while that
        // apply is running and has to be answered for it to finish.
        whenModal(QStringLiteral("templateUpdateCloudQuestion"), [&](QWidget* shown) {
            auto* question = static_cast<TemplateUpdateQuestion*>(shown);
            if (screen.russian) {
                EXPECT_EQ(question->titleLabel()->text(), "Отправить обновление в облако?");
                EXPECT_EQ(question->declineButton()->text(), "Позже");
                EXPECT_EQ(question->confirmButton()->text(), "Отправить в облако");
            }
            QApplication::processEvents();
            expectNothingCut(question, screen.name() + "_question");
            saveRender(question,
                       QStringLiteral("template_update_%1_question").arg(QString::fromStdString(screen.name())));
            questionSeen = true;
            QTest::mouseClick(question->declineButton(), Qt::LeftButton);
        });
        QTest::mouseClick(d->applyButton(), Qt::LeftButton);
        // Waiting for either outcome lets a failed apply end the wait at once, and the next line
        // then prints its error.
        ASSERT_TRUE(QTest::qWaitFor([&] { return d->result().has_value() || d->applyError().has_value(); }, kWaitGuardMs));
        ASSERT_FALSE(d->applyError()) << d->applyError()->toStdString();
        EXPECT_TRUE(questionSeen);
        if (screen.russian) {
            EXPECT_EQ(d->titleText(), "Обновление завершено");
            EXPECT_EQ(d->contentLines(),
                      QStringList({"Структура БД \"Склад\" обновлена из шаблона.",
                                   "Резервная копия БД создана перед применением изменений.",
                                   "Локальное обновление выполнено. Перед следующим открытием облачной БД отправьте "
                                   "новую структуру в облако."}));
            EXPECT_EQ(d->closeButton()->text(), "Закрыть");
        }
        look(d, screen, QStringLiteral("done"));
        delete d;
    });
}

}  // namespace
