/*
 * Checks the update dialog's behaviour against real database files and a local fake cloud: which
 * mode is offered, what an apply writes, which connections it opens and what the caller gets back.
 * Tests create the dialog directly through show(), or through startRun() where the value returned
 * by run() matters. Work is asynchronous, so a test settles the dialog or waits for a condition
 * before it checks anything. The shared gate can hold a preview or an apply at a chosen file,
 * which makes overlapping work repeatable, and the shared list of opened connections shows how
 * many each step used.
 */
#include "presentation/features/builder/when_modal.h"
#include "presentation/features/templates/template_update_dialog_fixture.h"
#include "presentation/features/templates/template_update_question.h"
#include "support/wait_guard.h"

#include <QKeyEvent>

namespace {

class TemplateUpdateDialogTest : public TemplateUpdateDialogFixture {
protected:
    // Reading a file other than the open database leaves a connection in the fixture's list. Those
    // are disposed before the base class tears down the rest of the environment.
    void TearDown() override {
        closeChecks();
        TemplateUpdateDialogFixture::TearDown();
    }

    // Same tables as the CRM files but another uid and family, so safe mode refuses the update
    // while expert mode allows it after a confirmation.
    QString shopFile() {
        return install(QStringLiteral("shop.bq"), QStringLiteral("Shop"), QStringLiteral("tpl-shop"),
                       QStringLiteral("fam-shop"));
    }
    // The uid and family match CRM, which leaves the product mark as the reason for a refusal. The
    // UPDATE changes a row written by the install; on a file without that key it would match
    // nothing and the file would stay an ordinary CRM database.
    QString alienFile() {
        const QString file = install(QStringLiteral("alien.bq"), QStringLiteral("Alien"), QStringLiteral("tpl-crm"),
                                     QStringLiteral("fam-crm"));
        runSql(file, QStringLiteral("UPDATE app_meta SET value = 'another_product' WHERE key = 'product_uid'"));
        return file;
    }
    QString secondFile() {
        return install(QStringLiteral("second.bq"), QStringLiteral("Second CRM"), QStringLiteral("tpl-crm"),
                       QStringLiteral("fam-crm"));
    }

    // Answers the next question of the dialog with its confirming or
    // declining button and counts it.
    void answerQuestion(const char* name, bool confirm, int* asked) {
        // Must be called before the click that raises the question. The handler keeps the raw
        // pointer to the counter, so the caller's variable has to outlive the question; the tests
        // wait for the outcome before leaving its scope.
        whenModal(QString::fromLatin1(name), [confirm, asked](QWidget* shown) {
            ++*asked;
            auto* question = static_cast<TemplateUpdateQuestion*>(shown);
            QTest::mouseClick(confirm ? question->confirmButton() : question->declineButton(), Qt::LeftButton);
        });
    }
};

TEST_F(TemplateUpdateDialogTest, SafeUpdateOfTheOpenDatabaseRunsOnItsConnectionAndEscapeAfterwardsKeepsTheResult) {
    // The result has two levels: the outer optional is filled when run() returns, the inner one is
    // empty if the dialog was dismissed without a result. The dialog belongs to run() here, so the
    // test looks it up among the window's children.
    const std::shared_ptr<Returned> returned = startRun({currentEntry()});
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->findChild<TemplateUpdateDialog*>() != nullptr; }, kWaitGuardMs));
    TemplateUpdateDialog* d = window->findChild<TemplateUpdateDialog*>();
    ASSERT_NE(d, nullptr);
    ASSERT_TRUE(settle(d));
    ASSERT_FALSE(d->loadError()) << d->loadError()->toStdString();

    EXPECT_EQ(d->titleText(), "Update: CRM 1.1");
    // The counts follow from the payload: one new table (tags), one new field (people.email), and
    // three meta rows, namely one in meta_entity and two in meta_field for name and email.
    EXPECT_EQ(d->contentLines(),
              QStringList({"Safe update is available.", "Tables to create: 1", "Fields to add: 1",
                           "Indexes to create: 0", "Meta rows to write: 3", "For Expert Override, hold Alt."}));
    EXPECT_FALSE(d->modeToggle()->isVisible());
    ASSERT_TRUE(d->applyButton()->isEnabled());
    EXPECT_EQ(d->applyButton()->text(), "Apply Safe");

    QTest::mouseClick(d->applyButton(), Qt::LeftButton);
    // Checked straight after the click, while the apply is still under way: its pause step has to
    // go through the event loop, which settle() runs below.
    EXPECT_TRUE(d->isApplying());
    EXPECT_FALSE(d->targetBox()->isEnabled());
    EXPECT_FALSE(d->cancelButton()->isEnabled());
    ASSERT_TRUE(settle(d));
    ASSERT_FALSE(d->applyError()) << d->applyError()->toStdString();

    EXPECT_EQ(d->titleText(), "Update completed");
    EXPECT_EQ(d->contentLines(), QStringList({"Database \"CRM\" structure was updated from the template.",
                                              "A database backup was created before applying changes."}));
    EXPECT_TRUE(d->closeButton()->isVisible());
    EXPECT_FALSE(d->applyButton()->isVisible());
    // For the open database both helpers read through openDb itself, so these lines also show that
    // the session's own connection sees the new column and version.
    EXPECT_EQ(columnsOf(crmFile, QStringLiteral("people")), "id,name,email");
    EXPECT_EQ(appMeta(crmFile, QStringLiteral("template_version")), "1.1");
    EXPECT_FALSE(openDb->isDisposed()) << "the open database stays open";
    // Only the cloud link check opened a connection, and closed it.
    EXPECT_EQ(opened->paths, QStringList({crmFile}));
    EXPECT_TRUE(opened->allClosed());

    // Escape is no Cancel once the update is done: the result comes back.
    QTest::keyClick(d, Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return returned->has_value(); }, kWaitGuardMs));
    ASSERT_TRUE(returned->value().has_value());
    // The two stars go through the shared pointer and the outer optional, and the arrow through
    // the inner one; both levels are checked for a value just above.
    EXPECT_EQ((**returned)->mode, TemplateUpdateMode::safe);
    EXPECT_EQ((**returned)->target.id(), "current");
}

TEST_F(TemplateUpdateDialogTest, TheModeFollowsAltInAWideWindowAndTheToggleInANarrowOne) {
    struct WindowCase {
        int width;
        bool altSwitches;
        const char* hint;
    };
    // The two widths lie on either side of the point where the dialog turns narrow. The flag
    // altSwitches then decides every expectation: where Alt works the toggle is hidden, and where
    // the toggle shows Alt has no effect.
    const WindowCase cases[] = {
        {900, true, "For Expert Override, hold Alt."},
        {699, false, "For Expert Override, open expert mode with the button below."},
    };
    for (const WindowCase& c : cases) {
        SCOPED_TRACE(c.width);
        window->resize(c.width, 700);
        TemplateUpdateDialog* d = show({currentEntry()});
        ASSERT_TRUE(settle(d));
        EXPECT_EQ(d->isNarrow(), !c.altSwitches);
        EXPECT_EQ(d->contentLines().last(), c.hint);
        EXPECT_EQ(d->modeToggle()->isVisible(), !c.altSwitches);

        // Alt reaches the dialog whichever of its controls has the focus.
        d->targetBox()->setFocus();
        QTest::keyPress(d->targetBox(), Qt::Key_Alt);
        EXPECT_EQ(d->isExpertMode(), c.altSwitches);
        // Built by hand because QTest::keyPress sends no auto-repeat events; the last argument
        // marks this one as a repeat. A keyboard sends such events while a key is held, and they
        // must not flip the mode back.
        QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Alt, Qt::AltModifier, QString(), true);
        QApplication::sendEvent(d->targetBox(), &repeat);
        EXPECT_EQ(d->isExpertMode(), c.altSwitches) << "a held Alt keeps expert mode";
        if (c.altSwitches) {
            EXPECT_EQ(d->titleText(), "Expert Override: CRM 1.1");
            EXPECT_EQ(d->applyButton()->text(), "Apply Expert Override");
            EXPECT_EQ(d->contentLines().first(), "Forced metadata overwrite is available.");
            EXPECT_TRUE(d->contentLines().contains("Expert mode warnings:"));
        }
        QTest::keyRelease(d->targetBox(), Qt::Key_Alt);
        EXPECT_FALSE(d->isExpertMode());

        if (!c.altSwitches) {
            EXPECT_EQ(d->modeToggle()->text(), "Expert mode");
            // The toggle's text names the mode a click leads to, so it reads "Expert mode" in safe
            // mode and "Safe mode" in expert mode. The second click returns to the starting state.
            QTest::mouseClick(d->modeToggle(), Qt::LeftButton);
            EXPECT_TRUE(d->isExpertMode());
            EXPECT_EQ(d->modeToggle()->text(), "Safe mode");
            EXPECT_EQ(d->applyButton()->text(), "Apply Expert Override");
            QTest::mouseClick(d->modeToggle(), Qt::LeftButton);
            EXPECT_FALSE(d->isExpertMode());
        }
        delete d;
    }
}

TEST_F(TemplateUpdateDialogTest, ExpertOverrideAcrossFamiliesAsksOncePerApplyAndUsesOneConnectionPerStep) {
    // A narrow window gives the toggle, which keeps expert mode on without a held key while the
    // buttons and the question are clicked.
    window->resize(600, 700);
    const QString shop = shopFile();
    TemplateUpdateDialog* d = show({currentEntry(), entry(QStringLiteral("7"), QStringLiteral("Shop"), shop)});
    ASSERT_TRUE(settle(d));
    EXPECT_TRUE(opened->paths.isEmpty()) << "the open database's previews need no connection";

    pickTarget(d, 1);
    ASSERT_TRUE(settle(d));
    EXPECT_EQ(d->selectedDb().path(), shop);
    EXPECT_EQ(opened->paths, QStringList({shop})) << "one connection for both previews";
    EXPECT_TRUE(opened->allClosed());
    EXPECT_FALSE(d->applyButton()->isEnabled()) << "safe mode refuses another family";
    EXPECT_TRUE(d->contentLines().contains("Safe mode blockers:"));
    EXPECT_TRUE(d->contentLines().contains("• This DB was created from another template."));

    QTest::mouseClick(d->modeToggle(), Qt::LeftButton);
    ASSERT_TRUE(d->applyButton()->isEnabled());
    EXPECT_TRUE(d->contentLines().contains(
        "• Template family does not match. Expert Override will be allowed only after additional confirmation."));

    // One counter serves both answers: the declined question brings it to 1 and the confirmed one
    // to 2. A second question within the same apply would show as a higher number.
    int asked = 0;
    answerQuestion("templateUpdateConfirmExpert", false, &asked);
    QTest::mouseClick(d->applyButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return asked == 1; }, kWaitGuardMs));
    // The checks below expect that nothing happens, so a short wait gives an apply that wrongly
    // went on the time to show itself.
    QTest::qWait(20);
    EXPECT_FALSE(d->isApplying());
    EXPECT_FALSE(d->result());
    EXPECT_EQ(opened->paths.size(), 1) << "a declined confirmation opens nothing";
    // This read opens its own connection without going through the dialog's watched opener, so it
    // adds nothing to opened->paths and the later count of three still holds.
    EXPECT_EQ(appMeta(shop, QStringLiteral("template_uid")), "tpl-shop");

    answerQuestion("templateUpdateConfirmExpert", true, &asked);
    QTest::mouseClick(d->applyButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return d->result().has_value() || d->applyError().has_value(); }, kWaitGuardMs));
    ASSERT_FALSE(d->applyError()) << d->applyError()->toStdString();
    EXPECT_EQ(asked, 2) << "once per apply";
    EXPECT_EQ(d->result()->mode, TemplateUpdateMode::expertOverride);
    EXPECT_EQ(d->result()->target.id(), "7");
    EXPECT_EQ(d->contentLines().first(), "Database \"Shop\" metadata was forcibly overwritten from the template.");
    EXPECT_EQ(appMeta(shop, QStringLiteral("template_uid")), "tpl-crm");
    EXPECT_EQ(columnsOf(shop, QStringLiteral("people")), "id,name,email");
    // Previews, the apply, the link check: one connection each, all closed.
    EXPECT_EQ(opened->paths, QStringList({shop, shop, shop}));
    EXPECT_TRUE(opened->allClosed());
    EXPECT_FALSE(openDb->isDisposed());
}

TEST_F(TemplateUpdateDialogTest, WhenNeitherModeAllowsTheApplyButtonStaysOffAndTheHintSaysSo) {
    const QString alien = alienFile();
    // The alien file is the sole target, so its previews load at once and account for the single
    // connection counted at the end.
    TemplateUpdateDialog* d = show({entry(QStringLiteral("3"), QStringLiteral("Alien"), alien)});
    ASSERT_TRUE(settle(d));
    ASSERT_FALSE(d->loadError()) << d->loadError()->toStdString();
    EXPECT_FALSE(d->safePreview()->canApply);
    EXPECT_FALSE(d->expertPreview()->canApply);
    EXPECT_FALSE(d->applyButton()->isEnabled());
    const QStringList safe = d->contentLines();
    EXPECT_EQ(safe.first(), "Safe update is unavailable.");
    EXPECT_TRUE(safe.contains("• This DB belongs to another product."));
    EXPECT_EQ(safe.last(), "Expert Override is unavailable. Hold Alt for details.");

    // The window is wide here, so Alt shows the expert side. The button must stay off there too,
    // since a product mismatch blocks both modes.
    QTest::keyPress(d, Qt::Key_Alt);
    EXPECT_FALSE(d->applyButton()->isEnabled());
    const QStringList expert = d->contentLines();
    EXPECT_EQ(expert.first(), "Forced metadata overwrite is unavailable.");
    EXPECT_TRUE(expert.contains("Expert mode blockers:"));
    EXPECT_TRUE(expert.contains("• This DB belongs to another product."));
    EXPECT_FALSE(expert.last().startsWith("Expert Override is unavailable")) << "no hint in expert mode";
    QTest::keyRelease(d, Qt::Key_Alt);

    // The click does nothing either.
    QTest::mouseClick(d->applyButton(), Qt::LeftButton);
    QTest::qWait(20);
    EXPECT_FALSE(d->isApplying());
    EXPECT_EQ(opened->paths.size(), 1);
}

TEST_F(TemplateUpdateDialogTest, OnlyTheLatestLoadSetsThePreviews) {
    const QString alien = alienFile();
    // The open database's load is held while the user picks another target.
    gate->heldPath = crmFile;
    // The gate is set before the dialog exists because loading starts without a further call. It
    // holds the preview step by default and compares paths, so the alien file's load passes
    // freely.
    TemplateUpdateDialog* d = show({currentEntry(), entry(QStringLiteral("3"), QStringLiteral("Alien"), alien)});
    ASSERT_TRUE(QTest::qWaitFor([&] { return gate->held == 1; }, kWaitGuardMs));
    pickTarget(d, 1);
    // The wait is for previews rather than for settle(), as the first load is still held at the
    // gate. That the dialog no longer reports loading shows that an outdated load does not count.
    ASSERT_TRUE(QTest::qWaitFor([&] { return d->safePreview().has_value(); }, kWaitGuardMs));
    EXPECT_FALSE(d->isLoading());
    EXPECT_FALSE(d->safePreview()->canApply) << "the verdict of the chosen target";

    gate->released = true;
    // The held load polls the gate every 5 ms, so 60 ms leaves it time to wake up and finish. Its
    // verdict would be that a safe update is possible, the opposite of the alien file's, so a late
    // overwrite would show in the next checks.
    QTest::qWait(60);
    EXPECT_EQ(d->selectedDb().path(), alien);
    EXPECT_FALSE(d->safePreview()->canApply) << "the earlier load's previews are dropped";
    EXPECT_FALSE(d->applyButton()->isEnabled());
    EXPECT_EQ(d->contentLines().first(), "Safe update is unavailable.");
}

TEST_F(TemplateUpdateDialogTest, AMissingTargetFileShowsItsErrorAndTheApplyFailsWithTheSameText) {
    // Only the path is made here; no file is installed under it.
    const QString gone = path(QStringLiteral("gone.bq"));
    TemplateUpdateDialog* d = show({currentEntry(), entry(QStringLiteral("5"), QStringLiteral("Gone"), gone)});
    ASSERT_TRUE(settle(d));
    ASSERT_TRUE(d->applyButton()->isEnabled());

    pickTarget(d, 1);
    ASSERT_TRUE(settle(d));
    const QString notFound = QStringLiteral("Bad state: DB file not found: ") + gone;
    EXPECT_EQ(d->loadError(), notFound);
    EXPECT_TRUE(d->errorLabel()->isVisible());
    EXPECT_EQ(d->errorLabel()->text(), notFound);
    // These previews belong to the first target, the open database, and still allow an update.
    // That is why the button is enabled and the apply itself has to report the missing file.
    EXPECT_TRUE(d->safePreview()->canApply) << "the previous previews stay";
    ASSERT_TRUE(d->applyButton()->isEnabled());

    QTest::mouseClick(d->applyButton(), Qt::LeftButton);
    ASSERT_TRUE(settle(d));
    EXPECT_EQ(d->applyError(), notFound);
    EXPECT_FALSE(d->result());
    EXPECT_TRUE(d->applyButton()->isEnabled()) << "the apply is offered again";
    // The open database is still at 1.0: the apply went to the chosen target and did not fall back
    // to the one whose previews were shown.
    EXPECT_EQ(appMeta(crmFile, QStringLiteral("template_version")), "1.0");

    // A new load clears only its own error: the apply's stays in view.
    pickTarget(d, 0);
    ASSERT_TRUE(settle(d));
    EXPECT_FALSE(d->loadError());
    // Both errors have the same text, so the label alone cannot tell them apart. The empty
    // loadError() above shows that what remains is the apply's error.
    EXPECT_EQ(d->errorLabel()->text(), notFound);
    EXPECT_TRUE(d->errorLabel()->isVisible());
}

TEST_F(TemplateUpdateDialogTest, ALinkedTargetIsAskedToSendItsStructureToTheCloud) {
    // The name also becomes the file name, such as later.bq, so each case updates a fresh
    // database. The flag send picks the answer to the question, and failing makes the server
    // refuse the request.
    struct CloudCase {
        const char* name;
        bool send;
        bool failing;
        const char* note;
    };
    const CloudCase cases[] = {
        {"later", false, false,
         "Local update completed. Before the next cloud database open, send the new structure "
         "to cloud."},
        {"sent", true, false, "Updated structure sent to cloud."},
        {"failed", true, true,
         "Local update completed, but sending structure to cloud failed: Exception: "
         "bootstrap refused"},
    };
    for (const CloudCase& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = install(QString::fromLatin1(c.name) + QStringLiteral(".bq"), QStringLiteral("Linked"),
                                     QStringLiteral("tpl-crm"), QStringLiteral("fam-crm"));
        // The spaces around the name are deliberate: the request checked below must carry "shop"
        // without them.
        runSql(file, QStringLiteral("INSERT INTO app_meta(key, value) VALUES ('cloud_db_name', '  shop  ')"));
        // Drops the requests of earlier cases, so that the count below is this case's own: 1 when
        // sending, 0 after "later".
        server.clearRequests();
        if (c.failing) {
            server.setFault(
                QStringLiteral("cloud/bootstrap"),
                FakeCloudFault::answer(500, R"({"ok":false,"error":"bootstrap refused"})", "application/json"));
        }
        TemplateUpdateDialog* d = show({entry(QStringLiteral("9"), QStringLiteral("Linked DB"), file)});
        ASSERT_TRUE(settle(d));
        int asked = 0;
        answerQuestion("templateUpdateCloudQuestion", c.send, &asked);
        QTest::mouseClick(d->applyButton(), Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return d->result().has_value() || d->applyError().has_value(); }, kWaitGuardMs));
        // This holds for the refused request as well: the local update has already succeeded, so a
        // cloud failure appears in the note and not as an apply error.
        ASSERT_FALSE(d->applyError()) << d->applyError()->toStdString();
        EXPECT_EQ(asked, 1);
        EXPECT_EQ(d->cloudNote(), QString::fromUtf8(c.note));
        EXPECT_EQ(d->contentLines().last(), QString::fromUtf8(c.note));
        EXPECT_TRUE(d->closeButton()->isVisible());

        const QList<FakeCloudRequest> bootstraps = server.requestsTo(QStringLiteral("cloud/bootstrap"));
        ASSERT_EQ(bootstraps.size(), c.send ? 1 : 0);
        if (c.send) {
            const FakeCloudJson body = bootstraps.front().json();
            EXPECT_EQ(body.value("structure_only", false), true);
            EXPECT_EQ(body.value("db_name", std::string()), "shop");
            EXPECT_EQ(body.value("display_name", std::string()), "Linked DB");
        }
        server.clearFault(QStringLiteral("cloud/bootstrap"));
        EXPECT_TRUE(opened->allClosed());
        delete d;
    }
}

TEST_F(TemplateUpdateDialogTest, AnApplyRunningWhenTheDialogIsDismissedEndsItsWorkWithoutQuestionOrResult) {
    const QString second = secondFile();
    // The link matters although no question is expected: without it the dialog would have no
    // reason to ask, and the check for a missing question would prove nothing.
    runSql(second, QStringLiteral("INSERT INTO app_meta(key, value) VALUES ('cloud_db_name', 'shop')"));
    const std::shared_ptr<Returned> returned =
        startRun({entry(QStringLiteral("2"), QStringLiteral("Second CRM"), second)});
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->findChild<TemplateUpdateDialog*>() != nullptr; }, kWaitGuardMs));
    TemplateUpdateDialog* d = window->findChild<TemplateUpdateDialog*>();
    ASSERT_NE(d, nullptr);
    ASSERT_TRUE(settle(d));

    // Set only after the previews have loaded, so that the apply is what stops at the gate. The
    // held count then shows that the apply has begun but not yet opened its connection when Escape
    // arrives.
    gate->heldPath = second;
    gate->heldStep = TemplateUpdateDialog::Step::apply;
    QTest::mouseClick(d->applyButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return gate->held == 1; }, kWaitGuardMs));
    QTest::keyClick(d, Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return returned->has_value(); }, kWaitGuardMs));
    // The outer optional is filled because run() has returned; the inner one is empty because the
    // dialog closed without a result.
    EXPECT_FALSE(returned->value().has_value()) << "dismissed before the apply ended";

    gate->released = true;
    // The three connections are the previews, the apply and the link check. Reaching the third
    // shows that the work went on past the update after the dialog was dismissed.
    ASSERT_TRUE(QTest::qWaitFor([&] { return opened->paths.size() == 3; }, kWaitGuardMs));
    EXPECT_TRUE(QTest::qWaitFor([&] { return opened->allClosed(); }, kWaitGuardMs));
    EXPECT_EQ(appMeta(second, QStringLiteral("template_version")), "1.1") << "the update ran to its end";
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "no cloud question";
    EXPECT_TRUE(server.requestsTo(QStringLiteral("cloud/bootstrap")).isEmpty());
}

}  // namespace
