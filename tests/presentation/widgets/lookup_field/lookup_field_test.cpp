/*
 * Exercises the lookup field and its picker against a real database file, with LookupTestHost in
 * place of the browser. A field gets its record through setRecord(), reads the label of the linked
 * row asynchronously, and reports a choice or an unlink through valueChosen. The picker loads its
 * candidates asynchronously too, so the tests wait on isLoading() before they look at texts or
 * rows. Calls that leave the field, such as opening a record, creating one or showing a toast, are
 * recorded by the host and compared there.
 */
#include "presentation/widgets/lookup_field/lookup_field.h"

#include "application/records/lookup_candidate_fixture.h"
#include "data/db/record_reader.h"
#include "presentation/widgets/lookup_field/lookup_candidate_model.h"
#include "presentation/widgets/lookup_field/lookup_dialog.h"
#include "presentation/widgets/lookup_field/lookup_test_host.h"
#include "presentation/widgets/lookup_field/lookup_icon_button.h"
#include "support/screen_look.h"
#include "support/wait_guard.h"

#include <QCoro/QCoroTimer>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// The name has to match the "city" column of savedOrder() and the field name in cityLookup(),
// since those three together tie the value to its lookup.
FieldMeta cityField(bool readOnly = false) {
    FieldMeta field;
    field.name = QStringLiteral("city");
    field.label = QStringLiteral("City");
    field.isReadonly = readOnly;
    return field;
}

}  // namespace

class LookupFieldTest : public LookupCandidateTest {
protected:
    // The two added rows serve the search tests: "12" is the key of one and part of the label of
    // the other, and their Cyrillic names check case folding outside ASCII. With them the table
    // holds eight cities.
    void SetUp() override {
        LookupCandidateTest::SetUp();
        exec().rawUpdate(QStringLiteral("INSERT INTO cities (id, name) VALUES (12, 'Ёлкино'), (7, 'Город 12')"));
        m_host = std::make_unique<LookupTestHost>(dbPath(), m_registry);
    }
    // Each field was given a bare pointer to the host, so the fields are destroyed first, then the
    // host with its reader, and the base's database last.
    void TearDown() override {
        m_fields.clear();
        m_host.reset();
        LookupCandidateTest::TearDown();
    }

    // Without `base` the picker offers the whole cities table. The failure tests pass a filter
    // that cannot run.
    LookupFieldMeta cityLookup(const std::optional<FilterGroup>& base = std::nullopt) const {
        LookupFieldMeta meta{QStringLiteral("city"), QStringLiteral("cities"), QStringLiteral("name"), std::nullopt,
                             true};
        // Set afterwards: moving an empty optional in the braces trips GCC 12's maybe-uninitialized check.
        if (base) meta.baseFilter = *base;
        return meta;
    }
    // A lookup with an empty field name, which is what the default argument gives, is replaced by
    // cityLookup(). The returned pointer is not the caller's to delete: m_fields owns the widget
    // until TearDown().
    LookupField* makeField(const SqlRow& record, bool readOnly = false, const FieldMeta& field = cityField(),
                           const LookupFieldMeta& lookup = {}) {
        auto field_ = std::make_unique<LookupField>(field, QStringLiteral("orders::city"),
                                                    lookup.fieldName.isEmpty() ? cityLookup() : lookup, m_host.get());
        field_->setRecord(m_registry->value(QStringLiteral("orders")), record);
        field_->setEffectiveReadOnly(readOnly);
        field_->resize(360, 70);
        field_->show();
        LookupField* raw = field_.get();
        m_fields.push_back(std::move(field_));
        return raw;
    }
    // Runs the event loop while waiting, which the result of the worker's read needs in order to
    // arrive. False means the guard time ran out.
    static bool settled(LookupField* field) {
        return QTest::qWaitFor([field] { return !field->isLoading(); }, kWaitGuardMs);
    }
    // Null means either that the click opened no picker or that its first load did not end in
    // time, so callers assert on the result before using it.
    static LookupDialog* openPicker(LookupField* field) {
        QTest::mouseClick(field->chooseButton(), Qt::LeftButton);
        LookupDialog* dialog = field->dialog();
        if (!dialog) return nullptr;
        if (!QTest::qWaitFor([dialog] { return !dialog->isLoading(); }, kWaitGuardMs)) return nullptr;
        return dialog;
    }
    static QStringList shownLabels(LookupDialog* dialog) {
        QStringList labels;
        for (int row = 0; row < dialog->model()->rowCount(); ++row) labels << dialog->model()->candidate(row).label;
        return labels;
    }
    // No city gives a null column in a row that still has id 1, so the record counts as saved. A
    // draft is built by hand without an id instead.
    static SqlRow savedOrder(std::optional<qint64> city) {
        SqlRow row;
        row.set(QStringLiteral("id"), SqlValue(qint64(1)));
        row.set(QStringLiteral("city"), city ? SqlValue(*city) : SqlValue());
        return row;
    }

    std::unique_ptr<LookupTestHost> m_host;
    std::vector<std::unique_ptr<LookupField>> m_fields;
};

TEST_F(LookupFieldTest, TheBoxShowsTheLabelNeverTheId) {
    LookupField* lund = makeField(savedOrder(3));
    ASSERT_TRUE(settled(lund));
    EXPECT_EQ(lund->box()->text(), QStringLiteral("Lund"));
    // No city has id 999. The box stays empty rather than falling back to the number, yet the
    // field still has a value, so a tap asks for that related record and opens no picker.
    LookupField* missing = makeField(savedOrder(999));
    ASSERT_TRUE(settled(missing));
    EXPECT_EQ(missing->box()->text(), QString());
    QTest::mouseClick(missing->box(), Qt::LeftButton);
    ASSERT_EQ(m_host->related.size(), 1);
    EXPECT_EQ(m_host->related.first(), qMakePair(QStringLiteral("cities"), SqlValue(qint64(999))));
    EXPECT_EQ(missing->dialog(), nullptr);
}

TEST_F(LookupFieldTest, AReadOnlyFormOrFieldDisablesTheButtonsButATapStillOpensTheRecord) {
    struct Case {
        const char* name;
        bool formReadOnly;
        bool fieldReadOnly;
    };
    // The form's and the field's own read-only state are tried one at a time, to show that either
    // is enough on its own.
    for (const Case& c : {Case{"form", true, false}, Case{"field", false, true}}) {
        // The host is shared by both cases, so its list is emptied to let each case count from
        // zero.
        m_host->related.clear();
        LookupField* filled = makeField(savedOrder(3), c.formReadOnly, cityField(c.fieldReadOnly));
        ASSERT_TRUE(settled(filled));
        EXPECT_FALSE(filled->unlinkButton()->isEnabled()) << c.name;
        EXPECT_FALSE(filled->chooseButton()->isEnabled()) << c.name;
        EXPECT_EQ(filled->unlinkButton()->toolTip(), QStringLiteral("Editing forbidden")) << c.name;
        EXPECT_EQ(filled->chooseButton()->toolTip(), QStringLiteral("Editing forbidden")) << c.name;
        EXPECT_EQ(filled->chooseButton()->focusPolicy(), Qt::NoFocus);
        // The keyboard must not get round the disabled buttons: Space and Return on the focused
        // box open no picker.
        filled->box()->setFocus();
        QTest::keyClick(filled->box(), Qt::Key_Space);
        QTest::keyClick(filled->box(), Qt::Key_Return);
        EXPECT_EQ(filled->dialog(), nullptr) << c.name;
        QTest::mouseClick(filled->box(), Qt::LeftButton);
        EXPECT_EQ(m_host->related.size(), 1) << c.name;

        LookupField* empty = makeField(savedOrder(std::nullopt), c.formReadOnly, cityField(c.fieldReadOnly));
        // With no value there is no record to open, and read-only rules out the picker, so this
        // tap does nothing and the count stays at the 1 left by the filled field.
        QTest::mouseClick(empty->box(), Qt::LeftButton);
        EXPECT_EQ(empty->dialog(), nullptr) << c.name;
        EXPECT_EQ(m_host->related.size(), 1) << c.name;
    }
}

TEST_F(LookupFieldTest, UnlinkReportsNullAndAnEmptyValueOpensThePickerOnTap) {
    LookupField* field = makeField(savedOrder(3));
    ASSERT_TRUE(settled(field));
    EXPECT_EQ(field->unlinkButton()->toolTip(), QStringLiteral("Unlink"));
    EXPECT_EQ(field->chooseButton()->toolTip(), QStringLiteral("Choose"));
    QSignalSpy chosen(field, &LookupField::valueChosen);
    QTest::mouseClick(field->unlinkButton(), Qt::LeftButton);
    ASSERT_EQ(chosen.size(), 1);
    // The signal's argument is a QVariant in the spy, so it is unpacked to SqlValue; an unlink is
    // reported as a null value, not as a missing signal.
    EXPECT_TRUE(chosen.first().first().value<SqlValue>().isNull());

    LookupField* empty = makeField(savedOrder(std::nullopt));
    EXPECT_FALSE(empty->unlinkButton()->isEnabled());
    // The same tap that opens the linked record on a filled field opens the picker here, because
    // there is nothing to open yet.
    QTest::mouseClick(empty->box(), Qt::LeftButton);
    ASSERT_NE(empty->dialog(), nullptr);
    EXPECT_EQ(empty->dialog()->windowTitle(), QStringLiteral("Select: cities"));
    empty->dialog()->reject();
}

TEST_F(LookupFieldTest, ATapOnARowChoosesItsIdAndCancelChoosesNothing) {
    LookupField* field = makeField(savedOrder(std::nullopt));
    QSignalSpy chosen(field, &LookupField::valueChosen);
    LookupDialog* dialog = openPicker(field);
    ASSERT_NE(dialog, nullptr);
    QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
    // The field lets go of its dialog some time after the click, so the next picker is opened only
    // once dialog() is null again.
    EXPECT_TRUE(QTest::qWaitFor([field] { return field->dialog() == nullptr; }, kWaitGuardMs));
    EXPECT_EQ(chosen.size(), 0);

    dialog = openPicker(field);
    ASSERT_NE(dialog, nullptr);
    // Cities by name: Bergen, Lund, ...
    const QRect second = dialog->list()->visualRect(dialog->model()->index(1));
    // An item view takes its mouse events on the viewport, and visualRect() is in viewport
    // coordinates, so the click goes there. Row 1 is Lund, with id 3.
    QTest::mouseClick(dialog->list()->viewport(), Qt::LeftButton, {}, second.center());
    ASSERT_EQ(chosen.size(), 1);
    EXPECT_EQ(chosen.first().first().value<SqlValue>(), SqlValue(qint64(3)));
}

TEST_F(LookupFieldTest, TheSearchMatchesLabelOrKeyIgnoringCaseAcrossUnicode) {
    LookupField* field = makeField(savedOrder(std::nullopt));
    LookupDialog* dialog = openPicker(field);
    ASSERT_NE(dialog, nullptr);
    ASSERT_NE(dialog->searchBox(), nullptr);
    EXPECT_EQ(dialog->searchBox()->placeholderText(), QStringLiteral("Search..."));
    struct Case {
        QString text;
        QStringList labels;
    };
    // "12" finds Ёлкино by its key 12 and Город 12 by its label. The second text has outer spaces
    // and mixed case, which must both be ignored. The empty text comes last to show that clearing
    // the box brings all eight rows back.
    const QList<Case> cases{
        {QStringLiteral("12"), {QStringLiteral("Ёлкино"), QStringLiteral("Город 12")}},
        {QStringLiteral(" ёЛКИ "), {QStringLiteral("Ёлкино")}},
        {QStringLiteral("LUND"), {QStringLiteral("Lund")}},
        {QString(),
         {QStringLiteral("Bergen"), QStringLiteral("Lund"), QStringLiteral("Malmo"), QStringLiteral("Nowhere"),
          QStringLiteral("Oslo"), QStringLiteral("Turku"), QStringLiteral("Ёлкино"), QStringLiteral("Город 12")}},
    };
    for (const Case& c : cases) {
        // The dialog is reused, so each case starts from the rows that the case before it left.
        dialog->searchBox()->setText(c.text);
        // Old rows may still be listed while the new search runs, so the wait is for the expected
        // labels and the end of loading together.
        EXPECT_TRUE(QTest::qWaitFor([&] { return shownLabels(dialog) == c.labels && !dialog->isLoading(); }, kWaitGuardMs))
            << c.text.toStdString() << " got " << shownLabels(dialog).join(QLatin1Char(',')).toStdString();
    }
    dialog->reject();
}

TEST_F(LookupFieldTest, WithoutSearchThePickerListsEveryCandidate) {
    LookupFieldMeta lookup = cityLookup();
    // With the search turned off the picker has no search box at all: searchBox() is null, not
    // merely hidden.
    lookup.enableSearch = false;
    LookupField* field = makeField(savedOrder(std::nullopt), false, cityField(), lookup);
    LookupDialog* dialog = openPicker(field);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->searchBox(), nullptr);
    EXPECT_EQ(dialog->model()->rowCount(), 8);
    dialog->reject();
}

TEST_F(LookupFieldTest, CreateOnAnUnsavedRecordOpensTheTargetAloneAndOnASavedOneLinksBack) {
    // The missing id is what makes this record unsaved; the city column is present but null.
    SqlRow draft;
    draft.set(QStringLiteral("city"), SqlValue());
    LookupField* unsaved = makeField(draft);
    LookupDialog* dialog = openPicker(unsaved);
    ASSERT_NE(dialog, nullptr);
    QTest::mouseClick(dialog->createButton(), Qt::LeftButton);
    EXPECT_TRUE(QTest::qWaitFor([unsaved] { return unsaved->dialog() == nullptr; }, kWaitGuardMs));
    // A record without an id cannot be linked back to, so the user is told to save first, and the
    // new city is still opened with no origin: the host writes each absent argument as "-".
    EXPECT_EQ(m_host->toasts, QStringList{QStringLiteral("Save the record first.")});
    ASSERT_EQ(m_host->creates.size(), 1);
    EXPECT_EQ(m_host->creates.first(), (QStringList{"cities", "-", "-", "-"}));

    LookupField* saved = makeField(savedOrder(std::nullopt));
    dialog = openPicker(saved);
    ASSERT_NE(dialog, nullptr);
    QTest::mouseClick(dialog->createButton(), Qt::LeftButton);
    ASSERT_EQ(m_host->creates.size(), 2);
    // The saved order passes its entity, field and id, so the created city can be tied back to
    // order 1. No second toast appears.
    EXPECT_EQ(m_host->creates.last(), (QStringList{"cities", "orders", "city", "1"}));
    EXPECT_EQ(m_host->toasts.size(), 1);
}

TEST_F(LookupFieldTest, TurningReadOnlyWhileThePickerIsOpenIgnoresTheChoiceAndCreate) {
    LookupField* field = makeField(savedOrder(std::nullopt));
    QSignalSpy chosen(field, &LookupField::valueChosen);
    LookupDialog* dialog = openPicker(field);
    ASSERT_NE(dialog, nullptr);
    // The picker is already open when the field is locked, so the check has to be made again at
    // the moment of the click or the choice.
    field->setEffectiveReadOnly(true);
    QTest::mouseClick(dialog->createButton(), Qt::LeftButton);
    EXPECT_TRUE(m_host->creates.isEmpty());
    EXPECT_TRUE(dialog->isVisible());
    // Unlike the create button, a choice still closes the picker; it is just not reported through
    // valueChosen.
    dialog->choose(0);
    EXPECT_TRUE(QTest::qWaitFor([field] { return field->dialog() == nullptr; }, kWaitGuardMs));
    EXPECT_EQ(chosen.size(), 0);
}

TEST_F(LookupFieldTest, AFailingLoadShowsItsMessageInPlaceOfTheListAndCancelStillWorks) {
    // The filter is well-formed but names a column that does not exist, so it parses here and
    // fails only when the candidates are read.
    const auto base = FilterGroup::fromJson(
        *MetaJson::parse(QStringLiteral(R"({"op":"and","items":[{"field":"no_such_column","op":"eq","value":1}]})")));
    LookupField* field = makeField(savedOrder(std::nullopt), false, cityField(), cityLookup(base));
    QTest::mouseClick(field->chooseButton(), Qt::LeftButton);
    LookupDialog* dialog = field->dialog();
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([dialog] { return !dialog->isLoading(); }, kWaitGuardMs));
    // The text of the error must name the column, so that the cause can be seen in the picker
    // itself.
    EXPECT_TRUE(dialog->errorText().contains(QStringLiteral("no_such_column"))) << dialog->errorText().toStdString();
    QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
    EXPECT_TRUE(QTest::qWaitFor([field] { return field->dialog() == nullptr; }, kWaitGuardMs));
}

TEST_F(LookupFieldTest, ASecretLabelShowsItsMaskInTheBoxAndThePicker) {
    // The registry is copied before the change, because other holders share the original. The host
    // must get the copy before the field is made, so that the first label read already uses it.
    auto registry = std::make_shared<MetaRegistry>(*m_registry);
    (*registry)[QStringLiteral("cities")].fields[0].displayFormat = QStringLiteral("pass");
    m_host->setRegistry(registry);
    LookupField* field = makeField(savedOrder(3));
    ASSERT_TRUE(settled(field));
    EXPECT_EQ(field->box()->text(), QStringLiteral("******"));
    LookupDialog* dialog = openPicker(field);
    ASSERT_NE(dialog, nullptr);
    EXPECT_FALSE(shownLabels(dialog).contains(QStringLiteral("Lund")));
    // Searching for the real name finds no row, so the search box does not give away what the mask
    // hides.
    dialog->searchBox()->setText(QStringLiteral("Lund"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return dialog->model()->rowCount() == 0 && !dialog->isLoading(); }, kWaitGuardMs));
    dialog->reject();
}

TEST_F(LookupFieldTest, AnOlderLabelReadThatFinishesLastDoesNotWin) {
    // The first read (Lund) is held back until the second (Oslo) is shown.
    bool firstHeld = false;
    bool releaseFirst = false;
    bool firstReleased = false;
    quint64 firstGeneration = 0;
    // The first generation seen is remembered, with 0 standing for none yet, and only reads of
    // that generation wait here. A later read passes straight through and so overtakes the first.
    m_host->reader().setResultHold([&](quint64 generation) -> QCoro::Task<> {
        if (firstGeneration == 0) firstGeneration = generation;
        if (generation != firstGeneration) co_return;
        firstHeld = true;
        while (!releaseFirst) co_await QCoro::sleepFor(std::chrono::milliseconds(5));
        firstReleased = true;
    });
    LookupField* field = makeField(savedOrder(3));
    ASSERT_TRUE(QTest::qWaitFor([&] { return firstHeld; }, kWaitGuardMs));
    // The field is moved to another city while its first read is still held, which leaves two
    // reads under way for one box.
    field->setRecord(m_registry->value(QStringLiteral("orders")), savedOrder(1));
    ASSERT_TRUE(QTest::qWaitFor([&] { return field->box()->text() == QStringLiteral("Oslo"); }, kWaitGuardMs));
    // Loading follows the newest read alone: the held one is still pending, yet the field already
    // counts as settled.
    EXPECT_FALSE(field->isLoading());
    releaseFirst = true;
    // The older result comes back once its hold ends, and whatever it posted
    // runs in the next turn of the loop.
    ASSERT_TRUE(QTest::qWaitFor([&] { return firstReleased; }, kWaitGuardMs));
    QCoreApplication::processEvents();
    EXPECT_FALSE(field->isLoading());
    EXPECT_EQ(field->box()->text(), QStringLiteral("Oslo"));
    // The hold refers to local variables of this test, so it is removed before they go out of
    // scope.
    m_host->reader().setResultHold({});
}

// The field and its picker, listing and failing, in both languages and both
// themes: nothing is cut. With BRELLOQUIN_RENDER_DIR set, each is saved as
// a picture there.
TEST_F(LookupFieldTest, FitsItsTextsInBothLanguagesAndThemes) {
    const auto failing = FilterGroup::fromJson(
        *MetaJson::parse(QStringLiteral(R"({"op":"and","items":[{"field":"no_such_column","op":"eq","value":1}]})")));
    // The fields stand in a window of the app's smallest size.
    QWidget window;
    window.resize(460, 620);
    window.show();
    // A widget is hidden when its parent changes, so it has to be shown again after the move into
    // the window.
    const auto placed = [&window](LookupField* field) {
        field->setParent(&window);
        field->move(20, 20);
        field->show();
        return field;
    };
    forEachScreenLook([&](const ScreenLook& look) {
        LookupField* field = placed(makeField(savedOrder(3)));
        ASSERT_TRUE(settled(field));
        expectNothingCut(field, look.name() + "_lookup_field");
        saveRender(field, QString::fromStdString(look.name() + "_lookup_field"));
        LookupDialog* dialog = openPicker(field);
        ASSERT_NE(dialog, nullptr);
        expectNothingCut(dialog, look.name() + "_lookup_picker");
        saveRender(dialog, QString::fromStdString(look.name() + "_lookup_picker"));
        // The search box and the list stay inside the dialog.
        for (QWidget* part : {static_cast<QWidget*>(dialog->searchBox()), static_cast<QWidget*>(dialog->list())})
            EXPECT_TRUE(dialog->rect().contains(QRect(part->mapTo(dialog, QPoint()), part->size()))) << look.name();
        // The picker is closed and awaited before the second field is placed, so that the next
        // dialog is opened on its own.
        QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([field] { return field->dialog() == nullptr; }, kWaitGuardMs));

        // This field stands in the same place as the first, but its filter makes the load fail,
        // which puts the error text where the list would be.
        LookupField* broken = placed(makeField(savedOrder(std::nullopt), false, cityField(), cityLookup(failing)));
        QTest::mouseClick(broken->chooseButton(), Qt::LeftButton);
        LookupDialog* failed = broken->dialog();
        ASSERT_NE(failed, nullptr);
        ASSERT_TRUE(QTest::qWaitFor([failed] { return !failed->isLoading(); }, kWaitGuardMs));
        expectNothingCut(failed, look.name() + "_lookup_picker_failed");
        saveRender(failed, QString::fromStdString(look.name() + "_lookup_picker_failed"));
        QTest::mouseClick(failed->cancelButton(), Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([broken] { return broken->dialog() == nullptr; }, kWaitGuardMs));
        // Owned by the fixture, not by the window.
        field->setParent(nullptr);
        // With the window still as parent, both fields would be deleted twice: by the window when
        // the test ends and by m_fields.
        broken->setParent(nullptr);
    });
}
